/*
 * Builds the errors that a restore run throws and the text shown for them. Named factories each
 * fix the case and fill only the fields it needs, and description() turns case, path and message
 * into one sentence.
 */
#include "restore/restore_engine_types.h"

namespace quillborn {

RestoreEngineError::RestoreEngineError(Case errorCase, QString path, QString message)
    : CaseError(errorCase), path_(std::move(path)), message_(std::move(message)) {
    // Has to wait for the constructor body: description() reads path_ and message_, which do not
    // exist yet while the base is being built.
    describe();
}

RestoreEngineError RestoreEngineError::invalidDestination(QString path, QString reason) {
    return {Case::invalidDestination, std::move(path), std::move(reason)};
}

RestoreEngineError RestoreEngineError::malformedServerResponse(QString message) {
    return {Case::malformedServerResponse, {}, std::move(message)};
}

RestoreEngineError RestoreEngineError::localFileError(QString path, QString message) {
    return {Case::localFileError, std::move(path), std::move(message)};
}

RestoreEngineError RestoreEngineError::alreadyRunning() {
    return {Case::alreadyRunning, {}, {}};
}

QString RestoreEngineError::description() const {
    switch (kind()) {
    case Case::invalidDestination:
        return QStringLiteral("Invalid destination %1: %2").arg(path_, message_);
    case Case::malformedServerResponse:
        return QStringLiteral("Malformed server response: ") + message_;
    case Case::localFileError:
        return QStringLiteral("Local file error at %1: %2").arg(path_, message_);
    case Case::alreadyRunning:
        return QStringLiteral("A restore is already in progress");
    }
    // Reached only for a value outside the four cases.
    return {};
}

}  // namespace quillborn

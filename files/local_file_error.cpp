/*
 * Builds the file layer's errors. The named constructors choose the kind, compose or accept the
 * text, and pass everything to one private constructor, so an error carries its final description
 * from the start.
 */
#include "files/local_file_error.h"

#include <cstring>

namespace quillborn {

namespace {

// Number 0 means no system reason and leaves the text as it is; otherwise the reason follows in
// brackets, as in "cannot read file: /d/a.bin (...)".
QString withReason(const QString& text, int errorNumber) {
    return errorNumber == 0 ? text : text + QStringLiteral(" (") + LocalFileError::systemText(errorNumber) + u')';
}

}  // namespace

LocalFileError::LocalFileError(Case errorCase, QString path, int errorNumber, QString description)
    : CaseError(errorCase), path_(std::move(path)), errorNumber_(errorNumber), description_(std::move(description)) {
    // Called in the body because description_ is not yet constructed while the base class is being
    // set up.
    describe();
}

QString LocalFileError::systemText(int errorNumber) {
    // The text is copied at once, since strerror may reuse its buffer on a later call.
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

LocalFileError LocalFileError::openFailed(QString path, int errorNumber) {
    // Composed before the return, which moves path away.
    QString text = withReason(QStringLiteral("cannot open file: ") + path, errorNumber);
    return LocalFileError(Case::openFailed, std::move(path), errorNumber, std::move(text));
}

LocalFileError LocalFileError::notRegularFile(QString path) {
    QString text = QStringLiteral("not a regular file: ") + path;
    return LocalFileError(Case::notRegularFile, std::move(path), 0, std::move(text));
}

LocalFileError LocalFileError::readFailed(QString path, int errorNumber) {
    QString text = withReason(QStringLiteral("cannot read file: ") + path, errorNumber);
    return LocalFileError(Case::readFailed, std::move(path), errorNumber, std::move(text));
}

// Takes the message as given, without adding the system text; an errorNumber of 0 fits a read that
// returned nothing.
LocalFileError LocalFileError::readFailed(QString path, int errorNumber, QString message) {
    return LocalFileError(Case::readFailed, std::move(path), errorNumber, std::move(message));
}

LocalFileError LocalFileError::modified(QString path) {
    QString text = QStringLiteral("file changed while it was read: ") + path;
    return LocalFileError(Case::modified, std::move(path), 0, std::move(text));
}

LocalFileError LocalFileError::failed(QString path, QString message, int errorNumber) {
    return LocalFileError(Case::failed, std::move(path), errorNumber, std::move(message));
}

}  // namespace quillborn

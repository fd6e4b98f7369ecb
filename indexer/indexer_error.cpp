/*
 * Builds the errors of an index pass through three factories and turns each into one line of text
 * from its kind, path and message.
 */
#include "indexer/indexer_error.h"

namespace quillborn {

IndexerError::IndexerError(Case errorCase, QString path, QString message)
    : CaseError(errorCase), path_(std::move(path)), message_(std::move(message)) {
    // Runs in the body because the text needs path_ and message_, which are initialized only after
    // the base class.
    describe();
}

IndexerError IndexerError::localFileError(QString path, QString message) {
    return IndexerError(Case::localFileError, std::move(path), std::move(message));
}

IndexerError IndexerError::networkError(QString underlying) {
    return IndexerError(Case::networkError, {}, std::move(underlying));
}

IndexerError IndexerError::malformedServerResponse(QString message) {
    return IndexerError(Case::malformedServerResponse, {}, std::move(message));
}

QString IndexerError::description() const {
    switch (kind()) {
    case Case::localFileError:
        return QStringLiteral("Local file error at ") + path_ + QStringLiteral(": ") + message_;
    case Case::networkError:
        return QStringLiteral("Network error: ") + message_;
    case Case::malformedServerResponse:
        return QStringLiteral("Malformed server response: ") + message_;
    }
    // Reached only by a kind outside the three cases.
    return {};
}

}  // namespace quillborn

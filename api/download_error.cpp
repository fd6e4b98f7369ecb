/*
 * Turns a download failure into one English line: the kind picks the wording, and the stored text
 * or status fills it in.
 */
#include "api/download_error.h"

#include "api/transfer_text.h"

namespace quillborn {

DownloadError::DownloadError(Kind kind, QString text, int statusCode)
    : CaseError(kind), text_(std::move(text)), statusCode_(statusCode) {
    // Called in the body because description() reads text_ and statusCode_, which are initialised
    // after the base.
    describe();
}

QString DownloadError::description() const {
    switch (kind()) {
    case Kind::transport:
        return QStringLiteral("Transport error: ") + text_;
    case Kind::server:
        // Shortens only the description; text() still returns the whole body.
        return QStringLiteral("Server %1: ").arg(statusCode_) + transfer_text::firstGraphemes(text_, 500);
    case Kind::localFileError:
        return QStringLiteral("Local file error: ") + text_;
    case Kind::unexpectedStatus:
        return QStringLiteral("Unexpected HTTP status: %1").arg(statusCode_);
    case Kind::malformedHeadResponse:
        return QStringLiteral("Malformed HEAD response: ") + text_;
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized (token refresh needed)");
    case Kind::fileGone:
        return QStringLiteral("File no longer exists on server");
    case Kind::localFileMutated:
        return QStringLiteral("Local file mutated during download");
    }
    // Reached only if kind() matches no enumerator.
    return {};
}

}  // namespace quillborn

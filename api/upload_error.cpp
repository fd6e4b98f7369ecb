/*
 * Turns an upload failure into its English text. The constructor stores the payload and status
 * before calling describe(), because description() reads both, and description() picks a prefix or
 * a fixed sentence by kind.
 */
#include "api/upload_error.h"

#include "api/transfer_text.h"

namespace quillborn {

UploadError::UploadError(Kind kind, QString text, int statusCode)
    : CaseError(kind), text_(std::move(text)), statusCode_(statusCode) {
    describe();
}

QString UploadError::description() const {
    switch (kind()) {
    case Kind::transport:
        return QStringLiteral("Transport error: ") + text_;
    case Kind::server:
        // The status is filled in before the body is appended, so a "%1" inside the body stays as
        // it is. Status 503 with body "busy" gives "Server 503: busy".
        return QStringLiteral("Server %1: ").arg(statusCode_) + transfer_text::firstGraphemes(text_, 500);
    case Kind::malformedInitResponse:
        return QStringLiteral("Malformed init response: ") + transfer_text::firstGraphemes(text_, 200);
    case Kind::localFileError:
        return QStringLiteral("Local file error: ") + text_;
    case Kind::protocolViolation:
        return QStringLiteral("Upload protocol violation: ") + text_;
    case Kind::untrustedUploadURL:
        return QStringLiteral("Untrusted upload URL (not the session's API origin): ") + text_;
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized (token refresh needed)");
    case Kind::outOfRemoteSpace:
        return QStringLiteral("Out of remote space (HTTP 507)");
    case Kind::missingRangeHeader:
        return QStringLiteral("Server returned 308 without Range header");
    case Kind::fileWasModified:
        return QStringLiteral("File was modified during upload");
    }
    // Reached only if the kind holds a value outside the enumerators.
    return {};
}

}  // namespace quillborn

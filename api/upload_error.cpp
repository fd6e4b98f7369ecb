#include "api/upload_error.h"

#include "api/transfer_text.h"

namespace quillborn {

UploadError::UploadError(Kind kind, QString text, int statusCode)
    : m_kind(kind), m_text(std::move(text)), m_statusCode(statusCode)
{
    m_what = description().toUtf8();
}

QString UploadError::description() const
{
    switch (m_kind) {
    case Kind::transport:
        return QStringLiteral("Transport error: ") + m_text;
    case Kind::server:
        return QStringLiteral("Server %1: ").arg(m_statusCode) + transfer_text::firstGraphemes(m_text, 500);
    case Kind::malformedInitResponse:
        return QStringLiteral("Malformed init response: ") + transfer_text::firstGraphemes(m_text, 200);
    case Kind::localFileError:
        return QStringLiteral("Local file error: ") + m_text;
    case Kind::protocolViolation:
        return QStringLiteral("Upload protocol violation: ") + m_text;
    case Kind::untrustedUploadURL:
        return QStringLiteral("Untrusted upload URL (not the session's API origin): ") + m_text;
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized (token refresh needed)");
    case Kind::outOfRemoteSpace:
        return QStringLiteral("Out of remote space (HTTP 507)");
    case Kind::missingRangeHeader:
        return QStringLiteral("Server returned 308 without Range header");
    case Kind::fileWasModified:
        return QStringLiteral("File was modified during upload");
    }
    return {};
}

} // namespace quillborn

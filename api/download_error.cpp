#include "api/download_error.h"

#include "api/transfer_text.h"

namespace quillborn {

DownloadError::DownloadError(Kind kind, QString text, int statusCode)
    : m_kind(kind), m_text(std::move(text)), m_statusCode(statusCode)
{
    m_what = description().toUtf8();
}

QString DownloadError::description() const
{
    switch (m_kind) {
    case Kind::transport:
        return QStringLiteral("Transport error: ") + m_text;
    case Kind::server:
        return QStringLiteral("Server %1: ").arg(m_statusCode) + transfer_text::firstGraphemes(m_text, 500);
    case Kind::localFileError:
        return QStringLiteral("Local file error: ") + m_text;
    case Kind::unexpectedStatus:
        return QStringLiteral("Unexpected HTTP status: %1").arg(m_statusCode);
    case Kind::malformedHeadResponse:
        return QStringLiteral("Malformed HEAD response: ") + m_text;
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized (token refresh needed)");
    case Kind::fileGone:
        return QStringLiteral("File no longer exists on server");
    case Kind::localFileMutated:
        return QStringLiteral("Local file mutated during download");
    }
    return {};
}

} // namespace quillborn

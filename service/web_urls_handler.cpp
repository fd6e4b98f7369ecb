#include "service/web_urls_handler.h"

#include "service/error_text.h"
#include "service/service_log.h"

#include <QUrl>

namespace quillborn {

namespace {

std::optional<QString> webAddress(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(*value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

WebUrlsHandler::WebUrlsHandler(AuthHandler& auth, const AccountApiFactory& api)
    : m_log(serviceLogger("WebUrlsHandler")), m_auth(auth), m_api(api) {}

WebUrlsDTO WebUrlsHandler::makeDTO(const WebUrlsResponse& reply) {
    return WebUrlsDTO{.accountUrl = webAddress(reply.accountUrl),
                      .backupManagementUrl = webAddress(reply.backupManagementUrl),
                      .backupUrl = webAddress(reply.backupUrl)};
}

QCoro::Task<std::optional<WebUrlsDTO>> WebUrlsHandler::getWebUrls() {
    const auto& session = m_auth.currentSession();
    if (m_cachedDTO && m_cachedAt && m_cachedSub && session && session->sub == *m_cachedSub &&
        m_api.clock().monotonic() - *m_cachedAt < kCacheLifetime) {
        std::optional<WebUrlsDTO> cached = m_cachedDTO;
        co_return cached;
    }
    co_return co_await fetchWebUrls();
}

QCoro::Task<std::optional<WebUrlsDTO>> WebUrlsHandler::fetchWebUrls() {
    const std::optional<QuillbornSession> session = m_auth.currentSession();
    if (!session) {
        m_log.error("Cannot fetch web URLs — no session");
        co_return std::nullopt;
    }
    const std::shared_ptr<APIClient> client = m_api.makeClient();
    try {
        const WebUrlsAPI api(client);
        CancellationToken noCancel;
        const WebUrlsResponse reply = co_await api.fetch(noCancel);
        WebUrlsDTO dto = makeDTO(reply);
        m_cachedDTO = dto;
        m_cachedAt = m_api.clock().monotonic();
        m_cachedSub = session->sub;
        m_log.info("Web URLs resolved: account=%1, backupMgmt=%2, files=%3",
                   {dto.accountUrl.has_value(), dto.backupManagementUrl.has_value(), dto.backupUrl.has_value()});
        co_return dto;
    } catch (const std::exception& error) {
        m_log.error("Web URLs fetch failed: %1", {errorText(error)});
    }
    if (m_cachedSub == session->sub) {
        std::optional<WebUrlsDTO> cached = m_cachedDTO;
        co_return cached;
    }
    co_return std::nullopt;
}

}  // namespace quillborn

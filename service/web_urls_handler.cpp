/*
 * Answers from a stored record while it is fresh and belongs to the signed-in account, and asks
 * the server otherwise. Replies are filtered before they are stored, so the cache holds only web
 * addresses. Record, time and account are written together, after a successful fetch; a failed one
 * leaves all three as they were.
 */
#include "service/web_urls_handler.h"

#include "service/error_text.h"
#include "service/service_log.h"

#include <QUrl>

namespace quillborn {

namespace {

// Returns the text as received, not the parsed form, so an address that passes is not rewritten.
std::optional<QString> webAddress(const std::optional<QString>& value) {
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl url(*value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.host().isEmpty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

WebUrlsHandler::WebUrlsHandler(AuthHandler& auth, const AccountApiFactory& api)
    : log_(serviceLogger("WebUrlsHandler")), auth_(auth), api_(api) {}

WebUrlsDTO WebUrlsHandler::makeDTO(const WebUrlsResponse& reply) {
    return WebUrlsDTO{.accountUrl = webAddress(reply.accountUrl),
                      .backupManagementUrl = webAddress(reply.backupManagementUrl),
                      .backupUrl = webAddress(reply.backupUrl)};
}

QCoro::Task<std::optional<WebUrlsDTO>> WebUrlsHandler::getWebUrls() {
    const auto& session = auth_.currentSession();
    if (cachedDTO_ && cachedAt_ && cachedSub_ && session && session->sub == *cachedSub_
        && api_.clock().monotonic() - *cachedAt_ < kCacheLifetime) {
        std::optional<WebUrlsDTO> cached = cachedDTO_;
        co_return cached;
    }
    co_return co_await fetchWebUrls();
}

QCoro::Task<std::optional<WebUrlsDTO>> WebUrlsHandler::fetchWebUrls() {
    // A copy, because the session may change during the await: the reply is then still stored
    // under the account that asked for it.
    const std::optional<QuillbornSession> session = auth_.currentSession();
    if (!session) {
        log_.error("Cannot fetch web URLs — no session");
        co_return std::nullopt;
    }
    const std::shared_ptr<APIClient> client = api_.makeClient();
    try {
        const WebUrlsAPI api(client);
        CancellationToken noCancel;
        const WebUrlsResponse reply = co_await api.fetch(noCancel);
        WebUrlsDTO dto = makeDTO(reply);
        cachedDTO_ = dto;
        cachedAt_ = api_.clock().monotonic();
        cachedSub_ = session->sub;
        log_.info("Web URLs resolved: account=%1, backupMgmt=%2, files=%3",
                  {dto.accountUrl.has_value(), dto.backupManagementUrl.has_value(), dto.backupUrl.has_value()});
        co_return dto;
    } catch (const std::exception& error) {
        log_.error("Web URLs fetch failed: %1", {errorText(error)});
    }
    // The age is not checked here: after a failure an expired record is still served, but only to
    // its own account. Before the first success `cachedSub_` is empty and equals no account.
    if (cachedSub_ == session->sub) {
        std::optional<WebUrlsDTO> cached = cachedDTO_;
        co_return cached;
    }
    co_return std::nullopt;
}

}  // namespace quillborn

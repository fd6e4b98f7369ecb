#include "service/policy_handler.h"

#include "api/policy_api.h"
#include "service/error_text.h"
#include "service/service_log.h"

namespace quillborn {

PolicyHandler::PolicyHandler(AuthHandler& auth, const AccountApiFactory& api, QString homeFolder)
    : m_log(serviceLogger("PolicyHandler")), m_auth(auth), m_api(api), m_homeFolder(std::move(homeFolder)) {}

std::optional<BackupPolicy> PolicyHandler::fallbackFor(const std::optional<QString>& sub) const {
    if (sub && m_cachedSub == sub) {
        return m_cachedPolicy;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<BackupPolicy>> PolicyHandler::currentPolicy() {
    const auto& session = m_auth.currentSession();
    if (m_cachedPolicy && m_cachedAt && session && m_cachedSub == session->sub &&
        m_api.clock().monotonic() - *m_cachedAt < kCacheLifetime) {
        std::optional<BackupPolicy> cached = m_cachedPolicy;
        co_return cached;
    }
    co_return co_await fetchPolicy();
}

QCoro::Task<std::optional<BackupPolicy>> PolicyHandler::fetchPolicy() {
    const std::optional<QuillbornSession> session = m_auth.currentSession();
    if (!session) {
        m_log.error("Cannot fetch policy — no session");
        co_return std::nullopt;
    }
    const std::shared_ptr<APIClient> client = m_api.makeClient();
    try {
        const PolicyAPI api(client);
        CancellationToken noCancel;
        const PolicyDTO document = co_await api.fetch(noCancel);
        BackupPolicy policy = BackupPolicy::resolve(document, m_homeFolder);
        m_cachedPolicy = policy;
        m_cachedSub = session->sub;
        m_cachedAt = m_api.clock().monotonic();
        m_log.notice("Policy resolved: maxFileSize=%1, blackDirs=%2, blackFiles=%3, deletedays=%4, hidden=%5",
                     {log::pub(policy.maxFilesSize), log::pub(qint64(policy.blackListDirectories.size())),
                      log::pub(qint64(policy.blackListFiles.size())), log::pub(policy.keepDeletedFilesDays),
                      log::pub(policy.includeHidden)});
        co_return policy;
    } catch (const std::exception& error) {
        m_log.error("Policy fetch failed: %1", {errorText(error)});
    }
    co_return fallbackFor(session->sub);
}

}  // namespace quillborn

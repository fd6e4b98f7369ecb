/*
 * Answers the signed-in account's policy from memory while it is fresh, and otherwise fetches it.
 * On a miss fetchPolicy() resolves the received document against the home folder and refills the
 * three cache fields together. If that fails, fallbackFor() offers the old policy, whatever its
 * age, to the same account.
 */
#include "service/policy_handler.h"

#include "api/policy_api.h"
#include "service/error_text.h"
#include "service/service_log.h"

namespace quillborn {

PolicyHandler::PolicyHandler(AuthHandler& auth, const AccountApiFactory& api, QString homeFolder)
    : log_(serviceLogger("PolicyHandler")), auth_(auth), api_(api), homeFolder_(std::move(homeFolder)) {}

std::optional<BackupPolicy> PolicyHandler::fallbackFor(const std::optional<QString>& sub) const {
    // An absent sub must not match an absent cachedSub_.
    if (sub && cachedSub_ == sub) {
        return cachedPolicy_;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<BackupPolicy>> PolicyHandler::currentPolicy() {
    const auto& session = auth_.currentSession();
    // Clearing cachedAt_ alone forces a fetch yet keeps the policy as a fallback. An age of
    // exactly 86400 s already counts as expired.
    if (cachedPolicy_ && cachedAt_ && session && cachedSub_ == session->sub
        && api_.clock().monotonic() - *cachedAt_ < kCacheLifetime) {
        std::optional<BackupPolicy> cached = cachedPolicy_;
        co_return cached;
    }
    co_return co_await fetchPolicy();
}

QCoro::Task<std::optional<BackupPolicy>> PolicyHandler::fetchPolicy() {
    // A copy, since the session may change during the fetch and the result must be filed under the
    // account that asked.
    const std::optional<QuillbornSession> session = auth_.currentSession();
    if (!session) {
        log_.error("Cannot fetch policy — no session");
        co_return std::nullopt;
    }
    const std::shared_ptr<APIClient> client = api_.makeClient();
    try {
        const PolicyAPI api(client);
        CancellationToken noCancel;
        const PolicyDTO document = co_await api.fetch(noCancel);
        BackupPolicy policy = BackupPolicy::resolve(document, homeFolder_);
        cachedPolicy_ = policy;
        cachedSub_ = session->sub;
        cachedAt_ = api_.clock().monotonic();
        log_.notice("Policy resolved: maxFileSize=%1, blackDirs=%2, blackFiles=%3, deletedays=%4, hidden=%5",
                    {log::pub(policy.maxFilesSize), log::pub(qint64(policy.blackListDirectories.size())),
                     log::pub(qint64(policy.blackListFiles.size())), log::pub(policy.keepDeletedFilesDays),
                     log::pub(policy.includeHidden)});
        co_return policy;
    } catch (const std::exception& error) {
        log_.error("Policy fetch failed: %1", {errorText(error)});
    }
    co_return fallbackFor(session->sub);
}

}  // namespace quillborn

/*
 * Fetches the policy document with a single GET through the shared client.
 */
#include "api/policy_api.h"

namespace quillborn {

QCoro::Task<PolicyDTO> PolicyAPI::fetch(CancellationToken cancel) const {
    // The frame's own reference keeps the client alive if this object goes away during the await.
    auto client = client_;
    const QString path = QStringLiteral("/backup/policy");
    const QList<QueryItem> noQuery;
    const CallOptions options;
    co_return co_await client->get<PolicyDTO>(path, noQuery, options, cancel);
}

}  // namespace quillborn

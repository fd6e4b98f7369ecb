#include "api/policy_api.h"

namespace quillborn {

QCoro::Task<PolicyDTO> PolicyAPI::fetch(CancellationToken cancel) const {
    auto client = m_client;
    const QString path = QStringLiteral("/backup/policy");
    HttpRequest request = client->makeRequest("GET", path);
    co_return co_await client->send<PolicyDTO>(std::move(request), path, false, false, 0, false, false, cancel);
}

}  // namespace quillborn

#pragma once

#include "api/api_client.h"
#include "api/policy_document.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quillborn {

// The account's backup policy document (GET /backup/policy). Resolve it with
// BackupPolicy(document).
class PolicyAPI {
public:
    explicit PolicyAPI(std::shared_ptr<APIClient> client) : client_(std::move(client)) {}

    QCoro::Task<PolicyDTO> fetch(CancellationToken cancel) const;

private:
    std::shared_ptr<APIClient> client_;
};

}  // namespace quillborn

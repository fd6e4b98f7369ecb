#pragma once

// The account's web addresses (GET /settings/weburls).

#include "api/api_client.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

// Every field optional; the JSON key is the field name. Values are plain text
// (not parsed, trimmed or checked for emptiness).
struct WebUrlsResponse {
    std::optional<QString> filesUrl;
    std::optional<QString> backupUrl;
    std::optional<QString> commonUrl;
    std::optional<QString> accountUrl;
    std::optional<QString> settingsUrl;
    std::optional<QString> backupManagementUrl;
    std::optional<QString> syncManagementUrl;
    std::optional<QString> supportUrl;
    std::optional<QString> wopiUrl;
    std::optional<QString> partnerUrl;
    std::optional<QString> retailerUrl;

    static WebUrlsResponse fromJson(const QJsonObject& object);
    static WebUrlsResponse decode(const QByteArray& bytes);
    QJsonObject toJson() const;  // only the present fields

    friend bool operator==(const WebUrlsResponse&, const WebUrlsResponse&) = default;
};

class WebUrlsAPI {
public:
    explicit WebUrlsAPI(std::shared_ptr<APIClient> client) : client_(std::move(client)) {}

    QCoro::Task<WebUrlsResponse> fetch(CancellationToken cancel) const;

private:
    std::shared_ptr<APIClient> client_;
};

}  // namespace quillborn

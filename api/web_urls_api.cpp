/*
 * Fetches the account's web addresses and converts them between JSON and WebUrlsResponse. One
 * table, kFields, pairs each JSON key with a member pointer, and both fromJson() and toJson() loop
 * over it, so the two directions use the same keys.
 */
#include "api/web_urls_api.h"

#include "core/json.h"

#include <array>

namespace quillborn {

namespace {

using Field = std::optional<QString> WebUrlsResponse::*;

// A new address needs both a struct member and a row here, with the array size raised to match.
// Without the row it would still be compared by operator== but never be read or written.
struct KeyedField {
    const char* key;
    Field field;
};

// In declaration order, which is also the order of encoding.
const std::array<KeyedField, 11> kFields{{
    {"filesUrl", &WebUrlsResponse::filesUrl},
    {"backupUrl", &WebUrlsResponse::backupUrl},
    {"commonUrl", &WebUrlsResponse::commonUrl},
    {"accountUrl", &WebUrlsResponse::accountUrl},
    {"settingsUrl", &WebUrlsResponse::settingsUrl},
    {"backupManagementUrl", &WebUrlsResponse::backupManagementUrl},
    {"syncManagementUrl", &WebUrlsResponse::syncManagementUrl},
    {"supportUrl", &WebUrlsResponse::supportUrl},
    {"wopiUrl", &WebUrlsResponse::wopiUrl},
    {"partnerUrl", &WebUrlsResponse::partnerUrl},
    {"retailerUrl", &WebUrlsResponse::retailerUrl},
}};

const QString kPath = QStringLiteral("/settings/weburls");

}  // namespace

WebUrlsResponse WebUrlsResponse::fromJson(const QJsonObject& object) {
    WebUrlsResponse response;
    for (const auto& f : kFields) {
        response.*(f.field) = json::optionalString(object, QString::fromLatin1(f.key));
    }
    return response;
}

WebUrlsResponse WebUrlsResponse::decode(const QByteArray& bytes) {
    return fromJson(json::parseObject(bytes));
}

QJsonObject WebUrlsResponse::toJson() const {
    QJsonObject object;
    for (const auto& f : kFields) {
        // Tests presence, not content: an empty string that is present is still written, while an
        // absent value leaves its key out.
        if (const auto& value = this->*(f.field)) {
            object.insert(QString::fromLatin1(f.key), *value);
        }
    }
    return object;
}

QCoro::Task<WebUrlsResponse> WebUrlsAPI::fetch(CancellationToken cancel) const {
    // The copied shared_ptr lives in the coroutine frame, so the client stays alive while the
    // request is suspended even if this WebUrlsAPI is destroyed meanwhile.
    auto client = client_;
    const QList<QueryItem> noQuery;
    const CallOptions options;
    co_return co_await client->get<WebUrlsResponse>(kPath, noQuery, options, cancel);
}

}  // namespace quillborn

#include "api/empty_response.h"

#include "core/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quillborn {

EmptyResponse EmptyResponse::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        return {};
    }
    // QJsonDocument takes only objects and arrays at the top; a lone scalar
    // ("5", "null", a string) is JSON too.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1) {
        return {};
    }
    throw json::DecodeError(QStringLiteral("The given data was not valid JSON."));
}

}  // namespace quillborn

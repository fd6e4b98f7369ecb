#pragma once

// The service's answer to one command: the data asked for, `ok`, or `failure`.
// A failure's code, when present, is the raw value of an EngineErrorCode;
// only the run-lock refusals carry one.
//
//   const EngineResponse answer = response::Selections{.value = list};
//   const EngineResponse refused = EngineResponse::failure("Not initialized");

#include "contract/engine_error_code.h"
#include "contract/message_codec.h"
#include "contract/photos_records.h"
#include "contract/response_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <tuple>

namespace quillborn {
namespace response {

QUILLBORN_EMPTY_CASE(Ok, "ok");

struct Failure {
    static constexpr std::string_view caseName = "failure";
    QString message{};
    std::optional<QString> code{};  // raw value of an EngineErrorCode; other texts are kept as they are

    // The code as an EngineErrorCode, absent when there is none or it names no code.
    std::optional<EngineErrorCode> errorCode() const {
        return code ? fromRawValue<EngineErrorCode>(*code) : std::nullopt;
    }
    static constexpr auto fields() {
        return std::tuple{field("message", &Failure::message), field("code", &Failure::code)};
    }
    friend bool operator==(const Failure&, const Failure&) = default;
};

struct Pong {
    static constexpr std::string_view caseName = "pong";
    qint32 daemonPid = 0;
    QString daemonVersion{};
    static constexpr auto fields() {
        return std::tuple{field("daemonPid", &Pong::daemonPid), field("daemonVersion", &Pong::daemonVersion)};
    }
    friend bool operator==(const Pong&, const Pong&) = default;
};

struct OpenAuthURL {
    static constexpr std::string_view caseName = "openAuthURL";
    QString url{};
    static constexpr auto fields() { return std::tuple{field("url", &OpenAuthURL::url)}; }
    friend bool operator==(const OpenAuthURL&, const OpenAuthURL&) = default;
};

// A case whose payload is one unlabelled value, written under "_0".
#define QUILLBORN_RESPONSE_VALUE_CASE(Type, name, ValueType)                             \
    struct Type {                                                                        \
        static constexpr std::string_view caseName = name;                               \
        ValueType value;                                                                 \
        static constexpr auto fields() { return std::tuple{field("_0", &Type::value)}; } \
        friend bool operator==(const Type&, const Type&) = default;                      \
    }

QUILLBORN_RESPONSE_VALUE_CASE(AuthState, "authState", AuthStateDTO);
QUILLBORN_RESPONSE_VALUE_CASE(RegistrationState, "registrationState", RegistrationStateDTO);
QUILLBORN_RESPONSE_VALUE_CASE(Selections, "selections", QList<SelectionDTO>);
QUILLBORN_RESPONSE_VALUE_CASE(SelectionServerStats, "selectionServerStats", SelectionServerStatsDTO);
QUILLBORN_RESPONSE_VALUE_CASE(BackupClients, "backupClients", QList<BackupClientDTO>);
QUILLBORN_RESPONSE_VALUE_CASE(StorageInfo, "storageInfo", StorageInfoDTO);
QUILLBORN_RESPONSE_VALUE_CASE(OtherAccountsState, "otherAccountsState", OtherAccountsStateDTO);
QUILLBORN_RESPONSE_VALUE_CASE(BackupFileTree, "backupFileTree", QList<ServerFileItemDTO>);
QUILLBORN_RESPONSE_VALUE_CASE(BackupPolicyInfo, "backupPolicyInfo", BackupPolicyInfoDTO);
QUILLBORN_RESPONSE_VALUE_CASE(WebUrls, "webUrls", WebUrlsDTO);
QUILLBORN_RESPONSE_VALUE_CASE(PhotosSettings, "photosSettings", PhotosSettingsDTO);
QUILLBORN_RESPONSE_VALUE_CASE(PhotosStatus, "photosStatus", PhotosStatusDTO);
QUILLBORN_RESPONSE_VALUE_CASE(PhotosRestorePreview, "photosRestorePreview", PhotosRestorePreviewDTO);

#undef QUILLBORN_RESPONSE_VALUE_CASE

}  // namespace response

// The case list once, for the alias and for the one instantiation
// (engine_*.cpp) that every other file refers to.
#define QUILLBORN_ENGINE_RESPONSE_CASES                                                                             \
    response::Ok, response::Failure, response::Pong, response::AuthState, response::OpenAuthURL,                    \
        response::RegistrationState, response::Selections, response::SelectionServerStats, response::BackupClients, \
        response::StorageInfo, response::OtherAccountsState, response::BackupFileTree, response::BackupPolicyInfo,  \
        response::WebUrls, response::PhotosSettings, response::PhotosStatus, response::PhotosRestorePreview

using EngineResponseMessage = Message<QUILLBORN_ENGINE_RESPONSE_CASES>;
extern template class Message<QUILLBORN_ENGINE_RESPONSE_CASES>;

class EngineResponse : public EngineResponseMessage {
public:
    enum class Kind {
        ok,
        failure,
        pong,
        authState,
        openAuthURL,
        registrationState,
        selections,
        selectionServerStats,
        backupClients,
        storageInfo,
        otherAccountsState,
        backupFileTree,
        backupPolicyInfo,
        webUrls,
        photosSettings,
        photosStatus,
        photosRestorePreview,
    };

    using EngineResponseMessage::EngineResponseMessage;

    Kind kind() const { return static_cast<Kind>(caseIndex()); }

    // A failure with the given message and no code.
    static EngineResponse failure(const QString& message) { return response::Failure{.message = message, .code = {}}; }
    // A refusal or failure with a code.
    static EngineResponse failure(const QString& message, EngineErrorCode code) {
        return response::Failure{.message = message, .code = rawValue(code)};
    }

    // Throws json::DecodeError; nothing of a failing message is returned.
    static EngineResponse decodeJson(const QByteArray& bytes);

private:
    // Out of line: moving the payload here would compile the variant's moves
    // and destructor in every file that includes this header.
    explicit EngineResponse(Payload payload);
};

static_assert(EngineResponse::caseCount == 17);

}  // namespace quillborn

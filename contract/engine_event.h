#pragma once

// What the service pushes to the application unasked. Every event carries a
// whole current value, never a difference, except selectionsNeedReauthorization
// with replace false, whose paths add to the receiver's list.

#include "contract/engine_error_code.h"
#include "contract/message_codec.h"
#include "contract/response_records.h"
#include "contract/run_state_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <tuple>

namespace quillborn {
namespace event {

#define QUILLBORN_EVENT_VALUE_CASE(Type, name, ValueType)                                \
    struct Type {                                                                        \
        static constexpr std::string_view caseName = name;                               \
        ValueType value;                                                                 \
        static constexpr auto fields() { return std::tuple{field("_0", &Type::value)}; } \
        friend bool operator==(const Type&, const Type&) = default;                      \
    }

QUILLBORN_EVENT_VALUE_CASE(AuthStateChanged, "authStateChanged", AuthStateDTO);
QUILLBORN_EVENT_VALUE_CASE(RegistrationStateChanged, "registrationStateChanged", RegistrationStateDTO);
// Every active selection, in the order they were added.
QUILLBORN_EVENT_VALUE_CASE(SelectionsChanged, "selectionsChanged", QList<SelectionDTO>);
QUILLBORN_EVENT_VALUE_CASE(BackupStateChanged, "backupStateChanged", BackupRunStateDTO);
QUILLBORN_EVENT_VALUE_CASE(RestoreStateChanged, "restoreStateChanged", RestoreRunStateDTO);
QUILLBORN_EVENT_VALUE_CASE(PhotosBackupStateChanged, "photosBackupStateChanged", PhotosBackupStateDTO);
QUILLBORN_EVENT_VALUE_CASE(PhotosRestoreStateChanged, "photosRestoreStateChanged", PhotosRestoreStateDTO);

#undef QUILLBORN_EVENT_VALUE_CASE

struct NetworkChanged {
    static constexpr std::string_view caseName = "networkChanged";
    bool connected = false;
    static constexpr auto fields() { return std::tuple{field("connected", &NetworkChanged::connected)}; }
    friend bool operator==(const NetworkChanged&, const NetworkChanged&) = default;
};

struct LogLine {
    static constexpr std::string_view caseName = "logLine";
    LogLevel level = LogLevel::info;
    QString message{};
    static constexpr auto fields() {
        return std::tuple{field("level", &LogLine::level), field("message", &LogLine::message)};
    }
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// replace true: the paths are the complete current set; false: paths to add.
struct SelectionsNeedReauthorization {
    static constexpr std::string_view caseName = "selectionsNeedReauthorization";
    QStringList localPaths{};
    bool replace = false;
    static constexpr auto fields() {
        return std::tuple{field("localPaths", &SelectionsNeedReauthorization::localPaths),
                          field("replace", &SelectionsNeedReauthorization::replace)};
    }
    friend bool operator==(const SelectionsNeedReauthorization&, const SelectionsNeedReauthorization&) = default;
};

}  // namespace event

// The case list once, for the alias and for the one instantiation
// (engine_*.cpp) that every other file refers to.
#define QUILLBORN_ENGINE_EVENT_CASES                                                                               \
    event::AuthStateChanged, event::RegistrationStateChanged, event::SelectionsChanged, event::BackupStateChanged, \
        event::RestoreStateChanged, event::PhotosBackupStateChanged, event::PhotosRestoreStateChanged,             \
        event::NetworkChanged, event::LogLine, event::SelectionsNeedReauthorization

using EngineEventMessage = Message<QUILLBORN_ENGINE_EVENT_CASES>;
extern template class Message<QUILLBORN_ENGINE_EVENT_CASES>;

class EngineEvent : public EngineEventMessage {
public:
    enum class Kind {
        authStateChanged,
        registrationStateChanged,
        selectionsChanged,
        backupStateChanged,
        restoreStateChanged,
        photosBackupStateChanged,
        photosRestoreStateChanged,
        networkChanged,
        logLine,
        selectionsNeedReauthorization,
    };

    using EngineEventMessage::EngineEventMessage;

    Kind kind() const { return static_cast<Kind>(caseIndex()); }

    // Throws json::DecodeError; nothing of a failing message is returned.
    static EngineEvent decodeJson(const QByteArray& bytes);

private:
    // Out of line: moving the payload here would compile the variant's moves
    // and destructor in every file that includes this header.
    explicit EngineEvent(Payload payload);
};

static_assert(EngineEvent::caseCount == 10);

}  // namespace quillborn

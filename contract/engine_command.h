/*
 * Declares the requests as small payload structs and gathers them into one variant-backed class,
 * EngineCommand. Each struct supplies a wire name and a field table, which the Message template
 * uses both to write and to read the JSON. A sender builds a struct, lets it convert to
 * EngineCommand and calls encodeJson(); a receiver calls decodeJson() and branches on kind() or
 * getIf(). A case is identified in memory by its position, so the struct list in the macro and the
 * enumerators of Kind must keep the same order.
 */
#pragma once

// The one message the application sends to the service: each user action and
// each query becomes one command, answered by exactly one EngineResponse. The
// contract checks only the JSON form; the handler checks ranges and meaning.
//
//   const EngineCommand command = command::SetSchedule{.mode = "daily", .hour = 2, .weekday = 1};
//   const QByteArray bytes = command.encodeJson();
//   const EngineCommand back = EngineCommand::decodeJson(bytes);  // throws json::DecodeError
//   if (const auto* schedule = back.getIf<command::SetSchedule>()) { ... }

#include "contract/message_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

namespace quillborn {
namespace command {

// A case without payload still travels with an empty object as its value, so Ping becomes
// {"ping":{}}.
QUILLBORN_EMPTY_CASE(Ping, "ping");
QUILLBORN_EMPTY_CASE(GetAuthState, "getAuthState");
QUILLBORN_EMPTY_CASE(StartSignIn, "startSignIn");
QUILLBORN_EMPTY_CASE(SignOut, "signOut");
QUILLBORN_EMPTY_CASE(RefreshToken, "refreshToken");
QUILLBORN_EMPTY_CASE(GetRegistrationState, "getRegistrationState");
QUILLBORN_EMPTY_CASE(StartRegistration, "startRegistration");
QUILLBORN_EMPTY_CASE(UnregisterClient, "unregisterClient");
QUILLBORN_EMPTY_CASE(ListSelections, "listSelections");
// bookmarkData: the application's bookmark of the folder
struct AddSelection {
    // This name is the JSON key that selects the case, so both programs must agree on it. It must
    // also be unique in the list: decodePayload counts a match for each case with that name, and
    // two matches for one key make it reject the message.
    static constexpr std::string_view caseName = "addSelection";
    QString localPath{};
    // An absent bookmark and an empty one are different values, and operator== keeps them apart.
    std::optional<QByteArray> bookmarkData{};
    // Pairs each JSON label with the member that holds its value. A new member needs an entry here
    // as well: without one it would not be encoded, yet operator== would still compare it, so a
    // decoded copy could differ from the command that was sent.
    static constexpr auto fields() {
        return std::tuple{field("localPath", &AddSelection::localPath),
                          field("bookmarkData", &AddSelection::bookmarkData)};
    }
    // Message compares whole variants, first by case and then by payload, so every struct in the
    // list needs an equality operator.
    friend bool operator==(const AddSelection&, const AddSelection&) = default;
};

// Has the same shape as PauseSelection and ResumeSelection but must be its own type: Message
// stores a payload by its type, which requires each type to occur once in the variant.
struct RemoveSelection {
    static constexpr std::string_view caseName = "removeSelection";
    QString localPath{};
    static constexpr auto fields() { return std::tuple{field("localPath", &RemoveSelection::localPath)}; }
    friend bool operator==(const RemoveSelection&, const RemoveSelection&) = default;
};

struct PauseSelection {
    static constexpr std::string_view caseName = "pauseSelection";
    QString localPath{};
    static constexpr auto fields() { return std::tuple{field("localPath", &PauseSelection::localPath)}; }
    friend bool operator==(const PauseSelection&, const PauseSelection&) = default;
};

struct ResumeSelection {
    static constexpr std::string_view caseName = "resumeSelection";
    QString localPath{};
    static constexpr auto fields() { return std::tuple{field("localPath", &ResumeSelection::localPath)}; }
    friend bool operator==(const ResumeSelection&, const ResumeSelection&) = default;
};

QUILLBORN_EMPTY_CASE(ListInactiveSelections, "listInactiveSelections");
// response::SelectionServerStats has the same type name and wire name. The namespaces keep the
// request and its answer apart in code.
struct SelectionServerStats {
    static constexpr std::string_view caseName = "selectionServerStats";
    QString localPath{};
    static constexpr auto fields() { return std::tuple{field("localPath", &SelectionServerStats::localPath)}; }
    friend bool operator==(const SelectionServerStats&, const SelectionServerStats&) = default;
};

QUILLBORN_EMPTY_CASE(StartBackup, "startBackup");
QUILLBORN_EMPTY_CASE(CancelBackup, "cancelBackup");
struct SetBackupAutomationArmed {
    static constexpr std::string_view caseName = "setBackupAutomationArmed";
    bool armed{};
    static constexpr auto fields() { return std::tuple{field("armed", &SetBackupAutomationArmed::armed)}; }
    friend bool operator==(const SetBackupAutomationArmed&, const SetBackupAutomationArmed&) = default;
};

struct PauseBackup {
    static constexpr std::string_view caseName = "pauseBackup";
    // Zero unless set. The type gives no lower bound, so a negative number is still a well-formed
    // value for the handler to judge.
    qint64 durationSeconds{};
    static constexpr auto fields() { return std::tuple{field("durationSeconds", &PauseBackup::durationSeconds)}; }
    friend bool operator==(const PauseBackup&, const PauseBackup&) = default;
};

QUILLBORN_EMPTY_CASE(ResumeBackup, "resumeBackup");
QUILLBORN_EMPTY_CASE(StartPhotosBackup, "startPhotosBackup");
QUILLBORN_EMPTY_CASE(CancelPhotosBackup, "cancelPhotosBackup");
struct StartPhotosRestore {
    static constexpr std::string_view caseName = "startPhotosRestore";
    QString destinationRoot{};
    static constexpr auto fields() {
        return std::tuple{field("destinationRoot", &StartPhotosRestore::destinationRoot)};
    }
    friend bool operator==(const StartPhotosRestore&, const StartPhotosRestore&) = default;
};

QUILLBORN_EMPTY_CASE(CancelPhotosRestore, "cancelPhotosRestore");
QUILLBORN_EMPTY_CASE(GetPhotosSettings, "getPhotosSettings");
// icloudMode: the text of an ICloudMode (setting_modes.h); only "skip" skips
struct SetPhotosSettings {
    // None of the four settings is optional, so the command cannot express "leave this one
    // unchanged". A sender that changes one must fill in the others with their current values,
    // because an unset bool goes out as false.
    static constexpr std::string_view caseName = "setPhotosSettings";
    bool enabled{};
    bool includeHidden{};
    bool includeShared{};
    // Plain text rather than the enum, so an unknown word still decodes and reaches the handler.
    // It is empty unless set.
    QString icloudMode{};
    static constexpr auto fields() {
        return std::tuple{field("enabled", &SetPhotosSettings::enabled),
                          field("includeHidden", &SetPhotosSettings::includeHidden),
                          field("includeShared", &SetPhotosSettings::includeShared),
                          field("icloudMode", &SetPhotosSettings::icloudMode)};
    }
    friend bool operator==(const SetPhotosSettings&, const SetPhotosSettings&) = default;
};

QUILLBORN_EMPTY_CASE(GetPhotosStatus, "getPhotosStatus");
QUILLBORN_EMPTY_CASE(GetPhotosRestorePreview, "getPhotosRestorePreview");
QUILLBORN_EMPTY_CASE(ListBackupClients, "listBackupClients");
// selectedItemIds absent: the whole folder
struct StartRestore {
    static constexpr std::string_view caseName = "startRestore";
    QString sourceClientId{};
    QString sourceFolderId{};
    QString destinationRoot{};
    // A present but empty list is not the same as an absent one. Code that reads this must test
    // the optional itself before looking at the list.
    std::optional<QStringList> selectedItemIds{};
    static constexpr auto fields() {
        return std::tuple{field("sourceClientId", &StartRestore::sourceClientId),
                          field("sourceFolderId", &StartRestore::sourceFolderId),
                          field("destinationRoot", &StartRestore::destinationRoot),
                          field("selectedItemIds", &StartRestore::selectedItemIds)};
    }
    friend bool operator==(const StartRestore&, const StartRestore&) = default;
};

QUILLBORN_EMPTY_CASE(CancelRestore, "cancelRestore");
struct PauseRestore {
    static constexpr std::string_view caseName = "pauseRestore";
    // Same payload as PauseBackup; only the case tells which of the two activities is meant.
    qint64 durationSeconds{};
    static constexpr auto fields() { return std::tuple{field("durationSeconds", &PauseRestore::durationSeconds)}; }
    friend bool operator==(const PauseRestore&, const PauseRestore&) = default;
};

QUILLBORN_EMPTY_CASE(ResumeRestore, "resumeRestore");
// bytes per second; 0 = unlimited
struct SetUploadSpeedLimit {
    static constexpr std::string_view caseName = "setUploadSpeedLimit";
    // The default is 0, so a command built without a value asks for no limit. A limit of 1 MiB per
    // second is sent as {"setUploadSpeedLimit":{"bytesPerSecond":1048576}}.
    qint64 bytesPerSecond{};
    static constexpr auto fields() { return std::tuple{field("bytesPerSecond", &SetUploadSpeedLimit::bytesPerSecond)}; }
    friend bool operator==(const SetUploadSpeedLimit&, const SetUploadSpeedLimit&) = default;
};

// bytes per second; 0 = unlimited
struct SetDownloadSpeedLimit {
    static constexpr std::string_view caseName = "setDownloadSpeedLimit";
    qint64 bytesPerSecond{};
    static constexpr auto fields() {
        return std::tuple{field("bytesPerSecond", &SetDownloadSpeedLimit::bytesPerSecond)};
    }
    friend bool operator==(const SetDownloadSpeedLimit&, const SetDownloadSpeedLimit&) = default;
};

struct SetMaxConcurrentUploads {
    static constexpr std::string_view caseName = "setMaxConcurrentUploads";
    // Zero unless set, and unlike the speed limits above, no special meaning is given to zero
    // here.
    qint64 count{};
    static constexpr auto fields() { return std::tuple{field("count", &SetMaxConcurrentUploads::count)}; }
    friend bool operator==(const SetMaxConcurrentUploads&, const SetMaxConcurrentUploads&) = default;
};

struct GetBackupFileTree {
    static constexpr std::string_view caseName = "getBackupFileTree";
    // Only the folder is named; there is no client id beside it as there is in StartRestore.
    QString sourceFolderId{};
    static constexpr auto fields() { return std::tuple{field("sourceFolderId", &GetBackupFileTree::sourceFolderId)}; }
    friend bool operator==(const GetBackupFileTree&, const GetBackupFileTree&) = default;
};

// -1: never delete
struct SetKeepDeletedDays {
    static constexpr std::string_view caseName = "setKeepDeletedDays";
    // "Never" has to be written out as -1: a default-built command holds 0, which is a different
    // request.
    qint64 days{};
    static constexpr auto fields() { return std::tuple{field("days", &SetKeepDeletedDays::days)}; }
    friend bool operator==(const SetKeepDeletedDays&, const SetKeepDeletedDays&) = default;
};

// mode: the text of a ScheduleMode (setting_modes.h); hour 0-23; weekday 1 (Monday) to 7
struct SetSchedule {
    static constexpr std::string_view caseName = "setSchedule";
    QString mode{};
    qint64 hour{};
    // The default 0 lies outside the valid range, so set this explicitly. It is sent in each mode,
    // as the "daily" example at the top shows. The numbering matches QDate::dayOfWeek().
    qint64 weekday{};
    static constexpr auto fields() {
        // QJsonObject keeps its keys sorted, so the order of this table does not decide the order
        // of the keys in the encoded bytes.
        return std::tuple{field("mode", &SetSchedule::mode), field("hour", &SetSchedule::hour),
                          field("weekday", &SetSchedule::weekday)};
    }
    friend bool operator==(const SetSchedule&, const SetSchedule&) = default;
};

QUILLBORN_EMPTY_CASE(GetStorageInfo, "getStorageInfo");
QUILLBORN_EMPTY_CASE(GetOtherAccountsLocalState, "getOtherAccountsLocalState");
QUILLBORN_EMPTY_CASE(ClearOtherAccountsLocalState, "clearOtherAccountsLocalState");
QUILLBORN_EMPTY_CASE(GetBackupPolicyInfo, "getBackupPolicyInfo");
QUILLBORN_EMPTY_CASE(GetWebUrls, "getWebUrls");
QUILLBORN_EMPTY_CASE(PrepareForUpdate, "prepareForUpdate");

}  // namespace command

// The case list once, for the alias and for the one instantiation
// (engine_*.cpp) that every other file refers to.
#define QUILLBORN_ENGINE_COMMAND_CASES                                                                                 \
    command::Ping, command::GetAuthState, command::StartSignIn, command::SignOut, command::RefreshToken,               \
        command::GetRegistrationState, command::StartRegistration, command::UnregisterClient, command::ListSelections, \
        command::AddSelection, command::RemoveSelection, command::PauseSelection, command::ResumeSelection,            \
        command::ListInactiveSelections, command::SelectionServerStats, command::StartBackup, command::CancelBackup,   \
        command::SetBackupAutomationArmed, command::PauseBackup, command::ResumeBackup, command::StartPhotosBackup,    \
        command::CancelPhotosBackup, command::StartPhotosRestore, command::CancelPhotosRestore,                        \
        command::GetPhotosSettings, command::SetPhotosSettings, command::GetPhotosStatus,                              \
        command::GetPhotosRestorePreview, command::ListBackupClients, command::StartRestore, command::CancelRestore,   \
        command::PauseRestore, command::ResumeRestore, command::SetUploadSpeedLimit, command::SetDownloadSpeedLimit,   \
        command::SetMaxConcurrentUploads, command::GetBackupFileTree, command::SetKeepDeletedDays,                     \
        command::SetSchedule, command::GetStorageInfo, command::GetOtherAccountsLocalState,                            \
        command::ClearOtherAccountsLocalState, command::GetBackupPolicyInfo, command::GetWebUrls,                      \
        command::PrepareForUpdate

using EngineCommandMessage = Message<QUILLBORN_ENGINE_COMMAND_CASES>;
// Keeps including files from instantiating the out-of-class members again. They link against the
// single explicit instantiation, which must name the same case list.
extern template class Message<QUILLBORN_ENGINE_COMMAND_CASES>;

// Adds the named Kind and a public decodeJson to the generic message. It has no data members of
// its own; the payload lives in the base class, whose operator== also serves here.
class EngineCommand : public EngineCommandMessage {
public:
    // The cases in declaration order, for switching in a dispatcher.
    enum class Kind {
        // Enumerators count from 0 in the order of the macro list, so ping is 0 as Ping is the
        // variant's first alternative.
        ping,
        getAuthState,
        startSignIn,
        signOut,
        refreshToken,
        getRegistrationState,
        startRegistration,
        unregisterClient,
        listSelections,
        addSelection,
        removeSelection,
        pauseSelection,
        resumeSelection,
        listInactiveSelections,
        selectionServerStats,
        startBackup,
        cancelBackup,
        setBackupAutomationArmed,
        pauseBackup,
        resumeBackup,
        startPhotosBackup,
        cancelPhotosBackup,
        startPhotosRestore,
        cancelPhotosRestore,
        getPhotosSettings,
        setPhotosSettings,
        getPhotosStatus,
        getPhotosRestorePreview,
        listBackupClients,
        startRestore,
        cancelRestore,
        pauseRestore,
        resumeRestore,
        setUploadSpeedLimit,
        setDownloadSpeedLimit,
        setMaxConcurrentUploads,
        getBackupFileTree,
        setKeepDeletedDays,
        setSchedule,
        getStorageInfo,
        getOtherAccountsLocalState,
        clearOtherAccountsLocalState,
        getBackupPolicyInfo,
        getWebUrls,
        // To add a case, declare its struct, put it in the macro list, add its enumerator at the
        // same position and raise the asserted count below. The numbers never travel, since the
        // wire carries names, so moving a case in both lists alike leaves the JSON unchanged.
        prepareForUpdate,
    };

    using EngineCommandMessage::EngineCommandMessage;

    // Valid only while both lists agree: SetSchedule is alternative 38 and setSchedule is
    // enumerator 38. If one list were reordered alone, a dispatcher would take the wrong branch.
    Kind kind() const { return static_cast<Kind>(caseIndex()); }

    // Throws json::DecodeError; nothing of a failing message is returned.
    static EngineCommand decodeJson(const QByteArray& bytes);

private:
    // Out of line: moving the payload here would compile the variant's moves
    // and destructor in every file that includes this header.
    explicit EngineCommand(Payload payload);
};

// Counts the structs in the macro list, not the enumerators of Kind.
static_assert(EngineCommand::caseCount == 45);

}  // namespace quillborn

/*
 * Defines the plain records for accounts, clients, selections, storage, policy and server files,
 * and describes each one to the JSON codec. A record's static fields() pairs every wire key with a
 * member pointer, so the codec needs no code of its own per record. Enumerations travel as text
 * through a TextEnumTraits table placed beside them. Nothing here checks values or ties one field
 * to another; that is left to the code that fills and reads the records.
 */
#pragma once

// The records that responses carry (and, for sign-in, registration and
// selections, events too). Plain values: build them with designated
// initialisers in declaration order; std::optional fields may be left absent.
// Every record compares field by field, so either side can tell whether a
// received value changed anything.

#include "contract/record_codec.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <tuple>

namespace quillborn {

struct AuthStateDTO {
    enum class Kind { loading, signedOut, signedIn, error };

    // A default record is signedOut, not loading, although loading is the first enumerator.
    Kind kind = Kind::signedOut;
    // The empty braces give the member a default, so a designated initialiser can skip it and
    // leave it absent.
    std::optional<QString> sub{};
    std::optional<QString> apiURL{};
    std::optional<QDateTime> tokenExpiry{};
    std::optional<QString> errorMessage{};
    std::optional<QString> username{};

    // The strings are the wire keys, so renaming a member is harmless but changing a string breaks
    // the other side. A new member needs an entry here too: equality would compare it at once, yet
    // the wire would not carry it, and a decoded record would differ from the one sent.
    static constexpr auto fields() {
        return std::tuple{field("kind", &AuthStateDTO::kind),
                          field("sub", &AuthStateDTO::sub),
                          field("apiURL", &AuthStateDTO::apiURL),
                          field("tokenExpiry", &AuthStateDTO::tokenExpiry),
                          field("errorMessage", &AuthStateDTO::errorMessage),
                          field("username", &AuthStateDTO::username)};
    }
    friend bool operator==(const AuthStateDTO&, const AuthStateDTO&) = default;
};

template <>
struct TextEnumTraits<AuthStateDTO::Kind> {
    using K = AuthStateDTO::Kind;
    // Each enumerator needs an entry. For one left out, rawValue() gives an empty text and
    // fromRawValue() can never return it.
    static constexpr std::array values{TextEnumValue{K::loading, "loading"}, TextEnumValue{K::signedOut, "signedOut"},
                                       TextEnumValue{K::signedIn, "signedIn"}, TextEnumValue{K::error, "error"}};
};

// One backup client (a computer backed up into the account); its identity is `id`.
struct BackupClientDTO {
    QString id{};
    QString name{};
    std::optional<QString> folderId{};

    static constexpr auto fields() {
        return std::tuple{field("id", &BackupClientDTO::id), field("name", &BackupClientDTO::name),
                          field("folderId", &BackupClientDTO::folderId)};
    }
    friend bool operator==(const BackupClientDTO&, const BackupClientDTO&) = default;
};

// Must use no field that equality ignores, since equal clients have to hash alike. It sits in the
// record's namespace so that QHash and QSet find it by argument-dependent lookup.
inline size_t qHash(const BackupClientDTO& client, size_t seed = 0) {
    // An absent folder id hashes apart from an empty one.
    return qHashMulti(seed, client.id, client.name, client.folderId.has_value(), client.folderId.value_or(QString()));
}

struct RegistrationStateDTO {
    enum class Kind { idle, loading, ready, error };

    Kind kind = Kind::idle;
    // A whole nested record, encoded through its own fields(). std::optional needs the complete
    // type, so BackupClientDTO has to be defined above.
    std::optional<BackupClientDTO> activeClient{};
    std::optional<QString> errorMessage{};

    static constexpr auto fields() {
        return std::tuple{field("kind", &RegistrationStateDTO::kind),
                          field("activeClient", &RegistrationStateDTO::activeClient),
                          field("errorMessage", &RegistrationStateDTO::errorMessage)};
    }
    friend bool operator==(const RegistrationStateDTO&, const RegistrationStateDTO&) = default;
};

// Stands outside the record because a template of the enclosing namespace cannot be specialised
// inside a class. It must come before the first code that looks up this enumeration's texts.
template <>
struct TextEnumTraits<RegistrationStateDTO::Kind> {
    using K = RegistrationStateDTO::Kind;
    static constexpr std::array values{TextEnumValue{K::idle, "idle"}, TextEnumValue{K::loading, "loading"},
                                       TextEnumValue{K::ready, "ready"}, TextEnumValue{K::error, "error"}};
};

enum class SelectionState { active, paused, removedPendingRetention };

template <>
struct TextEnumTraits<SelectionState> {
    using S = SelectionState;
    static constexpr std::array values{TextEnumValue{S::active, "active"}, TextEnumValue{S::paused, "paused"},
                                       TextEnumValue{S::removedPendingRetention, "removedPendingRetention"}};
};

struct SelectionDTO {
    QString localPath{};
    QString clientId{};
    QString serverRootName{};
    // Not optional, so it is written even when it is active; a reader need not infer it from a
    // missing key.
    SelectionState state = SelectionState::active;
    std::optional<QDateTime> stateChangedAt{};

    static constexpr auto fields() {
        return std::tuple{field("localPath", &SelectionDTO::localPath), field("clientId", &SelectionDTO::clientId),
                          field("serverRootName", &SelectionDTO::serverRootName), field("state", &SelectionDTO::state),
                          field("stateChangedAt", &SelectionDTO::stateChangedAt)};
    }
    friend bool operator==(const SelectionDTO&, const SelectionDTO&) = default;
};

struct SelectionServerStatsDTO {
    // Plain numbers have no absent state, so a 0 here cannot tell "none" from "not filled in".
    qint64 fileCount = 0;
    qint64 totalBytes = 0;

    static constexpr auto fields() {
        return std::tuple{field("fileCount", &SelectionServerStatsDTO::fileCount),
                          field("totalBytes", &SelectionServerStatsDTO::totalBytes)};
    }
    friend bool operator==(const SelectionServerStatsDTO&, const SelectionServerStatsDTO&) = default;
};

struct StorageInfoDTO {
    qint64 used = 0;
    qint64 usedBackup = 0;
    qint64 total = 0;
    // Carried as its own figure: nothing here derives it from total and used, and a change in any
    // one of the four makes two records unequal.
    qint64 available = 0;

    static constexpr auto fields() {
        return std::tuple{field("used", &StorageInfoDTO::used), field("usedBackup", &StorageInfoDTO::usedBackup),
                          field("total", &StorageInfoDTO::total), field("available", &StorageInfoDTO::available)};
    }
    friend bool operator==(const StorageInfoDTO&, const StorageInfoDTO&) = default;
};

// A default-constructed policy is not the fallback: it has realtime backup off, offers no delete
// days and bars the user from changing auto-delete. Use fallback() when there is no policy to
// show.
struct BackupPolicyInfoDTO {
    bool realtimeAvailable = false;
    // Order counts in the comparison: {1, 14} and {14, 1} are different policies.
    QList<qint64> availableDeleteDays{};
    bool autoDeleteDefaultEnabled = false;
    bool autoDeleteUserCanChange = false;
    // Absent differs from 0, so test has_value() first; value_or(0) would turn "no stored choice"
    // into "delete at once".
    std::optional<qint64> persistedKeepDeletedDays{};  // -1: never delete; 0: delete at once
    qint64 maxUploadBps = 0;                           // bits per second; 0: no cap
    qint64 maxDownloadBps = 0;                         // bits per second; 0: no cap

    // What the service answers while it has no policy from the web service.
    static BackupPolicyInfoDTO fallback(std::optional<qint64> persistedKeepDeletedDays) {
        // The stored choice passes through unchanged and is not matched against the offered days:
        // fallback(45) keeps 45 although the list holds 1, 14, 30 and 60.
        return {.realtimeAvailable = true,
                .availableDeleteDays = {1, 14, 30, 60},
                .autoDeleteDefaultEnabled = false,
                .autoDeleteUserCanChange = true,
                .persistedKeepDeletedDays = persistedKeepDeletedDays,
                .maxUploadBps = 0,
                .maxDownloadBps = 0};
    }

    static constexpr auto fields() {
        using R = BackupPolicyInfoDTO;
        return std::tuple{field("realtimeAvailable", &R::realtimeAvailable),
                          field("availableDeleteDays", &R::availableDeleteDays),
                          field("autoDeleteDefaultEnabled", &R::autoDeleteDefaultEnabled),
                          field("autoDeleteUserCanChange", &R::autoDeleteUserCanChange),
                          field("persistedKeepDeletedDays", &R::persistedKeepDeletedDays),
                          field("maxUploadBps", &R::maxUploadBps),
                          field("maxDownloadBps", &R::maxDownloadBps)};
    }
    friend bool operator==(const BackupPolicyInfoDTO&, const BackupPolicyInfoDTO&) = default;
};

// Each address absolute; absent when the web service gave none or an empty one.
struct WebUrlsDTO {
    // The three are independent, so one being present says nothing about the others; check each
    // before use.
    std::optional<QString> accountUrl{};
    std::optional<QString> backupManagementUrl{};
    std::optional<QString> backupUrl{};

    static constexpr auto fields() {
        return std::tuple{field("accountUrl", &WebUrlsDTO::accountUrl),
                          field("backupManagementUrl", &WebUrlsDTO::backupManagementUrl),
                          field("backupUrl", &WebUrlsDTO::backupUrl)};
    }
    friend bool operator==(const WebUrlsDTO&, const WebUrlsDTO&) = default;
};

struct OtherAccountsStateDTO {
    qint64 accountCount = 0;
    qint64 folderCount = 0;

    static constexpr auto fields() {
        return std::tuple{field("accountCount", &OtherAccountsStateDTO::accountCount),
                          field("folderCount", &OtherAccountsStateDTO::folderCount)};
    }
    friend bool operator==(const OtherAccountsStateDTO&, const OtherAccountsStateDTO&) = default;
};

// One item of a backup client's server tree, which travels as a flat list
// linked by parentId; its identity is `id`.
struct ServerFileItemDTO {
    QString id{};
    // Links an item to the one whose id has this value: an item with id "b" and parentId "a" lies
    // inside "a". Being a plain string, it is always part of the record, even for an item whose
    // parent is not in the list.
    QString parentId{};
    QString name{};
    // Needed beside size, since an empty file and a folder both have size 0.
    bool isFolder = false;
    qint64 size = 0;  // 0 for a folder

    static constexpr auto fields() {
        return std::tuple{field("id", &ServerFileItemDTO::id), field("parentId", &ServerFileItemDTO::parentId),
                          field("name", &ServerFileItemDTO::name), field("isFolder", &ServerFileItemDTO::isFolder),
                          field("size", &ServerFileItemDTO::size)};
    }
    friend bool operator==(const ServerFileItemDTO&, const ServerFileItemDTO&) = default;
};

}  // namespace quillborn

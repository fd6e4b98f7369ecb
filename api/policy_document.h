#pragma once

// The backup policy document as the web service sends it (GET /backup/policy).
// Every field is optional (missing or null: absent); every scalar is a JSON
// string, numbers and flags included; a value of the wrong JSON type fails the
// whole document. The JSON key is the field name, except `type` ("@type").
// Keys, misspellings included ("AvailibleSettings"), are matched exactly.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

struct BlacklistFilesDTO {
    std::optional<QStringList> File;
};

struct BlacklistDirsDTO {
    std::optional<QStringList> Dir;
};

struct AbsolutePathEntryDTO {
    std::optional<QString> type;  // "@type"; groups of type "pc" are ignored
    std::optional<QStringList> AbsolutePath;
};

struct BackupSetEntryDTO {
    std::optional<QString> type;  // "@type"
    std::optional<QStringList> BackupSetItem;
};

struct BlacklistDTO {
    std::optional<BlacklistFilesDTO> Files;
    std::optional<BlacklistDirsDTO> Dirs;
    std::optional<QList<AbsolutePathEntryDTO>> AbsolutePaths;
    std::optional<QString> MaxFileSize;
    std::optional<QString> Hidden;
    std::optional<QString> System;
};

struct AvailibleSettingsDTO {
    std::optional<QStringList> Days;
};

struct AutomaticDeleteDTO {
    std::optional<QString> IsEnabledDefaultValue;
    std::optional<QString> UserCanChange;
    std::optional<AvailibleSettingsDTO> AvailibleSettings;
};

struct PolicyDTO {
    std::optional<BlacklistDTO> Blacklist;
    std::optional<QList<BackupSetEntryDTO>> DefaultBackupSet;
    std::optional<AutomaticDeleteDTO> AutomaticDelete;
    std::optional<QString> MaxUploadSpeed;    // bits per second, decimal text
    std::optional<QString> MaxDownloadSpeed;  // bits per second, decimal text

    static PolicyDTO fromJson(const QJsonObject& object);
    static PolicyDTO decode(const QByteArray& bytes);
    QJsonObject toJson() const;  // only the present fields
};

}  // namespace quillborn

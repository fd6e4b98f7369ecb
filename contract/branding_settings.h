#pragma once

// Where the product constants that are not fixed texts come from, and the
// values computed from it once per process.
//
// Settings (never written into the source). Each is read from the environment
// variable when the process has it, else from the configuration file, else a
// placeholder that cannot reach any real host:
//
//   key in quillborn.conf   environment variable               meaning
//   help_center_host         QUILLBORN_HELP_CENTER_HOST         host of the help centre
//   web_service_host         QUILLBORN_WEB_SERVICE_HOST         host of the web service (identity and REST API); may
//   carry ":port" update_feed_host         QUILLBORN_UPDATE_FEED_HOST         host of the update feed
//   default_client_secret    QUILLBORN_DEFAULT_CLIENT_SECRET    OAuth client secret used when QUILLBORN_CLIENT_SECRET
//   is unset log_archive_password     QUILLBORN_LOG_ARCHIVE_PASSWORD     pass phrase of the support-log archive
//
// The configuration file is the one named by QUILLBORN_CONFIG, else the first
// "quillborn.conf" found in the running program's folder or up to four
// folders above it. Lines are "key = value"; blank lines and lines starting
// with "#" are ignored. The version text comes from a "version" file found by
// the same upward search ("?" when none holds text).
//
// QUILLBORN_CLIENT_ID and QUILLBORN_CLIENT_SECRET are read once, on first use,
// and win whenever present, even when empty.

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillborn {

struct BrandingSource {
    // The value of an environment variable, absent when the process has none.
    std::function<std::optional<QString>(const QString& name)> environment;
    // The folder of the running program, where the upward searches start.
    QString programDirectory;

    // The real process environment and the folder of /proc/self/exe.
    static BrandingSource fromProcess();
};

class BrandingSettings {
public:
    explicit BrandingSettings(BrandingSource source);

    QString displayVersion() const;
    QString clientId() const;
    QString clientSecret() const;
    QString userAgent() const;

    QString helpCenterHost() const;
    QString webServiceHost() const;
    QString updateFeedHost() const;
    QString logArchivePassword() const;

private:
    QString setting(const QString& configKey, const QString& fallback) const;
    const QHash<QString, QString>& settings() const;

    BrandingSource source_;

    mutable std::once_flag versionOnce_;
    mutable QString displayVersion_;
    mutable std::once_flag clientIdOnce_;
    mutable QString clientId_;
    mutable std::once_flag clientSecretOnce_;
    mutable QString clientSecret_;
    mutable std::once_flag userAgentOnce_;
    mutable QString userAgent_;
    mutable std::once_flag settingsOnce_;
    mutable QHash<QString, QString> settings_;
};

// The first folder, nearest first, among start and up to maxFolders - 1
// enclosing folders that holds a file `fileName`; stops at the root. Empty when
// none does. `accept` may pass over a found file (e.g. one that holds no text).
QString findFileUpward(const QString& start, const QString& fileName, int maxFolders,
                       const std::function<bool(const QString& path)>& accept = {});

}  // namespace quillborn

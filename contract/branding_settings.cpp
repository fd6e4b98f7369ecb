/*
 * Resolves the product settings lazily from a BrandingSource: its environment function and the
 * files found upward from its program directory. Each group of values is computed on first use
 * under its own std::once_flag and then kept, so later changes to the environment or the files go
 * unnoticed by that object. The getters may be called from several threads. Some nest:
 * clientSecret() can enter settings(), and userAgent() enters displayVersion(); a call in the
 * opposite direction would deadlock.
 */
#include "contract/branding_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillborn {

namespace {

// The main bundle's folder and up to four of its enclosing folders.
constexpr int kUpwardSearchFolders = 5;

// Used when the client id variable is unset. It is a public identifier sent in
// every authorize URL, not a secret.
const QString kDefaultClientId = QStringLiteral("jucqixnxm_sjewwx");

// Placeholders for unconfigured hosts: the .invalid top-level domain never
// resolves, so a missing setting fails visibly instead of reaching a stranger.
const QString kUnconfiguredHelpCenterHost = QStringLiteral("help-center.quillborn.invalid");
const QString kUnconfiguredWebServiceHost = QStringLiteral("web-service.quillborn.invalid");
const QString kUnconfiguredUpdateFeedHost = QStringLiteral("update-feed.quillborn.invalid");

// Configuration keys and the environment variables that override them.
constexpr std::pair<const char*, const char*> kSettingVariables[] = {
    {"help_center_host", "QUILLBORN_HELP_CENTER_HOST"},
    {"web_service_host", "QUILLBORN_WEB_SERVICE_HOST"},
    {"update_feed_host", "QUILLBORN_UPDATE_FEED_HOST"},
    {"default_client_secret", "QUILLBORN_DEFAULT_CLIENT_SECRET"},
    {"log_archive_password", "QUILLBORN_LOG_ARCHIVE_PASSWORD"},
};

// Gives an empty text both for a file that can't be opened and for one holding only white space,
// so callers treat the two alike.
QString readTrimmedText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A version file is a line of text; cap the read so a stray big file costs nothing.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Reads "key = value" lines. A missing or unreadable file gives an empty table, and when a key is
// repeated its last line wins.
QHash<QString, QString> parseConfig(const QString& path) {
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return values;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (index -1) and lines with nothing before it (index 0).
        if (equals <= 0) {
            continue;
        }
        // Splits at the first "=" only, so "a = b=c" gives the key "a" and the value "b=c". A "#"
        // after the value is kept as part of it.
        values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

}  // namespace

// maxFolders counts the start folder itself: starting in /a/b/c with 2, only /a/b/c and /a/b are
// searched. A folder that happens to bear the file's name is passed over.
QString findFileUpward(const QString& start, const QString& fileName, int maxFolders,
                       const std::function<bool(const QString& path)>& accept) {
    // QDir takes an empty path as the current directory, so without this check the search would
    // start wherever the process was launched.
    if (start.isEmpty()) {
        return {};
    }
    QString folder = QDir::cleanPath(QDir(start).absolutePath());
    for (int i = 0; i < maxFolders; ++i) {
        const QString candidate = QDir(folder).filePath(fileName);
        if (QFileInfo(candidate).isFile() && (!accept || accept(candidate))) {
            return candidate;
        }
        const QString parent = QFileInfo(folder).dir().absolutePath();
        // The root is its own parent, which ends the walk before maxFolders is used up.
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return {};
}

BrandingSource BrandingSource::fromProcess() {
    BrandingSource source;
    source.environment = [](const QString& name) -> std::optional<QString> {
        // Kept in a variable because constData() points into it.
        const QByteArray key = name.toLocal8Bit();
        // Tells an unset variable from one set to an empty text; clientId() and clientSecret()
        // depend on the difference.
        if (!qEnvironmentVariableIsSet(key.constData())) {
            return std::nullopt;
        }
        return qEnvironmentVariable(key.constData());
    };
    // Resolves the link first; otherwise the folder would be /proc/self and not the one that holds
    // the program.
    source.programDirectory = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    return source;
}

// Reads nothing yet. The source's environment function must be callable, as the getters call it
// unchecked and an empty std::function throws. The once_flag members make the object neither
// copyable nor movable.
BrandingSettings::BrandingSettings(BrandingSource source) : source_(std::move(source)) {}

QString BrandingSettings::displayVersion() const {
    std::call_once(versionOnce_, [this] {
        const QString file = findFileUpward(source_.programDirectory, QStringLiteral("version"), kUpwardSearchFolders,
                                            [](const QString& path) { return !readTrimmedText(path).isEmpty(); });
        displayVersion_ = file.isEmpty() ? QStringLiteral("?") : readTrimmedText(file);
    });
    return displayVersion_;
}

QString BrandingSettings::clientId() const {
    std::call_once(clientIdOnce_, [this] {
        clientId_ = source_.environment(QStringLiteral("QUILLBORN_CLIENT_ID")).value_or(kDefaultClientId);
    });
    return clientId_;
}

// The configured default is looked up only when the variable is absent, not when it is empty.
QString BrandingSettings::clientSecret() const {
    std::call_once(clientSecretOnce_, [this] {
        const std::optional<QString> fromEnvironment = source_.environment(QStringLiteral("QUILLBORN_CLIENT_SECRET"));
        clientSecret_ =
            fromEnvironment ? *fromEnvironment : setting(QStringLiteral("default_client_secret"), QString());
    });
    return clientSecret_;
}

QString BrandingSettings::userAgent() const {
    std::call_once(userAgentOnce_, [this] { userAgent_ = QStringLiteral("QuillbornBackup-mac/") + displayVersion(); });
    return userAgent_;
}

QString BrandingSettings::helpCenterHost() const {
    return setting(QStringLiteral("help_center_host"), kUnconfiguredHelpCenterHost);
}

QString BrandingSettings::webServiceHost() const {
    return setting(QStringLiteral("web_service_host"), kUnconfiguredWebServiceHost);
}

QString BrandingSettings::updateFeedHost() const {
    return setting(QStringLiteral("update_feed_host"), kUnconfiguredUpdateFeedHost);
}

// Has no placeholder, unlike the hosts: an unconfigured pass phrase comes back empty, which
// callers have to expect.
QString BrandingSettings::logArchivePassword() const {
    return setting(QStringLiteral("log_archive_password"), QString());
}

// The fallback applies only when the key is absent from the resolved table.
QString BrandingSettings::setting(const QString& configKey, const QString& fallback) const {
    return settings().value(configKey, fallback);
}

// All settings resolved together, once: the environment variable when set and
// not empty, else the configuration file's value.
const QHash<QString, QString>& BrandingSettings::settings() const {
    std::call_once(settingsOnce_, [this] {
        // An empty QUILLBORN_CONFIG counts as unset. A path that can't be read does not bring back
        // the upward search; the file then simply contributes no values.
        QString path = source_.environment(QStringLiteral("QUILLBORN_CONFIG")).value_or(QString());
        if (path.isEmpty()) {
            path = findFileUpward(source_.programDirectory, QStringLiteral("quillborn.conf"), kUpwardSearchFolders);
        }
        if (!path.isEmpty()) {
            settings_ = parseConfig(path);
        }
        // Runs after the file is parsed so that the environment's values replace the file's. Empty
        // variables are skipped here, so they can't blank out a configured value.
        for (const auto& [key, variable] : kSettingVariables) {
            if (const std::optional<QString> value = source_.environment(QString::fromLatin1(variable));
                value && !value->isEmpty()) {
                settings_.insert(QString::fromLatin1(key), *value);
            }
        }
    });
    return settings_;
}

}  // namespace quillborn

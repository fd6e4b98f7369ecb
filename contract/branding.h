#pragma once

// Product constants shared by the service and the application. Fixed texts
// are plain functions; displayVersion, OAuth::clientId/clientSecret and
// Headers::userAgent are computed once per process; the three hosts, the
// default client secret and the log-archive pass phrase are settings (see
// branding_settings.h for the configuration keys and environment variables);
// Strings are looked up anew on every call.
//
// Everything reads the process-wide BrandingSettings; code that must be tested
// with other settings takes a BrandingSettings& instead.

#include <QString>
#include <QStringList>

#include "contract/branding_settings.h"

namespace quillborn::Branding {

QString bundleIdentifier();           // "se.quillborn.QuillbornBackup"
QString shortName();                  // "Quillborn Backup"
QString fullName();                   // "Quillborn Backup"
QString displayVersion();             // from the "version" file, or "?"
QString keychainAccessGroupSuffix();  // "se.quillborn.QuillbornBackup"
QString daemonKeychainService();      // "se.quillborn.QuillbornBackup.daemon"

// Other names the same values go by.
inline QString productName() {
    return shortName();
}
inline QString displayName() {
    return fullName();
}
inline QString appVersion() {
    return displayVersion();
}
inline QString daemonIdentifier() {
    return daemonKeychainService();
}

namespace Assets {
QString cloudLogo();  // "QuillbornCloud"
QString textLogo();   // "QuillbornText"
}  // namespace Assets

namespace Support {
QString helpURLSwedish();      // https://<help-centre host>/hc/quillborn-support/sv/
QString helpURLDefault();      // https://<help-centre host>/hc/quillborn-support/en/
QString logArchivePassword();  // a setting; never log it
inline QString helpCenterSwedish() {
    return helpURLSwedish();
}
inline QString helpCenterEnglish() {
    return helpURLDefault();
}
inline QString archivePassphrase() {
    return logArchivePassword();
}
}  // namespace Support

namespace URLs {
QString identityBase();  // https://<web-service host>, no path, no trailing slash
QString helpURL();       // the same as Support::helpURLSwedish()
inline QString apiBase() {
    return identityBase();
}
}  // namespace URLs

namespace UpdateFeed {
QString feedURL();  // https://<update-feed host>/Public/Backup/Quillborn/Update/appcast.xml
}  // namespace UpdateFeed

namespace OAuth {
QString clientId();      // QUILLBORN_CLIENT_ID when present (even empty), else the built-in public id
QString clientSecret();  // QUILLBORN_CLIENT_SECRET when present (even empty), else the configured default
QString redirectURI();   // "http://localhost:8080/callback"
QStringList scopes();    // "api4", "api4.settings", "openid", "offline_access"
}  // namespace OAuth

namespace Headers {
QString oem();        // value of "X-OEM": "Quillborn Mac"
QString userAgent();  // value of "User-Agent": "QuillbornBackup-mac/" + displayVersion()
}  // namespace Headers

// User-facing texts: the translation for the key when the program has one,
// else the Swedish default; "%@" is replaced by the product name.
namespace Strings {
QString welcomeSubtitle();
QString storageFullShort();
QString storageFullLong();
QString keepDeletedDescription();
QString unregisterWarning();
QString loopbackSuccessBody();

// The lookup behind the members above, for tests and translations tooling.
QString localized(const char* key, const QString& swedishDefault, bool withProductName = true);
}  // namespace Strings

// URL helpers over explicit settings, used by the functions above.
QString helpURLSwedish(const BrandingSettings& settings);
QString helpURLDefault(const BrandingSettings& settings);
QString identityBase(const BrandingSettings& settings);
QString feedURL(const BrandingSettings& settings);

}  // namespace quillborn::Branding

#pragma once

// Product constants shared by the service and the application. Fixed texts
// are plain functions; what depends on the settings (the version, the OAuth
// client, the three hosts, the log-archive pass phrase; see
// branding_settings.h) takes the BrandingSettings the owner built; Strings
// are looked up anew on every call.

#include "contract/branding_settings.h"

#include <QString>
#include <QStringList>

namespace quillborn::Branding {

QString bundleIdentifier();           // "se.quillborn.QuillbornBackup"
QString shortName();                  // "Quillborn Backup"
QString fullName();                   // "Quillborn Backup"
QString keychainAccessGroupSuffix();  // "se.quillborn.QuillbornBackup"
QString daemonKeychainService();      // "se.quillborn.QuillbornBackup.daemon"

// The addresses built from the settings' hosts.
QString helpURLSwedish(const BrandingSettings& settings);  // https://<help-centre host>/hc/quillborn-support/sv/
QString helpURLDefault(const BrandingSettings& settings);  // https://<help-centre host>/hc/quillborn-support/en/
QString identityBase(const BrandingSettings& settings);    // https://<web-service host>, no path, no trailing slash
QString feedURL(
    const BrandingSettings& settings);  // https://<update-feed host>/Public/Backup/Quillborn/Update/appcast.xml

// Other names the same values go by.
inline QString productName() {
    return shortName();
}
inline QString displayName() {
    return fullName();
}
inline QString daemonIdentifier() {
    return daemonKeychainService();
}
// From the "version" file, or "?".
inline QString appVersion(const BrandingSettings& settings) {
    return settings.displayVersion();
}

namespace Assets {
QString cloudLogo();  // "QuillbornCloud"
QString textLogo();   // "QuillbornText"
}  // namespace Assets

namespace Support {
inline QString helpCenterSwedish(const BrandingSettings& settings) {
    return helpURLSwedish(settings);
}
inline QString helpCenterEnglish(const BrandingSettings& settings) {
    return helpURLDefault(settings);
}
// A setting; never log it.
inline QString archivePassphrase(const BrandingSettings& settings) {
    return settings.logArchivePassword();
}
}  // namespace Support

namespace URLs {
inline QString apiBase(const BrandingSettings& settings) {
    return identityBase(settings);
}
inline QString helpURL(const BrandingSettings& settings) {
    return helpURLSwedish(settings);
}
}  // namespace URLs

namespace UpdateFeed {
inline QString feedURL(const BrandingSettings& settings) {
    return Branding::feedURL(settings);
}
}  // namespace UpdateFeed

namespace OAuth {
// QUILLBORN_CLIENT_ID when present (even empty), else the built-in public id.
inline QString clientId(const BrandingSettings& settings) {
    return settings.clientId();
}
// QUILLBORN_CLIENT_SECRET when present (even empty), else the configured default.
inline QString clientSecret(const BrandingSettings& settings) {
    return settings.clientSecret();
}
QString redirectURI();  // "http://localhost:8080/callback"
QStringList scopes();   // "api4", "api4.settings", "openid", "offline_access"
}  // namespace OAuth

namespace Headers {
QString oem();  // value of "X-OEM": "Quillborn Mac"
// Value of "User-Agent": "QuillbornBackup-mac/" + the version the programs
// were built as (a property of the build, as a bundle's version is).
QString userAgent();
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

}  // namespace quillborn::Branding

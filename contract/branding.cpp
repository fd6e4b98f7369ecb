/*
 * Builds the product's names, web addresses, request header values and user-facing texts; nothing
 * is cached here. The addresses put a host from BrandingSettings into a set path, so an
 * unconfigured host still gives a well-formed address, one that leads nowhere. The user-facing
 * texts go through Strings::localized(), which fills in shortName(), so a new product name reaches
 * the texts that hold "%@" without editing them.
 */
#include "contract/branding.h"

#include <QCoreApplication>

namespace quillborn::Branding {

namespace {
// The translation context of the product texts.
constexpr const char* kStringsContext = "branding";
}  // namespace

QString bundleIdentifier() {
    return QStringLiteral("se.quillborn.QuillbornBackup");
}
QString shortName() {
    return QStringLiteral("Quillborn Backup");
}
QString fullName() {
    return QStringLiteral("Quillborn Backup");
}
QString keychainAccessGroupSuffix() {
    return QStringLiteral("se.quillborn.QuillbornBackup");
}
QString daemonKeychainService() {
    return QStringLiteral("se.quillborn.QuillbornBackup.daemon");
}

QString Assets::cloudLogo() {
    return QStringLiteral("QuillbornCloud");
}
QString Assets::textLogo() {
    return QStringLiteral("QuillbornText");
}

QString helpURLSwedish(const BrandingSettings& settings) {
    return QStringLiteral("https://%1/hc/quillborn-support/sv/").arg(settings.helpCenterHost());
}
QString helpURLDefault(const BrandingSettings& settings) {
    return QStringLiteral("https://%1/hc/quillborn-support/en/").arg(settings.helpCenterHost());
}
QString identityBase(const BrandingSettings& settings) {
    return QStringLiteral("https://%1").arg(settings.webServiceHost());
}
QString feedURL(const BrandingSettings& settings) {
    return QStringLiteral("https://%1/Public/Backup/Quillborn/Update/appcast.xml").arg(settings.updateFeedHost());
}

// An OAuth server compares this address with the one registered for the client, so the port and
// path can't be changed here alone.
QString OAuth::redirectURI() {
    return QStringLiteral("http://localhost:8080/callback");
}
QStringList OAuth::scopes() {
    return {QStringLiteral("api4"), QStringLiteral("api4.settings"), QStringLiteral("openid"),
            QStringLiteral("offline_access")};
}

QString Headers::oem() {
    return QStringLiteral("Quillborn Mac");
}
// QUILLBORN_BUILD_VERSION has to expand to a string literal for QStringLiteral to accept it.
// BrandingSettings::userAgent() uses the same prefix but takes its version from a file.
QString Headers::userAgent() {
    return QStringLiteral("QuillbornBackup-mac/") + QStringLiteral(QUILLBORN_BUILD_VERSION);
}

// A translation spelled exactly like its key counts as missing and gives the Swedish default. The
// placeholder is replaced after that choice, so translations can use it too: "Lagringsutrymmet på
// %@ är fullt" becomes "Lagringsutrymmet på Quillborn Backup är fullt".
QString Strings::localized(const char* key, const QString& swedishDefault, bool withProductName) {
    const QString translated = QCoreApplication::translate(kStringsContext, key);
    // Without a translation Qt hands back the key itself.
    QString text = translated == QLatin1String(key) ? swedishDefault : translated;
    if (withProductName) {
        text.replace(QStringLiteral("%@"), shortName());
    }
    return text;
}

// Passes false because the text names no product; a "%@" in a translation of it would stay as it
// stands.
QString Strings::welcomeSubtitle() {
    return localized("branding.welcomeSubtitle",
                     QStringLiteral("Logga in för att komma igång.\nInloggning öppnas i din webbläsare."), false);
}

QString Strings::storageFullShort() {
    return localized("branding.storageFullShort", QStringLiteral("Lagringsutrymmet på %@ är fullt"));
}

QString Strings::storageFullLong() {
    return localized("branding.storageFullLong",
                     QStringLiteral("Lagringsutrymmet på %@ är fullt. Frigör utrymme eller uppgradera din plan."));
}

QString Strings::keepDeletedDescription() {
    return localized(
        "branding.keepDeletedDescription",
        QStringLiteral("Filer som raderas lokalt behålls på %@ under vald period innan de tas bort permanent."));
}

// The asterisks are part of the returned text, since localized() replaces only "%@"; the emphasis
// is left to whoever displays it.
QString Strings::unregisterWarning() {
    return localized("branding.unregisterWarning",
                     QStringLiteral("Alla säkerhetskopierade filer för denna dator kommer att **raderas permanent** "
                                    "från %@. Denna åtgärd kan inte ångras."));
}

QString Strings::loopbackSuccessBody() {
    return localized("branding.loopbackSuccess",
                     QStringLiteral("Du kan stänga den här fliken och gå tillbaka till %@."));
}

}  // namespace quillborn::Branding

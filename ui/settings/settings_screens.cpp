/*
 * Makes the Settings view models on request from QML, taking state, commands and workers out of a
 * ScreenContext and passing the given owner on to each new object. The full screen also gets its
 * support options here, built from the branding settings of the process, the user's folders and
 * the locale. A null context gives null, and nothing is made.
 */
#include "ui/settings/settings_screens.h"

#include "contract/branding.h"
#include "ui/components/screen_factory.h"

#include <QLocale>

namespace quillborn::ui {

SupportOptions programSupportOptions(const QString& preferencesFile, QThreadPool& workers) {
    const BrandingSettings branding(BrandingSource::fromProcess());
    SupportOptions options;
    // Kept as an address, so the pool must outlive the options and the view model that gets them.
    options.workers = &workers;
    options.helpCentreSwedish = Branding::Support::helpCenterSwedish(branding);
    options.helpCentreEnglish = Branding::Support::helpCenterEnglish(branding);
    // Not kept between runs: a fresh read of the settings each time.
    options.passphrase = [] {
        return Branding::Support::archivePassphrase(BrandingSettings(BrandingSource::fromProcess()));
    };
    options.places = app::SupportArchivePlaces::forCurrentUser(preferencesFile);
    options.languageCode = [] {
        const QString name = QLocale().name();  // "sv_SE", "C"
        // "sv_SE" gives "sv"; "C" has no underscore, comes through whole and is turned into an
        // empty code below.
        const QString language = name.section(QLatin1Char('_'), 0, 0);
        return language == QLatin1String("C") ? QString() : language;
    };
    // The tools and the clock keep their defaults here; the tests put in their own.
    return options;
}

QString SettingsScreens::appVersion() {
    return Branding::appVersion(BrandingSettings(BrandingSource::fromProcess()));
}

ScheduleSettingsViewModel* SettingsScreens::scheduleSettings(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(
        new ScheduleSettingsViewModel(context->settings(), context->storage(), context->settingsCommands(), owner));
}

TransferSettingsViewModel* SettingsScreens::transferSettings(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(
        new TransferSettingsViewModel(context->settings(), context->storage(), context->settingsCommands(), owner));
}

SettingsScreen* SettingsScreens::settingsScreen(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(
        new SettingsScreen(context->account(), context->settings(), context->storage(), context->accountCommands(),
                           context->settingsCommands(), context->loginItem(),
                           programSupportOptions(context->preferencesFile(), context->workers()), owner));
}

}  // namespace quillborn::ui

#include "ui/settings/settings_screens.h"

#include "contract/branding.h"
#include "ui/components/screen_factory.h"

#include <QLocale>
#include <QQmlEngine>

namespace quillborn::ui {

SupportOptions programSupportOptions(const QString& preferencesFile, QThreadPool& workers) {
    const BrandingSettings branding(BrandingSource::fromProcess());
    SupportOptions options;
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
        const QString language = name.section(QLatin1Char('_'), 0, 0);
        return language == QLatin1String("C") ? QString() : language;
    };
    return options;
}

QString SettingsScreens::appVersion() {
    return Branding::appVersion(BrandingSettings(BrandingSource::fromProcess()));
}

ScheduleSettingsViewModel* SettingsScreens::scheduleSettings(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<ScheduleSettingsViewModel>(context, owner, "SettingsScreens.scheduleSettings");
}

TransferSettingsViewModel* SettingsScreens::transferSettings(ScreenContext* context, QObject* owner) const {
    return makeScreenObject<TransferSettingsViewModel>(context, owner, "SettingsScreens.transferSettings");
}

SettingsScreen* SettingsScreens::settingsScreen(ScreenContext* context, QObject* owner) const {
    auto* daemon = (context ? &context->manager() : nullptr);
    if (!daemon) {
        qWarning("SettingsScreens.settingsScreen: not the application's service client");
        return nullptr;
    }
    auto* screen =
        new SettingsScreen(*daemon, programSupportOptions(daemon->preferencesFile(), daemon->workers()), owner);
    QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    return screen;
}

}  // namespace quillborn::ui

/*
 * Maps the sign-in state and guide step to a face, and keeps the sidebar's tabs in one table that
 * the lookup by raw value also walks, so the two cannot disagree.
 */
#include "ui/shell/presentation.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

Presentation presentationFor(AuthState auth, app::SettingsState::OnboardingStep step) {
    switch (auth) {
    case AuthState::Loading:
        return Presentation::Connecting;
    case AuthState::SignedOut:
        return Presentation::SignInScreen;
    case AuthState::Error:
        return Presentation::ErrorScreen;
    case AuthState::SignedIn:
        // Only this state leaves the switch, so the guide's step has no effect unless the user is
        // signed in.
        break;
    }
    return step == app::SettingsState::OnboardingStep::None ? Presentation::MainInterface : Presentation::Onboarding;
}

QList<SidebarTabInfo> sidebarTabs() {
    // Built on every call: the labels follow the translation installed now.
    return {
        {SidebarTab::Dashboard, QStringLiteral("dashboard"), T("Överblick"),
         QStringLiteral("gauge.with.dots.needle.33percent")},
        {SidebarTab::Backup, QStringLiteral("backup"), T("Säkerhetskopiering"), QStringLiteral("arrow.up.doc")},
        {SidebarTab::Restore, QStringLiteral("restore"), T("Återställning"), QStringLiteral("arrow.down.doc")},
        {SidebarTab::Settings, QStringLiteral("settings"), T("Inställningar"), QStringLiteral("gearshape")},
    };
}

std::optional<SidebarTab> sidebarTabFromRawValue(const QString& rawValue) {
    // The comparison is case-sensitive: "settings" gives Settings, while "Settings" or an empty
    // string runs through the list and gives nullopt.
    for (const SidebarTabInfo& info : sidebarTabs()) {
        if (info.rawValue == rawValue) {
            return info.tab;
        }
    }
    return std::nullopt;
}

}  // namespace quillborn::ui

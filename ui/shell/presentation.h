#pragma once

// What the main window shows, from the application's sign-in state and, once
// signed in, the first-run guide's step; and the main interface's sidebar
// tabs with their labels and symbols.

#include "app/settings_state.h"

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace quillborn::ui {

class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only its enumerations are used.")
public:
    // The application's coarse sign-in state (what the window follows).
    enum class AuthState { Loading, SignedOut, SignedIn, Error };
    Q_ENUM(AuthState)

    // The window's five faces.
    enum class Presentation { Connecting, SignInScreen, ErrorScreen, Onboarding, MainInterface };
    Q_ENUM(Presentation)

    // The main interface's tabs, in sidebar order.
    enum class SidebarTab { Dashboard, Backup, Restore, Settings };
    Q_ENUM(SidebarTab)
};

using AuthState = Shell::AuthState;
using Presentation = Shell::Presentation;
using SidebarTab = Shell::SidebarTab;

// The guide replaces the whole window while one of its steps is due.
Presentation presentationFor(AuthState auth, app::SettingsState::OnboardingStep step);

struct SidebarTabInfo {
    SidebarTab tab;
    QString rawValue;  // "dashboard"...
    QString label;     // "Överblick"...
    QString symbol;    // "gauge.with.dots.needle.33percent"...
};

// Every tab, in sidebar order.
QList<SidebarTabInfo> sidebarTabs();
// Exactly the four raw values, case-sensitive.
std::optional<SidebarTab> sidebarTabFromRawValue(const QString& rawValue);

}  // namespace quillborn::ui

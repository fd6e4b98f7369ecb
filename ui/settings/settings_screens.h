#pragma once

// How the window makes the Settings tab's view models from the parts of the
// screen context it was given (SettingsTab.qml): the support block on this
// user's folders, the programs' journal and the product settings, owned by
// the tab's screen.
// Also the version under the sidebar's logo (SidebarBrandingView.qml), and
// the schedule and transfer blocks the first-run guide shows.

#include "ui/components/screen_context.h"
#include "ui/settings/settings_screen.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

// The support block as the program runs it: the help centre's pages and the
// archive's pass phrase from the product settings (the pass phrase read
// anew at each run), this user's folders, the real tools and clock, and the
// program's `workers`.
SupportOptions programSupportOptions(const QString& preferencesFile, QThreadPool& workers);

class SettingsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The version the sidebar's branding shows ("?" when none is known).
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)

public:
    using QObject::QObject;

    static QString appVersion();

    // `owner`: the screen the view models live and die with. Null without a
    // context.
    Q_INVOKABLE quillborn::ui::SettingsScreen* settingsScreen(quillborn::ui::ScreenContext* context,
                                                              QObject* owner) const;
    // The schedule and transfer blocks on their own, as the first-run guide
    // hosts them (GuideScheduleSettings, GuideTransferSettings).
    Q_INVOKABLE quillborn::ui::ScheduleSettingsViewModel* scheduleSettings(quillborn::ui::ScreenContext* context,
                                                                           QObject* owner) const;
    Q_INVOKABLE quillborn::ui::TransferSettingsViewModel* transferSettings(quillborn::ui::ScreenContext* context,
                                                                           QObject* owner) const;
};

}  // namespace quillborn::ui

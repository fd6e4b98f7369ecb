#pragma once

// The tray's status line, badge and menu rows as the tray menu and icon show
// them, following the file backup, the restores, the sign-in state and the
// account's backup page. A pause's minutes are counted when the state changes
// and when refresh() is called (the menu calls it as it opens); nothing
// ticks in between.

#include "app/account_state.h"
#include "app/activity_state.h"
#include "ui/components/theme.h"
#include "ui/shell/tray_menu.h"
#include "ui/shell/tray_status.h"

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <functional>

namespace quillborn::ui {

class TrayStatusViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell makes it from the application's state.")
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // Empty: no badge.
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY statusChanged)
    Q_PROPERTY(quillborn::ui::Theme::Tone badgeTone READ badgeTone NOTIFY statusChanged)
public:
    TrayStatusViewModel(app::ActivityState& activity, app::AccountState& account,
                        std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    QString statusText() const { return status_.text; }
    QString badgeSymbol() const { return status_.badgeSymbol; }
    Theme::Tone badgeTone() const { return status_.badgeTone; }
    const TrayMenu& menu() const { return menu_; }

    Q_INVOKABLE void refresh();

signals:
    void statusChanged();
    void menuChanged();

private:
    app::ActivityState& activity_;
    app::AccountState& account_;
    std::function<QDateTime()> now_;
    TrayStatus status_;
    TrayMenu menu_;
};

}  // namespace quillborn::ui

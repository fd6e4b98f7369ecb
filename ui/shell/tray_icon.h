#pragma once

// The tray icon and its menu, drawn from the tray's view model: the icon
// with its badge, the status line and the commands. The menu counts a
// pause's minutes again each time it opens.

#include "ui/shell/tray_menu.h"
#include "ui/shell/tray_status_view_model.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;

namespace quillborn::ui {

struct TrayCommands {
    std::function<void()> startBackup;
    std::function<void()> cancelBackup;
    std::function<void(const QString& url)> openWebPortal;
    std::function<void()> openWindow;
    std::function<void()> quit;
};

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(TrayStatusViewModel& viewModel, TrayCommands commands, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon (where the desktop has a tray).
    void show();
    QSystemTrayIcon& systemTrayIcon() { return *icon_; }
    QMenu& menu() { return *menu_; }
    // The menu's action for `action`, or null when the menu has none now.
    QAction* action(TrayMenuItem::Action action) const;
    // The badge the icon shows now ("" for none).
    QString badgeSymbol() const { return badge_; }

private:
    // The status line's room around its text, as a menu item has.
    static constexpr int kStatusLineMargin = 8;

    void rebuildMenu();
    void addStatusLine(const QString& text);
    void updateIcon();
    void trigger(TrayMenuItem::Action action);

    TrayStatusViewModel& viewModel_;
    TrayCommands commands_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QList<QPair<TrayMenuItem::Action, QPointer<QAction>>> actions_;
    QString badge_ = QStringLiteral("-");
    QString portalUrl_;
};

}  // namespace quillborn::ui

/*
 * Turns the view model's state into a tray icon and a menu, and clicks back into the callbacks of
 * TrayCommands. Opening the menu asks the view model to refresh; menuChanged then rebuilds the
 * whole menu, while statusChanged redraws the icon if its badge symbol is another one. The view
 * model is borrowed, the menu and the icon are owned.
 */
#include "ui/shell/tray_icon.h"

#include "contract/branding.h"
#include "ui/components/theme.h"
#include "ui/shell/tray_icon_image.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QWidgetAction>

namespace quillborn::ui {

TrayIcon::TrayIcon(TrayStatusViewModel& viewModel, TrayCommands commands, QObject* parent)
    : QObject(parent),
      viewModel_(viewModel),
      commands_(std::move(commands)),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    icon_->setToolTip(Branding::displayName());
    icon_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, &viewModel_, &TrayStatusViewModel::refresh);
    connect(&viewModel_, &TrayStatusViewModel::menuChanged, this, &TrayIcon::rebuildMenu);
    connect(&viewModel_, &TrayStatusViewModel::statusChanged, this, &TrayIcon::updateIcon);
    // A left click opens the window; the menu is on the right button.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && commands_.openWindow) {
            commands_.openWindow();
        }
    });
    // The signals report changes only, so the first menu and icon are made here.
    rebuildMenu();
    updateIcon();
}

TrayIcon::~TrayIcon() {
    // Members are destroyed in reverse order, so icon_ goes before menu_, which it points to but
    // does not own.
    icon_->hide();
}

void TrayIcon::show() {
    icon_->show();
}

QAction* TrayIcon::action(TrayMenuItem::Action wanted) const {
    for (const auto& [action, pointer] : actions_) {
        if (action == wanted) {
            return pointer.data();
        }
    }
    return nullptr;
}

void TrayIcon::rebuildMenu() {
    const TrayMenu& menu = viewModel_.menu();
    portalUrl_ = menu.webPortalUrl;
    // Clearing deletes the actions the menu owns, so a pointer got from action() holds only until
    // the next rebuild.
    menu_->clear();
    actions_.clear();
    for (const TrayMenuItem& item : menu.items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu_->addSeparator();
            continue;
        }
        if (item.kind == TrayMenuItem::Kind::Text) {
            addStatusLine(item.text);
            continue;
        }
        QAction* action = menu_->addAction(item.text);
        action->setEnabled(item.enabled);
        if (!item.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(item.shortcut, QKeySequence::PortableText));
        }
        const TrayMenuItem::Action what = item.action;
        // `what` is captured by value, as `item` refers into the view model's menu, which may have
        // changed by the time of the click.
        connect(action, &QAction::triggered, this, [this, what] { trigger(what); });
        actions_.append({what, action});
    }
}

void TrayIcon::addStatusLine(const QString& text) {
    // A disabled item would be drawn greyed out and hard to read: the line is
    // a label, in the menu's normal text colour, that a click does nothing
    // with. A menu the desktop draws itself shows the action's text.
    auto* line = new QWidgetAction(menu_.get());
    line->setObjectName(QStringLiteral("trayStatusLine"));
    line->setText(text);
    auto* label = new QLabel(text);
    // Plain text, so that characters such as < in the line are shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(kStatusLineMargin, kStatusLineMargin / 2, kStatusLineMargin, kStatusLineMargin / 2);
    // The line takes over the label and the menu is the line's parent, so a rebuild frees both.
    line->setDefaultWidget(label);
    menu_->addAction(line);
}

void TrayIcon::updateIcon() {
    // badge_ starts as "-", so the first call sets an icon even when the symbol is empty.
    if (viewModel_.badgeSymbol() == badge_) {
        return;
    }
    badge_ = viewModel_.badgeSymbol();
    const Theme theme;
    // Critical keeps its own colour; every other tone is drawn as Primary.
    const QColor color = theme.toneColor(viewModel_.badgeTone() == Theme::Critical ? Theme::Critical : Theme::Primary);
    icon_->setIcon(trayIcon(badge_, color));
}

void TrayIcon::trigger(TrayMenuItem::Action action) {
    // Calling an empty std::function throws, so each command is tested first and one left unset
    // does nothing.
    switch (action) {
    case TrayMenuItem::Action::StartBackup:
        if (commands_.startBackup) {
            commands_.startBackup();
        }
        break;
    case TrayMenuItem::Action::CancelBackup:
        if (commands_.cancelBackup) {
            commands_.cancelBackup();
        }
        break;
    case TrayMenuItem::Action::OpenWebPortal:
        // The address as read when the menu was built; never an empty one.
        if (commands_.openWebPortal && !portalUrl_.isEmpty()) {
            commands_.openWebPortal(portalUrl_);
        }
        break;
    case TrayMenuItem::Action::OpenWindow:
        if (commands_.openWindow) {
            commands_.openWindow();
        }
        break;
    case TrayMenuItem::Action::Quit:
        if (commands_.quit) {
            commands_.quit();
        }
        break;
    case TrayMenuItem::Action::None:
        break;
    }
}

}  // namespace quillborn::ui

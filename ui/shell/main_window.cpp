/*
 * Keeps one window and makes it lazily: open() calls create() only while window_ is null, then
 * shows the window and turns the program regular. Hiding it schedules a look at the remaining
 * windows, which may turn the program accessory. The pointer clears itself if the window is
 * destroyed, so a later open() makes a new one.
 */
#include "ui/shell/main_window.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QTimer>

namespace quillborn::ui {

namespace {

bool isOrdinary(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Drawer;
}

}  // namespace

MainWindow::MainWindow(QQmlEngine& engine, QVariantMap properties, AppDelegate& delegate, std::function<void()> opened,
                       QObject* parent)
    : QObject(parent),
      engine_(engine),
      properties_(std::move(properties)),
      delegate_(delegate),
      opened_(std::move(opened)),
      log_(log::kLibrarySubsystem, QStringLiteral("Launch")) {}

MainWindow::~MainWindow() {
    // The window is made without a parent, so it is deleted here; if it was never made, deleting
    // null does nothing.
    delete window_.data();
}

bool MainWindow::hasVisibleWindows() {
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && isOrdinary(window)) {
            return true;
        }
    }
    return false;
}

void MainWindow::open() {
    if (!window_ && !create()) {
        emit failed();
        return;
    }
    log_.debug(QStringLiteral("Opening main window (request %1)"), {log::pub(delegate_.windowOpenRequests())});
    window_->show();
    window_->raise();
    window_->requestActivate();
    delegate_.setActivationPolicy(AppDelegate::ActivationPolicy::Regular);
    if (opened_) {
        opened_();
    }
}

void MainWindow::closeLaunchWindows() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && isOrdinary(window)) {
            log_.debug(QStringLiteral("Closing launch window %1"), {log::pub(window->title())});
            window->hide();
        }
    }
}

bool MainWindow::create() {
    QQmlComponent component(&engine_);
    // The URL is the base for relative paths in this inline source and the place its errors name.
    component.setData("import se.quillborn.backup.shell\nMainWindow {}\n",
                      QUrl(QStringLiteral("qrc:/quillborn/shell/main_window.qml")));
    QObject* made = component.createWithInitialProperties(properties_);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        // The object can exist and still not be a QQuickWindow; the cast then gives null and the
        // object must be freed through `made`.
        delete made;
        log_.error(QStringLiteral("The main window could not be made: %1"), {log::pub(component.errorString())});
        return false;
    }
    window_ = window;
    window_->setObjectName(QStringLiteral("main"));
    connect(window_, &QWindow::visibleChanged, this, &MainWindow::windowVisibilityChanged);
    return true;
}

void MainWindow::windowVisibilityChanged(bool visible) {
    if (visible) {
        return;
    }
    // After the current turn of the event loop, when the window system has
    // settled which windows remain.
    QTimer::singleShot(0, this, [this] {
        // Looks when the timer fires, not when it was set, so a window shown again in between
        // keeps the program regular.
        if (!hasVisibleWindows()) {
            delegate_.setActivationPolicy(AppDelegate::ActivationPolicy::Accessory);
        }
    });
}

}  // namespace quillborn::ui

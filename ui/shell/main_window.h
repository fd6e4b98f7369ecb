#pragma once

// The main window ("main"): made the first time it is asked for (a
// login-item launch may never make it), then shown, raised and activated on
// every request. Closing it only hides it; once no ordinary window is
// visible any more the program turns accessory (tray only), and showing it
// makes the program regular again. There is never a second main window.

#include "ui/shell/app_delegate.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <functional>

namespace quillborn::ui {

class MainWindow : public QObject {
    Q_OBJECT
public:
    // `properties` are the window's required properties; `opened` runs each
    // time the window is asked for (the bootstrap, at most once, hangs on it).
    MainWindow(QQmlEngine& engine, QVariantMap properties, AppDelegate& delegate, std::function<void()> opened,
               QObject* parent = nullptr);
    ~MainWindow() override;

    // Null until the window was first asked for.
    QQuickWindow* window() const { return window_; }
    // Whether an ordinary window of the program is visible now (menus and
    // tooltips do not count).
    static bool hasVisibleWindows();

    // Opens the window, or brings the open one forward.
    void open();
    // Hides every visible ordinary window (a login-item launch wants none).
    void closeLaunchWindows();

signals:
    // The window could not be made (its errors were logged).
    void failed();

private:
    bool create();
    void windowVisibilityChanged(bool visible);

    QQmlEngine& engine_;
    QVariantMap properties_;
    AppDelegate& delegate_;
    std::function<void()> opened_;
    QPointer<QQuickWindow> window_;
    log::Logger log_;
};

}  // namespace quillborn::ui

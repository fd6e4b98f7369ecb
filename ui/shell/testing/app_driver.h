#pragma once

// Drives the running application the way a user would, for the end-to-end
// tests on a real display (Xvfb): finds items of the main window by
// objectName, clicks them, waits for a state with a watchdog (real
// processes answer in real time; the watchdog only turns a hang into a
// failure), and saves a numbered screenshot per step.
//
//   AppDriver driver(shell);
//   driver.waitForItem("signedOutView");
//   driver.screenshot("signed_out");            // <dir>/01_signed_out.png
//   driver.click("signInButton");
//   driver.waitFor([&] { return ...; }, "signed in");
//
// Later screen tests extend the walk with their own steps.

#include "ui/shell/shell_application.h"

#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <functional>

namespace quillborn::ui::testing {

class AppDriver {
public:
    // A step that takes longer than this is taken for a hang.
    static constexpr std::chrono::seconds kDefaultWatchdog{90};

    explicit AppDriver(ShellApplication& shell, std::chrono::milliseconds watchdog = kDefaultWatchdog);

    ShellApplication& shell() { return shell_; }
    QQuickWindow* window() const;

    // Runs the event loop until `condition` holds; a failure (and false)
    // when the watchdog runs out first. `what` names the step in the failure.
    bool waitFor(const std::function<bool()>& condition, const QString& what);
    // The named item of the main window once it exists and is visible.
    QQuickItem* waitForItem(const QString& objectName);
    bool waitForProperty(const QString& objectName, const char* property, const QVariant& value);
    // The named item now, or null (and a failure).
    QQuickItem* item(const QString& objectName) const;
    // A left click in the middle of the named item.
    void click(const QString& objectName);
    // A key pressed and let go in the main window, as the keyboard sends it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses Tab until the keyboard is on the named item (or inside it); a
    // failure (and false) when a round of the window never gets there.
    bool tabTo(const QString& objectName);

    // Saves the main window, or `widget` (the tray menu), as
    // <screenshot folder>/<NN>_<step>.png; the path, or empty with a failure.
    QString screenshot(const QString& step);
    QString screenshot(QWidget& widget, const QString& step);

private:
    QString nextPath(const QString& step);

    ShellApplication& shell_;
    std::chrono::milliseconds watchdog_;
    int steps_ = 0;
};

}  // namespace quillborn::ui::testing

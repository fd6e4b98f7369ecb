/*
 * Acts on the main window from within the test: it looks items up by name, sends mouse and key
 * events, and runs the event loop itself while it waits. The waits for items and properties go
 * through waitFor(), which polls a condition and gives each call the full watchdog time. Trouble
 * is recorded as a non-fatal test failure, and methods with a result also return false, null or an
 * empty path, so the caller decides whether to stop.
 */
#include "ui/shell/testing/app_driver.h"

#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace quillborn::ui::testing {

AppDriver::AppDriver(ShellApplication& shell, std::chrono::milliseconds watchdog)
    : shell_(shell), watchdog_(watchdog) {}

QQuickWindow* AppDriver::window() const {
    return shell_.mainWindow().window();
}

bool AppDriver::waitFor(const std::function<bool()>& condition, const QString& what) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > watchdog_.count()) {
            ADD_FAILURE() << "watchdog: not reached: " << what.toStdString();
            return false;
        }
        // The limit of 50 ms ends a pass even under a steady stream of events, so the condition
        // and the watchdog are looked at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QQuickItem* AppDriver::waitForItem(const QString& objectName) {
    QQuickItem* found = nullptr;
    waitFor(
        [&] {
            // Looked up afresh on each pass, as the window and its items can come and go while
            // events run.
            found = window() ? findItemNamed(window()->contentItem(), objectName) : nullptr;
            return found && found->isVisible();
        },
        QStringLiteral("the item %1").arg(objectName));
    return found;
}

bool AppDriver::waitForProperty(const QString& objectName, const char* property, const QVariant& value) {
    return waitFor(
        [&] {
            QQuickItem* found = window() ? findItemNamed(window()->contentItem(), objectName) : nullptr;
            // Unlike waitForItem(), this does not ask for visibility; a missing item just counts
            // as not yet equal.
            return found && found->property(property) == value;
        },
        QStringLiteral("%1.%2 == %3").arg(objectName, QString::fromLatin1(property), value.toString()));
}

QQuickItem* AppDriver::item(const QString& objectName) const {
    QQuickItem* found = window() ? findItemNamed(window()->contentItem(), objectName) : nullptr;
    if (!found) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
    }
    return found;
}

void AppDriver::click(const QString& objectName) {
    if (QQuickItem* target = item(objectName)) {
        clickItem(window(), target);
    }
}

void AppDriver::press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // Keys go to the window the desktop has made active (a tray menu that
    // was open took that from the window).
    if (!window()->isActive()) {
        window()->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window())) << "the window never became active";
    }
    // Down and up as two events, each delivered before the next.
    QTest::keyPress(window(), key, modifiers);
    QCoreApplication::processEvents();
    QTest::keyRelease(window(), key, modifiers);
    QCoreApplication::processEvents();
}

bool AppDriver::tabTo(const QString& objectName) {
    // More than any screen holds controls: a longer round is a loop.
    constexpr int kMostTabStops = 80;
    QQuickItem* target = waitForItem(objectName);
    // The focus is checked before each press, so an item that already has it costs no key, and one
    // reached by the 80th press still counts.
    for (int presses = 0; target && presses <= kMostTabStops; ++presses) {
        QQuickItem* focused = window()->activeFocusItem();
        // A control made of several items may hold the focus in a child.
        if (focused && (focused == target || target->isAncestorOf(focused))) {
            return true;
        }
        press(Qt::Key_Tab);
    }
    ADD_FAILURE() << "Tab never reached " << objectName.toStdString();
    return false;
}

QString AppDriver::nextPath(const QString& step) {
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    // The number goes up even if saving then fails, so a gap in the folder marks a lost picture.
    return QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(++steps_, 2, 10, QLatin1Char('0')).arg(step));
}

QString AppDriver::screenshot(const QString& step) {
    if (!window()) {
        ADD_FAILURE() << "no window for the screenshot " << step.toStdString();
        return {};
    }
    // Let the window draw what the last step changed.
    QCoreApplication::processEvents();
    // On this real display such a Repeater can crash the program.
    for (const QString& place : repeatersInLayouts(window()->contentItem())) {
        // Records the place and goes on, so one run names every such place.
        ADD_FAILURE() << "a Repeater straight in " << place.toStdString() << " at the step " << step.toStdString();
    }
    const QImage image = window()->grabWindow();
    const QString path = nextPath(step);
    if (image.isNull() || !image.save(path, "PNG")) {
        ADD_FAILURE() << "could not save the screenshot " << path.toStdString();
        return {};
    }
    return path;
}

QString AppDriver::screenshot(QWidget& widget, const QString& step) {
    const QPixmap picture = widget.grab();
    // Shares the counter with the window's pictures, so a menu saved as 04 sorts between the
    // window's 03 and 05.
    const QString path = nextPath(step);
    if (picture.isNull() || !picture.save(path, "PNG")) {
        ADD_FAILURE() << "could not save the screenshot " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace quillborn::ui::testing

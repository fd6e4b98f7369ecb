#include "ui/shell/testing/app_driver.h"

#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

QQuickItem* AppDriver::waitForItem(const QString& objectName) {
    QQuickItem* found = nullptr;
    waitFor(
        [&] {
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

QString AppDriver::nextPath(const QString& step) {
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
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
    const QString path = nextPath(step);
    if (picture.isNull() || !picture.save(path, "PNG")) {
        ADD_FAILURE() << "could not save the screenshot " << path.toStdString();
        return {};
    }
    return path;
}

}  // namespace quillborn::ui::testing

#pragma once

// Loads one QML component offscreen for a screen test, with whatever state
// the test hands it (a fake or a view model on the scripted service end):
//
//   OffscreenView view;
//   auto* root = view.loadInline("import se.quillborn.backup.overview\n"
//                                "StatusLine { width: 300 }", {{"viewModel", QVariant::fromValue(&vm)}});
//   view.click("pauseButton");
//   view.screenshot("overview_status_paused");
//
// Every QML warning or binding error while the view lives fails the test (as
// a non-fatal failure when the view goes), so a screen that only renders
// "undefined" is caught; the program's own log lines (categories
// "se.quillborn.…") are not warnings of the screen. Items are found by
// objectName.

#include "ui/components/return_key_presses.h"

#include <QByteArray>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace quillborn::ui::testing {

// The item named `objectName` at or under `from`, breadth first (a control's
// parts included); null when there is none. For any window, offscreen or not.
QQuickItem* findItemNamed(QQuickItem* from, const QString& objectName);
// The first item at or under `from`, in the same order, that `match` takes.
QQuickItem* findItemWhere(QQuickItem* from, const std::function<bool(QQuickItem*)>& match);
// The check mark of the shown tree row (TreeRow) whose name is `name`.
QQuickItem* findTreeRowCheck(QQuickItem* from, const QString& name);
// Every Repeater at or under `from` that sits straight in a Quick Layout,
// named by its place ("ColumnLayout in HistoryCard 'historyCard'"). Qt 6.4's
// layouts can read a delegate such a Repeater already freed when the model
// changes while they arrange (a crash on a real display, never offscreen), so
// screens put model-made items in a ModelColumn or ModelRow instead.
QStringList repeatersInLayouts(QQuickItem* from);
// Where screenshots go: $QUILLBORN_SCREENSHOT_DIR (the build folder's
// screenshots/ under CTest), else ./screenshots.
QString screenshotFolder();
// A left click in the middle of `item`, as the window receives one.
void clickItem(QQuickWindow* window, QQuickItem* item);

class OffscreenView {
public:
    OffscreenView();
    ~OffscreenView();
    OffscreenView(const OffscreenView&) = delete;
    OffscreenView& operator=(const OffscreenView&) = delete;

    // Creates the component `qml` describes, its `properties` set before its
    // bindings first run (so required properties can be given), shows it in
    // an offscreen window and waits until the window is exposed. An Item is
    // placed in a window of its implicit size (or the size it sets); a Window
    // is shown as it is. Null, with the errors recorded as failures, when the
    // component cannot be made.
    QObject* loadInline(const QByteArray& qml, const QVariantMap& properties = {});
    // The same for one type of a module: load("se.quillborn.backup.components", "Card").
    QObject* load(const QString& uri, const QString& typeName, const QVariantMap& properties = {});

    QQmlEngine& engine() { return *engine_; }
    QQuickWindow* window() const { return window_; }

    // The item named `objectName` in the window; null (and a failure) when none is.
    QQuickItem* item(const QString& objectName) const;
    // A left click in the middle of the named item.
    void click(const QString& objectName);
    // Gives the named item the keyboard focus and presses `key` there.
    void pressKey(const QString& objectName, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Lets bindings, polish and deferred deletes settle after a change of state.
    void settle();

    // Saves the window as <build folder>/screenshots/<name>.png and returns
    // the file's path (empty, with a failure, when it cannot be written).
    QString screenshot(const QString& name);

    // The warnings collected so far, which are then no longer reported.
    QStringList takeWarnings();

private:
    void record(const QString& warning);
    bool show(QObject* root);

    // Return presses the focused button here as in the program.
    ReturnKeyPresses returnKeys_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> root_;
    std::unique_ptr<QQuickWindow> ownWindow_;
    QPointer<QQuickWindow> window_;
    QStringList warnings_;
    QStringList reportedRepeaters_;
    QtMessageHandler previousHandler_ = nullptr;
    // The view that was current when this one was made (views may nest).
    OffscreenView* outer_ = nullptr;

    friend void recordMessage(QtMsgType, const QMessageLogContext&, const QString&);
};

}  // namespace quillborn::ui::testing

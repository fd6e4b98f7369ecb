#pragma once

// Where the keyboard focus goes when a screen, a guide step or a page comes
// on screen, for QML:
//   Loader { onLoaded: KeyboardFocus.enter(item) }
//   if (KeyboardFocus.holds(page, Window.activeFocusItem)) ...

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQuickItem>

namespace quillborn::ui {

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Gives the focus to the first control inside `scope` that Tab reaches,
    // showing its focus ring; nothing when `scope` holds none.
    Q_INVOKABLE void enter(QQuickItem* scope) const;
    // Whether `item` is `scope` or lies inside it.
    Q_INVOKABLE bool holds(QQuickItem* scope, QQuickItem* item) const;
};

}  // namespace quillborn::ui

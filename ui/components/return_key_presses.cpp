#include "ui/components/return_key_presses.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace quillborn::ui {

namespace {

bool isReturn(const QKeyEvent* event) {
    const auto key = Qt::Key(event->key());
    // Enter on the keypad arrives with the keypad modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// A push button of Qt Quick Controls that has the keyboard focus and can be
// pressed. A switch, check box or tab keeps Return for the screen's default
// button: Space changes it.
bool isFocusedPushButton(QObject* watched) {
    auto* item = qobject_cast<QQuickItem*>(watched);
    return item && item->inherits("QQuickAbstractButton") && !item->property("checkable").toBool() && item->isEnabled()
           && item->hasActiveFocus();
}

}  // namespace

void ReturnKeyPresses::install() {
    QCoreApplication::instance()->installEventFilter(this);
}

bool ReturnKeyPresses::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isReturn(key) || !isFocusedPushButton(watched)) {
        return false;
    }
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    return true;
}

}  // namespace quillborn::ui

#include "ui/components/keyboard_focus.h"

namespace quillborn::ui {

void KeyboardFocus::enter(QQuickItem* scope) const {
    if (!scope) {
        return;
    }
    QQuickItem* first = scope->nextItemInFocusChain(true);
    if (first && first != scope && scope->isAncestorOf(first)) {
        // As Tab would: the control shows that it has the focus.
        first->forceActiveFocus(Qt::TabFocusReason);
    }
}

bool KeyboardFocus::holds(QQuickItem* scope, QQuickItem* item) const {
    return scope && item && (scope == item || scope->isAncestorOf(item));
}

}  // namespace quillborn::ui

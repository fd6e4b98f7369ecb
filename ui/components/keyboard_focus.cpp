#include "ui/components/keyboard_focus.h"

#include <QQuickWindow>
#include <memory>

namespace quillborn::ui {

void KeyboardFocus::enter(QQuickItem* scope) const {
    if (!scope) {
        return;
    }
    // Made before it was put in its window: once it is there.
    if (!scope->window()) {
        auto waiting = std::make_shared<QMetaObject::Connection>();
        *waiting = connect(scope, &QQuickItem::windowChanged, scope, [this, scope, waiting](QQuickWindow* window) {
            if (window) {
                disconnect(*waiting);
                enter(scope);
            }
        });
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

#pragma once

// What the state slices share. A slice is a small QObject that holds one part
// of the application's state for the screens: typed Q_PROPERTYs, one NOTIFY
// per value or per group of values that always change together, and private
// writers that only DaemonManager, the one writer, calls. Enumerators of the
// slices' Q_ENUMs are upper-case because QML reaches no other.

#include <QtGlobal>
#include <utility>

namespace quillborn::app {

// Stores `value` and emits `changed` only when it differs; true when it did.
template <class Slice, class T, class U>
bool assignAndNotify(Slice* slice, T& field, U&& value, void (Slice::*changed)()) {
    if (field == value) {
        return false;
    }
    field = std::forward<U>(value);
    emit(slice->*changed)();
    return true;
}

}  // namespace quillborn::app

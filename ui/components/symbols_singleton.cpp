/*
 * Passes the catalog's lookups on to QML and adds a warning for unknown names.
 */
#include "ui/components/symbols_singleton.h"

#include "ui/components/symbol_catalog.h"

#include <QQmlInfo>

namespace quillborn::ui {

Symbols::Symbols(QObject* parent) : QObject(parent) {}

QUrl Symbols::url(const QString& name) const {
    const QUrl url = symbolUrl(name);
    // An empty name also gives an empty URL, but quietly, so a control without an icon raises no
    // warning.
    if (url.isEmpty() && !name.isEmpty()) {
        qmlWarning(this) << "no symbol named \"" << name << "\"";
    }
    return url;
}

bool Symbols::has(const QString& name) const {
    return isKnownSymbol(name);
}

QStringList Symbols::names() const {
    return symbolNames();
}

}  // namespace quillborn::ui

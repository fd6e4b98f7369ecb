/*
 * Hands QML's keyed lookups to L(), as UTF-8 bytes that outlive the call.
 */
#include "ui/components/texts_singleton.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

Texts::Texts(QObject* parent) : QObject(parent) {}

QString Texts::keyed(const QString& key, const QString& fallback) const {
    return L(key.toUtf8().constData(), fallback);
}

}  // namespace quillborn::ui

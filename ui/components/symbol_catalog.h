#pragma once

// The symbols the screens show, by name. A screen (or its presenter) names a
// symbol as the design names it ("photo.stack.fill"); every name maps to one
// drawing bundled in the module's resources (symbols/README.md says where
// each comes from). A name that is not here is a fault: the Symbol item
// warns about it, which fails any screen test that shows it.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillborn::ui {

// Every known symbol name, sorted.
const QStringList& symbolNames();

bool isKnownSymbol(const QString& name);

// The drawing's resource path (":/quillborn/symbols/photo.svg") and URL
// ("qrc:/quillborn/symbols/photo.svg"); empty for an unknown name.
QString symbolResourcePath(const QString& name);
QUrl symbolUrl(const QString& name);

}  // namespace quillborn::ui

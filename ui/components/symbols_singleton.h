#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace quillborn::ui {

// The symbol catalog for QML, where a control takes an icon by URL:
//   Button { icon.source: Symbols.url("trash"); icon.color: Theme.toneColor(Theme.Critical) }
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Every known name, sorted.
    Q_PROPERTY(QStringList names READ names CONSTANT)

public:
    explicit Symbols(QObject* parent = nullptr);

    // The drawing of a known symbol; an empty URL, with a QML warning, for
    // any other name.
    Q_INVOKABLE QUrl url(const QString& name) const;
    Q_INVOKABLE bool has(const QString& name) const;
    QStringList names() const;
};

}  // namespace quillborn::ui

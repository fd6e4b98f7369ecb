/*
 * Keeps one tile for QML and signals when it changes. The properties share a single signal, so a
 * new tile makes bindings read all of its parts again, and an equal tile makes them read nothing.
 */
#pragma once

#include "ui/overview/stat_tiles.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

// One tile of the Overview's row as QML reads it; the view model sets it.
class StatTileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Overview's view model owns its tiles.")
    Q_PROPERTY(QString title READ title NOTIFY tileChanged)
    Q_PROPERTY(QString value READ value NOTIFY tileChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY tileChanged)
    Q_PROPERTY(int tone READ tone NOTIFY tileChanged)
public:
    using QObject::QObject;

    QString title() const { return tile_.title; }
    QString value() const { return tile_.value; }
    QString symbol() const { return tile_.symbol; }
    // Handed out as a plain int, the type the property declares for QML.
    int tone() const { return tile_.tone; }
    const StatTile& tile() const { return tile_; }

    void set(StatTile tile) {
        // Tiles can be set again after each refresh without redrawing what stayed the same.
        if (tile == tile_) {
            return;
        }
        tile_ = std::move(tile);
        emit tileChanged();
    }

signals:
    void tileChanged();

private:
    StatTile tile_;
};

}  // namespace quillborn::ui

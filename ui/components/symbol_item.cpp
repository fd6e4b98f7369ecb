#include "ui/components/symbol_item.h"

#include "ui/components/symbol_catalog.h"

#include <QImage>
#include <QPainter>
#include <QQmlInfo>
#include <QQuickWindow>
#include <cmath>

namespace quillborn::ui {

namespace {

// The drawings are made on a 16-point grid.
constexpr qreal kNaturalSize = 16;

}  // namespace

SymbolItem::SymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(kNaturalSize, kNaturalSize);
    setAntialiasing(true);
}

SymbolItem::~SymbolItem() = default;

void SymbolItem::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    // Before the component is complete its bindings may not have settled;
    // the name is checked once they have.
    if (isComponentComplete()) {
        load();
    }
    emit nameChanged();
}

void SymbolItem::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
    emit colorChanged();
}

void SymbolItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void SymbolItem::load() {
    renderer_.reset();
    if (!name_.isEmpty()) {
        const QString path = symbolResourcePath(name_);
        if (path.isEmpty()) {
            qmlWarning(this) << "no symbol named \"" << name_ << "\"";
        } else {
            renderer_ = std::make_unique<QSvgRenderer>(path);
            if (!renderer_->isValid()) {
                qmlWarning(this) << "the drawing of symbol \"" << name_ << "\" cannot be read";
                renderer_.reset();
            }
        }
    }
    update();
}

void SymbolItem::paint(QPainter* painter) {
    if (!renderer_ || width() <= 0 || height() <= 0) {
        return;
    }
    // Drawn square and centred, in device pixels, then tinted: the drawings
    // are one colour, so their coverage is all that is kept.
    const qreal side = std::min(width(), height());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&imagePainter);
        imagePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        imagePainter.fillRect(image.rect(), color_);
    }
    image.setDevicePixelRatio(ratio);
    const QPointF corner((width() - side) / 2, (height() - side) / 2);
    painter->drawImage(QRectF(corner, QSizeF(side, side)), image);
}

}  // namespace quillborn::ui

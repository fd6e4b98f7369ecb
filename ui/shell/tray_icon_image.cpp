#include "ui/shell/tray_icon_image.h"

#include "ui/components/symbol_catalog.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quillborn::ui {

namespace {

const QString kIconPath = QStringLiteral(":/quillborn/shell/MenuBarIconTemplate.svg");

// A one-colour drawing filled with `color`: only its coverage is kept.
QImage tinted(QSvgRenderer& renderer, int side, const QColor& color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

}  // namespace

QImage trayIconImage(int size, const QString& badgeSymbol, const QColor& badgeColor) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer icon(kIconPath);
    icon.render(&painter, QRectF(0, 0, size, size));

    const QString symbolPath = badgeSymbol.isEmpty() ? QString() : symbolResourcePath(badgeSymbol);
    if (symbolPath.isEmpty()) {
        return image;
    }
    QSvgRenderer symbol(symbolPath);
    if (!symbol.isValid()) {
        return image;
    }
    // A disc of just over half the icon in the lower right corner, the
    // symbol inside it with a little room, so it reads at 16 pixels too.
    const qreal disc = std::max(7.0, size * 0.55);
    const QRectF discRect(size - disc, size - disc, disc, disc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(discRect);
    const int inner = std::max(5, int(disc * 0.72));
    const QImage glyph = tinted(symbol, inner, badgeColor);
    painter.drawImage(QPointF(discRect.center().x() - inner / 2.0, discRect.center().y() - inner / 2.0), glyph);
    return image;
}

QIcon trayIcon(const QString& badgeSymbol, const QColor& badgeColor) {
    QIcon icon;
    for (const int size : kTrayIconSizes) {
        icon.addPixmap(QPixmap::fromImage(trayIconImage(size, badgeSymbol, badgeColor)));
    }
    return icon;
}

}  // namespace quillborn::ui

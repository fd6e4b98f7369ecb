/*
 * Paints the chart as a Qt Quick item. A setter stores its value, signals the change and asks for
 * a repaint; painting then computes the points afresh from the samples and the item's current
 * size.
 */
#include "ui/overview/sparkline_item.h"

#include "ui/overview/sparkline.h"

#include <QLinearGradient>
#include <QPainter>

namespace quillborn::ui {

SparklineItem::SparklineItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SparklineItem::setSamples(const QList<double>& samples) {
    // Equal samples cause neither a signal nor a repaint.
    if (samples == samples_) {
        return;
    }
    samples_ = samples;
    emit samplesChanged();
    update();
}

void SparklineItem::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void SparklineItem::paint(QPainter* painter) {
    const QSizeF area = size();
    const QList<QPointF> points = sparklinePoints(samples_, area);
    if (points.isEmpty()) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, area.height());
    QColor top = color_;
    // Replaces the colour's own alpha, which the line below keeps.
    top.setAlphaF(0.2);
    QColor bottom = color_;
    bottom.setAlphaF(0.02);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // The fill goes first so that the line lies on top of it.
    painter->fillPath(sparklineFill(points, area), gradient);
    QPen pen(color_, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter->strokePath(sparklineLine(points), pen);
}

}  // namespace quillborn::ui

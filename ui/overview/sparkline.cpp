/*
 * Does the chart's geometry in two steps: samples are scaled to points, then the points are joined
 * to a line or closed to an area. Too little data gives no points, and from no points both paths
 * come out empty.
 */
#include "ui/overview/sparkline.h"

#include <algorithm>

namespace quillborn::ui {

QList<QPointF> sparklinePoints(const QList<double>& samples, const QSizeF& size) {
    // One sample would make the step below divide by zero.
    if (samples.size() < 2) {
        return {};
    }
    const double largest = *std::max_element(samples.cbegin(), samples.cend());
    // Guards the division by the largest sample; written as a negation, it also turns away NaN.
    if (!(largest > 0)) {
        return {};
    }
    const double step = size.width() / double(samples.size() - 1);
    const double height = size.height();
    QList<QPointF> points;
    points.reserve(samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // y grows downwards: at height 100, samples 0, 50 and 100 lie at 95, 50 and 5.
        points.append(QPointF(double(i) * step, height * (0.95 - 0.9 * samples[i] / largest)));
    }
    return points;
}

QPainterPath sparklineLine(const QList<QPointF>& points) {
    QPainterPath path;
    if (points.isEmpty()) {
        return path;
    }
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        path.lineTo(points[i]);
    }
    return path;
}

QPainterPath sparklineFill(const QList<QPointF>& points, const QSizeF& size) {
    QPainterPath path = sparklineLine(points);
    if (points.isEmpty()) {
        return path;
    }
    path.lineTo(size.width(), size.height());
    path.lineTo(0, size.height());
    path.closeSubpath();
    return path;
}

}  // namespace quillborn::ui

#pragma once

// The throughput chart: the recent transfer rates as a line over a soft
// fill, scaled to the largest sample with a baseline of zero. The largest
// sample lies 5 % of the height below the top, a zero sample 5 % above the
// bottom; the first sample at the left edge, the last at the right.

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

namespace quillborn::ui {

// The samples' points in a rectangle of `size` whose top-left corner is
// (0, 0); none for fewer than two samples or a largest sample of 0 or less.
QList<QPointF> sparklinePoints(const QList<double>& samples, const QSizeF& size);

// The line through the points, and the area under it down to the bottom edge.
QPainterPath sparklineLine(const QList<QPointF>& points);
QPainterPath sparklineFill(const QList<QPointF>& points, const QSizeF& size);

}  // namespace quillborn::ui

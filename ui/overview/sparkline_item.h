#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>

namespace quillborn::ui {

// Draws the throughput chart of sparkline.h at the item's size: the fill as
// a vertical gradient of `color` (20 % at the top, 2 % at the bottom) and
// the line in `color`, 1.5 wide. New samples redraw it at once.
class SparklineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sparkline)
    Q_PROPERTY(QList<double> samples READ samples WRITE setSamples NOTIFY samplesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SparklineItem(QQuickItem* parent = nullptr);

    const QList<double>& samples() const { return samples_; }
    void setSamples(const QList<double>& samples);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void samplesChanged();
    void colorChanged();

private:
    QList<double> samples_;
    QColor color_{Qt::blue};
};

}  // namespace quillborn::ui

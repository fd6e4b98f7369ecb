#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>
#include <QSvgRenderer>
#include <memory>

namespace quillborn::ui {

// Shows one symbol by name, tinted in one colour, at the item's size:
//
//   Symbol { name: "checkmark.circle.fill"; color: Theme.toneColor(Theme.Positive) }
//
// An unknown name draws nothing and is reported as a QML warning, so a screen
// test that shows it fails; an empty name draws nothing quietly.
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbol)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SymbolItem(QQuickItem* parent = nullptr);
    ~SymbolItem() override;

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // True when a drawing was found for the current name.
    bool hasDrawing() const { return renderer_ != nullptr; }

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();

protected:
    void componentComplete() override;

private:
    void load();

    QString name_;
    QColor color_{Qt::black};
    std::unique_ptr<QSvgRenderer> renderer_;
};

}  // namespace quillborn::ui

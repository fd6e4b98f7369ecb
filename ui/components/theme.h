#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>

namespace quillborn::ui {

// The colours, spacings and type sizes every screen uses, in one place, so a
// screen names what a thing is (a caution, a card's edge) rather than a colour.
// Presenters say which Tone a text or symbol has; QML turns it into a colour.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor text MEMBER text_ CONSTANT)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText_ CONSTANT)
    Q_PROPERTY(QColor cardBackground MEMBER cardBackground_ CONSTANT)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder_ CONSTANT)
    Q_PROPERTY(int spacing MEMBER spacing_ CONSTANT)
    Q_PROPERTY(int padding MEMBER padding_ CONSTANT)
    Q_PROPERTY(int radius MEMBER radius_ CONSTANT)
    Q_PROPERTY(int stripeWidth MEMBER stripeWidth_ CONSTANT)
    Q_PROPERTY(int titleSize MEMBER titleSize_ CONSTANT)
    Q_PROPERTY(int bodySize MEMBER bodySize_ CONSTANT)
    Q_PROPERTY(int captionSize MEMBER captionSize_ CONSTANT)

public:
    enum Tone { Neutral, Accent, Positive, Caution, Critical };
    Q_ENUM(Tone)

    explicit Theme(QObject* parent = nullptr);

    Q_INVOKABLE QColor toneColor(quillborn::ui::Theme::Tone tone) const;

private:
    QColor text_{0x1d, 0x1d, 0x1f};
    QColor secondaryText_{0x6e, 0x6e, 0x73};
    QColor cardBackground_{0xff, 0xff, 0xff};
    QColor cardBorder_{0xd2, 0xd2, 0xd7};
    int spacing_ = 8;
    int padding_ = 12;
    int radius_ = 8;
    int stripeWidth_ = 4;
    int titleSize_ = 15;
    int bodySize_ = 13;
    int captionSize_ = 11;
};

}  // namespace quillborn::ui

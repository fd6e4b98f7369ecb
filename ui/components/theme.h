#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>

namespace quillborn::ui {

// The colours, spacings and type every screen uses, in one place, so a
// screen names what a thing is (a caution, a card) rather than a colour.
// Presenters say which Tone a text or symbol has; QML turns it into a colour
// with Theme.toneColor(tone).
//
// The design names colours plainly or by rank; their tones:
//   primary → Primary, secondary → Neutral, tertiary → Muted,
//   quaternary → Faint, accent → Accent, green → Positive,
//   orange → Caution, red → Critical, blue → Info, purple → Photos,
//   teal → Storage, yellow → Attention.
// Its text styles (large title, title 2 ... caption 2) are TextStyle values;
// Theme.font(style) gives the font. A card's "quaternary fill at 30 %" is
// Theme.fill(0.3).
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor text MEMBER text_ CONSTANT)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText_ CONSTANT)
    Q_PROPERTY(QColor tertiaryText MEMBER tertiaryText_ CONSTANT)
    Q_PROPERTY(QColor windowBackground MEMBER windowBackground_ CONSTANT)
    Q_PROPERTY(QColor cardBackground MEMBER cardBackground_ CONSTANT)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder_ CONSTANT)
    Q_PROPERTY(QColor separator MEMBER separator_ CONSTANT)
    // Spacing between the items of a row or column.
    Q_PROPERTY(int spacing MEMBER spacing_ CONSTANT)
    // A card's inner margin and corner radius.
    Q_PROPERTY(int padding MEMBER padding_ CONSTANT)
    Q_PROPERTY(int radius MEMBER radius_ CONSTANT)
    // A framed box's smaller radius (the tree boxes, notices).
    Q_PROPERTY(int smallRadius MEMBER smallRadius_ CONSTANT)
    Q_PROPERTY(int stripeWidth MEMBER stripeWidth_ CONSTANT)
    // A card's fill strength, for Theme.fill().
    Q_PROPERTY(qreal cardFill MEMBER cardFill_ CONSTANT)
    Q_PROPERTY(int titleSize READ titleSize CONSTANT)
    Q_PROPERTY(int bodySize READ bodySize CONSTANT)
    Q_PROPERTY(int captionSize READ captionSize CONSTANT)

public:
    enum Tone {
        Neutral,
        Accent,
        Positive,
        Caution,
        Critical,
        Primary,
        Muted,
        Faint,
        Info,
        Photos,
        Storage,
        Attention,
    };
    Q_ENUM(Tone)

    enum TextStyle { LargeTitle, Title2, Title3, Headline, Subheadline, Body, Callout, Caption, Caption2 };
    Q_ENUM(TextStyle)

    explicit Theme(QObject* parent = nullptr);

    Q_INVOKABLE QColor toneColor(quillborn::ui::Theme::Tone tone) const;
    // The tone's colour at `opacity`: the tinted background of a notice.
    Q_INVOKABLE QColor tint(quillborn::ui::Theme::Tone tone, qreal opacity) const;
    // The grey fill of cards and boxes; `strength` is the design's opacity
    // of the quaternary fill (0.3 for a card).
    Q_INVOKABLE QColor fill(qreal strength) const;
    Q_INVOKABLE QFont font(quillborn::ui::Theme::TextStyle style, bool monospaced = false, bool semibold = false) const;
    Q_INVOKABLE int pixelSize(quillborn::ui::Theme::TextStyle style) const;

    int titleSize() const { return pixelSize(Title3); }
    int bodySize() const { return pixelSize(Body); }
    int captionSize() const { return pixelSize(Caption); }

private:
    QColor text_{0x1d, 0x1d, 0x1f};
    QColor secondaryText_{0x6e, 0x6e, 0x73};
    QColor tertiaryText_{0x98, 0x98, 0x9d};
    QColor faintText_{0xc7, 0xc7, 0xcc};
    QColor windowBackground_{0xf5, 0xf5, 0xf7};
    QColor cardBackground_{0xff, 0xff, 0xff};
    QColor cardBorder_{0xd2, 0xd2, 0xd7};
    QColor separator_{0xd8, 0xd8, 0xdc};
    int spacing_ = 8;
    int padding_ = 16;
    int radius_ = 10;
    int smallRadius_ = 8;
    int stripeWidth_ = 4;
    qreal cardFill_ = 0.3;
};

}  // namespace quillborn::ui

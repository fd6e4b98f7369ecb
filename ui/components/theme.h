#pragma once

#include "ui/components/theme_palette.h"

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>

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
//
// The colours come from the light or the dark palette (theme_palette.h),
// whichever the application's palette is: the program sets that from the
// desktop's colour scheme and may change it while it runs. Bindings that
// should follow a change read a property (Theme.tones[tone],
// Theme.faded(Theme.fillColor, 0.3)); a call of toneColor(), tint() or
// fill() gives the colour of the moment. Type sizes follow the
// application's default font, the desktop's, from the body size up.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
    Q_PROPERTY(QColor text READ text NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY schemeChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY schemeChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY schemeChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY schemeChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY schemeChanged)
    // Text and symbols on the accent (a primary button's filling).
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY schemeChanged)
    // Every tone's colour, indexed by Tone.
    Q_PROPERTY(QVariantList tones READ tones NOTIFY schemeChanged)
    // The grey of cards and boxes at full strength, for faded().
    Q_PROPERTY(QColor fillColor READ fillColor NOTIFY schemeChanged)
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

    ColorScheme scheme() const { return scheme_; }
    bool dark() const { return scheme_ == ColorScheme::Dark; }
    QColor text() const { return colors().tones[Primary]; }
    QColor secondaryText() const { return colors().tones[Neutral]; }
    QColor tertiaryText() const { return colors().tones[Muted]; }
    QColor windowBackground() const { return colors().window; }
    QColor cardBackground() const { return colors().card; }
    QColor cardBorder() const { return colors().cardBorder; }
    QColor separator() const { return colors().separator; }
    QColor onAccent() const { return colors().onAccent; }
    QVariantList tones() const;
    QColor fillColor() const { return colors().fill; }

    // `color` with its opacity multiplied by `factor`: a tone's tint
    // (faded(tones[tone], 0.1)) or a fill's strength (faded(fillColor, 0.3)).
    Q_INVOKABLE QColor faded(const QColor& color, qreal factor) const;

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

signals:
    void schemeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const ThemePalette& colors() const { return themePalette(scheme_); }

    ColorScheme scheme_ = ColorScheme::Light;
    // The desktop's default text size, in pixels, read when the theme is made.
    int basePixelSize_ = 0;
    int spacing_ = 8;
    int padding_ = 16;
    int radius_ = 10;
    int smallRadius_ = 8;
    int stripeWidth_ = 4;
    qreal cardFill_ = 0.3;
};

}  // namespace quillborn::ui

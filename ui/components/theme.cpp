#include "ui/components/theme.h"

namespace quillborn::ui {

namespace {

// The fonts are pinned like the controls' style, so every machine (and every
// screenshot) lays text out alike; scripts/install-deps installs them.
constexpr char kFamily[] = "DejaVu Sans";
constexpr char kMonospacedFamily[] = "DejaVu Sans Mono";

// What a full-strength quaternary fill lays over the window: a card at 0.3
// darkens it by 6 %.
constexpr qreal kFillAlphaAtFullStrength = 0.2;

}  // namespace

Theme::Theme(QObject* parent) : QObject(parent) {}

QColor Theme::toneColor(Tone tone) const {
    switch (tone) {
    case Neutral:
        return secondaryText_;
    case Accent:
        return QColor(0x00, 0x71, 0xe3);
    case Positive:
        return QColor(0x24, 0x8a, 0x3d);
    case Caution:
        return QColor(0xc9, 0x5a, 0x00);
    case Critical:
        return QColor(0xd7, 0x00, 0x15);
    case Primary:
        return text_;
    case Muted:
        return tertiaryText_;
    case Faint:
        return faintText_;
    case Info:
        return QColor(0x00, 0x7a, 0xff);
    case Photos:
        return QColor(0x89, 0x44, 0xab);
    case Storage:
        return QColor(0x00, 0x8f, 0x9c);
    case Attention:
        return QColor(0xc7, 0x9a, 0x00);
    }
    return text_;
}

QColor Theme::tint(Tone tone, qreal opacity) const {
    QColor color = toneColor(tone);
    color.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
    return color;
}

QColor Theme::fill(qreal strength) const {
    QColor color(0, 0, 0);
    color.setAlphaF(static_cast<float>(qBound(0.0, strength, 1.0) * kFillAlphaAtFullStrength));
    return color;
}

int Theme::pixelSize(TextStyle style) const {
    switch (style) {
    case LargeTitle:
        return 26;
    case Title2:
        return 19;
    case Title3:
        return 16;
    case Headline:
    case Body:
        return 13;
    case Callout:
        return 12;
    case Subheadline:
        return 12;
    case Caption:
        return 11;
    case Caption2:
        return 10;
    }
    return 13;
}

QFont Theme::font(TextStyle style, bool monospaced, bool semibold) const {
    QFont font(QString::fromLatin1(monospaced ? kMonospacedFamily : kFamily));
    font.setPixelSize(pixelSize(style));
    if (style == Headline) {
        font.setWeight(QFont::Bold);
    } else if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

}  // namespace quillborn::ui

#include "ui/components/theme_palette.h"

#include <cmath>

namespace quillborn::ui {

namespace {

// Tones in the order of Theme::Tone: Neutral, Accent, Positive, Caution,
// Critical, Primary, Muted, Faint, Info, Photos, Storage, Attention. The
// light ones are darkened from the design's system colours until they read
// on the darkest grey box within a card; the dark ones lightened alike.
ThemePalette makeLight() {
    ThemePalette p;
    p.window = QColor(0xf5, 0xf5, 0xf7);
    p.card = QColor(0xff, 0xff, 0xff);
    p.cardBorder = QColor(0xc7, 0xc7, 0xcc);
    p.separator = QColor(0xc7, 0xc7, 0xcc);
    // A full-strength fill is black at 20 %: a card at 0.3 darkens the
    // window by 6 %.
    p.fill = QColor(0, 0, 0, 51);
    p.onAccent = QColor(0xff, 0xff, 0xff);
    p.tones = {QColor(0x56, 0x56, 0x5b), QColor(0x00, 0x58, 0xb0), QColor(0x19, 0x65, 0x2c), QColor(0x99, 0x42, 0x00),
               QColor(0xb8, 0x00, 0x0f), QColor(0x1d, 0x1d, 0x1f), QColor(0x5c, 0x5c, 0x61), QColor(0x76, 0x76, 0x7b),
               QColor(0x00, 0x54, 0xb4), QColor(0x7a, 0x3a, 0x9a), QColor(0x00, 0x64, 0x6d), QColor(0x6b, 0x54, 0x00)};
    return p;
}

ThemePalette makeDark() {
    ThemePalette p;
    p.window = QColor(0x1c, 0x1c, 0x1e);
    p.card = QColor(0x2c, 0x2c, 0x2e);
    p.cardBorder = QColor(0x48, 0x48, 0x4a);
    p.separator = QColor(0x48, 0x48, 0x4a);
    p.fill = QColor(0xff, 0xff, 0xff, 51);
    p.onAccent = QColor(0x0b, 0x0b, 0x0c);
    p.tones = {QColor(0xc2, 0xc2, 0xc8), QColor(0x5e, 0xaa, 0xff), QColor(0x4c, 0xd2, 0x6b), QColor(0xff, 0xa6, 0x4d),
               QColor(0xff, 0x7b, 0x73), QColor(0xf2, 0xf2, 0xf7), QColor(0xb4, 0xb4, 0xba), QColor(0x88, 0x88, 0x8c),
               QColor(0x6c, 0xb4, 0xff), QColor(0xd5, 0x9c, 0xf2), QColor(0x5a, 0xd0, 0xdc), QColor(0xf5, 0xcf, 0x4a)};
    return p;
}

// Theme::Tone's values the controls palette needs.
constexpr int kAccent = 1;
constexpr int kPrimary = 5;
constexpr int kMuted = 6;

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

const ThemePalette& themePalette(ColorScheme scheme) {
    static const ThemePalette light = makeLight();
    static const ThemePalette dark = makeDark();
    return scheme == ColorScheme::Dark ? dark : light;
}

QPalette controlsPalette(ColorScheme scheme) {
    const ThemePalette& p = themePalette(scheme);
    const QColor text = p.tones[kPrimary];
    QPalette palette(text, p.card, p.card.lighter(115), p.cardBorder.darker(130), p.cardBorder, text, p.card);
    palette.setColor(QPalette::Window, p.window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, p.card);
    palette.setColor(QPalette::AlternateBase, laidOver(p.fill, p.fill.alphaF() * 0.3, p.card));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, p.card);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, p.tones[kAccent]);
    palette.setColor(QPalette::HighlightedText, p.onAccent);
    palette.setColor(QPalette::Link, p.tones[kAccent]);
    palette.setColor(QPalette::PlaceholderText, p.tones[kMuted]);
    palette.setColor(QPalette::ToolTipBase, p.card);
    palette.setColor(QPalette::ToolTipText, text);
    // Disabled controls are dimmed as a whole (ActionButton's opacity); their
    // text keeps its colour so it stays legible.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, p.tones[kMuted]);
    }
    return palette;
}

ColorScheme schemeOf(const QPalette& palette) {
    constexpr int kMidLightness = 128;
    return palette.color(QPalette::Window).lightness() < kMidLightness ? ColorScheme::Dark : ColorScheme::Light;
}

QColor laidOver(const QColor& color, qreal opacity, const QColor& below) {
    const auto mix = [opacity](double top, double bottom) { return top * opacity + bottom * (1 - opacity); };
    return QColor::fromRgbF(float(mix(color.redF(), below.redF())), float(mix(color.greenF(), below.greenF())),
                            float(mix(color.blueF(), below.blueF())));
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace quillborn::ui

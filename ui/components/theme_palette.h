#pragma once

// The screens' two palettes, light and dark, and the contrast arithmetic
// their test checks them with. Every text tone stands at least 4.5:1 on
// each surface a screen puts text on (window, card, the grey fills of
// cards and boxes within cards, a notice's tint); Faint, drawn only for
// separators and placeholder symbols, at least 3:1.

#include <QColor>
#include <QPalette>
#include <array>

namespace quillborn::ui {

enum class ColorScheme { Light, Dark };

// In the order of Theme::Tone.
inline constexpr int kToneCount = 12;

struct ThemePalette {
    QColor window;
    QColor card;
    QColor cardBorder;
    QColor separator;
    // The grey of cards and boxes at full strength: laid over what is
    // below, darker in the light palette and lighter in the dark one.
    QColor fill;
    // Text and symbols on a surface filled with the accent (primary buttons).
    QColor onAccent;
    std::array<QColor, kToneCount> tones;
};

const ThemePalette& themePalette(ColorScheme scheme);

// What the controls (Fusion) draw with: their window, fields, buttons and
// highlight from the same palette.
QPalette controlsPalette(ColorScheme scheme);

// The scheme a controls palette was made for: a dark window is the dark one.
ColorScheme schemeOf(const QPalette& palette);

// `color` at `opacity` over an opaque `below`, as it is seen.
QColor laidOver(const QColor& color, qreal opacity, const QColor& below);

// The WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace quillborn::ui

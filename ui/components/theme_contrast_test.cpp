// The theme's two palettes: every text tone readable on every surface a
// screen puts text on, and the Theme following the application's palette.

#include "ui/components/theme.h"
#include "ui/components/theme_palette.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>

namespace quillborn::ui {
namespace {

// WCAG 2's minimums: body text, and large text or graphics (the Faint tone
// draws separators and placeholder symbols only).
constexpr double kTextMinimum = 4.5;
constexpr double kGraphicsMinimum = 3.0;

struct Surface {
    QString name;
    QColor color;
};

// What screens put text on: the window, a card's white, the grey fills of
// cards (0.3), the status card (0.5) and a box within a card, and for a
// tone's own text its notice's tint (at most 12 %) over a card or the window.
QList<Surface> surfaces(const ThemePalette& p) {
    const qreal full = p.fill.alphaF();
    const QColor card = laidOver(p.fill, full * 0.3, p.window);
    return {{QStringLiteral("window"), p.window},
            {QStringLiteral("card white"), p.card},
            {QStringLiteral("card fill"), card},
            {QStringLiteral("status card fill"), laidOver(p.fill, full * 0.5, p.window)},
            {QStringLiteral("box in a card"), laidOver(p.fill, full * 0.3, card)}};
}

TEST(ThemeContrastTest, EveryTextToneReadsOnEverySurfaceInBothPalettes) {
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        const ThemePalette& p = themePalette(scheme);
        const char* schemeName = scheme == ColorScheme::Dark ? "dark" : "light";
        for (int tone = 0; tone < kToneCount; ++tone) {
            const QColor text = p.tones[tone];
            const double minimum = tone == Theme::Faint ? kGraphicsMinimum : kTextMinimum;
            QList<Surface> under = surfaces(p);
            under.append({QStringLiteral("its notice on a card"), laidOver(text, 0.12, p.card)});
            under.append({QStringLiteral("its notice on the window"), laidOver(text, 0.12, p.window)});
            for (const Surface& surface : under) {
                EXPECT_GE(contrastRatio(text, surface.color), minimum)
                    << schemeName << " tone " << tone << " on " << surface.name.toStdString();
            }
        }
        // A primary button: its text and symbol on the accent itself.
        EXPECT_GE(contrastRatio(p.onAccent, p.tones[Theme::Accent]), kTextMinimum) << schemeName;
        // The controls' own text on their fields and buttons.
        const QPalette controls = controlsPalette(scheme);
        EXPECT_GE(contrastRatio(controls.color(QPalette::Text), controls.color(QPalette::Base)), kTextMinimum);
        EXPECT_GE(contrastRatio(controls.color(QPalette::ButtonText), controls.color(QPalette::Button)), kTextMinimum);
        EXPECT_GE(contrastRatio(controls.color(QPalette::HighlightedText), controls.color(QPalette::Highlight)),
                  kTextMinimum);
        EXPECT_GE(
            contrastRatio(controls.color(QPalette::Disabled, QPalette::ButtonText), controls.color(QPalette::Button)),
            kTextMinimum);
        EXPECT_EQ(schemeOf(controls), scheme);
    }
}

TEST(ThemeContrastTest, RatiosMatchTheDefinitionsEnds) {
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // #767676 on white is the well-known lightest grey that passes 4.5:1.
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_EQ(laidOver(Qt::black, 0.5, Qt::white).red(), 128);
}

TEST(ThemeContrastTest, FollowsTheApplicationsPaletteWhileItRuns) {
    const QPalette before = QGuiApplication::palette();
    QGuiApplication::setPalette(controlsPalette(ColorScheme::Light));
    Theme theme;
    EXPECT_FALSE(theme.dark());
    const QColor lightText = theme.text();
    QSignalSpy changes(&theme, &Theme::schemeChanged);

    QGuiApplication::setPalette(controlsPalette(ColorScheme::Dark));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.text(), themePalette(ColorScheme::Dark).tones[Theme::Primary]);
    EXPECT_NE(theme.text(), lightText);
    EXPECT_EQ(theme.tones().at(Theme::Accent).value<QColor>(), theme.toneColor(Theme::Accent));
    QGuiApplication::setPalette(before);
}

}  // namespace
}  // namespace quillborn::ui

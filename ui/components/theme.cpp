/*
 * Answers colour lookups from the palette scheme_ selects, and builds fonts from design sizes
 * scaled by basePixelSize_. Both are read from the application at construction, so its font and
 * palette count from then on. Later only the scheme is refreshed, through the event filter; the
 * base size stays, as the CONSTANT size properties promise.
 */
#include "ui/components/theme.h"

#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <cmath>

namespace quillborn::ui {

namespace {

// The fonts' family is pinned like the controls' style, so every machine
// (and every screenshot) lays text out alike; scripts/install-deps installs
// them. Their size follows the desktop's.
constexpr char kFamily[] = "DejaVu Sans";
constexpr char kMonospacedFamily[] = "DejaVu Sans Mono";

// The design's sizes are for a body text of 13 px; a desktop whose default
// text is larger or smaller scales them all alike.
constexpr int kDesignBodyPixels = 13;

int designPixelSize(Theme::TextStyle style) {
    switch (style) {
    case Theme::LargeTitle:
        return 26;
    case Theme::Title2:
        return 19;
    case Theme::Title3:
        return 16;
    case Theme::Headline:
    case Theme::Body:
        return 13;
    case Theme::Callout:
    case Theme::Subheadline:
        return 12;
    case Theme::Caption:
        return 11;
    case Theme::Caption2:
        return 10;
    }
    // Reached only by a number outside the enum.
    return kDesignBodyPixels;
}

}  // namespace

Theme::Theme(QObject* parent)
    : QObject(parent),
      scheme_(schemeOf(QGuiApplication::palette())),
      basePixelSize_(QFontInfo(QGuiApplication::font()).pixelSize()) {
    // Without a usable size the scale becomes 13/13, leaving design sizes unchanged.
    if (basePixelSize_ <= 0) {
        basePixelSize_ = kDesignBodyPixels;
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees other objects' events too, hence the check on watched.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        const ColorScheme scheme = schemeOf(QGuiApplication::palette());
        // scheme_ changes before the signal, so bindings that re-read get the new colours; a
        // palette of the same scheme emits nothing.
        if (scheme != scheme_) {
            scheme_ = scheme;
            emit schemeChanged();
        }
    }
    return QObject::eventFilter(watched, event);
}

QVariantList Theme::tones() const {
    QVariantList list;
    list.reserve(kToneCount);
    for (const QColor& color : colors().tones) {
        list.append(color);
    }
    return list;
}

QColor Theme::faded(const QColor& color, qreal factor) const {
    QColor result = color;
    // Multiplies the existing alpha: a fill at 0.2 faded by 0.3 ends at 0.06.
    result.setAlphaF(static_cast<float>(color.alphaF() * qBound(0.0, factor, 1.0)));
    return result;
}

QColor Theme::toneColor(Tone tone) const {
    // An out-of-range number gets the primary text colour instead of indexing past the tones.
    if (tone < 0 || tone >= kToneCount) {
        return text();
    }
    return colors().tones[tone];
}

QColor Theme::tint(Tone tone, qreal opacity) const {
    return faded(toneColor(tone), opacity);
}

QColor Theme::fill(qreal strength) const {
    return faded(fillColor(), strength);
}

int Theme::pixelSize(TextStyle style) const {
    // With a 16 px base, Caption gives 11 * 16 / 13 = 13.5, rounded to 14.
    return std::max(1, int(std::lround(designPixelSize(style) * double(basePixelSize_) / kDesignBodyPixels)));
}

QFont Theme::font(TextStyle style, bool monospaced, bool semibold) const {
    QFont font(QString::fromLatin1(monospaced ? kMonospacedFamily : kFamily));
    font.setPixelSize(pixelSize(style));
    // Headline is bold whatever semibold says.
    if (style == Headline) {
        font.setWeight(QFont::Bold);
    } else if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

}  // namespace quillborn::ui

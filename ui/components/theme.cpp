#include "ui/components/theme.h"

namespace quillborn::ui {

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
        return QColor(0xc9, 0x34, 0x00);
    case Critical:
        return QColor(0xd7, 0x00, 0x15);
    }
    return text_;
}

}  // namespace quillborn::ui

#include "ui/components/controls_style.h"

#include <QQuickStyle>

namespace quillborn::ui {

void pinControlsStyle() {
    // Fusion is built into Qt Quick Controls and looks the same on every
    // desktop; the platform styles follow the desktop's theme.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

}  // namespace quillborn::ui

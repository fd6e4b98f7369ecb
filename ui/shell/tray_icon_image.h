#pragma once

// The tray icon's picture: the product's cloud, and over its lower right
// corner the badge of a running or failed backup, a symbol on a small disc.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace quillborn::ui {

// The sizes tray hosts ask for.
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

// `badgeSymbol` empty: no badge. An unknown symbol draws no badge.
QImage trayIconImage(int size, const QString& badgeSymbol, const QColor& badgeColor);
QIcon trayIcon(const QString& badgeSymbol, const QColor& badgeColor);

}  // namespace quillborn::ui

#pragma once

#include <QColor>
#include <QPalette>

// Colours of the shell's surfaces beside the accent (dark_scheme.h).

// A card: a surface a step lighter than the window, as the palette's
// alternate base is in the dark scheme.
inline QColor cardColor(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::AlternateBase);
}

// Where a pointer rests on one of the drawer's buttons.
inline constexpr QRgb kAmberRgb = 0xFFFFC107;

inline QColor amberColor() {
    return QColor::fromRgba(kAmberRgb);
}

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

// Text and focus ring of a control filled by hand: whichever of white and
// black reads on the fill, the window's text where there is no fill.
inline QColor contentColorOn(const QColor& fill, const QPalette& palette, bool enabled) {
    if (!enabled) {
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    }
    if (fill.alpha() == 0) {
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
    constexpr int kLightFill = 160;
    return qGray(fill.rgb()) > kLightFill ? QColor(Qt::black) : QColor(Qt::white);
}

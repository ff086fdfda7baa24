#pragma once

#include <QColor>
#include <QPalette>

// The application's accent: buttons are filled with it, and the dark scheme
// is derived from it.
inline constexpr QRgb kAccentRgb = 0xFF4463B3;

inline QColor accentColor() {
    return QColor::fromRgba(kAccentRgb);
}

// A dark colour scheme in the manner of Material's: surfaces and text are
// tones (CIE L*) of the seed's hue with little chroma, buttons and selections
// are the seed itself, links a light tone of it. Text on windows, fields,
// buttons and selections keeps a WCAG contrast of at least 4.5:1 for any seed.
QPalette darkPaletteFromSeed(QColor seed);

// For a text field on a dark surface: the style draws the field's focus
// frame a shade darker than the selection colour, which for the seed itself
// is too dark to see. The selection takes the link's light tone of the seed
// instead, with text readable on it.
QPalette withVisibleFocusFrame(QPalette palette);

#pragma once

#include <QFont>
#include <QString>

// Sizes arrive as logical pixels in doubles (22.0 is body text). Text is
// never drawn below one pixel: a size of zero or less would make QFont keep
// its previous size with a warning instead. The upper bound keeps a corrupt
// or infinite size from turning into an integer overflow or a glyph cache the
// size of the screen many times over.
inline constexpr double kMinimumFontPixelSize = 1.0;
inline constexpr double kMaximumFontPixelSize = 4096.0;

// The font for a text styled with a family name and a size. An empty family
// means the application font: a QFont whose family is empty does not fall
// back to it, but resolves to whatever family the font database lists first.
QFont styledFont(const QString& family, double size);

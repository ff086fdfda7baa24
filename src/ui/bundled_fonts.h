#pragma once

#include <QLatin1String>
#include <array>

// The font families that message texts and the font chooser name. None of
// them exists on a Linux desktop, and fontconfig's guesses for them can be
// anything (Debian maps "Impact" to a dingbat font), so each is redirected to
// a freely licensed look-alike that travels inside the binary
// (assets/fonts/README.md lists them).

// The family of all text that names no family of its own.
inline constexpr QLatin1String kDefaultFontFamily{"CenturyGothic"};

// What the font chooser offers, in the order it offers them.
inline constexpr std::array kOfferedFontFamilies{
    QLatin1String{"CenturyGothic"},
    QLatin1String{"Helvetica"},
    QLatin1String{"ComicSans"},
    QLatin1String{"Impact"},
};

// Registers the bundled font files, maps each offered family to its
// look-alike and makes kDefaultFontFamily the application font. Call it once
// the QApplication exists and before the first widget is built: widgets take
// their font when they are made. Calling it again for the same application
// does nothing.
void registerBundledFonts();

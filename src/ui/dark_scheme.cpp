/*
 * Derives a whole dark QPalette from one seed colour. The seed is converted to lightness, chroma
 * and hue, and three tonal palettes sharing its hue but differing in chroma then supply colours at
 * chosen lightnesses, converted back to sRGB. Text on the seed itself is picked by contrast
 * instead, and disabled colours are blended from the finished text and window colours.
 * withVisibleFocusFrame() works separately on a palette that already has its Link colour, and
 * replaces the highlight with it.
 */
#include "ui/dark_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Tones are CIE L* (0 black, 100 white), which tracks perceived lightness far
// better than HSL's lightness does across hues.
constexpr double kWindowTone = 6;
constexpr double kBaseTone = 17;
constexpr double kAlternateBaseTone = 22;
constexpr double kTextTone = 90;
constexpr double kPlaceholderTone = 65;
constexpr double kLinkTone = 80;
constexpr double kVisitedLinkTone = 70;
constexpr double kToolTipTone = 90;
constexpr double kToolTipTextTone = 20;
// Surfaces only lean towards the seed's hue; text and surfaces with more
// chroma than this look coloured rather than tinted.
constexpr double kNeutralChroma = 4;
constexpr double kNeutralVariantChroma = 10;
// Material's opacities for disabled content and disabled containers.
constexpr double kDisabledContentOpacity = 0.38;
constexpr double kDisabledContainerOpacity = 0.12;
// The WCAG AA minimum for text of normal size.
constexpr double kReadableContrast = 4.5;

using Rgb = std::array<double, 3>;  // linear sRGB, 0..1 when in gamut

// CIELAB in polar form: chroma is the distance from the grey axis, so hue carries no meaning when
// chroma is 0.
struct Lch {
    double lightness;
    double chroma;
    double hue;  // radians
};

// sRGB (IEC 61966-2-1) and CIELAB with the D65 white point.
constexpr std::array kWhite{0.95047, 1.0, 1.08883};
// At this value the two branches of labF() meet: the cube root and the straight line both give
// 6/29.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double toLinear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double fromLinear(double channel) {
    return channel <= 0.0031308 ? channel * 12.92 : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

double labF(double t) {
    // The straight line near black avoids the cube root's unbounded slope at 0.
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16) / 116;
}

double labFInverse(double f) {
    const double cube = f * f * f;
    // The cube is the original t, so this is the same branch test as in labF() and the two
    // functions undo each other.
    return cube > kEpsilon ? cube : (116 * f - 16) / kKappa;
}

Rgb linearRgb(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {toLinear(rgb.redF()), toLinear(rgb.greenF()), toLinear(rgb.blueF())};
}

// The WCAG relative luminance, which is CIE Y.
double luminance(const QColor& color) {
    const Rgb c = linearRgb(color);
    return 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2];
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter, as the lighter colour always goes on top. Black
    // and white give 1.05 / 0.05, or 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Lch toLch(const QColor& color) {
    const Rgb c = linearRgb(color);
    const double x = 0.4124564 * c[0] + 0.3575761 * c[1] + 0.1804375 * c[2];
    const double y = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2];
    const double z = 0.0193339 * c[0] + 0.1191920 * c[1] + 0.9503041 * c[2];
    const double fx = labF(x / kWhite[0]);
    const double fy = labF(y / kWhite[1]);
    const double fz = labF(z / kWhite[2]);
    const double a = 500 * (fx - fy);
    const double b = 200 * (fy - fz);
    return {116 * fy - 16, std::hypot(a, b), std::atan2(b, a)};
}

// Reverses toLch() but does not clamp: channels outside 0..1 are how inGamut() tells that sRGB
// cannot show the colour.
Rgb toLinearRgb(const Lch& lch) {
    const double fy = (lch.lightness + 16) / 116;
    const double fx = fy + lch.chroma * std::cos(lch.hue) / 500;
    const double fz = fy - lch.chroma * std::sin(lch.hue) / 200;
    const double x = kWhite[0] * labFInverse(fx);
    const double y = kWhite[1] * labFInverse(fy);
    const double z = kWhite[2] * labFInverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
            -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const Rgb& rgb) {
    // Rounding in the matrices puts white's red channel at about 1.00000006, which without slack
    // would count as out of gamut even with no chroma.
    constexpr double kSlack = 1e-7;
    return std::all_of(rgb.begin(), rgb.end(),
                       [](double c) { return c >= -kSlack && c <= 1 + kSlack; });
}

QColor toColor(const Rgb& rgb) {
    // Clamping removes the slack that inGamut() lets through before the channel is encoded.
    const auto channel = [](double c) { return float(fromLinear(std::clamp(c, 0.0, 1.0))); };
    return QColor::fromRgbF(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

// One hue at one chroma, in every tone. Where sRGB cannot show that chroma at
// a tone, the tone keeps its lightness and hue and gives up chroma.
class TonalPalette {
  public:
    TonalPalette(double hue, double chroma) : hue(hue), chroma(chroma) {}

    QColor tone(double lightness) const {
        // Callers may ask for tones beyond the ends, such as 20 above a seed of lightness 90;
        // these become plain white or black.
        Lch lch{std::clamp(lightness, 0.0, 100.0), chroma, hue};
        if (!inGamut(toLinearRgb(lch))) {
            double low = 0;
            double high = chroma;
            // Bisects for the largest chroma that fits, with low fitting and high not. Thirty
            // halvings narrow a range of 100 to about 0.0000001.
            for (int step = 0; step < 30; ++step) {
                lch.chroma = (low + high) / 2;
                if (inGamut(toLinearRgb(lch))) {
                    low = lch.chroma;
                } else {
                    high = lch.chroma;
                }
            }
            // The last chroma tried may have been one that did not fit, so the result goes back to
            // low.
            lch.chroma = low;
        }
        return toColor(toLinearRgb(lch));
    }

  private:
    double hue;
    double chroma;
};

// White text where it is readable on the background, otherwise black: every
// colour reaches at least 4.58:1 against one of the two.
QColor readableOn(const QColor& background) {
    const QColor light = Qt::white;
    const QColor dark = Qt::black;
    // White wins as soon as it is readable, even if black contrasts more: on the grey 118, 118,
    // 118 white reaches about 4.54 and black 4.62, and white is used.
    if (contrast(light, background) >= kReadableContrast) {
        return light;
    }
    return contrast(dark, background) > contrast(light, background) ? dark : light;
}

QColor blend(const QColor& over, const QColor& under, double opacity) {
    // Mixes the encoded sRGB channels, not linear light. At opacity 0.38, 0.9 over 0.1 gives
    // 0.404. Alpha is not mixed, so the result is opaque.
    const auto mix = [opacity](float a, float b) { return float(a * opacity + b * (1 - opacity)); };
    const QColor a = over.toRgb();
    const QColor b = under.toRgb();
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()));
}

}  // namespace

QPalette withVisibleFocusFrame(QPalette palette) {
    // The Disabled group is left out and keeps its muted highlight.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor selection = palette.color(group, QPalette::Link);
        palette.setColor(group, QPalette::Highlight, selection);
        // The old highlighted text was chosen for another background. On a link of tone 80, for
        // example, white reaches only about 1.7, so black is taken.
        palette.setColor(group, QPalette::HighlightedText, readableOn(selection));
    }
    return palette;
}

QPalette darkPaletteFromSeed(QColor seed) {
    seed = seed.toRgb();
    // The seed is used directly as the button and highlight colour, so it has to be opaque.
    seed.setAlpha(255);
    const Lch key = toLch(seed);
    const TonalPalette primary{key.hue, key.chroma};
    // A grey seed has no hue to lean towards: its surfaces stay grey.
    const TonalPalette neutral{key.hue, std::min(key.chroma, kNeutralChroma)};
    // The limit only ever lowers chroma: a seed of chroma 6 gives 4 for neutral and stays at 6
    // here.
    const TonalPalette neutralVariant{key.hue, std::min(key.chroma, kNeutralVariantChroma)};

    const QColor window = neutral.tone(kWindowTone);
    const QColor text = neutral.tone(kTextTone);
    const QColor onSeed = readableOn(seed);

    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
        // Writes every colour group, Disabled included, so the disabled colours further down must
        // be set after these.
        palette.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, window);
    set(QPalette::WindowText, text);
    set(QPalette::Base, neutral.tone(kBaseTone));
    set(QPalette::AlternateBase, neutral.tone(kAlternateBaseTone));
    set(QPalette::Text, text);
    set(QPalette::PlaceholderText, neutralVariant.tone(kPlaceholderTone));
    set(QPalette::BrightText, Qt::white);
    set(QPalette::Button, seed);
    set(QPalette::ButtonText, onSeed);
    set(QPalette::Highlight, seed);
    set(QPalette::HighlightedText, onSeed);
    set(QPalette::Link, primary.tone(kLinkTone));
    set(QPalette::LinkVisited, primary.tone(kVisitedLinkTone));
    set(QPalette::ToolTipBase, neutral.tone(kToolTipTone));
    set(QPalette::ToolTipText, neutral.tone(kToolTipTextTone));
    // The bevel shades that styles draw around buttons, relative to the button.
    set(QPalette::Light, primary.tone(key.lightness + 20));
    set(QPalette::Midlight, primary.tone(key.lightness + 10));
    set(QPalette::Mid, primary.tone(key.lightness - 10));
    set(QPalette::Dark, primary.tone(key.lightness - 20));
    set(QPalette::Shadow, Qt::black);

    // The opacity is worked into a solid colour against the window, so styles need not draw with
    // transparency.
    const QColor disabledText = blend(text, window, kDisabledContentOpacity);
    const QColor disabledContainer = blend(text, window, kDisabledContainerOpacity);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText,
          QPalette::PlaceholderText, QPalette::Link, QPalette::LinkVisited}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    // Disabled buttons and selections lose the seed's colour and become a faint step above the
    // window, 12 percent of the way to the text colour.
    palette.setColor(QPalette::Disabled, QPalette::Button, disabledContainer);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, disabledContainer);
    return palette;
}

#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// Contrast as a screenshot shows it, by WCAG 2's definitions (relative
// luminance of sRGB colours, ratios from 1 to 21), written out here so that
// the dark scheme's own colour maths is not its judge.

double relativeLuminance(QRgb colour);
double contrastRatio(QRgb a, QRgb b);

// A text (or an icon) and what lies behind it.
struct ShownContrast {
    QRgb background = 0;
    QRgb foreground = 0;
    double ratio = 1;
    // "#rrggbb on #rrggbb: 5.71:1", for failure messages and reports.
    QString describe() const;
};

// The area's most common colour is taken as the background; the foreground
// is the pixel farthest from it in luminance, the middle of a stroke where
// anti-aliasing has not blended the two.
ShownContrast shownContrast(const QImage& image, const QRect& area);

// What changed in an area between two screenshots of the same size: the
// colour most changed pixels took (the indicator) against the one most of
// them showed before.
struct ShownChange {
    int changedPixels = 0;
    QRgb before = 0;
    QRgb after = 0;
    double ratio = 1;
    QString describe() const;
};

ShownChange shownChange(const QImage& before, const QImage& after, const QRect& area);

/*
 * Measures contrast from rendered pixels by counting colours and comparing luminances. One probe
 * reads a single picture, the other compares two; both clip the area to the picture, convert to
 * one pixel format, tally colours in a hash and pass the chosen pair to contrastRatio.
 */
#include "support/contrast_probe.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The mask drops alpha and the padding keeps six digits, so 0xFF00000A becomes "#00000a".
QString hex(QRgb colour) {
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// An empty tally gives 0. Starting the best count at -1 lets the first entry win whatever its
// colour.
QRgb mostCommon(const QHash<QRgb, int>& counts) {
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Ties go to the smaller value, so the answer does not depend on
        // the hash's order.
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

}  // namespace

double relativeLuminance(QRgb colour) {
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

// The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21, and equal
// colours give 1.
double contrastRatio(QRgb a, QRgb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString ShownContrast::describe() const {
    return QStringLiteral("%1 on %2: %3:1")
        .arg(hex(foreground), hex(background), QString::number(ratio, 'f', 2));
}

ShownContrast shownContrast(const QImage& image, const QRect& area) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(pixels.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Forcing the alpha byte keeps one visible colour under one key.
            ++counts[pixels.pixel(x, y) | 0xFF000000];
        }
    }
    ShownContrast shown;
    shown.background = shown.foreground = mostCommon(counts);
    const double behind = relativeLuminance(shown.background);
    double farthest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double distance = std::abs(relativeLuminance(it.key()) - behind);
        // In a flat area no distance exceeds zero, so the foreground stays equal to the background
        // and the ratio is 1.
        if (distance > farthest) {
            farthest = distance;
            shown.foreground = it.key();
        }
    }
    shown.ratio = contrastRatio(shown.foreground, shown.background);
    return shown;
}

QString ShownChange::describe() const {
    return QStringLiteral("%1 pixels changed, mostly %2 to %3: %4:1")
        .arg(changedPixels)
        .arg(hex(before), hex(after), QString::number(ratio, 'f', 2));
}

// The old and new colours are tallied separately, so the reported pair need not come from the same
// pixel. If two pixels go from white to red and white to blue, and a third from black to blue, the
// result is white to blue.
ShownChange shownChange(const QImage& before, const QImage& after, const QRect& area) {
    const QImage old = before.convertToFormat(QImage::Format_RGB32);
    const QImage now = after.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(old.rect()).intersected(now.rect());
    QHash<QRgb, int> was;
    QHash<QRgb, int> became;
    ShownChange change;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb a = old.pixel(x, y) | 0xFF000000;
            const QRgb b = now.pixel(x, y) | 0xFF000000;
            if (a != b) {
                ++change.changedPixels;
                ++was[a];
                ++became[b];
            }
        }
    }
    // With no change the defaults stand: both colours 0 and a ratio of 1.
    if (change.changedPixels > 0) {
        change.before = mostCommon(was);
        change.after = mostCommon(became);
        change.ratio = contrastRatio(change.before, change.after);
    }
    return change;
}

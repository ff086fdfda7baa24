#include "ui/styled_font.h"

#include <QApplication>
#include <algorithm>

QFont styledFont(const QString& family, double size) {
    QFont font = QApplication::font();
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    // Written so that NaN, which fails every comparison, lands on the minimum.
    const double pixels = size >= kMinimumFontPixelSize ? std::min(size, kMaximumFontPixelSize)
                                                        : kMinimumFontPixelSize;
    font.setPixelSize(qRound(pixels));
    return font;
}

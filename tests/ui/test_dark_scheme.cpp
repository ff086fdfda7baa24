// The dark scheme keeps text readable (WCAG AA, 4.5:1) on every surface it
// is drawn on, for the accent and for seeds at the edges of the colour space,
// and its surfaces are dark and lean towards the seed's hue.
#include <QPalette>
#include <QTest>
#include <cmath>

#include "ui/dark_scheme.h"

namespace {

// WCAG 2 relative luminance and contrast ratio, written out from the
// definition so that the scheme's own colour maths is not its judge.
double luminance(const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Seed {
    const char* name;
    QRgb rgb;
};

// The accent, the primaries, the lightest and darkest colours, a grey without
// hue, and a mid colour where white and black text are both weakest.
const Seed kSeeds[] = {
    {"accent", kAccentRgb}, {"red", 0xFFFF0000},   {"yellow", 0xFFFFEB3B},
    {"green", 0xFF00C853},  {"white", 0xFFFFFFFF}, {"black", 0xFF000000},
    {"grey", 0xFF808080},   {"mid", 0xFF7A7A7A},   {"teal", 0xFF009688},
};

struct Pair {
    const char* name;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
};

const Pair kReadablePairs[] = {
    {"text on window", QPalette::WindowText, QPalette::Window},
    {"text on base", QPalette::Text, QPalette::Base},
    {"text on alternate base", QPalette::Text, QPalette::AlternateBase},
    {"button text on button", QPalette::ButtonText, QPalette::Button},
    {"selected text on selection", QPalette::HighlightedText, QPalette::Highlight},
    {"link on window", QPalette::Link, QPalette::Window},
    {"link on base", QPalette::Link, QPalette::Base},
    {"tool tip", QPalette::ToolTipText, QPalette::ToolTipBase},
};

}  // namespace

class TestDarkScheme : public QObject {
    Q_OBJECT
  private slots:
    void textIsReadable_data() {
        QTest::addColumn<QRgb>("seed");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("background");
        for (const Seed& seed : kSeeds) {
            for (const Pair& pair : kReadablePairs) {
                QTest::addRow("%s: %s", seed.name, pair.name)
                    << seed.rgb << int(pair.text) << int(pair.background);
            }
        }
    }
    void textIsReadable() {
        QFETCH(QRgb, seed);
        QFETCH(int, text);
        QFETCH(int, background);
        const QPalette palette = darkPaletteFromSeed(QColor::fromRgba(seed));
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const double ratio = contrast(palette.color(group, QPalette::ColorRole(text)),
                                          palette.color(group, QPalette::ColorRole(background)));
            QVERIFY2(ratio >= 4.5, qPrintable(QString("contrast %1:1").arg(ratio, 0, 'f', 2)));
        }
    }

    void surfacesAreDarkAndTinted_data() {
        QTest::addColumn<QRgb>("seed");
        for (const Seed& seed : kSeeds) {
            QTest::newRow(seed.name) << seed.rgb;
        }
    }
    void surfacesAreDarkAndTinted() {
        QFETCH(QRgb, seed);
        const QColor seedColor = QColor::fromRgba(seed);
        const QPalette palette = darkPaletteFromSeed(seedColor);
        const QColor window = palette.color(QPalette::Window);
        const QColor base = palette.color(QPalette::Base);
        QVERIFY(luminance(window) < 0.01);
        // Fields stand out from the window, but stay dark.
        QVERIFY(luminance(base) > luminance(window));
        QVERIFY(luminance(base) < 0.05);
        // Placeholders are dimmer than text, yet visible on a field.
        QVERIFY(luminance(palette.color(QPalette::PlaceholderText)) <
                luminance(palette.color(QPalette::Text)));
        QVERIFY(contrast(palette.color(QPalette::PlaceholderText), base) >= 3.0);

        const bool hasHue = seedColor.hsvSaturation() > 0;
        for (const QColor& surface : {window, base}) {
            QCOMPARE(surface.hsvSaturation() > 0, hasHue);
            if (hasHue) {
                // Lab hue and HSV hue differ a little; the tint must still be
                // recognisably the seed's.
                const int distance = std::abs(surface.hsvHue() - seedColor.hsvHue());
                QVERIFY2(std::min(distance, 360 - distance) <= 30,
                         qPrintable(QString("hue %1 for seed hue %2")
                                        .arg(surface.hsvHue())
                                        .arg(seedColor.hsvHue())));
            }
        }
    }

    void buttonsAreFilledWithTheAccent() {
        const QPalette palette = darkPaletteFromSeed(accentColor());
        QCOMPARE(palette.color(QPalette::Button), QColor(0x44, 0x63, 0xb3));
        QCOMPARE(palette.color(QPalette::Highlight), QColor(0x44, 0x63, 0xb3));
        QCOMPARE(palette.color(QPalette::ButtonText), QColor(Qt::white));
        QVERIFY(luminance(palette.color(QPalette::Link)) > luminance(accentColor()));
    }

    // Disabled text is dimmer than enabled text but still there.
    void disabledIsDimmer() {
        const QPalette palette = darkPaletteFromSeed(accentColor());
        const QColor window = palette.color(QPalette::Window);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            const QColor enabled = palette.color(QPalette::Active, role);
            const QColor disabled = palette.color(QPalette::Disabled, role);
            QVERIFY(contrast(disabled, window) < contrast(enabled, window));
            QVERIFY(contrast(disabled, window) >= 2.0);
        }
        QVERIFY(luminance(palette.color(QPalette::Disabled, QPalette::Button)) <
                luminance(palette.color(QPalette::Active, QPalette::Button)));
    }
};

QTEST_GUILESS_MAIN(TestDarkScheme)
#include "test_dark_scheme.moc"

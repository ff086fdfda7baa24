// Text styles name a family (empty for the application's own) and a size in
// logical pixels; whatever the size, text is drawn at a drawable one.
#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <cmath>
#include <limits>

#include "ui/bundled_fonts.h"
#include "ui/styled_font.h"

// Both tests compare the font asked for with the one QFontInfo reports as matched, so they cover
// what is drawn too.
class TestStyledFont : public QObject {
    Q_OBJECT
  private slots:
    // The families expected under drawnIn have to be registered before a font is matched, or the
    // result would depend on the fonts of the machine.
    void initTestCase() { registerBundledFonts(); }

    void sizeIsWholeLogicalPixelsWithinBounds_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("pixels");
        QTest::newRow("body text") << 22.0 << 22;
        QTest::newRow("fraction rounds") << 22.5 << 23;
        QTest::newRow("small") << 1.4 << 1;
        // Plain rounding would give 0 here; the lower bound lifts it to 1.
        QTest::newRow("below one pixel") << 0.4 << 1;
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("negative") << -3.0 << 1;
        // NaN fails every ordering comparison, so a clamp made of simple less-than and
        // greater-than tests would let it through.
        QTest::newRow("not a number") << std::nan("") << 1;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 1;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 4096;
        // 1e12 does not fit a 32-bit int, so the bound has to apply before the conversion.
        QTest::newRow("beyond int") << 1e12 << 4096;
    }
    void sizeIsWholeLogicalPixelsWithinBounds() {
        QFETCH(double, size);
        QFETCH(int, pixels);
        for (const QString& family : {QString(), QString("Impact")}) {
            const QFont font = styledFont(family, size);
            QCOMPARE(font.pixelSize(), pixels);
            QCOMPARE(QFontInfo(font).pixelSize(), pixels);
        }
    }

    // An empty family follows the application font, also after it changes;
    // a named one keeps its name whatever the application font is.
    void familyFallsBackToTheApplicationFont_data() {
        QTest::addColumn<QString>("applicationFamily");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("drawnIn");
        QTest::newRow("empty, default") << QString() << ""
                                        << "TeX Gyre Adventor";
        QTest::newRow("empty, changed") << "ComicSans"
                                        << ""
                                        << "Comic Neue";
        QTest::newRow("named, default") << QString() << "Impact"
                                        << "Anton";
        QTest::newRow("named, changed") << "ComicSans"
                                        << "Helvetica"
                                        << "TeX Gyre Heros";
    }
    void familyFallsBackToTheApplicationFont() {
        QFETCH(QString, applicationFamily);
        QFETCH(QString, family);
        QFETCH(QString, drawnIn);
        const QFont before = QApplication::font();
        if (!applicationFamily.isEmpty()) {
            QFont changed = before;
            changed.setFamily(applicationFamily);
            QApplication::setFont(changed);
        }
        const QFont font = styledFont(family, 22.0);
        // Restored before the comparisons, because a failing one leaves the function at once and
        // the changed font would carry over into later rows.
        QApplication::setFont(before);
        // For "empty, changed" this still has to be Comic Neue although the application font is
        // back: the family is settled when styledFont() runs.
        QCOMPARE(QFontInfo(font).family(), drawnIn);
        QCOMPARE(font.pixelSize(), 22);
    }
};

QTEST_MAIN(TestStyledFont)
#include "test_styled_font.moc"

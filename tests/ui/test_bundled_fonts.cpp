// The four font families that texts name draw in their bundled look-alikes,
// with their real italics and bolds, on a machine whose only fonts are the
// ones the project installs (DejaVu): nothing may come from the font packages
// the look-alikes were copied from.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

#include "ui/bundled_fonts.h"

namespace {

// Fontconfig's usual rules (aliases, generic families) over DejaVu alone.
// Application fonts are added from memory and pass the filter.
const char* const kDejaVuOnlyConfig =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
    "<fontconfig>\n"
    "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
    "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
    "  <selectfont>\n"
    "    <rejectfont><glob>/*</glob></rejectfont>\n"
    "    <acceptfont><glob>/usr/share/fonts/truetype/dejavu/*</glob></acceptfont>\n"
    "  </selectfont>\n"
    "  <cachedir>/var/cache/fontconfig</cachedir>\n"
    "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
    "</fontconfig>\n";

QString lookAlikeOf(const QString& offered) {
    if (offered == "CenturyGothic") {
        return "TeX Gyre Adventor";
    }
    if (offered == "Helvetica") {
        return "TeX Gyre Heros";
    }
    if (offered == "ComicSans") {
        return "Comic Neue";
    }
    if (offered == "Impact") {
        return "Anton";
    }
    return {};
}

QImage rendered(const QFont& font, const QString& text) {
    QImage image(400, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

QFont sized(const QString& family) {
    QFont font(family);
    font.setPixelSize(32);
    return font;
}

}  // namespace

class TestBundledFonts : public QObject {
    Q_OBJECT
  public:
    // Runs before the application exists, while fontconfig is not yet loaded.
    static void initMain() {
        static QTemporaryFile config;
        if (config.open() && config.write(kDejaVuOnlyConfig) > 0 && config.flush()) {
            qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
        }
    }

  private slots:
    void initTestCase() {
        const QStringList installed = QFontDatabase::families();
        for (const QLatin1String offered : kOfferedFontFamilies) {
            QVERIFY2(!installed.contains(lookAlikeOf(offered)),
                     "the test must not see the system's copies of the fonts");
        }
        registerBundledFonts();
    }

    void offeredFamilyDrawsItsLookAlike_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("lookAlike");
        for (const QLatin1String offered : kOfferedFontFamilies) {
            const QString name = offered;
            QTest::newRow(qPrintable(name)) << name << lookAlikeOf(name);
        }
    }
    void offeredFamilyDrawsItsLookAlike() {
        QFETCH(QString, offered);
        QFETCH(QString, lookAlike);
        QVERIFY2(!lookAlike.isEmpty(), "an offered family without a look-alike");

        const QFont font = sized(offered);
        QCOMPARE(QFontInfo(font).family(), lookAlike);
        // The engine that draws: a letter font, not a dingbat or symbol one.
        const QRawFont raw = QRawFont::fromFont(font);
        QCOMPARE(raw.familyName().toLower(), lookAlike.toLower());
        // Western and Central European letters, from one file per style:
        // Qt keeps only one file of a family and style registered twice.
        for (const QChar letter : QString("AzÄßÉçąłőŽ€")) {
            QVERIFY2(raw.supportsCharacter(letter), qPrintable(QString(letter)));
        }
        const auto systems = QFontDatabase::writingSystems(lookAlike);
        QVERIFY(systems.contains(QFontDatabase::Latin));
        QVERIFY(!systems.contains(QFontDatabase::Symbol));

        const QString sample = "Hamburgefonstiv 123";
        const QImage drawn = rendered(font, sample);
        QCOMPARE(drawn, rendered(sized(lookAlike), sample));
        QVERIFY(drawn != rendered(sized("DejaVu Sans"), sample));
    }

    // Italics mark emphasis in messages: they must be the designed italics,
    // not a slanted regular, wherever the family has them.
    void bundledStylesAreUsed_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("style");
        for (const char* offered : {"CenturyGothic", "Helvetica", "ComicSans"}) {
            QTest::addRow("%s regular", offered) << offered << false << false << "Regular";
            QTest::addRow("%s bold", offered) << offered << true << false << "Bold";
            QTest::addRow("%s italic", offered) << offered << false << true << "Italic";
            QTest::addRow("%s bold italic", offered) << offered << true << true << "Bold Italic";
        }
        QTest::addRow("Impact regular") << "Impact" << false << false << "Regular";
    }
    void bundledStylesAreUsed() {
        QFETCH(QString, offered);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, style);

        QFont font = sized(offered);
        font.setBold(bold);
        font.setItalic(italic);
        QVERIFY(QFontDatabase::styles(lookAlikeOf(offered)).contains(style));
        QCOMPARE(QRawFont::fromFont(font).styleName(), style);
        QCOMPARE(QFontInfo(font).family(), lookAlikeOf(offered));
    }

    void textWithoutFamilyIsCenturyGothic() {
        QCOMPARE(QApplication::font().family(), QString(kDefaultFontFamily));
        QWidget widget;
        QCOMPARE(widget.fontInfo().family(), lookAlikeOf(kDefaultFontFamily));
    }

    // A second call must not undo what the application did after the first.
    void registeringAgainKeepsTheApplicationFont() {
        const QFont before = QApplication::font();
        QFont chosen = before;
        chosen.setFamily("ComicSans");
        QApplication::setFont(chosen);
        registerBundledFonts();
        QCOMPARE(QApplication::font().family(), QString("ComicSans"));
        QCOMPARE(QFontInfo(QApplication::font()).family(), lookAlikeOf("ComicSans"));
        QApplication::setFont(before);
    }
};

QTEST_MAIN(TestBundledFonts)
#include "test_bundled_fonts.moc"

// The bundled icons: every one of them is found, drawn by Qt's SVG engine in
// a light colour that reads on the dark scheme, and each is a picture of its
// own (no two names lead to the same drawing).
#include <QImage>
#include <QTest>

#include "ui/icons.h"

namespace {

const QList<QPair<const char*, VarnelIcon>> kIcons{
    {"list", VarnelIcon::List},
    {"people", VarnelIcon::People},
    {"menu", VarnelIcon::Menu},
    {"text-decrease", VarnelIcon::TextDecrease},
    {"text-increase", VarnelIcon::TextIncrease},
    {"tag", VarnelIcon::Tag},
    {"plus", VarnelIcon::Plus},
    {"send", VarnelIcon::Send},
    {"cancel", VarnelIcon::Cancel},
    {"delete", VarnelIcon::Delete},
    {"check", VarnelIcon::Check},
    {"back", VarnelIcon::Back},
};

QImage drawn(VarnelIcon which) {
    return varnelIcon(which).pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
}

int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

class TestIcons : public QObject {
    Q_OBJECT
  private slots:
    void everyIconDrawsLightPixels_data() {
        QTest::addColumn<int>("which");
        for (const auto& [name, which] : kIcons) {
            QTest::newRow(name) << int(which);
        }
    }
    void everyIconDrawsLightPixels() {
        QFETCH(int, which);
        const QImage image = drawn(VarnelIcon(which));
        QCOMPARE(image.size(), QSize(24, 24));
        QVERIFY2(opaquePixels(image) > 10, "the icon draws (almost) nothing");
        // Whatever it draws is light: it must read on dark surfaces.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) > 200) {
                    QVERIFY2(qGray(pixel) > 180,
                             qPrintable(QString("dark pixel at %1,%2").arg(x).arg(y)));
                }
            }
        }
    }

    void noTwoIconsLookAlike() {
        for (qsizetype i = 0; i < kIcons.size(); ++i) {
            for (qsizetype j = i + 1; j < kIcons.size(); ++j) {
                QVERIFY2(drawn(kIcons[i].second) != drawn(kIcons[j].second),
                         qPrintable(QString("%1 and %2 are the same drawing")
                                        .arg(kIcons[i].first, kIcons[j].first)));
            }
        }
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"

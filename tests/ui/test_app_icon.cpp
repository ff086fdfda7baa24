// The application's icon: after the application is set up, its window icon
// offers every size the icon is drawn in, each taken as drawn (not scaled
// from another size), and a 256 px one for the desktops that want it large.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTest>

#include "ui/varnel_hux.h"

class TestAppIcon : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { VarnelHux::setUpApplication(); }

    void windowIconOffersEveryDrawnSize_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            QTest::newRow(qPrintable(QString::number(size))) << size;
        }
    }
    void windowIconOffersEveryDrawnSize() {
        QFETCH(int, size);
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage drawn(QStringLiteral(":/icons/app/varnel-hux-%1.png").arg(size));
        QCOMPARE(drawn.size(), QSize(size, size));
        const QImage offered = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(offered.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The tile fills the middle: an icon that draws nothing would pass
        // the comparisons above if both were empty.
        QCOMPARE(qAlpha(drawn.pixel(size / 2, size / 2)), 255);
    }
};

QTEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"

// The full-window picture view, opened over a window whose widgets would
// react to any click or key that got through: it covers the window and
// follows its size, shows the title and a back control, fits the picture
// into the space below the top bar (10 px free above, 100 px below) centred
// and never enlarged, and closes on a click in that space, on the back
// control or on Escape, giving focus back; a picture that cannot be decoded,
// or is of a format other than PNG, JPEG and GIF, shows nothing and the view
// still closes.
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/picture_decoder.h"
#include "support/chat_core_fixture.h"
#include "support/test_pictures.h"
#include "ui/image_view.h"

namespace {

QByteArray redPng(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A top-level window full of things to click and type into: a text field
// (which has the focus) and a button beneath the rest.
struct BusyWindow {
    BusyWindow() {
        window.resize(800, 600);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(beneath, 1);
        beneath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window) && field->hasFocus(); }

    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QPushButton* beneath = new QPushButton(QStringLiteral("beneath"), &window);
};

// Clicks the window where a user would: the click goes to whatever widget
// lies on top there.
void clickWindowAt(QWidget& window, QPoint point) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
}

// The space the picture is centred in: the click area but 10 px at its top
// and 100 px at its bottom.
QRect pictureSpace(const ImageView& view) {
    return view.clickArea().adjusted(0, 10, 0, -100);
}

bool dark(QRgb pixel) {
    return qGray(pixel) < 90;
}
bool red(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

bool focusInside(const QWidget* view) {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && (focused == view || view->isAncestorOf(focused));
}

}  // namespace

class TestImageView : public QObject {
    Q_OBJECT
  private slots:
    void coversTheWindowWithTitleAndBackControl() {
        BusyWindow busy;
        QVERIFY(busy.ready());
        ImageView* view = ImageView::_pushImage(&busy.window, redPng({50, 40}));
        QCOMPARE(view->parentWidget(), &busy.window);
        QVERIFY(view->pictureRect().isNull());  // nothing until it is decoded

        QCOMPARE(busy.window.findChild<ImageView*>(QStringLiteral("imageView")), view);
        auto* title = view->findChild<QLabel*>(QStringLiteral("imageViewTitle"));
        QVERIFY(title != nullptr);
        QCOMPARE(title->text(), QStringLiteral("Project Varnel Hux"));
        QCOMPARE(view->title(), QStringLiteral("Project Varnel Hux"));
        auto* back = view->findChild<QToolButton*>(QStringLiteral("imageViewBack"));
        QCOMPARE(back, view->backButton());
        QCOMPARE(back->toolTip(), QStringLiteral("Back"));
        QVERIFY(!back->icon().isNull());
        QVERIFY(view->clickArea().top() > back->geometry().bottom());

        QCOMPARE(view->geometry(), busy.window.rect());
        QTRY_VERIFY(view->hasFocus());
        busy.window.resize(1000, 700);
        QTRY_COMPARE(view->geometry(), QRect(0, 0, 1000, 700));
        QCOMPARE(view->clickArea().bottom(), 699);
    }

    void fitsThePictureIntoTheSpace_data() {
        QTest::addColumn<QSize>("natural");
        QTest::newRow("wider than the space") << QSize(3000, 200);
        QTest::newRow("taller than the space") << QSize(300, 2000);
        QTest::newRow("larger both ways") << QSize(2400, 1800);
        QTest::newRow("smaller: natural size") << QSize(120, 90);
    }
    void fitsThePictureIntoTheSpace() {
        QFETCH(QSize, natural);
        BusyWindow busy;
        QVERIFY(busy.ready());
        ImageView* view = ImageView::_pushImage(&busy.window, redPng(natural));
        QSignalSpy decoded(view, &ImageView::pictureDecoded);
        QVERIFY(decoded.wait());
        QCOMPARE(decoded.first().first().toBool(), true);

        const QRect space = pictureSpace(*view);
        const QRect picture = view->pictureRect();
        QVERIFY2(space.contains(picture), "the picture stays in its space");
        if (natural.width() <= space.width() && natural.height() <= space.height()) {
            QCOMPARE(picture.size(), natural);
        } else {
            QVERIFY2(picture.width() == space.width() || picture.height() == space.height(),
                     "scaled down as far as needed, no further");
            // Proportions kept, to the pixel.
            const qint64 skew = qint64(picture.width()) * natural.height() -
                                qint64(picture.height()) * natural.width();
            QVERIFY(std::abs(skew) <= qMax(natural.width(), natural.height()));
        }
        const int left = picture.left() - space.left();
        const int right = space.right() - picture.right();
        const int top = picture.top() - space.top();
        const int bottom = space.bottom() - picture.bottom();
        QVERIFY(std::abs(left - right) <= 1);
        QVERIFY(std::abs(top - bottom) <= 1);

        // Drawn where it says, over a veil that dims the window.
        const QImage shown = busy.window.grab().toImage();
        QVERIFY(red(shown.pixel(picture.center())));
        QVERIFY(dark(shown.pixel(picture.center().x(), picture.top() - 5)));
        QVERIFY(dark(shown.pixel(5, shown.height() - 5)));
    }

    void closes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click on the picture") << QStringLiteral("picture");
        QTest::newRow("click below the picture") << QStringLiteral("below");
        QTest::newRow("click just under the top bar") << QStringLiteral("under bar");
        QTest::newRow("back control") << QStringLiteral("back");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void closes() {
        QFETCH(QString, how);
        BusyWindow busy;
        QVERIFY(busy.ready());
        QSignalSpy beneathClicked(busy.beneath, &QPushButton::clicked);
        QPointer<ImageView> view = ImageView::_pushImage(&busy.window, redPng({200, 100}));
        QSignalSpy decoded(view.data(), &ImageView::pictureDecoded);
        QVERIFY(decoded.wait());
        QTRY_VERIFY(view->hasFocus());

        const QRect picture = view->pictureRect();
        if (how == u"picture") {
            clickWindowAt(busy.window, picture.center());
        } else if (how == u"below") {
            clickWindowAt(busy.window, {picture.center().x(), view->height() - 50});
        } else if (how == u"under bar") {
            clickWindowAt(busy.window, {view->width() - 20, view->clickArea().top() + 2});
        } else if (how == u"back") {
            QToolButton* back = view->backButton();
            clickWindowAt(busy.window, back->mapTo(&busy.window, back->rect().center()));
        } else {
            QTest::keyClick(busy.window.windowHandle(), Qt::Key_Escape);
        }
        QVERIFY(view.isNull() || view->isHidden());
        QTRY_VERIFY(view.isNull());
        QCOMPARE(beneathClicked.count(), 0);
        QVERIFY(busy.field->hasFocus());
    }

    void clickOnTheTopBarKeepsItOpen() {
        BusyWindow busy;
        QVERIFY(busy.ready());
        QSignalSpy beneathClicked(busy.beneath, &QPushButton::clicked);
        ImageView* view = ImageView::_pushImage(&busy.window, redPng({200, 100}));
        QSignalSpy decoded(view, &ImageView::pictureDecoded);
        QVERIFY(decoded.wait());
        QTRY_VERIFY(view->hasFocus());

        // Right of the title, level with the back control, over the text
        // field beneath.
        const QPoint onBar(view->width() - 20, view->backButton()->geometry().center().y());
        QVERIFY(busy.field->geometry().contains(onBar));
        clickWindowAt(busy.window, onBar);
        QVERIFY(view->isVisible());
        QVERIFY(focusInside(view));
        QCOMPARE(beneathClicked.count(), 0);
    }

    // The top bar's control and the context menu save the bytes the view
    // was opened with, exactly; a failed write says so and changes nothing.
    void savesThePictureAsReceived() {
        ChatCoreFixture core;
        BusyWindow busy;
        QVERIFY(busy.ready());
        const QByteArray bytes = encodedPicture({60, 40}, Qt::blue, "JPEG") + "tail";
        ImageView* view = ImageView::_pushImage(&busy.window, bytes);
        QTemporaryDir folder;

        QCOMPARE(view->saveButton()->text(), "Save picture as…");
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        QVERIFY(view->isVisible());  // a click on the bar's control keeps the view
        QCOMPARE(core.savePathPicker->suggested, QStringList{"picture.jpg"});
        core.savePathPicker->choose(folder.filePath("a.jpg"));
        QTRY_VERIFY(QFile::exists(folder.filePath("a.jpg")));
        QFile first(folder.filePath("a.jpg"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), bytes);

        const QPoint inside = view->clickArea().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, view->mapToGlobal(inside));
        QCoreApplication::sendEvent(view, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), "Save picture as…");
        menu->actions().first()->trigger();
        menu->close();
        QVERIFY(view->isVisible());
        const QString nowhere = folder.filePath("missing/b.jpg");
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Picture not saved: " + nowhere));
        core.savePathPicker->choose(nowhere);
        finishBackgroundWork();  // the answer, which starts the write
        finishBackgroundWork();  // the write
        QVERIFY(!QFile::exists(nowhere));
    }

    void tabStaysInTheView() {
        BusyWindow busy;
        QVERIFY(busy.ready());
        ImageView* view = ImageView::_pushImage(&busy.window, redPng({200, 100}));
        QTRY_VERIFY(view->hasFocus());
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab}) {
            QTest::keyClick(busy.window.windowHandle(), key);
            QVERIFY(focusInside(view));
        }
        // Typing reaches nothing beneath.
        for (const char key : {'a', 'b', 'c'}) {
            QTest::keyClick(busy.window.windowHandle(), key);
        }
        QCOMPARE(busy.field->text(), QString());
    }

    void undecodablePictureShowsNothingAndCloses() {
        BusyWindow busy;
        QVERIFY(busy.ready());
        QPointer<ImageView> view =
            ImageView::_pushImage(&busy.window, QByteArrayLiteral("no picture in here"));
        QSignalSpy decoded(view.data(), &ImageView::pictureDecoded);
        QVERIFY(decoded.wait());
        QCOMPARE(decoded.first().first().toBool(), false);
        QVERIFY(view->pictureRect().isNull());
        const QImage shown = busy.window.grab().toImage();
        QVERIFY(dark(shown.pixel(pictureSpace(*view).center())));

        clickWindowAt(busy.window, pictureSpace(*view).center());
        QTRY_VERIFY(view.isNull());
    }

    // Read off the UI thread, and only as PNG, JPEG or GIF: a drawing or a
    // bitmap a peer sent is never handed to a reader.
    void showsOnlyPictureFormats_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        QTest::newRow("PNG") << redPng({200, 100}) << true;
        QTest::newRow("JPEG") << encodedPicture({200, 100}, Qt::red, "JPEG") << true;
        QTest::newRow("GIF") << encodedGif({200, 100}, Qt::red) << true;
        QTest::newRow("SVG") << svgPicture({200, 100}, Qt::red) << false;
        QTest::newRow("BMP") << encodedPicture({200, 100}, Qt::red, "BMP") << false;
    }
    void showsOnlyPictureFormats() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        BusyWindow busy;
        const PictureReadCounts before = pictureReadCounts();
        ImageView* view = ImageView::_pushImage(&busy.window, bytes);
        QSignalSpy decoded(view, &ImageView::pictureDecoded);
        QVERIFY(decoded.wait());
        QCOMPARE(decoded.first().first().toBool(), shown);
        const PictureReadCounts after = pictureReadCounts();
        QCOMPARE(after.onUiThread, 0);
        QCOMPARE(after.decodes - before.decodes, shown ? 1 : 0);
        if (shown) {
            QCOMPARE(view->pictureRect().size(), QSize(200, 100));
            QVERIFY(red(busy.window.grab().toImage().pixel(view->pictureRect().center())));
        } else {
            QVERIFY(view->pictureRect().isNull());
        }
    }
};

QTEST_MAIN(TestImageView)
#include "test_image_view.moc"

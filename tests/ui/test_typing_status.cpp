// The typing line: who is typing, in arrival order, with separators only
// between entries; a height that follows the font size and stays when nobody
// types; sideways scrolling when the entries are wider than the line.
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include "data/text_style_handler.h"
#include "data/typing_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/typing_status.h"
#include "ui/varnel_hux.h"

namespace {

using Runs = QList<TypingStatus::Run>;

// Connected as "me"; the line is 400 wide.
struct StatusFixture {
    ChatCoreFixture core;
    TypingStatus status{400};

    StatusFixture() {
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","me")");
        status.resize(status.sizeHint());
        status.show();
    }

    void typing(const QString& user) {
        core.serverEvent(
            QStringLiteral(R"("userTyping",%1)").arg(itemJson(-1, user, "Default", "t")));
    }

    // How many pixels of the line are drawn in exactly that colour.
    int pixelsOf(QRgb colour) {
        const QImage image = status.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixel(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }
};

}  // namespace

class TestTypingStatus : public QObject {
    Q_OBJECT
  private slots:
    // The application's look: its bundled fonts, whose glyphs reach further
    // than their metrics tell.
    void initTestCase() { VarnelHux::setUpApplication(); }

    void entriesInArrivalOrderWithSeparatorsBetween() {
        StatusFixture fixture;
        TypingStatus& status = fixture.status;
        const int emptyHeight = status.sizeHint().height();
        QCOMPARE(status.runs(), Runs{});

        fixture.typing("ann");
        QCOMPARE(status.runs(), Runs({{"ann is typing...", false}}));
        QCOMPARE(fixture.pixelsOf(TypingStatus::kSeparatorRgb), 0);

        fixture.typing("zed");
        fixture.typing("bob");
        fixture.typing("zed");  // already listed
        fixture.typing("me");   // this client's own notice
        const Runs three{{"ann is typing...", false},
                         {" l ", true},
                         {"zed is typing...", false},
                         {" l ", true},
                         {"bob is typing...", false}};
        QCOMPARE(status.runs(), three);
        QVERIFY2(fixture.pixelsOf(TypingStatus::kSeparatorRgb) > 0,
                 "the separators are drawn in their blue");
        QCOMPARE(status.sizeHint().height(), emptyHeight);  // nothing moves

        // The store's timers take the names away again.
        fixture.core.clock->advance(TypingHandler::kShownForMs);
        QCOMPARE(status.runs(), Runs{});
        QCOMPARE(status.sizeHint().height(), emptyHeight);
    }

    void fontsOfEntriesAndSeparators() {
        StatusFixture fixture;
        const QFont entry = fixture.status.entryFont();
        const QFont separator = fixture.status.separatorFont();
        QVERIFY(entry.italic());
        QCOMPARE(separator.weight(), QFont::Black);
        QVERIFY(!separator.italic());
        QCOMPARE(entry.pixelSize(), qRound(22 * 0.55));
        QCOMPARE(separator.pixelSize(), qRound(22 * 0.55));
    }

    void heightFollowsTheFontSize_data() {
        QTest::addColumn<int>("steps");  // font size changes of one unit
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("text");
        QTest::newRow("22") << 0 << 8 << 12;
        QTest::newRow("44") << 22 << 16 << 24;
        QTest::newRow("12") << -10 << 4 << 7;
    }
    void heightFollowsTheFontSize() {
        QFETCH(int, steps);
        QFETCH(int, box);
        QFETCH(int, text);
        StatusFixture fixture;
        fixture.typing("ann");
        TextStyleHandler& style = TextStyleHandler::_instance();
        for (int i = 0; i < qAbs(steps); ++i) {
            steps > 0 ? style.increaseFontSize() : style.decreaseFontSize();
        }
        const TypingStatus& status = fixture.status;
        QCOMPARE(status.lineBox().height(), box);
        QCOMPARE(status.entryFont().pixelSize(), text);
        // The letters stand above the box but inside the widget.
        const QFontMetrics metrics(status.entryFont());
        QVERIFY(status.lineBox().bottom() + 1 - metrics.descent() - metrics.ascent() >= 0);
        QCOMPARE(status.sizeHint().height(), status.lineBox().bottom() + 1);
        QVERIFY(status.lineBox().top() >= TypingStatus::kRoomAbove);
    }

    // Letters reaching below the baseline (g, j, p, q, y) are drawn whole:
    // the line shows as much ink as the same text drawn with room all round.
    void descendersAreDrawnWhole_data() {
        QTest::addColumn<int>("steps");  // font size changes of one unit
        QTest::newRow("22") << 0;
        QTest::newRow("44") << 22;
        QTest::newRow("12") << -10;
    }
    void descendersAreDrawnWhole() {
        QFETCH(int, steps);
        StatusFixture fixture;
        TextStyleHandler& style = TextStyleHandler::_instance();
        for (int i = 0; i < qAbs(steps); ++i) {
            steps > 0 ? style.increaseFontSize() : style.decreaseFontSize();
        }
        TypingStatus& status = fixture.status;
        fixture.typing("gjpqy");
        status.resize(status.sizeHint());
        const QImage shown = status.grab().toImage();
        const QRgb background = shown.pixel(0, 0);  // nothing is drawn left of the indent
        const auto inkOf = [background](const QImage& image) {
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += image.pixel(x, y) == background ? 0 : 1;
                }
            }
            return ink;
        };
        const QString text = status.runs().constFirst().text;
        const QFontMetrics metrics(status.entryFont());
        QImage free(shown.width(), 4 * metrics.height(), QImage::Format_ARGB32);
        free.fill(background);
        {
            QPainter painter(&free);
            painter.setFont(status.entryFont());
            painter.setPen(status.palette().color(QPalette::WindowText));
            painter.drawText(TypingStatus::kIndent, 2 * metrics.height(), text);
        }
        const int whole = inkOf(free);
        QVERIFY(whole > 0);
        QVERIFY2(inkOf(shown) >= whole,
                 qPrintable(QStringLiteral("%1 of %2 pixels of ink shown in %3")
                                .arg(inkOf(shown))
                                .arg(whole)
                                .arg(status.height())));
    }

    void scrollsSidewaysWhenWide() {
        StatusFixture fixture;
        TypingStatus& status = fixture.status;
        status.setLineWidth(120);
        status.resize(status.sizeHint());
        fixture.typing("ann");
        QCOMPARE(status.scrollOffset(), 0);
        for (const char* user : {"bob", "cyd", "dee"}) {
            fixture.typing(user);
        }
        const int hidden = status.contentWidth() - (120 - TypingStatus::kIndent);
        QVERIFY(hidden > 0);
        QWheelEvent wheel(QPointF(50, 10), status.mapToGlobal(QPointF(50, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&status, &wheel);
        QCOMPARE(status.scrollOffset(), 30);
        status.scrollTo(100000);
        QCOMPARE(status.scrollOffset(), hidden);  // never past the last entry
        // Fewer names: the offset shrinks with them.
        fixture.core.clock->advance(TypingHandler::kShownForMs);
        QCOMPARE(status.scrollOffset(), 0);
    }
};

QTEST_MAIN(TestTypingStatus)
#include "test_typing_status.moc"

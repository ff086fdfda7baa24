// How one item of the conversation looks: the sender's name, then italics,
// links each on a line of their own, or a picture within the window's bounds;
// and what lies under the pointer for clicks and drag selection.
#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include "support/test_pictures.h"

#include "data/chat_item.h"
#include "platform/picture_decoder.h"
#include "ui/bundled_fonts.h"
#include "ui/chat_item_test.h"
#include "ui/styled_font.h"

namespace {

// The header is 5 characters long, so in the positions used below 0 to 4 lie in the name and its
// separator, and the content begins at 5.
const QString kUser = QStringLiteral("bob");
const QString kHeader = QStringLiteral("bob: ");
const QSize kWindow(1000, 800);

// The row's width and the window's size are separate inputs: text wraps to the first, while
// pictures are bounded by both. Layouts that are to be compared must get the same style, since
// another width lays the text out again.
ChatItemTest::Style styleOf(int width, QSize window = kWindow) {
    return {styledFont(QString(), 20), width, window};
}

// The unit in which heights are checked. Dividing a y by it gives the index of the text line
// there, which holds only while the items use the font of styleOf. The width of 0 does not matter,
// as only the font is read.
int lineSpacing() {
    return QFontMetrics(styleOf(0).font).lineSpacing();
}

std::unique_ptr<ChatItem> itemOf(const QString& type, const QVariant& content) {
    return std::make_unique<ChatItem>(1, kUser, QStringLiteral("Default"), content, type);
}

std::unique_ptr<ChatItemTest> laidOut(const QString& type, const QVariant& content, int width = 600,
                                      QSize window = kWindow) {
    // The item made here is destroyed at the end of this statement, while the rendering lives on
    // and is laid out afterwards. The constructor must therefore take what it needs from the item
    // and keep no reference to it.
    auto view = std::make_unique<ChatItemTest>(*itemOf(type, content));
    view->layout(styleOf(width, window));
    return view;
}

// Pieces as "text:..." and "link:...", to compare in one go.
QStringList described(const std::vector<ChatItemTest::Piece>& pieces) {
    QStringList out;
    for (const auto& piece : pieces) {
        out << (piece.kind == ChatItemTest::Piece::Kind::Link ? "link:" : "text:") + piece.text;
    }
    return out;
}

// What the picture seam's worker reads from bytes' header, as the list
// hands it to a rendering.
PictureHeader headerOf(const QByteArray& bytes) {
    // The answer arrives through the event loop, which qWaitFor keeps running until the optional
    // is filled. When its waiting time runs out, an empty header is returned instead of reading an
    // optional without a value.
    QObject context;
    std::optional<PictureHeader> header;
    readPictureHeaderAsync(bytes, &context, [&header](PictureHeader read) { header = read; });
    if (!QTest::qWaitFor([&header] { return header.has_value(); })) {
        return {};
    }
    return *header;
}

// What the rules of splitText and _italicise make of a text, as one text:
// the pieces one after the other, links as written, text blocks without the
// asterisks of their italics.
QString shownByTheRules(const QString& text) {
    QStringList pieces;
    for (const auto& piece : ChatItemTest::splitText(text)) {
        if (piece.kind == ChatItemTest::Piece::Kind::Link) {
            pieces << piece.text;
            continue;
        }
        QString shown;
        for (const auto& run : ChatItemTest::_italicise(piece.text)) {
            shown += run.text;
        }
        pieces << shown;
    }
    return kHeader + pieces.join('\n');
}

// A word of letters and digits, with no break opportunity anywhere.
QString oneWord(qsizetype length) {
    QString word(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        // 7 and 36 share no factor, so all 36 characters come up before the sequence repeats: it
        // starts "ahov29g". An "h" is followed by "o" each time, so the word can't contain "http"
        // and be taken for a link. The loop fills each place of the uninitialized string.
        word[i] = QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7) % 36]);
    }
    return word;
}

QString wordsOf(qsizetype length) {
    QString text;
    // Whole words are added until the length is reached or passed, and the surplus is then cut
    // off, so the last word may be a fragment: a length of 8 gives "word0 wo". The exact length
    // lets the tests reckon with it.
    for (int i = 0; text.size() < length; ++i) {
        text += QStringLiteral("word%1 ").arg(i % 97);
    }
    text.truncate(length);
    return text;
}

// The starts of the lines one layout of the whole text would make, and
// their height.
QList<int> lineStartsOfOneLayout(const QString& text, const QFont& font, qreal width,
                                 qreal& height) {
    // QTextLayout breaks a line at the line separator, not at a line feed. One character replaces
    // one character, so the line starts found here are also valid positions in the original text.
    QTextLayout layout(QString(text).replace(u'\n', QChar::LineSeparator), font);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    // Lines break between words, and inside a word only when it does not fit on a line by itself.
    // The rendering has to follow the same rule for the line starts to agree.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> starts;
    height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // With the leading counted, the sum of the line heights can be compared with the height of
        // the rendering. The sum stays fractional here, and the caller rounds it up once at the
        // end.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        starts << line.textStart();
        height += line.height();
    }
    layout.endLayout();
    return starts;
}

// Where the content starts right of "bob: ", as the rendering places it.
int contentLeft(const QFont& font) {
    QTextLayout header(kHeader, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    // Without this flag the space that ends "bob: " would not count in the natural width, and the
    // content would be expected one space too far left. The line width of 10000 keeps the name on
    // one line.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    header.setTextOption(option);
    header.beginLayout();
    QTextLine line = header.createLine();
    line.setLineWidth(10000);
    header.endLayout();
    return int(std::ceil(line.naturalTextWidth()));
}

// Proportions kept to within a pixel's rounding.
bool keepsProportions(QSize shown, QSize natural) {
    // Multiplying crosswise avoids a division and its rounding. For 3000x2000 shown as 479x320 the
    // products are 958000 and 960000: 2000 apart, within the 3000 allowed. A width of 478 would be
    // 4000 apart and fail. The 64-bit products can't overflow for sizes like these.
    const qint64 cross = qint64(shown.width()) * natural.height();
    const qint64 other = qint64(shown.height()) * natural.width();
    return std::abs(cross - other) <= std::max(natural.width(), natural.height());
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// fetches the columns by name and type. The tests share no rendering: each makes its own, so they
// can run alone or in any order.
class TestChatItemTest : public QObject {
    Q_OBJECT
  private slots:
    // The fonts must be there before anything is measured, because the expected heights and the
    // layouts both come from the font's metrics.
    void initTestCase() { registerBundledFonts(); }

    void italicise_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QList<bool>>("italic");
        QTest::newRow("marked word")
            << "a *b* c" << QStringList{"a ", "b", " c"} << QList<bool>{false, true, false};
        // Italics need at least two asterisks. With fewer the text stays a single plain run and
        // keeps its asterisk, so a product such as 2*3 reads as written.
        QTest::newRow("one asterisk stays") << "2*3" << QStringList{"2*3"} << QList<bool>{false};
        QTest::newRow("one asterisk after a word")
            << "a*b" << QStringList{"a*b"} << QList<bool>{false};
        QTest::newRow("no asterisk") << "plain" << QStringList{"plain"} << QList<bool>{false};
        // Runs alternate, beginning with a plain one, so a text that opens with an asterisk has an
        // empty plain run first. Dropping empty runs would shift which of the others are italic.
        QTest::newRow("whole text")
            << "*a*" << QStringList{"", "a", ""} << QList<bool>{false, true, false};
        // Three asterisks cut the text into four runs, and the fourth is italic although no
        // asterisk closes it.
        QTest::newRow("alternating") << "a*b*c*d" << QStringList{"a", "b", "c", "d"}
                                     << QList<bool>{false, true, false, true};
        QTest::newRow("empty italic")
            << "x**y" << QStringList{"x", "", "y"} << QList<bool>{false, true, false};
        QTest::newRow("only asterisks")
            << "**" << QStringList{"", "", ""} << QList<bool>{false, true, false};
    }
    void italicise() {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QFETCH(QList<bool>, italic);
        QStringList gotRuns;
        QList<bool> gotItalic;
        for (const auto& run : ChatItemTest::_italicise(text)) {
            gotRuns << run.text;
            gotItalic << run.italic;
        }
        QCOMPARE(gotRuns, runs);
        QCOMPARE(gotItalic, italic);
    }

    void isImageFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("picture");
        QTest::newRow("jpg") << "a.jpg" << true;
        QTest::newRow("jpeg") << "http://x.org/a.jpeg" << true;
        QTest::newRow("png") << "a.png" << true;
        // The test looks at nothing but the end of the text: no name before the dot is needed,
        // capitals do not match, and a query after the suffix hides it.
        QTest::newRow("suffix alone") << ".png" << true;
        QTest::newRow("capitals") << "a.PNG" << false;
        QTest::newRow("mixed case") << "a.Jpg" << false;
        QTest::newRow("query after the suffix") << "x.png?size=2" << false;
        QTest::newRow("shorter than the suffix") << "png" << false;
        QTest::newRow("no dot") << "apng" << false;
        QTest::newRow("other picture type") << "a.gif" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isImageFile() {
        QFETCH(QString, text);
        QFETCH(bool, picture);
        QCOMPARE(ChatItemTest::_isImageFile(text), picture);
    }

    // Which texts show as a web picture, and how the others are cut into
    // text blocks and links.
    void splitText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("webImage");
        QTest::addColumn<QStringList>("pieces");
        // A text without a link is kept as one block exactly as written, so its double space stays
        // and no space is added at its end.
        QTest::newRow("plain") << "hello  world" << false << QStringList{"text:hello  world"};
        QTest::newRow("empty") << "" << false << QStringList{"text:"};
        // With a link, the text is cut at its spaces and each word of a text block gets a space
        // after it. That is why the last block reads "now " although the message ends without a
        // space.
        QTest::newRow("link between words")
            << "see http://x.org now" << false
            << QStringList{"text:see ", "link:http://x.org", "text:now "};
        QTest::newRow("two links") << "http://a.org http://b.org" << false
                                   << QStringList{"link:http://a.org", "link:http://b.org"};
        QTest::newRow("http alone") << "http" << false << QStringList{"link:http"};
        // The letters "http" anywhere in a word make the whole word a link, not only at its start.
        QTest::newRow("http inside a word")
            << "a xhttpx b" << false << QStringList{"text:a ", "link:xhttpx", "text:b "};
        // Cut at single spaces the text is "a", "", "http", "", "b". The empty words still get
        // their space, so the first block becomes "a" and two spaces, and the second a space, "b"
        // and a space.
        QTest::newRow("double spaces give empty words")
            << "a  http  b" << false << QStringList{"text:a  ", "link:http", "text: b "};
        // The space at the end leaves an empty word behind the link, which becomes a text block of
        // one space and so takes a line of its own.
        QTest::newRow("trailing space")
            << "http://x.org " << false << QStringList{"link:http://x.org", "text: "};
        QTest::newRow("italics stay in the block")
            << "*a* http://x.org *b*" << false
            << QStringList{"text:*a* ", "link:http://x.org", "text:*b* "};
        QTest::newRow("web picture") << "http://x.org/a.png" << true << QStringList{};
        // Whether a text is a web picture is decided on the whole text before it is cut into
        // words, so a space inside the address does no harm. Such a text gives no pieces.
        QTest::newRow("web picture with spaces")
            << "https://x.org/a b.jpg" << true << QStringList{};
        QTest::newRow("capital suffix is a link")
            << "http://x.org/a.PNG" << false << QStringList{"link:http://x.org/a.PNG"};
        QTest::newRow("query is a link")
            << "http://x.org/a.png?x=1" << false << QStringList{"link:http://x.org/a.png?x=1"};
        QTest::newRow("picture address after words")
            << "look http://x.org/a.png" << false
            << QStringList{"text:look ", "link:http://x.org/a.png"};
        QTest::newRow("capital HTTP is no address")
            << "HTTP://x.org/a.png" << false << QStringList{"text:HTTP://x.org/a.png"};
    }
    void splitText() {
        QFETCH(QString, text);
        QFETCH(bool, webImage);
        QFETCH(QStringList, pieces);
        QCOMPARE(ChatItemTest::isWebImageText(text), webImage);
        QCOMPARE(described(ChatItemTest::splitText(text)), pieces);

        // The rendering has to come to the same decision as the static rule checked above.
        // Otherwise a text could be drawn as a picture and yet be measured or copied as pieces.
        const auto view = laidOut(ChatItem::kText, text);
        QCOMPARE(view->pictureKind(),
                 webImage ? ChatItemTest::PictureKind::Web : ChatItemTest::PictureKind::None);
        QCOMPARE(view->webImageAddress(), webImage ? QUrl(text) : QUrl());
    }

    // Whatever the item, its sender comes first, as text one can select.
    void everyItemShowsItsSender_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("content");
        QTest::addColumn<QString>("selectable");
        QTest::newRow("text") << ChatItem::kText << QVariant("hi *there*") << "bob: hi there";
        QTest::newRow("web picture")
            << ChatItem::kText << QVariant("http://x.org/a.png") << kHeader;
        QTest::newRow("sent picture")
            << ChatItem::kImage << QVariant(encodedPicture(QSize(40, 30), Qt::red)) << kHeader;
        QTest::newRow("request") << ChatItem::kRequest << QVariant("12") << kHeader;
        QTest::newRow("unknown type") << "zz" << QVariant("text") << kHeader;
        QTest::newRow("no content") << ChatItem::kText << QVariant() << kHeader;
    }
    void everyItemShowsItsSender() {
        QFETCH(QString, type);
        QFETCH(QVariant, content);
        QFETCH(QString, selectable);
        const auto view = laidOut(type, content);
        QCOMPARE(view->selectableText(), selectable);
        QVERIFY(view->height() >= lineSpacing());

        // A point just inside the first letter, at half the height of the first line, must give
        // position 0. Whatever the item holds, a drag can thus begin before the name.
        const ChatItemTest::Hit onName = view->hitTest(QPoint(2, lineSpacing() / 2));
        QCOMPARE(onName.kind, ChatItemTest::Hit::Kind::Text);
        QCOMPARE(onName.position, 0);
    }

    void unknownTypeShowsOnlyItsSender() {
        const auto view = laidOut("zz", "text that is never shown");
        QCOMPARE(view->height(), lineSpacing());
        QCOMPARE(view->pictureKind(), ChatItemTest::PictureKind::None);
        QVERIFY(view->pictureRect().isEmpty());
        // The point lies to the right of the short name, where content would be drawn. Nothing
        // there answers, so the content of an unknown type is neither shown nor clickable.
        QCOMPARE(view->hitTest(QPoint(300, lineSpacing() / 2)).kind,
                 ChatItemTest::Hit::Kind::Nothing);
    }

    // A line break the sender wrote starts a new line, in plain text and
    // beside a link alike; copying gives the line break back.
    void lineBreaksStartNewLines_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("selectable");
        QTest::newRow("two lines") << "a\nb" << 2 << "bob: a\nb";
        QTest::newRow("empty line between") << "a\n\nb" << 3 << "bob: a\n\nb";
        QTest::newRow("italic across lines") << "*a\nb*" << 2 << "bob: a\nb";
        // Two breaks of different origin meet here: the one after "x" was written by the sender,
        // the one before the address separates the text block from the link. Both appear in the
        // copied text, and together they make three lines.
        QTest::newRow("before a link") << "x\ny http://a.org" << 3 << "bob: x\ny \nhttp://a.org";
    }
    void lineBreaksStartNewLines() {
        QFETCH(QString, content);
        QFETCH(int, lines);
        QFETCH(QString, selectable);
        const auto view = laidOut(ChatItem::kText, content);
        QCOMPARE(view->height(), lines * lineSpacing());
        QCOMPARE(view->selectableText(), selectable);
        QCOMPARE(view->selectedText(0, int(selectable.size())), selectable);
    }

    // Each link answers with its own word, on a line of its own; the room
    // beside short lines and under the name is empty.
    void linksAnswerWithTheirWord() {
        const auto view = laidOut(ChatItem::kText, "see http://a.org and http://b.org now");
        QCOMPARE(view->selectableText(), "bob: see \nhttp://a.org\nand \nhttp://b.org\nnow ");
        QCOMPARE(view->height(), 5 * lineSpacing());

        // Which line each part lies on, by scanning the item.
        QMap<QString, QSet<int>> lines;
        // Steps of 2 pixels are finer than a letter, so no line or link is missed, and the scan
        // needs no knowledge of where the rendering puts its parts.
        for (int y = 0; y < view->height(); y += 2) {
            for (int x = 0; x < 600; x += 2) {
                const ChatItemTest::Hit hit = view->hitTest(QPoint(x, y));
                if (hit.kind == ChatItemTest::Hit::Kind::Link) {
                    lines["link " + hit.link].insert(y / lineSpacing());
                } else if (hit.kind == ChatItemTest::Hit::Kind::Text) {
                    lines["text"].insert(y / lineSpacing());
                }
            }
        }
        // QMap returns its keys sorted, so the order expected here does not depend on the order in
        // which the scan met the parts. A third kind of answer or a wrong link word would show up
        // as another key.
        QCOMPARE(lines.keys(), (QStringList{"link http://a.org", "link http://b.org", "text"}));
        QCOMPARE(lines["link http://a.org"], QSet<int>{1});
        QCOMPARE(lines["link http://b.org"], QSet<int>{3});
        QCOMPARE(lines["text"], (QSet<int>{0, 2, 4}));

        // Beside a short line, and under the name.
        const int middleOfLine = lineSpacing() / 2;
        QCOMPARE(view->hitTest(QPoint(590, middleOfLine)).kind, ChatItemTest::Hit::Kind::Nothing);
        QCOMPARE(view->hitTest(QPoint(2, 3 * lineSpacing() + middleOfLine)).kind,
                 ChatItemTest::Hit::Kind::Nothing);
    }

    // A sent picture keeps its proportions, at its natural size unless that
    // exceeds the window's bounds or the room beside the name; the room is
    // held once the header is read, so nothing moves when the picture
    // arrives. Before that a bounded placeholder holds its place.
    void sentPictureStaysInBounds_data() {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<int>("rowWidth");
        QTest::newRow("small") << QSize(100, 50) << 900;
        // The width decides: at 800 pixels, if the name leaves that much room, the height is 100 *
        // 800 / 2000 = 40. For the tall picture it is the height: 320 pixels, and 100 * 320 / 2000
        // = 16 wide.
        QTest::newRow("wide") << QSize(2000, 100) << 1000;
        QTest::newRow("tall") << QSize(100, 2000) << 1000;
        QTest::newRow("large") << QSize(3000, 2000) << 1000;
        // The row is narrower than 0.8 of the window, so here the room beside the name sets the
        // limit, not the 800 pixels.
        QTest::newRow("narrow row") << QSize(600, 300) << 400;
        // Scaled to 800 pixels wide, the height would come to about a quarter of a pixel. The
        // picture must keep at least one row, or its rectangle would be empty. At 800x1 the
        // products of keepsProportions differ by 2200, within the 3000 allowed.
        QTest::newRow("sliver") << QSize(3000, 1) << 1000;
    }
    void sentPictureStaysInBounds() {
        QFETCH(QSize, natural);
        QFETCH(int, rowWidth);
        const QByteArray bytes = encodedPicture(natural, Qt::red);
        const auto view = laidOut(ChatItem::kImage, bytes, rowWidth);
        QCOMPARE(view->pictureKind(), ChatItemTest::PictureKind::Sent);
        QCOMPARE(view->sentImageBytes(), bytes);
        QVERIFY(!view->pictureFailedToLoad());
        QVERIFY(!view->pictureSizeKnown());
        const QRect placeholder = view->pictureRect();
        QVERIFY(!placeholder.isEmpty());
        QVERIFY(placeholder.width() <= rowWidth - placeholder.left());
        QVERIFY(placeholder.height() <= int(kWindow.height() * 0.4));
        // Given the rendering, the estimate can use what that already knows. Before the header is
        // read this must be the placeholder's height exactly, so that estimate and layout agree on
        // the row.
        QCOMPARE(ChatItemTest::estimateHeight(*itemOf(ChatItem::kImage, bytes), styleOf(rowWidth),
                                              view.get()),
                 std::max(placeholder.height(), lineSpacing()));

        view->setPictureHeader(headerOf(bytes));
        QVERIFY(view->pictureSizeKnown());
        // The header alone moves nothing: the rectangle and the height are those of the last
        // layout, so they are read only after a new one.
        view->layout(styleOf(rowWidth));
        const QRect shown = view->pictureRect();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.top(), 0);
        QVERIFY(shown.left() > 0);  // right of the name
        const int maxWidth = std::min(int(kWindow.width() * 0.8), rowWidth - shown.left());
        const int maxHeight = int(kWindow.height() * 0.4);
        QVERIFY2(shown.width() <= maxWidth && shown.height() <= maxHeight,
                 qPrintable(QString("%1x%2").arg(shown.width()).arg(shown.height())));
        QVERIFY(keepsProportions(shown.size(), natural));
        // As large as the bounds let it be.
        QVERIFY(shown.size() == natural || shown.width() == maxWidth ||
                shown.height() == maxHeight);
        QCOMPARE(view->height(), std::max(shown.height(), lineSpacing()));
        // The estimate guesses the name's width, so the row's bound may differ.
        const int estimate = ChatItemTest::estimateHeight(*itemOf(ChatItem::kImage, bytes),
                                                          styleOf(rowWidth), view.get());
        // The tolerance is a twentieth of the height and one pixel more: 17 pixels for a picture
        // 320 high.
        QVERIFY2(std::abs(estimate - view->height()) <= view->height() / 20 + 1,
                 qPrintable(QString("%1 vs %2").arg(estimate).arg(view->height())));

        const int heightWhileLoading = view->height();
        QImage decoded;
        QVERIFY(decoded.loadFromData(bytes));
        view->setPicture(decoded);
        // The layout's return value is the new height. It must equal the one held since the header
        // was read, or the rows below would jump when the picture arrives.
        QCOMPARE(view->layout(styleOf(rowWidth)), heightWhileLoading);
        QCOMPARE(view->pictureRect(), shown);

        const ChatItemTest::Hit onPicture = view->hitTest(shown.center());
        QCOMPARE(onPicture.kind, ChatItemTest::Hit::Kind::Picture);
    }

    void webPictureTakesItsSizeWhenItArrives() {
        const ChatItemTest::Style style = styleOf(900);
        const auto view = laidOut(ChatItem::kText, "http://127.0.0.1:9/a.jpg", 900);
        // Unlike a sent picture, a web picture has no bytes to read a size from, so it gets no
        // placeholder and the item is as high as its name until the picture is set.
        QVERIFY(view->pictureRect().isEmpty());
        QCOMPARE(view->height(), lineSpacing());

        view->setPicture(QImage(QSize(3000, 1500), QImage::Format_RGB32));
        view->layout(style);
        // 0.5 of 1000 wide, 0.6 of 800 high.
        QCOMPARE(view->pictureRect().size(), QSize(500, 250));
        QCOMPARE(view->height(), 250);
        QVERIFY(view->pictureRect().left() > 0);
        // A web picture does not answer to the pointer, whereas a sent one gives
        // Hit::Kind::Picture.
        QCOMPARE(view->hitTest(view->pictureRect().center()).kind,
                 ChatItemTest::Hit::Kind::Nothing);

        // Now the height is the tighter bound: 480 of 2000 pixels, which leaves 1000 * 480 / 2000
        // = 240 for the width.
        view->setPicture(QImage(QSize(1000, 2000), QImage::Format_RGB32));
        view->layout(style);
        QCOMPARE(view->pictureRect().size(), QSize(240, 480));

        // A picture within the bounds is not enlarged. At 10 pixels it is lower than a line of
        // text, so the name decides the height of the item.
        view->setPicture(QImage(QSize(30, 10), QImage::Format_RGB32));
        view->layout(style);
        QCOMPARE(view->pictureRect().size(), QSize(30, 10));
        QCOMPARE(view->height(), lineSpacing());

        // A failure also takes away a picture that was shown before, and the item shrinks back to
        // the line of the name.
        view->pictureFailed();
        view->layout(style);
        QVERIFY(view->pictureFailedToLoad());
        QVERIFY(view->pictureRect().isEmpty());
        QCOMPARE(view->height(), lineSpacing());
    }

    // Bytes that are no picture, of a format that is not read, or that claim
    // a picture too large to decode show none: at once when their signature
    // names no picture format read, else once their header was read.
    void badPictureShowsNone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray("not a picture at all, just bytes") << true;
        QTest::newRow("SVG") << svgPicture(QSize(400, 300), Qt::red) << true;
        QTest::newRow("BMP") << encodedPicture(QSize(40, 30), Qt::red, "BMP") << true;
        // A few bytes claiming 64 million pixels.
        QTest::newRow("huge PPM") << QByteArray("P6\n8000 8000\n255\n") + QByteArray(30, '\0')
                                  << true;
        // 20 bytes hold the 8 of the PNG signature, the length and type of the first chunk, and
        // the width, but not the height. The signature therefore passes, and the failure shows
        // only when the header is read.
        QTest::newRow("cut off PNG") << encodedPicture(QSize(40, 30), Qt::red).left(20) << false;
    }
    void badPictureShowsNone() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, atOnce);
        const auto view = laidOut(ChatItem::kImage, bytes);
        QCOMPARE(view->pictureFailedToLoad(), atOnce);
        if (!atOnce) {
            view->setPictureHeader(headerOf(bytes));
            view->layout(styleOf(600));
            QVERIFY(view->pictureFailedToLoad());
        }
        QVERIFY(view->pictureRect().isEmpty());
        QCOMPARE(view->height(), lineSpacing());
        QCOMPARE(ChatItemTest::estimateHeight(*itemOf(ChatItem::kImage, bytes), styleOf(600),
                                              view.get()),
                 lineSpacing());
        // Without a rendering the estimate has only the bytes to go by. It can tell a wrong
        // signature from them, but not that a picture with a right one will fail later, so the cut
        // off PNG is left out here.
        if (atOnce) {
            QCOMPARE(ChatItemTest::estimateHeight(*itemOf(ChatItem::kImage, bytes), styleOf(600)),
                     lineSpacing());
        }
    }

    // Laid out again only when the width changes, and then to the new width.
    void textWrapsToTheWidth() {
        QString text;
        for (int i = 0; i < 40; ++i) {
            text += QStringLiteral("word%1 ").arg(i);
        }
        text += QString(200, u'x');  // longer than any line: broken anywhere
        const auto item = itemOf(ChatItem::kText, text);
        ChatItemTest view(*item);
        const int wide = view.layout(styleOf(900));
        // The same width again must give the same height, and so must returning to 900 after 300
        // below: no trace of the narrow layout may remain.
        QCOMPARE(view.layout(styleOf(900)), wide);
        const int narrow = view.layout(styleOf(300));
        QVERIFY2(narrow > wide, qPrintable(QString("%1 <= %2").arg(narrow).arg(wide)));
        QCOMPARE(narrow % lineSpacing(), 0);
        QCOMPARE(view.layout(styleOf(900)), wide);

        // No line runs past the row.
        view.layout(styleOf(300));
        // Each line is probed at half its height, one pixel beyond the row of 300. A word that was
        // not broken, such as the 200 letters at the end, would answer there.
        for (int y = lineSpacing() / 2; y < narrow; y += lineSpacing()) {
            QCOMPARE(view.hitTest(QPoint(301, y)).kind, ChatItemTest::Hit::Kind::Nothing);
        }
        // The estimate places the row near where it ends up.
        for (int width : {900, 300}) {
            // The estimate is made from the item alone and need not be exact: between half and
            // twice the real height is enough.
            const int estimate = ChatItemTest::estimateHeight(*item, styleOf(width));
            const int exact = view.layout(styleOf(width));
            QVERIFY2(estimate > exact / 2 && estimate < exact * 2,
                     qPrintable(QString("%1 vs %2").arg(estimate).arg(exact)));
        }
    }

    // A text of any length is laid out in segments of bounded length whose
    // lines end exactly where one layout of the whole text would end them.
    void longTextsBreakWhereOneLayoutWould_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("one word") << oneWord(6000) << 600;
        QTest::newRow("one word, narrow") << oneWord(6000) << 150;
        QTest::newRow("words") << wordsOf(8000) << 600;
        QTest::newRow("words and line feeds") << QString(wordsOf(700) + "\n\n").repeated(10) << 400;
        QTest::newRow("word after words") << wordsOf(1000) + oneWord(5000) + wordsOf(1000) << 500;
        // This character takes two QChars, so the text is 6000 long. Neither the end of a line nor
        // that of a segment may fall between the two halves, or the line starts would differ from
        // those of the single layout.
        QTest::newRow("surrogate pairs") << QString::fromUcs4(U"\U0001F600").repeated(3000) << 600;
    }
    void longTextsBreakWhereOneLayoutWould() {
        QFETCH(QString, text);
        QFETCH(int, width);
        const auto view = laidOut(ChatItem::kText, text, width);
        // The comparison covers the whole text, so all of it must be shown in the first step. A
        // collapsed item would have fewer lines than the single layout.
        QVERIFY(!view->isCollapsed());
        const ChatItemTest::LayoutStats stats = view->layoutStats();
        // No layout holds the whole text: each a bounded piece of it.
        QVERIFY2(stats.longestSegment <= std::min<qsizetype>(8192, text.size() / 2),
                 qPrintable(QString::number(stats.longestSegment)));
        // Each character laid out about twice at most (a trial, then kept).
        QVERIFY2(stats.charactersLaidOut <= 2 * text.size() + 8192,
                 qPrintable(QString::number(stats.charactersLaidOut)));

        const QFont font = styleOf(width).font;
        qreal height = 0;
        const QList<int> starts =
            lineStartsOfOneLayout(text, font, std::max(1, width - contentLeft(font)), height);
        QCOMPARE(stats.lines, 1 + int(starts.size()));  // and the name's line
        QCOMPARE(view->height(), int(std::ceil(height)));
        // Left of each line (below the name's), the line's first character.
        const qreal lineHeight = height / starts.size();
        for (int line = 1; line < starts.size(); ++line) {
            const int y = int((line + 0.5) * lineHeight);
            // Positions count from the start of the name, so the 5 characters of "bob: " are added
            // to the start of the line within the text.
            QCOMPARE(view->positionAt(QPoint(0, y)), int(kHeader.size()) + starts[line]);
        }
        QCOMPARE(view->selectableText(), kHeader + text);
    }

    // However long or broken the text, what is shown and copied follows the
    // rules of splitText and _italicise.
    void renderingFollowsTheSplittingRules_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("italics and a link") << "*a* http://x.org *b*";
        QTest::newRow("one asterisk") << "2*3";
        QTest::newRow("italics across lines") << "*a\nb* c";
        QTest::newRow("double spaces") << "a  http  b";
        QTest::newRow("trailing space") << "http://x.org ";
        QTest::newRow("long link word") << "see http" + oneWord(30000) + " now";
        QTest::newRow("link after a long text") << wordsOf(40000) + " http://x.org *end*";
        // The two asterisks are 30000 characters apart, much further than one segment reaches. The
        // italics between them must carry over from segment to segment.
        QTest::newRow("asterisk far apart") << "a*" + wordsOf(30000) + "*b";
        // Only when the text has been searched to its end is it certain that no second asterisk
        // follows. Until then the first can't be judged: it must stay visible here, but vanish in
        // the row above.
        QTest::newRow("one asterisk in a long text") << "a*" + wordsOf(30000);
        QTest::newRow("many italics") << QString("x *y* ").repeated(5000);
        QTest::newRow("many links") << QString("a http://x.org/%1 ").repeated(1000);
        QTest::newRow("many lines") << QString("line\n").repeated(1000);
    }
    void renderingFollowsTheSplittingRules() {
        QFETCH(QString, text);
        const auto view = laidOut(ChatItem::kText, text);
        const QString all = shownByTheRules(text);
        QCOMPARE(view->selectableLength(), int(all.size()));
        QCOMPARE(view->selectableText(), all);
        // The range begins inside the name and ends two characters before the end of the text. The
        // end is exclusive, so the length is (size - 2) - 3 = size - 5.
        QCOMPARE(view->selectedText(3, int(all.size()) - 2), all.mid(3, all.size() - 5));
        // Whatever is shown of it, step by step, is where the rules put it.
        for (int steps = 1; steps <= 3; ++steps) {
            view->setShownSteps(steps);
            view->layout(styleOf(600));
            const int position = view->positionAt(QPoint(0, view->height() / 2));
            // A position must be valid for the text as a whole, even if only some steps of it are
            // laid out. The size itself is allowed, as it means the end.
            QVERIFY(position >= 0 && position <= all.size());
        }
    }

    // A long message shows its first step and "Show more"; each step more
    // lays out only what it adds; the whole text is still selected and
    // copied.
    void longMessagesShowInSteps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stepsToShowAll");
        // The text has 1048576 characters, so 64 steps can show it all only if they average at
        // least 16384 characters each.
        QTest::newRow("a megabyte of one word") << oneWord(1 << 20) << 64;
        QTest::newRow("a megabyte of words") << wordsOf(1 << 20) << 64;
        QTest::newRow("a thousand lines") << QString("line\n").repeated(1000) << 6;
        QTest::newRow("a thousand links") << QString("http://x.org/%1 ").repeated(1000) << 5;
    }
    void longMessagesShowInSteps() {
        QFETCH(QString, text);
        QFETCH(int, stepsToShowAll);
        const auto item = itemOf(ChatItem::kText, text);
        ChatItemTest view(*item);
        const ChatItemTest::Style style = styleOf(600);
        int height = view.layout(style);
        QVERIFY(view.isCollapsed());
        QVERIFY(!view.showMoreRect().isEmpty());
        // QRect::bottom() is the last row inside the rectangle, so one more gives its lower edge.
        // "Show more" thus ends where the item ends, with nothing below it.
        QCOMPARE(view.showMoreRect().bottom() + 1, height);
        QCOMPARE(view.hitTest(view.showMoreRect().center()).kind,
                 ChatItemTest::Hit::Kind::ShowMore);
        // A step of at most so many characters or lines.
        const int maxStepHeight =
            (ChatItemTest::kShownLines + 1 +
             ChatItemTest::kShownCharacters * QFontMetrics(style.font).maxWidth() / 400) *
            lineSpacing();
        QVERIFY2(height <= maxStepHeight, qPrintable(QString("%1").arg(height)));
        qint64 laidOut = view.layoutStats().charactersLaidOut;
        // The limit depends on the size of a step and not on the text. Laying out the whole
        // megabyte and then hiding most of it would fail here.
        QVERIFY2(laidOut <= 3 * ChatItemTest::kShownCharacters,
                 qPrintable(QString::number(laidOut)));

        const QString whole = shownByTheRules(text);
        const int all = int(whole.size());
        QCOMPARE(view.selectableLength(), all);
        QCOMPARE(view.selectableText(), whole);
        // A drag that ends on "Show more" or below the item counts as reaching the end of the
        // whole text, including the part not yet shown.
        QCOMPARE(view.positionAt(QPoint(0, view.showMoreRect().center().y())), all);
        QCOMPARE(view.positionAt(QPoint(0, height + 5)), all);

        for (int steps = 2; steps <= 4; ++steps) {
            view.setShownSteps(steps);
            const int grown = view.layout(style);
            QVERIFY2(grown > height, qPrintable(QString("%1 <= %2").arg(grown).arg(height)));
            QVERIFY(grown - height <= maxStepHeight);
            // The statistics are a running total since the rendering was made. Subtracting what
            // was counted before leaves the work of this step, which must not include the earlier
            // steps again.
            const qint64 added = view.layoutStats().charactersLaidOut - laidOut;
            QVERIFY2(added <= 3 * ChatItemTest::kShownCharacters,
                     qPrintable(QString::number(added)));
            height = grown;
            laidOut += added;
            QCOMPARE(view.layout(style), height);  // nothing more to do
            QCOMPARE(view.layoutStats().charactersLaidOut, laidOut);
        }
        QCOMPARE(view.selectableText(), whole);

        view.setShownSteps(stepsToShowAll);
        // With enough steps "Show more" has no more to offer and its rectangle is empty. The
        // height now belongs to the last line of the text, and below it the end of the text still
        // answers.
        height = view.layout(style);
        QVERIFY(!view.isCollapsed());
        QVERIFY(view.showMoreRect().isEmpty());
        QCOMPARE(view.selectableText(), whole);
        QCOMPARE(view.positionAt(QPoint(0, height + 5)), all);
        // Back to one step: as it was first shown.
        view.setShownSteps(1);
        QVERIFY(view.layout(style) < height);
        QVERIFY(view.isCollapsed());
    }

    // A new width for a message opened many steps is laid out a bounded
    // part per call, and ends as a fresh layout at that width.
    void aNewWidthLaysOutAnOpenedMessageInParts() {
        const auto item = itemOf(ChatItem::kText, oneWord(1 << 20));
        ChatItemTest view(*item);
        view.setShownSteps(8);
        // The comma operator calls layout for its effect and lets layoutPending decide whether to
        // go on. Each pass does one part of the work, and the limit of 20 calls turns an endless
        // loop into a failure.
        for (int call = 0; view.layout(styleOf(600)), view.layoutPending(); ++call) {
            QVERIFY(call < 20);
        }
        const int wide = view.height();

        qint64 laidOut = view.layoutStats().charactersLaidOut;
        int calls = 0;
        int height = view.layout(styleOf(300));
        // The work of the call just made is checked before asking whether more is pending, so the
        // last part is measured as well. The two extra segments of 8192 leave room for the work at
        // the edges of a part.
        for (;;) {
            ++calls;
            const qint64 added = view.layoutStats().charactersLaidOut - laidOut;
            laidOut += added;
            QVERIFY2(added <= 3 * ChatItemTest::kShownCharacters + 2 * 8192,
                     qPrintable(QString::number(added)));
            if (!view.layoutPending()) {
                break;
            }
            // No "Show more" before all shown is laid out.
            QVERIFY(view.showMoreRect().isEmpty());
            const int grown = view.layout(styleOf(300));
            // Each further call must add height. One that left work pending without getting
            // anywhere would otherwise repeat for ever.
            QVERIFY2(grown > height, qPrintable(QString("%1 <= %2").arg(grown).arg(height)));
            height = grown;
        }
        // More than two calls show that the work was really divided. If one call did it all, the
        // growth checks in the loop would not have run at all.
        QVERIFY2(calls > 2, qPrintable(QString::number(calls)));
        QVERIFY(view.isCollapsed());
        QVERIFY(!view.showMoreRect().isEmpty());

        // A rendering that has known only the width of 300 serves as the measure. Equal heights
        // mean that the parts join without a gap and that nothing of the layout at 600 is left.
        ChatItemTest fresh(*item);
        fresh.setShownSteps(8);
        while (fresh.layout(styleOf(300)), fresh.layoutPending()) {
        }
        QCOMPARE(view.height(), fresh.height());
        QVERIFY(view.height() > wide);
    }

    // Estimates of huge texts count only what the first step shows, and
    // come near the laid-out height.
    void estimatesOfHugeTextsCountWhatIsShown_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("16 MiB of one word") << oneWord(16 << 20);
        QTest::newRow("a megabyte of words") << wordsOf(1 << 20);
        // The link comes after 524288 characters of words. It is there to see that a link far down
        // the text does not spoil the estimate of what is shown at first.
        QTest::newRow("a megabyte of words with a link")
            << wordsOf(1 << 19) + " http://x.org " + wordsOf(1 << 19);
        QTest::newRow("a thousand lines") << QString("line\n").repeated(1000);
        QTest::newRow("a thousand links") << QString("http://x.org/%1 ").repeated(1000);
    }
    void estimatesOfHugeTextsCountWhatIsShown() {
        QFETCH(QString, text);
        const auto item = itemOf(ChatItem::kText, text);
        // The estimate is made before there is any rendering, so it can't draw on a finished
        // layout. It has to allow for the step limit by itself, as an estimate for the whole text
        // would be many times too high.
        const int estimate = ChatItemTest::estimateHeight(*item, styleOf(600));
        ChatItemTest view(*item);
        const int exact = view.layout(styleOf(600));
        QVERIFY2(estimate > exact / 2 && estimate < exact * 2,
                 qPrintable(QString("%1 vs %2").arg(estimate).arg(exact)));
    }

    // Dragging reads the name, blocks and links as one text; beside or below
    // everything, the nearest line's end counts.
    void selectionRunsAcrossNameAndBlocks() {
        const auto view = laidOut(ChatItem::kText, "see http://x.org *now*");
        const QString all = "bob: see \nhttp://x.org\nnow ";
        QCOMPARE(view->selectableText(), all);

        const int second = lineSpacing() + lineSpacing() / 2;
        // Above the item the position is 0 and below it the end, 27, whatever the x. A drag that
        // leaves the item thus selects all up to that side.
        QCOMPARE(view->positionAt(QPoint(50, -3)), 0);
        QCOMPARE(view->positionAt(QPoint(50, view->height() + 3)), int(all.size()));
        QCOMPARE(view->positionAt(QPoint(0, second)), int(all.indexOf("http")));
        // Right of the link the position is 22, the end of its word and before the line break. The
        // start of the link is 10: 9 characters of "bob: see " and the break.
        QCOMPARE(view->positionAt(QPoint(5000, second)), int(all.indexOf("\nnow")));
        QCOMPARE(view->positionAt(QPoint(0, lineSpacing() / 2)), 0);

        const int from = view->positionAt(QPoint(1, lineSpacing() / 2));
        const int to = view->positionAt(QPoint(5000, second));
        QCOMPARE(view->selectedText(from, to), "bob: see \nhttp://x.org");
        // A drag can run upwards, so start and end may come in either order. Values out of range
        // are cut to the text, as -5 and 1000 below become 0 and 27, and an empty range gives an
        // empty string.
        QCOMPARE(view->selectedText(to, from), "bob: see \nhttp://x.org");
        QCOMPARE(view->selectedText(-5, 1000), all);
        QCOMPARE(view->selectedText(3, 3), QString());
    }

    // The selection is highlighted where its characters are drawn, also
    // past the name's line.
    void paintHighlightsTheSelection() {
        const auto view = laidOut(ChatItem::kText, "see http://x.org now");
        const QString all = view->selectableText();
        ChatItemTest::PaintState state;
        // The selection covers the characters of the link and neither of the breaks around it,
        // from 10 up to but not including 22.
        state.selectionStart = int(all.indexOf("http"));
        state.selectionEnd = int(all.indexOf("\nnow"));
        QImage canvas(600, view->height(), QImage::Format_ARGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        view->paint(painter, QPoint(0, 0), state);
        painter.end();

        const QRgb highlight = QGuiApplication::palette().color(QPalette::Highlight).rgba();
        QSet<int> highlightedLines;
        QList<int> highlightedColumns;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // Only pixels in the exact highlight colour count. Those covered by letters
                // differ, so the columns found have gaps, and just the first and the last of them
                // are compared below.
                if (canvas.pixel(x, y) == highlight) {
                    highlightedLines.insert(y / lineSpacing());
                    highlightedColumns << x;
                }
            }
        }
        QCOMPARE(highlightedLines, QSet<int>{1});
        // Over the whole link and nothing else.
        QList<int> linkColumns;
        for (int x = 0; x < canvas.width(); ++x) {
            if (view->hitTest(QPoint(x, lineSpacing() * 3 / 2)).kind ==
                ChatItemTest::Hit::Kind::Link) {
                linkColumns << x;
            }
        }
        QVERIFY(!linkColumns.isEmpty());
        const auto [firstLit, lastLit] =
            std::minmax_element(highlightedColumns.begin(), highlightedColumns.end());
        // One pixel of difference is allowed, because the edges of text can lie between two pixels
        // and may be rounded differently when painted and when hit.
        QVERIFY(std::abs(*firstLit - linkColumns.first()) <= 1);
        QVERIFY(std::abs(*lastLit - linkColumns.last()) <= 1);
    }

    // Links are drawn in their colour, a sent picture once it arrived.
    void paintShowsLinksAndThePicture() {
        const auto countLinkPixels = [](const ChatItemTest& view) {
            QImage canvas(600, view.height(), QImage::Format_ARGB32);
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            view.paint(painter, QPoint(0, 0), {});
            painter.end();
            int count = 0;
            for (int y = 0; y < canvas.height(); ++y) {
                for (int x = 0; x < canvas.width(); ++x) {
                    // The comparison is exact, so the blended edges of letters do not count. The
                    // number of hits therefore depends on the font, and the tests ask only whether
                    // there are none or some.
                    count += canvas.pixel(x, y) == ChatItemTest::kLinkColour;
                }
            }
            return count;
        };
        QCOMPARE(countLinkPixels(*laidOut(ChatItem::kText, "no address here")), 0);
        QVERIFY(countLinkPixels(*laidOut(ChatItem::kText, "at http://x.org")) > 0);

        const auto view = laidOut(ChatItem::kImage, encodedPicture(QSize(60, 40), Qt::green));
        const auto colourAtPicture = [&view] {
            QImage canvas(600, view->height() + 20, QImage::Format_ARGB32);
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            // Painting 20 pixels down shows that the item follows the origin it is given.
            // pictureRect is relative to the item, so the same 20 are added when the pixel is
            // read.
            view->paint(painter, QPoint(0, 20), {});
            painter.end();
            return canvas.pixelColor(view->pictureRect().center() + QPoint(0, 20));
        };
        // Before the picture is set, only the placeholder may be seen, although the rendering
        // already holds the bytes of the green picture.
        QVERIFY(colourAtPicture() != QColor(Qt::green));
        view->setPicture(QImage::fromData(encodedPicture(QSize(60, 40), Qt::green)));
        // The picture of 60x40 is within the bounds and drawn unscaled, so the pixel at its centre
        // has the pure colour and can be compared exactly.
        view->layout(styleOf(600));
        QCOMPARE(colourAtPicture(), QColor(Qt::green));
    }
};

// The macro creates the application object before the tests run, which fonts, the palette and the
// event loop need. The class is declared in this source file, so its generated meta-object code
// has to be included after it.
QTEST_MAIN(TestChatItemTest)
#include "test_chat_item_test.moc"

// Every control of the main screen at the sizes people use, with both panels
// shown and the call panel under the channels: each lies wholly inside the
// window and inside every widget it sits in, and is at least as tall as its
// text. The same cases run again at a scale of 2 (ctest runs this test a
// second time with QT_SCALE_FACTOR=2). Screenshots of each size, with the
// drawer open and with the new-channel dialog, go to $VARNEL_ARTIFACTS_DIR.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "data/socket_handler.h"
#include "rtc/call_button.h"
#include "rtc/media_view.h"
#include "rtc/rtc_panel.h"
#include "support/fake_call_server.h"
#include "ui/call_panel_slot.h"
#include "ui/chat_list.h"
#include "ui/connection_line.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/input_field.h"
#include "ui/main_chat.h"
#include "ui/new_channel_dialog.h"
#include "ui/panel_header.h"
#include "ui/server_list.h"
#include "ui/side_drawer.h"
#include "ui/typing_status.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_hux.h"

namespace {

const QString kRecord = QStringLiteral(
    "{\"currentServer\": \"http://127.0.0.1:9/\", \"username\": \"me\", \"font\": \"\", "
    "\"fontSize\": 22.0, \"serverList\": \"[http://127.0.0.1:9/]\"}");

QString describe(const QRect& r) {
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString nameOf(const QWidget* widget) {
    const QString name = widget->objectName();
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    }
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), name, text.left(24));
}

// The text a control shows, if it shows one in its own font.
bool showsText(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return !button->text().isEmpty();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return !label->text().isEmpty();
    }
    return qobject_cast<const QLineEdit*>(widget) != nullptr;
}

// Where a label or a call button draws its text wider than itself (a
// label that wraps, on a line of its own; an elided text is drawn whole),
// or empty when the text fits.
QString cutText(const QWidget* widget) {
    const QFontMetrics metrics = widget->fontMetrics();
    int room = widget->width();
    QStringList lines;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->textFormat() == Qt::RichText || !label->pixmap().isNull()) {
            return {};
        }
        room = label->contentsRect().width() - 2 * label->margin();
        if (const auto* header = qobject_cast<const PanelHeader*>(label)) {
            lines = header->linesFor(room);
            if (int(lines.size()) * metrics.height() > label->contentsRect().height()) {
                return QStringLiteral("%1 lines in %2").arg(lines.size()).arg(label->height());
            }
        } else {
            lines = label->wordWrap() ? label->text().split(' ') : QStringList{label->text()};
        }
    } else if (const auto* button = qobject_cast<const CallButton*>(widget)) {
        lines = QStringList{button->text()};
    }
    for (const QString& line : lines) {
        const int wide = metrics.horizontalAdvance(line);
        if (wide > room) {
            return QStringLiteral("\"%1\" is %2 wide in %3").arg(line).arg(wide).arg(room);
        }
    }
    return {};
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
           qobject_cast<const ConnectionLine*>(widget) != nullptr ||
           qobject_cast<const TypingStatus*>(widget) != nullptr;
}

// Whether widget lies in what a scroll area scrolls: there it may be out
// of view up or down, but never sideways.
bool scrolledBy(const QWidget* ancestor) {
    const QWidget* parent = ancestor->parentWidget();
    const auto* area = parent != nullptr
                           ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
                           : nullptr;
    return area != nullptr && area->viewport() == parent;
}

// What is wrong with where the controls under root lie, one line each.
// The message list's rows scroll and are left out (the list itself is not).
QStringList misplacedControls(QWidget* window, QWidget* root) {
    QStringList faults;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!isControl(widget) || !widget->isVisibleTo(window)) {
            continue;
        }
        bool inMessageRows = false;
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (qobject_cast<ChatList*>(up) != nullptr) {
                inMessageRows = true;
            }
        }
        if (inMessageRows ||
            qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) != nullptr) {
            continue;  // rows of the message list, and a scroll area's own bars
        }
        const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (widget->width() <= 0 || widget->height() <= 0) {
            faults << nameOf(widget) + " has no room: " + describe(inWindow);
            continue;
        }
        // Inside what a scroll area scrolls, the widget may be out of view up
        // or down of every widget around it (the window too), never sideways.
        bool inScrolled = false;
        for (const QWidget* up = widget; up != nullptr && up != window; up = up->parentWidget()) {
            inScrolled = inScrolled || scrolledBy(up);
        }
        const bool inWindowFits =
            inScrolled ? inWindow.left() >= 0 && inWindow.right() <= window->rect().right()
                       : window->rect().contains(inWindow);
        if (!inWindowFits) {
            faults << nameOf(widget) + " sticks out of the window: " + describe(inWindow);
        }
        QWidget* child = widget;
        bool scrolled = false;
        for (QWidget* parent = widget->parentWidget(); parent != nullptr && parent != window;
             child = parent, parent = parent->parentWidget()) {
            const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
            const QRect visible = parent->rect();
            scrolled = scrolled || scrolledBy(child);
            const bool fits =
                scrolled ? inParent.left() >= visible.left() && inParent.right() <= visible.right()
                         : visible.contains(inParent);
            if (!fits) {
                faults << nameOf(widget) + " sticks out of " + nameOf(parent) + ": " +
                              describe(inParent) + " in " + describe(visible);
            }
        }
        if (showsText(widget) && widget->height() < widget->fontMetrics().height()) {
            faults << nameOf(widget) + QStringLiteral(" is %1 tall for text %2 tall")
                                           .arg(widget->height())
                                           .arg(widget->fontMetrics().height());
        }
        if (const QString cut = cutText(widget); !cut.isEmpty()) {
            faults << nameOf(widget) + " cuts its text: " + cut;
        }
        if (const auto* field = qobject_cast<const QTextEdit*>(widget);
            field != nullptr && field->viewport()->height() < field->fontMetrics().height()) {
            faults << nameOf(widget) + QStringLiteral(" shows %1 of a line %2 tall")
                                           .arg(field->viewport()->height())
                                           .arg(field->fontMetrics().height());
        }
    }
    return faults;
}

// Lets the storage answer and a few frames be drawn.
void settle(QWidget& window) {
    for (int i = 0; i < 5; ++i) {
        window.update();
        QTest::qWait(20);
    }
    FakeCallServer::settle();
}

QString artifactsDir() {
    return qEnvironmentVariable("VARNEL_ARTIFACTS_DIR");
}

void saveShot(QWidget& window, const QString& name) {
    const QString artifacts = artifactsDir();
    if (artifacts.isEmpty()) {
        return;
    }
    QVERIFY(QDir().mkpath(artifacts));
    const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? QStringLiteral("@%1x").arg(qEnvironmentVariable("QT_SCALE_FACTOR"))
                              : QString();
    const QString path = QDir(artifacts).filePath(name + scale + QStringLiteral(".png"));
    QFile::remove(path);
    QVERIFY(window.grab().save(path));
}

// The main screen of a client connected as "me", a message naming "me" in
// the channel, both panels shown, the window at the size given.
struct ShownScreen {
    FakeCallServer call;
    std::unique_ptr<VarnelHux> window;

    explicit ShownScreen(QSize size) {
        call.core.storage->setEntry(QStringLiteral("settings"), kRecord);
        window = std::make_unique<VarnelHux>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settle(*window);
        ChatCoreFixture& core = call.core;
        core.transport().handshake();
        core.transport().serverText("40");
        core.serverEvent(R"("usernameSend","me")");
        core.serverEvent(R"("userListSend",["me","bob","carol"])");
        core.serverEvent("\"chatMessage\"," + itemJson(0, "bob", "Default", "hello all"));
        core.serverEvent("\"chatMessage\"," + itemJson(1, "bob", "Default", "me: the gjpqy test"));
        core.serverEvent("\"chatMessage\"," + itemJson(0, "bob", "news", "hi"));
        core.serverEvent(
            QStringLiteral(R"("userTyping",%1)").arg(itemJson(-1, "bob", "Default", "t")));
        MainChat& screen = *window->mainChat();
        screen.toggleCallbacks()[MainChat::kServerPanel]();
        screen.toggleCallbacks()[MainChat::kUserPanel]();
        window->resize(size);
        settle(*window);
    }
    MainChat& screen() const { return *window->mainChat(); }
    RTCPanel* callPanel() const { return window->findChild<RTCPanel*>(); }
};

}  // namespace

class TestNothingClipped : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        VarnelHux::setUpApplication();
        setCallPanelMaker([](QWidget* parent) { return new RTCPanel(accentColor(), parent); });
    }
    void cleanupTestCase() { setCallPanelMaker({}); }

    void everyControlFits_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("participants");
        QTest::newRow("500x360") << QSize(500, 360) << 0;
        QTest::newRow("800x360") << QSize(800, 360) << 0;
        QTest::newRow("1280x800") << QSize(1280, 800) << 0;
        QTest::newRow("500x360 in a call") << QSize(500, 360) << 2;
        QTest::newRow("1280x800 in a call") << QSize(1280, 800) << 3;
    }
    void everyControlFits() {
        QFETCH(QSize, size);
        QFETCH(int, participants);
        ShownScreen shown(size);
        VarnelHux& window = *shown.window;
        QCOMPARE(window.size(), size);
        RTCPanel* callPanel = shown.callPanel();
        QVERIFY(callPanel != nullptr);
        QVERIFY(callPanel->isVisible());
        if (participants > 0) {
            callPanel->joinButton()->click();
            shown.call.acceptConnection();
            QStringList ids;
            for (int id = 0; id < participants; ++id) {
                ids << QString::number(10 + id);
            }
            shown.call.serverSends("serverResponse",
                                   QStringLiteral(R"({"id":3,"ids":[%1]})").arg(ids.join(',')));
            QCOMPARE(int(callPanel->remoteViews().size()), participants);
            settle(window);
            // The participants' views stand for them and take no room.
            for (const MediaView* view : callPanel->remoteViews()) {
                QCOMPARE(view->size(), QSize(0, 0));
            }
        }

        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        saveShot(window, QStringLiteral("layout-") + tag);
        const QStringList faults = misplacedControls(&window, shown.screen().bar()) +
                                   misplacedControls(&window, shown.screen().serverPanel()) +
                                   misplacedControls(&window, shown.screen().userPanel()) +
                                   misplacedControls(&window, shown.screen().messageArea());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n   "))));

        // The round buttons are drawn to their edges: they stand clear of
        // the composer's sides and bottom (the window's edge, the user
        // panel's border), the send button as far from the right as the
        // attach button from the left.
        InputField& composer = *shown.screen().composer();
        for (const QAbstractButton* button : {composer.attachButton(), composer.sendButton()}) {
            const QRect r = button->geometry();
            QVERIFY2(composer.height() - 1 - r.bottom() >= InputField::kButtonClearance,
                     qPrintable(nameOf(button) + " ends at " + QString::number(r.bottom()) +
                                " in a composer " + QString::number(composer.height()) + " tall"));
            QVERIFY2(r.top() >= InputField::kButtonClearance, qPrintable(describe(r)));
        }
        const int left = composer.attachButton()->geometry().left();
        const int right = composer.width() - 1 - composer.sendButton()->geometry().right();
        QCOMPARE(right, left);
    }

    // The drawer and the new-channel dialog at each size: their controls
    // fit too, and their screenshots are kept.
    void drawerAndDialogFit_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("500x360") << QSize(500, 360);
        QTest::newRow("800x360") << QSize(800, 360);
        QTest::newRow("1280x800") << QSize(1280, 800);
    }
    void drawerAndDialogFit() {
        QFETCH(QSize, size);
        ShownScreen shown(size);
        VarnelHux& window = *shown.window;
        MainChat& screen = shown.screen();
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        screen.bar()->menuButton()->click();
        QVERIFY(screen.drawer()->isOpen());
        QWidget* drawerPanel = screen.drawer()->panel();
        QTRY_COMPARE(drawerPanel->x(), 0);
        settle(window);
        saveShot(window, QStringLiteral("drawer-") + tag);
        screen.drawer()->closeDrawer();
        QTRY_VERIFY(!screen.drawer()->isVisible());

        ServerList* channels = screen.findChild<ServerList*>();
        QVERIFY(channels != nullptr);
        QPointer<NewChannelDialog> dialog = channels->_addChannel();
        QVERIFY(dialog != nullptr);
        settle(window);
        saveShot(window, QStringLiteral("new-channel-") + tag);
        const QStringList faults = misplacedControls(&window, dialog);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n   "))));
        dialog->closeOverlay();
    }
};

// A screen large enough for every size at both scales, so that the window
// is never fitted to a smaller one.
int main(int argc, char** argv) {
    QTemporaryDir configDir;
    const QString config = configDir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens":[{"name":"big","x":0,"y":0,"width":3200,"height":2000,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})") < 0) {
        return 1;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);
    TestNothingClipped test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_nothing_clipped.moc"

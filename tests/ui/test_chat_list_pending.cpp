// The user's sends in the message list until the server confirms them: a row
// after the channel's last item, dimmed, with its status and actions, that
// the server's item replaces; the rows in view never move for them.
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/chat_handler.h"
#include "data/pending_sends.h"
#include "data/socket_handler.h"
#include "support/chat_core_fixture.h"
#include "support/chat_list_window.h"
#include "support/test_pictures.h"
#include "ui/chat_list.h"
#include "ui/display_chat_item.h"

namespace {

QString page(qint64 first, qint64 last, const QString& channel = "Default") {
    QStringList items;
    for (qint64 index = first; index <= last; ++index) {
        items.append(itemJson(index, "bob", channel, QStringLiteral("message %1").arg(index)));
    }
    return QStringLiteral(R"("backlogFill",[%1])").arg(items.join(','));
}

using ListWindow = ChatListWindow;

qint64 onlyPendingRow() {
    const auto& sends = PendingSends::_instance().sends();
    return sends.size() == 1 ? sends.front().row : -1;
}

}  // namespace

class TestChatListPending : public QObject {
    Q_OBJECT
  private slots:
    // At once at the bottom, below items that arrive meanwhile; the server's
    // item takes its place, so the message shows once.
    void aSendIsARowUntilTheServersItemComes() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 3));
        ListWindow shown;
        SocketHandler::_instance().sendMessage("hello");
        shown.settle();
        const qint64 pending = onlyPendingRow();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1, 2, 3, pending}));
        DisplayChat* row = shown.list->rowWidget(pending);
        QVERIFY(row != nullptr);
        QCOMPARE(row->geometry().bottom() + 1,
                 shown.list->viewport()->height() - ChatListState::kMargin);
        QVERIFY(shown.list->viewOf(pending)->selectableText().contains("hello"));
        QVERIFY(row->retryButton()->isHidden());
        QVERIFY(!shown.list->isOwnText(pending));  // nothing to edit on the server yet

        core.serverEvent("\"chatMessage\"," + itemJson(4, "bob", "Default", "meanwhile"));
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1, 2, 3, 4, pending}));

        core.serverEvent("\"chatMessage\"," + itemJson(5, "me", "Default", "hello"));
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1, 2, 3, 4, 5}));
        QVERIFY(shown.list->viewOf(pending) == nullptr);
        QVERIFY(shown.list->viewOf(5)->selectableText().contains("hello"));
    }

    // A pending row belongs to the channel it was written in.
    void pendingRowsStayInTheirChannel() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 2));
        core.serverEvent(page(1, 1, "news"));
        ListWindow shown;
        SocketHandler::_instance().sendMessage("for Default");
        ChatHandler::_instance().changeChannel("news");
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1}));
        ChatHandler::_instance().changeChannel("Default");
        shown.settle();
        QCOMPARE(shown.rowIndices(), (std::vector<qint64>{1, 2, onlyPendingRow()}));
    }

    // A row's actions follow its status: none while on its way, Retry and
    // Edit once it cannot arrive, and Send smaller for a picture the server
    // closed the connection over.
    void actionsFollowTheStatus() {
        ChatCoreFixture core;
        core.connectAs("me");
        ListWindow shown;
        SocketHandler& socket = SocketHandler::_instance();
        socket.sendImageBytes(encodedPicture(QSize(8, 8), Qt::red));
        finishBackgroundWork();
        shown.settle();
        const qint64 pending = onlyPendingRow();
        DisplayChat* row = shown.list->rowWidget(pending);
        QVERIFY(row != nullptr);
        QVERIFY(row->retryButton()->isHidden());
        QVERIFY(row->sendSmallerButton()->isHidden());

        core.transport().serverClose("transport close");
        shown.settle();
        row = shown.list->rowWidget(pending);
        QVERIFY(row->sendSmallerButton()->isVisible());
        QVERIFY(row->retryButton()->isVisible());
        QVERIFY(row->editSendButton()->isVisible());
        // The buttons lie on the row's status line, under the rendering.
        QVERIFY(row->retryButton()->geometry().top() >=
                DisplayChat::contentOrigin().y() + shown.list->viewOf(pending)->height());
        QVERIFY(row->retryButton()->geometry().bottom() < row->height());

        core.takeSentEvents();
        row->retryButton()->click();
        shown.settle();
        row = shown.list->rowWidget(pending);
        QVERIFY(row->retryButton()->isHidden());
        QCOMPARE(PendingSends::_instance().statusText(pending),
                 QStringLiteral("Waiting for connection"));
    }

    // Scrolled up, the rows in view stay where they are when a send is
    // added below and when it is confirmed.
    void theRowsInViewDoNotMove() {
        ChatCoreFixture core;
        core.connectAs("me");
        core.serverEvent(page(1, 200));
        ListWindow shown;
        QScrollBar& bar = *shown.list->verticalScrollBar();
        bar.setValue(bar.maximum() / 2);
        shown.settle();
        const int first = shown.list->state().rowsBetween(0, 1).first;
        const qint64 index = shown.list->state().row(first).index;
        const int top = shown.list->rowWidget(index)->geometry().top();

        SocketHandler::_instance().sendMessage("below");
        shown.settle();
        QCOMPARE(shown.list->rowWidget(index)->geometry().top(), top);
        core.serverEvent("\"chatMessage\"," + itemJson(201, "me", "Default", "below"));
        shown.settle();
        QCOMPARE(shown.list->rowWidget(index)->geometry().top(), top);
        QVERIFY(PendingSends::_instance().isEmpty());
    }
};

QTEST_MAIN(TestChatListPending)
#include "test_chat_list_pending.moc"

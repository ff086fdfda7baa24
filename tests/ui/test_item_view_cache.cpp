// The UI's cache of item views against the real message store: one view per
// item for as long as that item is held, a new one when an edit replaces it,
// none left behind by deletions or a cleared store.
#include <QTest>

#include "data/chat_handler.h"
#include "support/chat_core_fixture.h"
#include "ui/item_view_cache.h"

namespace {

// A view that remembers what it was made from and counts the living ones.
struct ProbeView {
    explicit ProbeView(const ChatItem& item, int& alive)
        : content(item.content.toString()), _alive(alive) {
        ++_alive;
    }
    ~ProbeView() { --_alive; }
    ProbeView(const ProbeView&) = delete;
    ProbeView& operator=(const ProbeView&) = delete;

    QString content;

  private:
    int& _alive;
};

ChatItemPtr text(qint64 index, const QString& channel, const QString& content) {
    return std::make_unique<ChatItem>(index, "bob", channel, content, ChatItem::kText);
}

}  // namespace

class TestItemViewCache : public QObject {
    Q_OBJECT
  private slots:
    void viewsFollowTheItemsHeld() {
        ChatCoreFixture core;
        ChatHandler& chat = ChatHandler::_instance();
        int alive = 0;
        int made = 0;
        ItemViewCache<ProbeView> cache([&](const ChatItem& item) {
            ++made;
            return std::make_unique<ProbeView>(item, alive);
        });
        const auto show = [&](const QString& channel, qint64 index) {
            return cache.viewFor(*chat.getItem(channel, index)).content;
        };

        chat.addChatItems([] {
            std::vector<ChatItemPtr> page;
            page.push_back(text(1, "Default", "one"));
            page.push_back(text(2, "Default", "two"));
            page.push_back(text(1, "news", "other channel"));
            return page;
        }());
        ProbeView* first = &cache.viewFor(*chat.getItem("Default", 1));
        QCOMPARE(show("Default", 2), "two");
        QCOMPARE(show("news", 1), "other channel");                    // same index, its own view
        QCOMPARE(&cache.viewFor(*chat.getItem("Default", 1)), first);  // reused
        QCOMPARE(made, 3);

        // An edit replaces the item under the same index: a new view, the old
        // one gone. A repeated backlog item does the same.
        chat.editItem(text(1, "Default", "one, edited"));
        QCOMPARE(show("Default", 1), "one, edited");
        chat.addChatItem(text(2, "Default", "two again"));
        QCOMPARE(show("Default", 2), "two again");
        QCOMPARE(made, 5);
        QCOMPARE(alive, 3);

        chat.deleteItem(ChatItem(2, "", "Default", {}, ChatItem::kText));
        cache.keepOnly("Default", chat.getMessages());
        QCOMPARE(alive, 2);
        chat.clearLists();
        cache.keepOnly("news", chat.getMessages());  // nothing held any more
        QCOMPARE(alive, 1);
        cache.clear();
        QCOMPARE(alive, 0);
        QCOMPARE(cache.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestItemViewCache)
#include "test_item_view_cache.moc"

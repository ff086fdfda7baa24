#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "data/change_notifier.h"
#include "data/chat_item.h"
#include "data/live_item_notifier.h"
#include "data/process_singleton.h"
#include "data/scroll_controller.h"

// The message store: the items of every channel seen in this run, sorted by
// itemIndex with at most one item per index; which channel is current; which
// channels have unseen messages; which item is being edited.
//
// The server sends backlog pages in any order and may repeat items, so every
// change keeps each channel sorted and free of duplicate indices: of items
// with one index the one added last stays, as if each addition were appended
// and the list then stably sorted. Listeners are told after each change
// (once per backlog page).
class ChatHandler {
  public:
    using ChatList = std::vector<ChatItemPtr>;

    static inline const QString kDefaultChannel = QStringLiteral("Default");
    // editIndex when no item is being edited (-1 is the index of local items).
    static constexpr qint64 kNoEdit = -27;

    static ChatHandler& _instance() { return ProcessSingleton<ChatHandler>::get(); }

    // Stores one item: no sound, no unseen mark.
    void addChatItem(ChatItemPtr item);
    // Stores a backlog page, whatever channels it holds; notifies once.
    void addChatItems(std::vector<ChatItemPtr> items);
    // Stores a live item: the sound for other users' items, the unseen mark
    // for channels other than the current one.
    void addNewChatItem(ChatItemPtr item);
    // Replaces the item with the same index in the item's channel (or adds
    // it), and marks it as edited.
    void editItem(ChatItemPtr item);
    // Removes the item with the same index from the item's channel.
    void deleteItem(const ChatItem& item);

    // Always lets a new request for older items go out; a different channel
    // becomes current with its unseen mark cleared (two notifications).
    void changeChannel(const QString& name);
    // A channel the user created: made locally, current, unmarked.
    void initNewChannel(const QString& name);
    // Forgets every channel, "Default" included.
    void clearLists();
    void changeEditIndex(qint64 index);

    QStringList getChannels() const { return _channelOrder; }
    bool hasNewMessage(const QString& channel) const {
        const auto found = _newMessages.find(channel);
        return found != _newMessages.end() && found->second;
    }
    // The current channel's live list, oldest first (empty when the channel
    // holds nothing yet). Read it before the store changes again.
    const ChatList& getMessages() const;
    // The same for any channel (empty when it is not held).
    const ChatList& getMessages(const QString& channel) const;
    // The item with that index in the channel, or null.
    ChatItem* getItem(const QString& channel, qint64 index) const;
    // The smallest index held in the channel; none when it holds no item.
    std::optional<qint64> getOldestItemIndex(const QString& channel) const;
    // The smallest index the server gave out (0 or more) held in the
    // channel; local notices (-1) do not count. None when there is none.
    std::optional<qint64> getOldestNumberedIndex(const QString& channel) const;

    // Whether the server edited this item during this run, to the text it
    // holds now. The mark outlives a reconnection (the backlog brings the
    // same item again) but never passes to another text under that index.
    bool wasEdited(const ChatItem& item) const;
    // The index of the newest text item of author in the channel, if any.
    std::optional<qint64> newestTextOf(const QString& channel, const QString& author) const;

    const QString& currentChannel() const { return _currentChannel; }
    qint64 editIndex() const { return _editIndex; }
    // Counts the changes that did more than add items after the last one of
    // a channel (an insertion above, an edit, a deletion, a backlog page, a
    // cleared store). A view that saw the same count before a notification
    // knows that at most new items were appended, and need not compare the
    // rest.
    quint64 rewriteCount() const { return _rewriteCount; }

    // The message list's scroll position, for whoever follows it.
    ScrollController scrollController;

    // Calls listener after every change, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }
    // Calls listener with every live item (addNewChatItem) once it is
    // stored, before the change listeners, for as long as context lives.
    // The item may be gone after the call: keep what is needed of it.
    QMetaObject::Connection subscribeLive(const QObject* context,
                                          LiveItemNotifier::Listener listener) {
        return _liveNotifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<ChatHandler>;
    ChatHandler();

    void _newMessage(const QString& channel);
    void _removeNewMessage(const QString& channel);

    ChatList& listOf(const QString& channel);  // made, unmarked, when missing

    // A channel's list and new-message mark, made when missing. Received
    // items of one channel share their channel's text: the recent channels
    // are found by that text's address, without hashing or comparing it.
    struct ChannelSlot {
        QString name;  // held, so the address stays this channel's
        ChatList* list = nullptr;
        bool* mark = nullptr;
    };
    ChannelSlot& slotOf(const QString& channel);
    void forgetSlots() { _slots = {}; }
    ChatList* findList(const QString& channel);
    const ChatList* findList(const QString& channel) const;
    void notify() { _notifier.notify(); }

    std::map<QString, ChatList> _chatLists;
    // (channel, index) of edited items, with the hash of the text edited in.
    std::map<std::pair<QString, qint64>, size_t> _edited;
    QStringList _channelOrder;  // the channel panel's order: first seen first
    // std::map: the slots point into it, and its elements stay put.
    std::map<QString, bool> _newMessages;
    std::array<ChannelSlot, 8> _slots;
    std::size_t _nextSlot = 0;
    QString _currentChannel = kDefaultChannel;
    qint64 _editIndex = kNoEdit;
    quint64 _rewriteCount = 0;
    ChangeNotifier _notifier;
    LiveItemNotifier _liveNotifier;
};

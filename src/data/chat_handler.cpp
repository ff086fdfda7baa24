/*
 * Keeps the chat items of each channel in a list sorted by itemIndex, with no index held twice,
 * and notifies listeners of changes. Single items enter through insertInOrder() and pages through
 * mergePage(); in both, the later arrival replaces a held item with the same index. _rewriteCount
 * grows when a change was, or may have been, more than an append at the end. slotOf() keeps
 * pointers into the lists and marks, so these must not be cleared before forgetSlots().
 */
#include "data/chat_handler.h"

#include <algorithm>

#include "data/socket_handler.h"
#include "data/sound_handler.h"

namespace {

bool indexLess(const ChatItemPtr& a, const ChatItemPtr& b) {
    return a->itemIndex < b->itemIndex;
}

// The first item of a sorted list whose index is index or more.
ChatHandler::ChatList::const_iterator firstAtOrAfter(const ChatHandler::ChatList& list,
                                                     qint64 index) {
    // A binary search, right only while the list is sorted.
    return std::lower_bound(
        list.begin(), list.end(), index,
        [](const ChatItemPtr& item, qint64 wanted) { return item->itemIndex < wanted; });
}

// Keeps, of each run of equal indices in a sorted list, only the last item.
void dropEarlierDuplicates(ChatHandler::ChatList& list) {
    if (list.empty()) {
        return;
    }
    auto write = list.begin();
    // Compacts in place. With indices 3, 3, 5 the first 3 is skipped, the second moves to slot 0
    // and 5 to slot 1; the leftover tail is erased below.
    for (auto read = list.begin(); read != list.end(); ++read) {
        const auto next = std::next(read);
        if (next != list.end() && (*next)->itemIndex == (*read)->itemIndex) {
            continue;
        }
        // Until a duplicate has been dropped both iterators are equal, and the item would be moved
        // onto itself.
        if (write != read) {
            *write = std::move(*read);
        }
        ++write;
    }
    list.erase(write, list.end());
}

// Puts item into a sorted, duplicate-free list where sorting and dropping
// earlier duplicates would put it: a held item with the same index goes.
// True when the item simply went after the last one.
bool insertInOrder(ChatHandler::ChatList& list, ChatItemPtr item) {
    // Live items nearly always come after everything held.
    if (list.empty() || list.back()->itemIndex < item->itemIndex) {
        list.push_back(std::move(item));
        return true;
    }
    auto position = std::upper_bound(
        list.begin(), list.end(), item->itemIndex,
        [](qint64 index, const ChatItemPtr& held) { return index < held->itemIndex; });
    // upper_bound stops after any equal index, so a held twin sits just before it. With 2, 5, 7
    // held and a new 5, position is at 7 and the 5 before it is replaced.
    if (position != list.begin() && (*std::prev(position))->itemIndex == item->itemIndex) {
        *std::prev(position) = std::move(item);
        return false;
    }
    const bool appended = position == list.end();
    list.insert(position, std::move(item));
    return appended;
}

// Merges a page into a sorted, duplicate-free list; on equal indices the
// page's item wins, since it was added later. Same result as appending,
// sorting and dropping earlier duplicates, without sorting what is held.
void mergePage(ChatHandler::ChatList& list, ChatHandler::ChatList page) {
    // Stable, so items with equal indices keep their page order and the last of them survives the
    // next step.
    std::stable_sort(page.begin(), page.end(), indexLess);
    dropEarlierDuplicates(page);
    if (list.empty()) {
        list = std::move(page);
        return;
    }
    ChatHandler::ChatList merged;
    merged.reserve(list.size() + page.size());
    auto held = list.begin();
    auto added = page.begin();
    // Each round takes the smaller front item. Held 1, 3, 5 and page 3, 4 give 1, the page's 3, 4,
    // 5.
    while (held != list.end() || added != page.end()) {
        if (added == page.end() ||
            (held != list.end() && (*held)->itemIndex < (*added)->itemIndex)) {
            merged.push_back(std::move(*held++));
        } else {
            if (held != list.end() && (*held)->itemIndex == (*added)->itemIndex) {
                ++held;  // replaced by the page's item
            }
            merged.push_back(std::move(*added++));
        }
    }
    list = std::move(merged);
}

}  // namespace

ChatHandler::ChatHandler() {
    listOf(kDefaultChannel);
}

// Finds the channel's list or makes an empty one, which also gives the channel its place in
// _channelOrder. Slots keep the address of the result, so the container must leave its elements in
// place when others are added.
ChatHandler::ChatList& ChatHandler::listOf(const QString& channel) {
    auto found = _chatLists.find(channel);
    if (found == _chatLists.end()) {
        found = _chatLists.emplace(channel, ChatList()).first;
        _channelOrder.append(channel);
        // Every list has its mark (a new message may have set it already);
        // only clearLists() takes marks away, with the lists.
        _newMessages.try_emplace(channel, false);
    }
    return found->second;
}

ChatHandler::ChatList* ChatHandler::findList(const QString& channel) {
    const auto found = _chatLists.find(channel);
    return found == _chatLists.end() ? nullptr : &found->second;
}

const ChatHandler::ChatList* ChatHandler::findList(const QString& channel) const {
    const auto found = _chatLists.find(channel);
    return found == _chatLists.end() ? nullptr : &found->second;
}

void ChatHandler::addChatItem(ChatItemPtr item) {
    if (!item) {
        return;
    }
    ChatList& list = listOf(item->channel);
    // A plain append leaves the count alone; an insertion further up or a replacement raises it.
    if (!insertInOrder(list, std::move(item))) {
        ++_rewriteCount;
    }
    notify();
}

void ChatHandler::addChatItems(std::vector<ChatItemPtr> items) {
    // Group by channel: order of first appearance, page order inside.
    QStringList channels;
    std::map<QString, ChatList> groups;
    for (ChatItemPtr& item : items) {
        if (!item) {
            continue;
        }
        // A copy, because the item is moved away below while the name is still needed.
        const QString channel = item->channel;
        auto [group, isNew] = groups.try_emplace(channel);
        if (isNew) {
            channels.append(channel);
        }
        group->second.push_back(std::move(item));
    }
    for (const QString& channel : channels) {
        // Going through channels rather than the map makes new lists in order of first appearance,
        // not in alphabetical order.
        mergePage(listOf(channel), std::move(groups[channel]));
    }
    // Raised once per call, whatever the page held, even if it was empty.
    ++_rewriteCount;
    notify();
}

void ChatHandler::addNewChatItem(ChatItemPtr item) {
    if (!item) {
        return;
    }
    if (!SocketHandler::_instance().isOwnName(item->userName)) {
        SoundHandler::play();
    }
    _newMessage(item->channel);
    ChatList& list = *slotOf(item->channel).list;
    // Taken before the pointer moves into the list; the item itself stays where it is, so the
    // reference remains good.
    const ChatItem& stored = *item;
    if (!insertInOrder(list, std::move(item))) {
        ++_rewriteCount;
    }
    // Before the general listeners, which might change the list: the item
    // is surely held here.
    _liveNotifier.notify(stored);
    notify();
}

// Finds a channel's list and mark without a map lookup when the name shares its character buffer
// with a cached one. Equal text in another buffer merely misses and fills a slot of its own,
// pointing to the same list and mark. The slot's copy of the name keeps the buffer alive, so its
// address cannot pass to another string meanwhile.
ChatHandler::ChannelSlot& ChatHandler::slotOf(const QString& channel) {
    for (ChannelSlot& slot : _slots) {
        if (slot.list != nullptr && slot.name.constData() == channel.constData() &&
            slot.name.size() == channel.size()) {
            return slot;
        }
    }
    ChannelSlot& slot = _slots[_nextSlot];
    // Slots are refilled in turn, the oldest filled one first.
    _nextSlot = (_nextSlot + 1) % _slots.size();
    slot.name = channel;
    slot.list = &listOf(channel);
    slot.mark = &_newMessages[channel];
    return slot;
}

void ChatHandler::editItem(ChatItemPtr item) {
    if (!item) {
        return;
    }
    ChatList* list = findList(item->channel);
    if (list == nullptr) {
        return;
    }
    // Noted before the item is moved away. wasEdited() compares this hash with the content of the
    // item it is asked about.
    _edited[{item->channel, item->itemIndex}] = qHash(item->content.toString());
    // Replaces the held item with this index, or adds the item in its place if none is held.
    insertInOrder(*list, std::move(item));
    ++_rewriteCount;
    notify();
}

void ChatHandler::deleteItem(const ChatItem& item) {
    ChatList* list = findList(item.channel);
    if (list == nullptr) {
        return;
    }
    std::erase_if(*list,
                  [&item](const ChatItemPtr& held) { return held->itemIndex == item.itemIndex; });
    // Otherwise a later item with this index and the same text would count as edited.
    _edited.erase({item.channel, item.itemIndex});
    ++_rewriteCount;
    notify();
}

void ChatHandler::changeChannel(const QString& name) {
    // Pending requests are dropped even when the channel stays the same, hence before the early
    // return.
    SocketHandler::_instance().resetRequesting();
    scrollController.requestDropped();
    if (name == _currentChannel) {
        return;
    }
    // This notifies too, while _currentChannel is still the old channel; the second notification
    // follows the switch.
    _removeNewMessage(name);
    _currentChannel = name;
    notify();
}

void ChatHandler::initNewChannel(const QString& name) {
    // A channel already known keeps its items and its place in the order.
    listOf(name);
    _newMessages[name] = false;
    _currentChannel = name;
    notify();
}

void ChatHandler::clearLists() {
    // The slots point into the maps cleared next and would dangle.
    forgetSlots();
    _chatLists.clear();
    _channelOrder.clear();
    _newMessages.clear();
    // The server may hold older items now (or be another server).
    scrollController.forgetStarts();
    ++_rewriteCount;
    notify();
}

void ChatHandler::changeEditIndex(qint64 index) {
    _editIndex = index;
    notify();
}

const ChatHandler::ChatList& ChatHandler::getMessages() const {
    return getMessages(_currentChannel);
}

const ChatHandler::ChatList& ChatHandler::getMessages(const QString& channel) const {
    // Lets an unknown channel yield a lasting reference to an empty list without creating an
    // entry.
    static const ChatList kNothing;
    const ChatList* list = findList(channel);
    return list != nullptr ? *list : kNothing;
}

// The list keeps ownership: the pointer is good only while the item is held. Null when the channel
// or the index is unknown.
ChatItem* ChatHandler::getItem(const QString& channel, qint64 index) const {
    const ChatList* list = findList(channel);
    if (list == nullptr) {
        return nullptr;
    }
    const auto found = firstAtOrAfter(*list, index);
    // The search may land on a later item: with 2, 5, 7 held, asking for 4 finds 5, which is
    // refused here.
    return found != list->end() && (*found)->itemIndex == index ? found->get() : nullptr;
}

std::optional<qint64> ChatHandler::getOldestItemIndex(const QString& channel) const {
    const ChatList* list = findList(channel);
    if (list == nullptr || list->empty()) {
        return std::nullopt;
    }
    // May be negative, as local notices sort to the front.
    return list->front()->itemIndex;
}

std::optional<qint64> ChatHandler::getOldestNumberedIndex(const QString& channel) const {
    const ChatList* list = findList(channel);
    if (list == nullptr) {
        return std::nullopt;
    }
    // Skips negative indices: with -1, 12, 13 held the answer is 12, where getOldestItemIndex()
    // gives -1.
    const auto found = firstAtOrAfter(*list, 0);
    if (found == list->end()) {
        return std::nullopt;
    }
    return (*found)->itemIndex;
}

bool ChatHandler::wasEdited(const ChatItem& item) const {
    const auto found = _edited.find({item.channel, item.itemIndex});
    // Edit notes outlive clearLists(), so the index alone is not enough: an item loaded again with
    // other text does not count as edited.
    return found != _edited.end() && item.type == ChatItem::kText &&
           found->second == qHash(item.content.toString());
}

std::optional<qint64> ChatHandler::newestTextOf(const QString& channel,
                                                const QString& author) const {
    const ChatList* list = findList(channel);
    if (list == nullptr || author.isEmpty()) {
        return std::nullopt;
    }
    // From the back of the sorted list, so the first match has the highest index.
    for (auto held = list->rbegin(); held != list->rend(); ++held) {
        const ChatItem& item = **held;
        // Local notices (-1) are nobody's to edit.
        if (item.itemIndex >= 0 && item.type == ChatItem::kText && item.userName == author) {
            return item.itemIndex;
        }
    }
    return std::nullopt;
}

void ChatHandler::_newMessage(const QString& channel) {
    if (channel != _currentChannel) {
        *slotOf(channel).mark = true;
    }
}

void ChatHandler::_removeNewMessage(const QString& channel) {
    _newMessages[channel] = false;
    notify();
}

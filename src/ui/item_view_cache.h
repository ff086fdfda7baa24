#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/chat_handler.h"
#include "data/chat_item.h"

// The rendered views of the conversation's items. The UI owns every view:
// items hold none, and views never hold an item. A view is found by its
// item's channel and index, and made again when the item there is not the one
// it was made for (an edit replaces the item under the same index; the
// revision tells them apart). The cache owns its views outright; whoever
// shows one only borrows it until the next store notification.
template <class View>
class ItemViewCache {
  public:
    using Factory = std::function<std::unique_ptr<View>(const ChatItem& item)>;

    explicit ItemViewCache(Factory make) : _make(std::move(make)) {}

    // The view of item, made now if there is none for its revision.
    View& viewFor(const ChatItem& item) {
        Entry& entry = _channels[item.channel][item.itemIndex];
        if (!entry.view || entry.revision != item.revision) {
            entry.view = _make(item);
            entry.revision = item.revision;
        }
        return *entry.view;
    }

    // The view made for this item revision, or null; makes nothing.
    View* find(const QString& channel, qint64 index, quint64 revision) const {
        const auto views = _channels.find(channel);
        if (views == _channels.end()) {
            return nullptr;
        }
        const auto entry = views->second.find(index);
        if (entry == views->second.end() || entry->second.revision != revision) {
            return nullptr;
        }
        return entry->second.view.get();
    }

    // Keeps only the views for which held(channel, index, revision) is true:
    // work in proportion to the views, not to the items held.
    template <class Held>
    void keepIf(Held held) {
        for (auto views = _channels.begin(); views != _channels.end();) {
            const QString& channel = views->first;
            std::erase_if(views->second, [&](const auto& entry) {
                return !held(channel, entry.first, entry.second.revision);
            });
            views = views->second.empty() ? _channels.erase(views) : std::next(views);
        }
    }

    // Lets go of the views of items the channel no longer holds.
    void keepOnly(const QString& channel, const ChatHandler::ChatList& held) {
        const auto found = _channels.find(channel);
        if (found == _channels.end()) {
            return;
        }
        std::unordered_set<qint64> indices;
        indices.reserve(held.size());
        for (const ChatItemPtr& item : held) {
            indices.insert(item->itemIndex);
        }
        std::erase_if(found->second,
                      [&indices](const auto& entry) { return !indices.contains(entry.first); });
        if (found->second.empty()) {
            _channels.erase(found);
        }
    }

    void clear() { _channels.clear(); }

    int size() const {
        int count = 0;
        for (const auto& views : _channels) {
            count += static_cast<int>(views.second.size());
        }
        return count;
    }

  private:
    struct Entry {
        quint64 revision = 0;
        std::unique_ptr<View> view;
    };

    Factory _make;
    std::map<QString, std::unordered_map<qint64, Entry>> _channels;
};

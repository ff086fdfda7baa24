#pragma once

#include <QString>
#include <map>
#include <unordered_map>

// How far the user opened each long message of the list with "Show more",
// by channel and item index, apart from any widget or rendering: rows are
// recycled and renderings made anew (an edit replaces the item), and the
// message stays as open as it was.
class ExpandedItems {
  public:
    // The steps shown: 1 until "Show more" was taken.
    int stepsOf(const QString& channel, qint64 index) const;
    // One step more; returns the steps now shown.
    int expand(const QString& channel, qint64 index);

    // Keeps only the items for which held(channel, index) is true.
    template <class Held>
    void keepIf(Held held) {
        for (auto items = _steps.begin(); items != _steps.end();) {
            const QString& channel = items->first;
            std::erase_if(items->second,
                          [&](const auto& entry) { return !held(channel, entry.first); });
            items = items->second.empty() ? _steps.erase(items) : std::next(items);
        }
    }

    int size() const;

  private:
    std::map<QString, std::unordered_map<qint64, int>> _steps;
};

/*
 * Stores a step count only for items that were expanded; a missing entry counts as 1, and looking
 * one up adds nothing.
 */
#include "ui/expanded_items.h"

#include <climits>

int ExpandedItems::stepsOf(const QString& channel, qint64 index) const {
    const auto items = _steps.find(channel);
    if (items == _steps.end()) {
        return 1;
    }
    const auto found = items->second.find(index);
    return found == items->second.end() ? 1 : found->second;
}

int ExpandedItems::expand(const QString& channel, qint64 index) {
    // A new entry starts at that implied 1, so the first call returns 2.
    int& steps = _steps[channel].try_emplace(index, 1).first->second;
    if (steps < INT_MAX) {
        ++steps;
    }
    return steps;
}

int ExpandedItems::size() const {
    int count = 0;
    for (const auto& items : _steps) {
        count += static_cast<int>(items.second.size());
    }
    return count;
}

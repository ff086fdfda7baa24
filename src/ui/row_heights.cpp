/*
 * Keeps the row heights beside a tree of partial sums, where node i sums the lowBit(i) rows that
 * end with row i - 1. A changed height is carried up to the nodes that cover it, while positions
 * are summed by stepping down. Both vectors must change together.
 */
#include "ui/row_heights.h"

namespace {

// Isolates the lowest set bit: 12 (1100 in binary) gives 4.
size_t lowBit(size_t i) {
    return i & (~i + 1);
}

}  // namespace

void RowHeights::assign(std::vector<int> heights) {
    _heights = std::move(heights);
    _tree.assign(_heights.size() + 1, 0);
    for (size_t i = 1; i < _tree.size(); ++i) {
        _tree[i] += _heights[i - 1];
        const size_t parent = i + lowBit(i);
        if (parent < _tree.size()) {
            _tree[parent] += _tree[i];
        }
    }
}

void RowHeights::append(int height) {
    _heights.push_back(height);
    const size_t i = _heights.size();
    // The new node sums the rows (i - lowBit(i), i]: itself and the ones
    // before it that its range covers.
    _tree.resize(i + 1, 0);
    // With rows 10, 20 and 30 present, adding 40 gives node 4 the value 40 + 60 - 0 = 100.
    _tree[i] = height + top(static_cast<int>(i) - 1) - top(static_cast<int>(i - lowBit(i)));
}

void RowHeights::set(int row, int height) {
    const qint64 change = qint64(height) - _heights[static_cast<size_t>(row)];
    _heights[static_cast<size_t>(row)] = height;
    for (size_t i = static_cast<size_t>(row) + 1; i < _tree.size(); i += lowBit(i)) {
        _tree[i] += change;
    }
}

void RowHeights::truncate(int count) {
    if (count < size()) {
        _heights.resize(static_cast<size_t>(count));
        _tree.resize(static_cast<size_t>(count) + 1);
    }
}

qint64 RowHeights::top(int row) const {
    qint64 sum = 0;
    for (size_t i = static_cast<size_t>(row); i > 0; i -= lowBit(i)) {
        sum += _tree[i];
    }
    return sum;
}

int RowHeights::rowAt(qint64 y) const {
    if (y < 0) {
        return 0;
    }
    // Descend the tree: the largest prefix whose sum stays <= y.
    size_t position = 0;
    size_t step = 1;
    while (step * 2 < _tree.size()) {
        step *= 2;
    }
    // For heights 10, 20, 30 and y = 30, step 2 takes node 2 (30 <= 30), step 1 refuses node 3 (30
    // > 0), and row 2 is returned.
    qint64 remaining = y;
    for (; step > 0; step /= 2) {
        const size_t next = position + step;
        if (next < _tree.size() && _tree[next] <= remaining) {
            position = next;
            remaining -= _tree[next];
        }
    }
    return static_cast<int>(position);
}

#pragma once

#include <QtGlobal>
#include <vector>

// The heights of a column of rows, with the position of any row and the row
// at any position in O(log n) (a Fenwick tree over the heights). Rows are
// added at the end one by one in O(log n); anything else rebuilds in O(n),
// which for 50,000 rows is a fraction of a millisecond.
class RowHeights {
  public:
    void assign(std::vector<int> heights);
    void append(int height);
    void set(int row, int height);
    // Keeps the first count rows; in O(1), since no node of the tree before
    // them sums a row after them.
    void truncate(int count);

    int size() const { return static_cast<int>(_heights.size()); }
    int height(int row) const { return _heights[static_cast<size_t>(row)]; }
    // The sum of the heights of the rows before row (row may be size()).
    qint64 top(int row) const;
    qint64 total() const { return top(size()); }
    // The row that covers position y (0 <= y < total()); size() when y is at
    // or past the end, 0 when before the start.
    int rowAt(qint64 y) const;

  private:
    std::vector<int> _heights;
    std::vector<qint64> _tree;  // 1-based Fenwick sums
};

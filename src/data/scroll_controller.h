#pragma once

#include <QObject>

// Where the message list is scrolled to, as the list reports it, and a way to
// move it. The offset counts pixels from the newest row at the bottom edge
// (0) up towards the oldest row at the top (maxOffset). One controller for
// the whole run: the list binds to it, so whoever subscribes here follows
// the list without knowing about widgets.
class ScrollController : public QObject {
    Q_OBJECT
  public:
    qint64 offset() const { return _offset; }
    qint64 maxOffset() const { return _maxOffset; }
    bool atOldest() const { return _offset == _maxOffset; }

    // The list reports its position after the rows changed: the range grew
    // or shrank, or rows were re-measured. Not a scroll: nobody is told.
    void report(qint64 offset, qint64 maxOffset);
    // The user scrolled (or a jump was honoured): positionChanged when the
    // offset moved.
    void scrolledTo(qint64 offset, qint64 maxOffset);
    // Asks the list to scroll to offset (clamped by the list).
    void jumpTo(qint64 offset) { emit jumpRequested(offset); }

  signals:
    void positionChanged();
    void jumpRequested(qint64 offset);

  private:
    qint64 _offset = 0;
    qint64 _maxOffset = 0;
};

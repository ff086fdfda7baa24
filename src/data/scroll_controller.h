#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// Where the message list is scrolled to, as the list reports it, and a way to
// move it. The offset counts pixels from the newest row at the bottom edge
// (0) up towards the oldest row at the top (maxOffset). One controller for
// the whole run: the list binds to it, so whoever subscribes here follows
// the list without knowing about widgets.
//
// It also knows how paging back stands: whether a request for an older page
// is out (and for which channel), and of which channels the server said that
// nothing older exists (it answered a request with an empty page).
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

    // Paging back. A request for items older than what channel holds went
    // out; the page is closed by its "backlogFill" (pictures come before it
    // one by one); a channel change or a new connection drops the request.
    void pageRequested(const QString& channel);
    void pagePictureArrived();
    // The page's closing text array arrived; empty: it held no text item.
    void pageClosed(bool noText);
    void requestDropped();
    // Every channel's start is forgotten (the store was cleared).
    void forgetStarts();

    bool pageOutstanding(const QString& channel) const {
        return _outstanding && _requestedChannel == channel;
    }
    // The server answered a request with nothing at all.
    bool startReached(const QString& channel) const { return _starts.contains(channel); }

  signals:
    void positionChanged();
    void jumpRequested(qint64 offset);
    // A request went out or ended, or a channel's start was reached.
    void pagingChanged();

  private:
    bool _outstanding = false;
    bool _pageHeldPictures = false;
    QString _requestedChannel;
    QSet<QString> _starts;
    qint64 _offset = 0;
    qint64 _maxOffset = 0;
};

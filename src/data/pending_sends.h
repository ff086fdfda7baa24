#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "data/change_notifier.h"
#include "data/chat_item.h"
#include "data/process_singleton.h"
#include "platform/clock.h"

// What the user sent that the server has not confirmed yet, and the client's
// own notices for the composer. Each send is shown at the bottom of its
// channel as a row of its own until the server's item comes back, which then
// takes its place; a send that cannot arrive says why and waits for the user
// (retry, edit, send smaller). Nothing here is kept past the run, and nothing
// is ever sent twice on its own.
//
// The list addresses rows by (channel, index): a pending send is shown under
// the index kFirstRowIndex + its number, after every index a server gives
// out, in the order they were sent. SocketHandler drives the changes; views
// read and subscribe.
class PendingSends {
  public:
    static PendingSends& _instance() { return ProcessSingleton<PendingSends>::get(); }

    // The rows of pending sends are numbered from here on, far above any
    // index a server numbers its items with.
    static constexpr qint64 kFirstRowIndex = qint64(1) << 62;
    // A packet written to the connection that the server has not answered
    // for this long was refused or lost.
    static constexpr int kDeliveryTimeoutMs = 15'000;
    // A connection that ends this soon after a picture was written was most
    // likely ended because of it (the stock servers' 1 MB message limit).
    static constexpr int kPictureDropWindowMs = 2'000;

    enum class Status {
        Queued,          // waiting for the connection, or written to it
        NotSent,         // dropped by a change of address
        NotDelivered,    // written, no confirmation in time
        ClosedByServer,  // a picture, and the server closed the connection
        Shrinking,       // being made smaller on a worker
    };

    struct Send {
        qint64 row = 0;  // kFirstRowIndex + number
        // What the row shows; sent with ChatItem::kLocalIndex.
        std::shared_ptr<const ChatItem> item;
        Status status = Status::Queued;
        quint64 packet = 0;       // the connection's number for it; 0 when none
        qint64 writtenAtMs = -1;  // on the clock seam; -1 while not written
        std::shared_ptr<ClockTimer> deliveryTimer;
    };

    static bool isRow(qint64 index) { return index >= kFirstRowIndex; }

    // Every pending send, oldest first.
    const std::vector<Send>& sends() const { return _sends; }
    bool isEmpty() const { return _sends.empty(); }
    // The items of the channel's pending sends, oldest first.
    std::vector<const ChatItem*> itemsOf(const QString& channel) const;
    // The send shown under this row index, or null.
    const Send* find(qint64 row) const;
    // What the row says, e.g. "Sending…" or "Not sent".
    QString statusText(qint64 row) const;
    // Which actions the row offers.
    bool canRetry(qint64 row) const;
    bool canSendSmaller(qint64 row) const;

    // The client's own notice for the composer's line (a picture too large,
    // a path that names no picture); empty for none.
    const QString& notice() const { return _notice; }
    void setNotice(const QString& text);

    // The changes, for SocketHandler.
    qint64 add(std::unique_ptr<ChatItem> item, quint64 packet);
    void setPacket(qint64 row, quint64 packet);
    void setStatus(qint64 row, Status status);
    // The send's item with new content (a smaller picture).
    void replaceContent(qint64 row, const QVariant& content);
    void setConnected(bool connected);
    bool connected() const { return _connected; }
    void packetWritten(quint64 packet);
    void packetsDropped(const QList<quint64>& packets);
    // The connection ended: pictures written within kPictureDropWindowMs say
    // the server closed it.
    void connectionLost();
    // The server's item for one of these sends came: the oldest send with
    // its channel, author, type and content goes. False when none matched.
    bool confirm(const ChatItem& received);
    // Takes the send away (Edit puts it back into the composer).
    std::shared_ptr<const ChatItem> take(qint64 row);

    // Calls listener after every change of sends or notice, for as long as
    // context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

    // A send handed back for editing, once; null when there is none.
    std::shared_ptr<const ChatItem> takeReturned() { return std::exchange(_returned, nullptr); }
    void returnToComposer(qint64 row);
    QMetaObject::Connection subscribeReturned(const QObject* context,
                                              ChangeNotifier::Listener listener) {
        return _returnedNotifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<PendingSends>;
    PendingSends() = default;

    Send* findSend(qint64 row);
    Send* findPacket(quint64 packet);
    void timedOut(qint64 row);

    std::vector<Send> _sends;
    qint64 _nextRow = kFirstRowIndex;
    bool _connected = false;
    QString _notice;
    std::shared_ptr<const ChatItem> _returned;
    ChangeNotifier _notifier;
    ChangeNotifier _returnedNotifier;
};

/*
 * Tracks each send from add() until confirm() or take() removes it, in a vector kept in the order
 * of sending. A send is found by its row, which stays the same for its whole life, or by its
 * packet number, which changes with every retry. Once packetWritten() has noted the time, either
 * the delivery timer or connectionLost() can mark the send as failed; it stays in the list and can
 * still be confirmed. Changes are made before the notifier runs, so listeners read the new state.
 */
#include "data/pending_sends.h"

#include <algorithm>

#include "data/seams.h"

namespace {

// The received variant's type is checked before converting, so a value of another type cannot
// match through QVariant's own conversions.
bool sameContent(const ChatItem& pending, const ChatItem& received) {
    if (pending.type == ChatItem::kImage) {
        // Pictures come back as their bytes; a comparison of sizes first
        // keeps a flood of other pictures cheap.
        if (received.content.typeId() != QMetaType::QByteArray) {
            return false;
        }
        const QByteArray mine = pending.content.toByteArray();
        const QByteArray theirs = received.content.toByteArray();
        return mine.size() == theirs.size() && mine == theirs;
    }
    return received.content.typeId() == QMetaType::QString &&
           pending.content.toString() == received.content.toString();
}

}  // namespace

std::vector<const ChatItem*> PendingSends::itemsOf(const QString& channel) const {
    std::vector<const ChatItem*> items;
    for (const Send& send : _sends) {
        if (send.item->channel == channel) {
            items.push_back(send.item.get());
        }
    }
    return items;
}

// The pointer leads into _sends, so it holds only until a send is added or removed.
const PendingSends::Send* PendingSends::find(qint64 row) const {
    const auto found =
        std::find_if(_sends.begin(), _sends.end(), [row](const Send& s) { return s.row == row; });
    return found == _sends.end() ? nullptr : &*found;
}

PendingSends::Send* PendingSends::findSend(qint64 row) {
    return const_cast<Send*>(std::as_const(*this).find(row));
}

PendingSends::Send* PendingSends::findPacket(quint64 packet) {
    // Every send without a packet holds 0, so searching for 0 would hit an unrelated one.
    if (packet == 0) {
        return nullptr;
    }
    const auto found = std::find_if(_sends.begin(), _sends.end(),
                                    [packet](const Send& s) { return s.packet == packet; });
    return found == _sends.end() ? nullptr : &*found;
}

QString PendingSends::statusText(qint64 row) const {
    const Send* send = find(row);
    if (send == nullptr) {
        return {};
    }
    switch (send->status) {
        case Status::Queued:
            // A send already written keeps saying "Sending…" after the connection ends, until its
            // status changes.
            return _connected || send->writtenAtMs >= 0 ? QStringLiteral("Sending…")
                                                        : QStringLiteral("Waiting for connection");
        case Status::NotSent:
            return QStringLiteral("Not sent");
        case Status::NotDelivered:
            return QStringLiteral("Not delivered");
        case Status::ClosedByServer:
            return QStringLiteral(
                "Not delivered: the server closed the connection, it may not accept pictures "
                "this large");
        case Status::Shrinking:
            return QStringLiteral("Making it smaller…");
    }
    return {};
}

bool PendingSends::canRetry(qint64 row) const {
    const Send* send = find(row);
    return send != nullptr &&
           (send->status == Status::NotSent || send->status == Status::NotDelivered ||
            send->status == Status::ClosedByServer);
}

bool PendingSends::canSendSmaller(qint64 row) const {
    const Send* send = find(row);
    return send != nullptr && send->status == Status::ClosedByServer;
}

void PendingSends::setNotice(const QString& text) {
    if (text != _notice) {
        _notice = text;
        _notifier.notify();
    }
}

qint64 PendingSends::add(std::unique_ptr<ChatItem> item, quint64 packet) {
    // Counts up only, so a row number is never reused and a late timer cannot hit a newer send.
    const qint64 row = _nextRow++;
    Send send;
    send.row = row;
    // The item is rebuilt because its index, the row, is known only here.
    send.item = std::make_shared<const ChatItem>(row, item->userName, item->channel, item->content,
                                                 item->type);
    send.packet = packet;
    send.status = packet == 0 ? Status::NotSent : Status::Queued;
    _sends.push_back(std::move(send));
    _notifier.notify();
    return row;
}

void PendingSends::setPacket(qint64 row, quint64 packet) {
    if (Send* send = findSend(row)) {
        send->packet = packet;
        // A retry starts over: without this the row would count as written already, and the old
        // timer could end the new attempt early.
        send->writtenAtMs = -1;
        send->deliveryTimer.reset();
        send->status = packet == 0 ? Status::NotSent : Status::Queued;
        _notifier.notify();
    }
}

void PendingSends::setStatus(qint64 row, Status status) {
    Send* send = findSend(row);
    if (send != nullptr && send->status != status) {
        send->status = status;
        // Only a queued send waits for an answer, so any other status ends its timer.
        if (status != Status::Queued) {
            send->deliveryTimer.reset();
        }
        _notifier.notify();
    }
}

void PendingSends::replaceContent(qint64 row, const QVariant& content) {
    if (Send* send = findSend(row)) {
        // A new item, so the row is drawn anew.
        send->item = std::make_shared<const ChatItem>(
            row, send->item->userName, send->item->channel, content, send->item->type);
        _notifier.notify();
    }
}

void PendingSends::setConnected(bool connected) {
    if (connected == _connected) {
        return;
    }
    _connected = connected;
    // Only queued, unwritten sends change their text with the connection; without one there is
    // nothing to redraw.
    const bool shown = std::any_of(_sends.begin(), _sends.end(), [](const Send& s) {
        return s.status == Status::Queued && s.writtenAtMs < 0;
    });
    if (shown) {
        _notifier.notify();
    }
}

void PendingSends::packetWritten(quint64 packet) {
    Send* send = findPacket(packet);
    if (send == nullptr) {
        return;
    }
    send->writtenAtMs = seams().clock->nowMs();
    const qint64 row = send->row;
    // Captures the row rather than send, since the vector may move or drop its elements before the
    // timer fires.
    send->deliveryTimer = seams().clock->makeTimer([this, row] { timedOut(row); });
    send->deliveryTimer->start(kDeliveryTimeoutMs);
    _notifier.notify();
}

void PendingSends::timedOut(qint64 row) {
    Send* send = findSend(row);
    // An answer or another status may have come first; then the timeout changes nothing.
    if (send != nullptr && send->status == Status::Queued) {
        send->status = Status::NotDelivered;
        // Not here: this runs inside the timer being let go.
        _notifier.notify();
    }
}

void PendingSends::packetsDropped(const QList<quint64>& packets) {
    bool changed = false;
    for (quint64 packet : packets) {
        if (Send* send = findPacket(packet)) {
            send->status = Status::NotSent;
            // With the number cleared, later news of this packet no longer finds the send.
            send->packet = 0;
            changed = true;
        }
    }
    if (changed) {
        _notifier.notify();
    }
}

void PendingSends::connectionLost() {
    const qint64 now = seams().clock->nowMs();
    bool changed = false;
    for (Send& send : _sends) {
        // Text sends and pictures written earlier stay queued with their timers running. A picture
        // written at 10,000 ms is marked when the connection ends at 11,500 (1,500 ms later), but
        // not at 12,500; that one becomes NotDelivered at about 25,000 unless confirmed.
        if (send.item->type == ChatItem::kImage && send.status == Status::Queued &&
            send.writtenAtMs >= 0 && now - send.writtenAtMs <= kPictureDropWindowMs) {
            send.status = Status::ClosedByServer;
            send.deliveryTimer.reset();
            changed = true;
        }
    }
    if (changed) {
        _notifier.notify();
    }
}

// Matches by content, as the received item is not compared by packet or row. The search runs from
// the oldest, so of two equal "hi" sends the first answer removes the first and the second stays.
// NotDelivered and ClosedByServer sends match too, so a late answer still clears their row.
bool PendingSends::confirm(const ChatItem& received) {
    if (_sends.empty()) {
        return false;
    }
    // Sends dropped before they left never reach a server.
    const auto found = std::find_if(_sends.begin(), _sends.end(), [&received](const Send& s) {
        const ChatItem& mine = *s.item;
        return s.status != Status::NotSent && mine.channel == received.channel &&
               mine.userName == received.userName && mine.type == received.type &&
               sameContent(mine, received);
    });
    if (found == _sends.end()) {
        return false;
    }
    _sends.erase(found);
    _notifier.notify();
    return true;
}

std::shared_ptr<const ChatItem> PendingSends::take(qint64 row) {
    const auto found =
        std::find_if(_sends.begin(), _sends.end(), [row](const Send& s) { return s.row == row; });
    if (found == _sends.end()) {
        return nullptr;
    }
    // Shares the item before erase() destroys the send that holds it.
    std::shared_ptr<const ChatItem> item = found->item;
    _sends.erase(found);
    _notifier.notify();
    return item;
}

// The row leaves the list first, then the item is offered through takeReturned(). A second return
// before that call replaces the first item; an unknown row does nothing.
void PendingSends::returnToComposer(qint64 row) {
    if (std::shared_ptr<const ChatItem> item = take(row)) {
        _returned = std::move(item);
        _returnedNotifier.notify();
    }
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <optional>

#include "net/socket_io_packet.h"

// A packet whose data is ready for handlers: JSON turned into QVariant
// (objects as QVariantMap, arrays as QVariantList, integers as qlonglong,
// other numbers as double, null as std::nullptr_t) and binary attachments
// as QByteArray in place of their placeholders.
struct DecodedSocketIoPacket {
    SocketIoPacket packet;
    QVariantList data;
};

// Replaces every {"_placeholder": true, "num": N} in data by attachment N.
// nullopt when a placeholder names an attachment that is not there.
std::optional<QVariantList> resolveAttachments(const QVariantList& data,
                                               const QList<QByteArray>& attachments);

// Collects the binary messages that follow a BINARY_EVENT or BINARY_ACK.
// A packet is handed out only whole: a packet still waiting for attachments
// when reset() is called (a text packet came in between, or the connection
// ended) is dropped.
class BinaryPacketAssembler {
  public:
    // Begins a binary packet. When it announces no attachments it is finished
    // at once and returned.
    std::optional<DecodedSocketIoPacket> start(const SocketIoPacket& packet);
    // Adds the next attachment. Returns the finished packet after its last
    // attachment. An attachment nobody waits for is dropped.
    std::optional<DecodedSocketIoPacket> add(const QByteArray& attachment);

    bool isCollecting() const { return _pending.has_value(); }
    void reset();

  private:
    std::optional<DecodedSocketIoPacket> finish();

    std::optional<SocketIoPacket> _pending;
    QList<QByteArray> _attachments;
};

/*
 * Joins a packet with the binary messages that follow it and puts their bytes where its
 * placeholders stand. start stores the packet, add gathers attachments until the announced count
 * is reached, and finish clears the state before resolving, so even a malformed packet leaves the
 * assembler ready for the next. An empty result can mean "still waiting" or "malformed";
 * isCollecting tells them apart.
 */
#include "net/binary_packet_assembler.h"

namespace {

// A placeholder is {"_placeholder": true, "num": <integer>}; anything else
// that merely looks like one is a malformed packet.
std::optional<QVariant> resolve(const QVariant& value, const QList<QByteArray>& attachments) {
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        // Elements are replaced in a local copy; one bad placeholder at any depth rejects the
        // whole value.
        for (QVariant& element : list) {
            std::optional<QVariant> resolved = resolve(element, attachments);
            if (!resolved) {
                return std::nullopt;
            }
            element = std::move(*resolved);
        }
        return QVariant(list);
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        const QVariant marker = map.value(QStringLiteral("_placeholder"));
        // Only a real boolean true marks a placeholder. A map with "_placeholder": 1 is ordinary
        // data, and its values are searched in turn.
        if (marker.typeId() == QMetaType::Bool && marker.toBool()) {
            const QVariant num = map.value(QStringLiteral("num"));
            const qlonglong index = num.toLongLong();
            // The type check rejects 1.0 and "1", which toLongLong would convert. With two
            // attachments, only 0 and 1 pass.
            if (num.typeId() != QMetaType::LongLong || index < 0 || index >= attachments.size()) {
                return std::nullopt;
            }
            return QVariant(attachments.at(static_cast<qsizetype>(index)));
        }
        for (auto it = map.begin(); it != map.end(); ++it) {
            std::optional<QVariant> resolved = resolve(it.value(), attachments);
            if (!resolved) {
                return std::nullopt;
            }
            it.value() = std::move(*resolved);
        }
        return QVariant(map);
    }
    return value;
}

}  // namespace

std::optional<QVariantList> resolveAttachments(const QVariantList& data,
                                               const QList<QByteArray>& attachments) {
    std::optional<QVariant> resolved = resolve(QVariant(data), attachments);
    if (!resolved) {
        return std::nullopt;
    }
    return resolved->toList();
}

std::optional<DecodedSocketIoPacket> BinaryPacketAssembler::start(const SocketIoPacket& packet) {
    // Drops an unfinished earlier packet, so its attachments cannot be counted towards this one.
    reset();
    _pending = packet;
    if (packet.attachments == 0) {
        return finish();
    }
    return std::nullopt;
}

std::optional<DecodedSocketIoPacket> BinaryPacketAssembler::add(const QByteArray& attachment) {
    if (!_pending) {
        return std::nullopt;
    }
    _attachments.append(attachment);
    if (_attachments.size() < _pending->attachments) {
        return std::nullopt;
    }
    return finish();
}

void BinaryPacketAssembler::reset() {
    _pending.reset();
    _attachments.clear();
}

std::optional<DecodedSocketIoPacket> BinaryPacketAssembler::finish() {
    // Needs _pending to be set, which both callers ensure. The packet is copied out because
    // reset() destroys the stored one.
    const SocketIoPacket packet = *_pending;
    const QList<QByteArray> attachments = std::move(_attachments);
    reset();
    std::optional<QVariantList> data = resolveAttachments(packet.data.toList(), attachments);
    if (!data) {
        return std::nullopt;
    }
    return DecodedSocketIoPacket{packet, std::move(*data)};
}

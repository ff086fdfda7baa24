// The binary attachment assembler as the Socket.IO client drives it: text
// packets (a binary one starts collecting, any other ends the collection)
// and attachments in any order. A finished packet holds, in place of every
// placeholder, the attachment it names, and nothing else changes.
#include <QVariantList>
#include <QVariantMap>

#include "net/binary_packet_assembler.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/strict_json_equal.h"

namespace {

bool isPlaceholder(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariant marker = value.toMap().value(QStringLiteral("_placeholder"));
    return marker.typeId() == QMetaType::Bool && marker.toBool();
}

// Whether resolved is sent with every placeholder replaced by its attachment.
bool resolvedFrom(const QVariant& sent, const QVariant& resolved,
                  const QList<QByteArray>& attachments) {
    if (isPlaceholder(sent)) {
        const qlonglong index = sent.toMap().value(QStringLiteral("num")).toLongLong();
        return resolved.typeId() == QMetaType::QByteArray && index >= 0 &&
               index < attachments.size() && resolved.toByteArray() == attachments.at(index);
    }
    if (sent.typeId() != resolved.typeId()) {
        return false;
    }
    if (sent.typeId() == QMetaType::QVariantList) {
        const QVariantList x = sent.toList();
        const QVariantList y = resolved.toList();
        if (x.size() != y.size()) {
            return false;
        }
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!resolvedFrom(x.at(i), y.at(i), attachments)) {
                return false;
            }
        }
        return true;
    }
    if (sent.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = sent.toMap();
        const QVariantMap y = resolved.toMap();
        if (x.keys() != y.keys()) {
            return false;
        }
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (!resolvedFrom(i.value(), j.value(), attachments)) {
                return false;
            }
        }
        return true;
    }
    return strictJsonEqual(sent, resolved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BinaryPacketAssembler assembler;
    // What the assembler was given since the binary packet began.
    std::optional<SocketIoPacket> started;
    QList<QByteArray> given;

    const auto check = [&](const std::optional<DecodedSocketIoPacket>& done) {
        if (!done) {
            return;
        }
        FUZZ_CHECK(started.has_value());
        FUZZ_CHECK(given.size() == started->attachments);
        FUZZ_CHECK(done->packet.type == started->type && done->packet.id == started->id);
        FUZZ_CHECK(resolvedFrom(started->data.toList(), done->data, given));
        FUZZ_CHECK(!assembler.isCollecting());
        started.reset();
    };

    FuzzRecords records(data, size);
    while (const std::optional<FuzzRecords::Record> record = records.next()) {
        if (record->kind % 2 == 0) {
            // A text packet ends any collection, as in the client.
            assembler.reset();
            started.reset();
            given.clear();
            const std::optional<SocketIoPacket> packet =
                parseSocketIoPacket(QString::fromUtf8(record->bytes));
            if (packet && packet->isBinary()) {
                started = packet;
                check(assembler.start(*packet));
            }
        } else {
            const QByteArray attachment = record->bytes.toByteArray();
            const bool collecting = assembler.isCollecting();
            if (collecting) {
                given.append(attachment);
            }
            const std::optional<DecodedSocketIoPacket> done = assembler.add(attachment);
            FUZZ_CHECK(collecting || !done);
            if (collecting && given.size() == started->attachments) {
                // The last attachment ends the packet, whole or malformed.
                FUZZ_CHECK(!assembler.isCollecting());
                if (!done) {
                    started.reset();
                }
            }
            check(done);
        }
    }
    return 0;
}

// The WebSocket frame header as the client reads it from the receive buffer,
// and the client frames it writes: a header is read only when all of it is
// there, its size matches what its first two bytes announce, and every
// client frame reads back as written.
#include <QtEndian>
#include <cstring>

#include "net/web_socket_frame.h"
#include "support/fuzz_check.h"

namespace {

using namespace WebSocketFrame;

qsizetype announcedSize(const uint8_t* data) {
    const quint8 shortLength = data[1] & 0x7F;
    const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    return 2 + lengthBytes + ((data[1] & 0x80) != 0 ? 4 : 0);
}

void checkServerHeader(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    Header header;
    switch (parseHeader(bytes, header)) {
        case HeaderStatus::Incomplete:
            FUZZ_CHECK(size < 2 || static_cast<qsizetype>(size) < announcedSize(data));
            return;
        case HeaderStatus::LengthTooLarge:
            FUZZ_CHECK((data[1] & 0x7F) == 127 && (data[2] & 0x80) != 0);
            return;
        case HeaderStatus::Complete:
            break;
    }
    FUZZ_CHECK(header.size == announcedSize(data));
    FUZZ_CHECK(header.size <= bytes.size() && header.size <= kMaxHeaderSize);
    FUZZ_CHECK(header.opcode == (data[0] & 0xF) && header.reservedBits == ((data[0] >> 4) & 7));
    FUZZ_CHECK(header.final == ((data[0] & 0x80) != 0));
    FUZZ_CHECK((header.payloadLength >> 63) == 0);
    // Any shorter piece of the same header is waited on, never misread.
    Header partial;
    FUZZ_CHECK(parseHeader(bytes.first(header.size - 1), partial) == HeaderStatus::Incomplete);
    // Reading stops at the header: what follows does not change it.
    Header alone;
    FUZZ_CHECK(parseHeader(bytes.first(header.size), alone) == HeaderStatus::Complete);
    FUZZ_CHECK(alone.payloadLength == header.payloadLength && alone.size == header.size);
}

void checkClientFrame(const uint8_t* data, size_t size) {
    if (size < 5) {
        return;
    }
    const Opcode opcode = static_cast<Opcode>(data[0] & 0xF);
    const quint32 maskKey = qFromBigEndian<quint32>(data + 1);
    const QByteArrayView payload(data + 5, static_cast<qsizetype>(size - 5));
    const QByteArray frame = clientFrame(opcode, payload, maskKey);

    Header header;
    FUZZ_CHECK(parseHeader(frame, header) == HeaderStatus::Complete);
    FUZZ_CHECK(header.final && header.masked && header.reservedBits == 0);
    FUZZ_CHECK(header.opcode == opcode);
    FUZZ_CHECK(header.payloadLength == static_cast<quint64>(payload.size()));
    FUZZ_CHECK(header.size == clientHeaderSize(header.payloadLength));
    FUZZ_CHECK(frame.size() == header.size + payload.size());
    FUZZ_CHECK(qFromBigEndian<quint32>(frame.constData() + header.size - 4) == maskKey);
    QByteArray unmasked = frame.mid(header.size);
    applyMask(unmasked.data(), unmasked.size(), maskKey);
    FUZZ_CHECK(unmasked == payload);
}

// Lengths beyond what fits in memory go through the header writer alone.
void checkLongLength(const uint8_t* data, size_t size) {
    if (size < 8) {
        return;
    }
    const quint64 length = qFromBigEndian<quint64>(data) >> 1;  // a frame length has 63 bits
    char out[kMaxHeaderSize];
    const qsizetype headerSize = clientHeaderSize(length);
    FUZZ_CHECK(headerSize >= 6 && headerSize <= kMaxHeaderSize);
    writeClientHeader(out, Binary, length, 0x01020304);
    Header header;
    FUZZ_CHECK(parseHeader(QByteArrayView(out, headerSize), header) == HeaderStatus::Complete);
    FUZZ_CHECK(header.payloadLength == length && header.size == headerSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkServerHeader(data, size);
    checkClientFrame(data, size);
    checkLongLength(data, size);
    return 0;
}

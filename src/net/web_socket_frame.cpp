/*
 * Reads and writes WebSocket frame headers and masks payloads, on plain bytes and without state of
 * its own. To send, clientHeaderSize() tells how much room the header needs, writeClientHeader()
 * fills it, and applyMask() treats the payload with the same key; clientFrame() does all this in a
 * new array. parseHeader() serves the receiving side and leaves the payload alone.
 */
#include "net/web_socket_frame.h"

#include <QtEndian>
#include <cstring>

namespace WebSocketFrame {

namespace {
constexpr quint8 kFinalBit = 0x80;
constexpr quint8 kMaskBit = 0x80;
// Lengths up to 125 stand in the 7-bit field itself; 126 announces two length bytes, 127 eight.
constexpr quint8 kLength16 = 126;
constexpr quint8 kLength64 = 127;
}  // namespace

// Works out the header's size from its first two bytes before reading further. header may be
// partly filled unless the result is Complete.
HeaderStatus parseHeader(QByteArrayView bytes, Header& header) {
    if (bytes.size() < 2) {
        return HeaderStatus::Incomplete;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    header.final = (data[0] & kFinalBit) != 0;
    header.reservedBits = (data[0] >> 4) & 0x7;
    header.opcode = data[0] & 0xF;
    header.masked = (data[1] & kMaskBit) != 0;
    const quint8 shortLength = data[1] & 0x7F;
    qsizetype size = 2;
    if (shortLength == kLength16) {
        size += 2;
    } else if (shortLength == kLength64) {
        size += 8;
    }
    if (header.masked) {
        size += 4;
    }
    if (bytes.size() < size) {
        return HeaderStatus::Incomplete;
    }
    if (shortLength == kLength16) {
        header.payloadLength = qFromBigEndian<quint16>(data + 2);
    } else if (shortLength == kLength64) {
        header.payloadLength = qFromBigEndian<quint64>(data + 2);
        // With its top bit set, the length would turn negative in a signed 64-bit size.
        if ((header.payloadLength >> 63) != 0) {
            return HeaderStatus::LengthTooLarge;
        }
    } else {
        header.payloadLength = shortLength;
    }
    header.size = size;
    return HeaderStatus::Complete;
}

qsizetype clientHeaderSize(quint64 payloadLength) {
    // Header sizes are 6 bytes for a payload of 125, 8 for 126 and 14 for 65536.
    const qsizetype lengthBytes = payloadLength < kLength16 ? 0 : payloadLength <= 0xFFFF ? 2 : 8;
    return 2 + lengthBytes + 4;
}

void writeClientHeader(char* out, Opcode opcode, quint64 payloadLength, quint32 maskKey) {
    auto* bytes = reinterpret_cast<uchar*>(out);
    bytes[0] = kFinalBit | opcode;
    qsizetype at = 2;
    if (payloadLength < kLength16) {
        bytes[1] = kMaskBit | static_cast<quint8>(payloadLength);
    } else if (payloadLength <= 0xFFFF) {
        bytes[1] = kMaskBit | kLength16;
        qToBigEndian<quint16>(static_cast<quint16>(payloadLength), bytes + at);
        at += 2;
    } else {
        bytes[1] = kMaskBit | kLength64;
        qToBigEndian<quint64>(payloadLength, bytes + at);
        at += 8;
    }
    // Big-endian as in applyMask(), so the key bytes sent are those used for masking.
    qToBigEndian<quint32>(maskKey, bytes + at);
}

void applyMask(char* data, qsizetype size, quint32 maskKey) {
    uchar key[4];
    qToBigEndian<quint32>(maskKey, key);
    // Eight bytes at a time: the key repeated twice lines up with every
    // 8-byte step, since 8 is a multiple of the key's length. memcpy keeps
    // the unaligned loads and stores well defined; compilers make them
    // plain moves.
    uchar doubledKey[8];
    std::memcpy(doubledKey, key, 4);
    std::memcpy(doubledKey + 4, key, 4);
    quint64 wideKey;
    std::memcpy(&wideKey, doubledKey, 8);
    qsizetype at = 0;
    for (; at + 8 <= size; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        word ^= wideKey;
        std::memcpy(data + at, &word, 8);
    }
    // at is a multiple of 8 here, so the key stays in step: of 11 bytes, the last three use key[0]
    // to key[2].
    for (; at < size; ++at) {
        data[at] = static_cast<char>(data[at] ^ key[at % 4]);
    }
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 maskKey) {
    const qsizetype headerSize = clientHeaderSize(static_cast<quint64>(payload.size()));
    QByteArray frame(headerSize + payload.size(), Qt::Uninitialized);
    writeClientHeader(frame.data(), opcode, static_cast<quint64>(payload.size()), maskKey);
    if (!payload.isEmpty()) {
        std::memcpy(frame.data() + headerSize, payload.data(), static_cast<size_t>(payload.size()));
        applyMask(frame.data() + headerSize, payload.size(), maskKey);
    }
    return frame;
}

}  // namespace WebSocketFrame

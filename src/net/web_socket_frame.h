#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The wire format of one WebSocket frame: reading the header of a frame
// from the server where it lies in the receive buffer, and writing the
// masked frames a client must send.
namespace WebSocketFrame {

enum Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Two fixed bytes, a 64-bit length and a 4-byte mask key.
constexpr qsizetype kMaxHeaderSize = 14;
// Control frames (close, ping, pong) carry at most this much.
constexpr qsizetype kMaxControlPayload = 125;

inline bool isControl(quint8 opcode) {
    return (opcode & 0x8) != 0;
}

struct Header {
    bool final = false;
    quint8 reservedBits = 0;  // RSV1-3, as the low three bits
    quint8 opcode = 0;
    bool masked = false;
    quint64 payloadLength = 0;
    qsizetype size = 0;  // of the header itself, mask key included
};

enum class HeaderStatus {
    Complete,
    Incomplete,      // more bytes are needed to tell
    LengthTooLarge,  // a 64-bit length with its top bit set
};

// Reads the header at the front of bytes.
HeaderStatus parseHeader(QByteArrayView bytes, Header& header);

// The size of a client frame's header for that payload length: the length
// takes 7, 16 or 64 bits, and the mask key follows.
qsizetype clientHeaderSize(quint64 payloadLength);
// Writes the header of a final, masked client frame to out, which has room
// for clientHeaderSize(payloadLength) bytes.
void writeClientHeader(char* out, Opcode opcode, quint64 payloadLength, quint32 maskKey);
// XORs the mask key (its first byte is the key's most significant one) over
// data; masking twice restores the data.
void applyMask(char* data, qsizetype size, quint32 maskKey);
// A whole final, masked client frame.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 maskKey);

}  // namespace WebSocketFrame

#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <utility>

// One Socket.IO (revision 4) packet as it travels inside an Engine.IO
// "message": a type digit, for binary packets the attachment count and "-",
// an optional namespace ending in ",", an optional acknowledgement id, then
// JSON data.
struct SocketIoPacket {
    enum class Type {
        Connect = 0,
        Disconnect = 1,
        Event = 2,
        Ack = 3,
        Error = 4,
        BinaryEvent = 5,
        BinaryAck = 6,
    };

    Type type = Type::Event;
    int attachments = 0;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    // The data as read by readJson(): a QVariantList for events and
    // acknowledgements, any JSON value for errors, invalid when there is none.
    QVariant data;

    bool isBinary() const { return type == Type::BinaryEvent || type == Type::BinaryAck; }
};

// More attachments than this in one packet are refused as malformed.
inline constexpr int kMaxAttachments = 1024;

// Parses the text of one packet; nullopt when it is malformed (unknown type,
// bad attachment count, bad id, invalid JSON, non-array event data).
std::optional<SocketIoPacket> parseSocketIoPacket(QStringView text);

// A text EVENT read only as far as its name: the arguments stay JSON text.
struct SocketIoEventText {
    SocketIoPacket packet;  // without data
    QStringView name;       // as written: no escapes in it
    // Each argument's JSON text: start and length in the packet's text.
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 2> args;
};

// Reads an EVENT packet whose data is an array starting with a name written
// without escapes; each argument is checked to be valid JSON but not turned
// into values. Nullopt for anything else (other packets, malformed ones and
// unusual names alike): parseSocketIoPacket reads those.
std::optional<SocketIoEventText> parseSocketIoEventText(QStringView text);

// "2[...]" or "2<id>[...]": an EVENT for the default namespace.
QString encodeSocketIoEvent(const QVariantList& data, std::optional<qint64> id = std::nullopt);
// "3<id>[...]": an ACK for the default namespace.
QString encodeSocketIoAck(qint64 id, const QVariantList& data);
// "1": leaving the default namespace.
QString encodeSocketIoDisconnect();

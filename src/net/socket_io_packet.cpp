/*
 * Splits the text of Socket.IO packets into their parts and builds the text of outgoing ones. Both
 * parsers start with parseHeader and go on from the index it leaves: one turns the rest into
 * values, the other only records where each argument lies. Text they can't accept gives nullopt.
 * The encoders write no namespace.
 */
#include "net/socket_io_packet.h"

#include "net/json_reader.h"
#include "net/json_writer.h"

namespace {

// An id above 18 digits could overflow a 64-bit integer.
constexpr int kMaxIdDigits = 18;

// ASCII digits only, unlike QChar::isDigit, which also accepts those of other scripts.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The id needs no separator, because the "[" of the array ends its digits: an event with id 12 and
// data ["a"] becomes 212["a"].
QString encode(SocketIoPacket::Type type, std::optional<qint64> id, const QVariantList& data) {
    QString text = QString::number(static_cast<int>(type));
    if (id) {
        text += QString::number(*id);
    }
    appendJson(data, text);
    return text;
}

// Reads the type, attachment count, namespace and id; i ends where the data
// starts.
std::optional<SocketIoPacket> parseHeader(QStringView text, qsizetype& i) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QChar typeChar = text.at(0);
    if (typeChar < QLatin1Char('0') || typeChar > QLatin1Char('6')) {
        return std::nullopt;
    }
    SocketIoPacket packet;
    packet.type = static_cast<SocketIoPacket::Type>(typeChar.unicode() - '0');
    i = 1;

    if (packet.isBinary()) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
        }
        // The count needs one to four digits and then a "-". Limiting the digits here keeps toInt
        // from overflowing before the range check below.
        if (i == start || i >= text.size() || text.at(i) != QLatin1Char('-') || i - start > 4) {
            return std::nullopt;
        }
        packet.attachments = text.mid(start, i - start).toInt();
        if (packet.attachments > kMaxAttachments) {
            return std::nullopt;
        }
        ++i;
    }

    // In 2/chat,7["a"] the namespace is "/chat" and the id 7. Without a comma the namespace takes
    // all the remaining text.
    if (i < text.size() && text.at(i) == QLatin1Char('/')) {
        const qsizetype start = i;
        while (i < text.size() && text.at(i) != QLatin1Char(',')) {
            ++i;
        }
        packet.nsp = text.mid(start, i - start).toString();
        if (i < text.size()) {
            ++i;  // the ","
        }
    }

    if (i < text.size() && isDigit(text.at(i))) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
        }
        if (i - start > kMaxIdDigits) {
            return std::nullopt;
        }
        packet.id = text.mid(start, i - start).toLongLong();
    }
    return packet;
}

}  // namespace

// Nullopt does not prove the packet invalid: a binary event also ends here, and
// parseSocketIoPacket may still read it.
std::optional<SocketIoEventText> parseSocketIoEventText(QStringView text) {
    qsizetype i = 0;
    std::optional<SocketIoPacket> packet = parseHeader(text, i);
    if (!packet || packet->type != SocketIoPacket::Type::Event) {
        return std::nullopt;
    }
    SocketIoEventText event;
    event.packet = std::move(*packet);
    JsonCursor cursor(text, i);
    if (!cursor.take(u'[')) {
        return std::nullopt;
    }
    const std::optional<QStringView> name = cursor.readPlainString();
    if (!name) {
        return std::nullopt;
    }
    event.name = *name;
    while (cursor.take(u',')) {
        // Spaces are passed before start is taken, so they stay out of the range: 2["m", 15]
        // records {7, 2}.
        cursor.peekAfterSpace();
        const qsizetype start = cursor.position();
        if (!cursor.skipValue(1)) {
            return std::nullopt;
        }
        event.args.append({start, cursor.position() - start});
    }
    if (!cursor.take(u']') || !cursor.atEndAfterSpace()) {
        return std::nullopt;
    }
    return event;
}

std::optional<SocketIoPacket> parseSocketIoPacket(QStringView text) {
    qsizetype i = 0;
    std::optional<SocketIoPacket> packet = parseHeader(text, i);
    if (!packet) {
        return std::nullopt;
    }
    // A packet may end after its header; data then keeps its default.
    if (i < text.size()) {
        std::optional<QVariant> data = readJson(text.mid(i));
        const bool isError = packet->type == SocketIoPacket::Type::Error;
        // Only an error may carry a bare JSON value; other types need an array.
        if (!data || (!isError && data->typeId() != QMetaType::QVariantList)) {
            return std::nullopt;
        }
        packet->data = std::move(*data);
    }
    return packet;
}

// Nothing is added to data, so its first element must already be the event's name.
QString encodeSocketIoEvent(const QVariantList& data, std::optional<qint64> id) {
    return encode(SocketIoPacket::Type::Event, id, data);
}

QString encodeSocketIoAck(qint64 id, const QVariantList& data) {
    return encode(SocketIoPacket::Type::Ack, id, data);
}

QString encodeSocketIoDisconnect() {
    return QStringLiteral("1");
}

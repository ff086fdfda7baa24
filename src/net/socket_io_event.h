#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QVariantList>
#include <memory>
#include <utility>

#include "net/prepared_message.h"
#include "net/socket_io_ack.h"

// What a handler receives: the event's arguments and, when the server asked
// for one, the acknowledgement to call once the event has been handled.
//
// Arguments are JSON turned into QVariant: objects as QVariantMap, arrays as
// QVariantList, integers as qlonglong (kept exactly), other numbers as double,
// null as std::nullptr_t; binary attachments as QByteArray.
// The client's own events carry their value as the single argument
// ("connect_error": the error text, "connect_timeout": the timeout in ms,
// "disconnect": the reason, "reconnect_attempt": the attempt number).
//
// Handlers added for JSON text (SocketIoClient::onText) read the arguments
// as the JSON text they arrived in instead: argText(i), pieces of the
// packet's text, checked to be valid JSON; args may then be empty.
// What a preparer made of an event's arguments off the UI loop (see
// SocketIoClient::onPrepared); the handler knows its real type and may take
// what it holds.
class PreparedArgs : public PreparedMessage {
  public:
    // The event it was made for; the client fills it in.
    QString eventName;
};

struct SocketIoEvent {
    QString name;
    QVariantList args;
    SocketIoAck ack;

    // The text of the packet the arguments were read from, and where each
    // argument's JSON text lies in it (start, length).
    QString packetText;
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 2> argTexts;
    // For handlers added with onPrepared: what the preparer made, when it
    // made something; then only the name is set besides.
    std::shared_ptr<PreparedArgs> prepared;

    // The first argument, or an invalid QVariant when there is none.
    QVariant first() const { return args.isEmpty() ? QVariant() : args.first(); }
    qsizetype argTextCount() const { return argTexts.size(); }
    QStringView argText(qsizetype i) const {
        return QStringView(packetText).mid(argTexts[i].first, argTexts[i].second);
    }
};

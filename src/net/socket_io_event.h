#pragma once

#include <QString>
#include <QVariantList>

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
struct SocketIoEvent {
    QString name;
    QVariantList args;
    SocketIoAck ack;

    // The first argument, or an invalid QVariant when there is none.
    QVariant first() const { return args.isEmpty() ? QVariant() : args.first(); }
};

// Engine.IO and Socket.IO as the client reads them: an Engine.IO session on
// a fake transport takes the server's messages (handshake first), binary
// messages, closes and the passing of time in any order; every Socket.IO
// packet it hands out is read both ways the client reads packets, which
// must agree.
#include <QUrl>
#include <QVariantList>

#include "net/engine_io_session.h"
#include "net/json_reader.h"
#include "net/socket_io_packet.h"
#include "support/fake_clock.h"
#include "support/fake_web_socket_transport.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/strict_json_equal.h"

namespace {

// The fast reading of events by name (arguments left as text) against the
// full reading into values.
void checkPacket(const QString& text) {
    const std::optional<SocketIoPacket> packet = parseSocketIoPacket(text);
    const std::optional<SocketIoEventText> event = parseSocketIoEventText(text);
    if (packet) {
        FUZZ_CHECK(packet->attachments >= 0 && packet->attachments <= kMaxAttachments);
        FUZZ_CHECK(packet->isBinary() || packet->attachments == 0);
        FUZZ_CHECK(!packet->data.isValid() || packet->type == SocketIoPacket::Type::Error ||
                   packet->data.typeId() == QMetaType::QVariantList);
        FUZZ_CHECK(!packet->id || *packet->id >= 0);
    }
    if (!event) {
        return;
    }
    FUZZ_CHECK(packet.has_value());
    FUZZ_CHECK(packet->type == SocketIoPacket::Type::Event);
    FUZZ_CHECK(event->packet.nsp == packet->nsp && event->packet.id == packet->id);
    const QVariantList data = packet->data.toList();
    FUZZ_CHECK(data.size() == event->args.size() + 1);
    FUZZ_CHECK(strictJsonEqual(data.at(0), QVariant(event->name.toString())));
    for (qsizetype i = 0; i < event->args.size(); ++i) {
        const auto [start, length] = event->args.at(i);
        FUZZ_CHECK(start >= 0 && length > 0 && start + length <= text.size());
        const std::optional<QVariant> arg = readJson(QStringView(text).mid(start, length));
        FUZZ_CHECK(arg && strictJsonEqual(*arg, data.at(i + 1)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeClock clock;
    FakeWebSocketTransport transport;
    EngineIoSession session(transport, clock);
    qsizetype attachments = 0;
    QObject::connect(&session, &EngineIoSession::message, &checkPacket);
    QObject::connect(&session, &EngineIoSession::attachment,
                     [&](const QByteArray&) { ++attachments; });
    session.open(QUrl(QStringLiteral("ws://127.0.0.1:3000/socket.io/?EIO=3&transport=websocket")));
    transport.acceptOpen();

    FuzzRecords records(data, size);
    while (const std::optional<FuzzRecords::Record> record = records.next()) {
        switch (record->kind % 6) {
            case 0:  // a text message, the handshake included
                transport.serverText(QString::fromUtf8(record->bytes));
                break;
            case 1:  // a binary message
                transport.serverBinary(record->bytes.toByteArray());
                break;
            case 2:  // time passes: heartbeats, time-outs
                clock.advance(static_cast<qint64>(record->bytes.size()) * 1000);
                break;
            case 3:  // a new connection that opens properly
                session.open(QUrl(QStringLiteral("ws://127.0.0.1:3000/")));
                transport.handshake(1000, 1000);
                break;
            case 4:  // the server goes away
                transport.serverClose();
                break;
            case 5:  // the client leaves
                session.close();
                break;
        }
        // Only the client pings, pongs answer pings, and each send is one
        // message of the session's own making.
        for (const QString& sent : std::as_const(transport.sent)) {
            FUZZ_CHECK(!sent.isEmpty() && (sent.at(0) == u'2' || sent.at(0) == u'3'));
        }
        transport.sent.clear();
    }
    return 0;
}

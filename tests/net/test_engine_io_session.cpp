#include <QSignalSpy>
#include <QTest>

#include "net/engine_io_session.h"
#include "support/fake_web_socket_transport.h"

// The Engine.IO layer against a fake server, with short heartbeat settings.
class TestEngineIoSession : public QObject {
    Q_OBJECT
  private slots:
    void handshakeOpensAndMessagesUnwrap() {
        FakeWebSocketTransport transport;
        EngineIoSession session(transport);
        QSignalSpy opened(&session, &EngineIoSession::opened);
        QSignalSpy messages(&session, &EngineIoSession::message);
        QSignalSpy attachments(&session, &EngineIoSession::attachment);
        session.open(QUrl("ws://127.0.0.1:1/socket.io/?EIO=3&transport=websocket"));
        transport.acceptOpen();
        transport.serverText("40");  // before the open packet: ignored
        QCOMPARE(messages.size(), 0);
        transport.handshake();
        QCOMPARE(opened.size(), 1);
        QVERIFY(session.isOpen());
        transport.serverText("40");
        transport.serverText("6");   // noop
        transport.serverText("7x");  // unknown engine type
        transport.serverText("");
        transport.serverBinary(QByteArray("\x04\x01\x02", 3));
        transport.serverBinary(QByteArray("\x01\x02", 2));  // no 0x04 type byte
        transport.serverBinary(QByteArray());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), "0");
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.at(0).at(0).toByteArray(), QByteArray("\x01\x02", 2));
        session.send("2[\"x\"]");
        QCOMPARE(transport.sent, QStringList{"42[\"x\"]"});
    }

    void badHandshakeFails_data() {
        QTest::addColumn<QString>("open");
        QTest::newRow("not json") << "0{";
        QTest::newRow("no interval") << R"(0{"pingTimeout":1000})";
        QTest::newRow("zero interval") << R"(0{"pingInterval":0,"pingTimeout":1000})";
        QTest::newRow("text interval") << R"(0{"pingInterval":"5","pingTimeout":1000})";
        QTest::newRow("absurd interval") << R"(0{"pingInterval":1e300,"pingTimeout":1000})";
    }
    void badHandshakeFails() {
        QFETCH(QString, open);
        FakeWebSocketTransport transport;
        EngineIoSession session(transport);
        QSignalSpy failed(&session, &EngineIoSession::failed);
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.acceptOpen();
        transport.serverText(open);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), "invalid handshake");
        QVERIFY(!session.isOpen());
        QVERIFY(!transport.isOpen);
    }

    // The client pings every pingInterval; answered pings keep it open.
    void pingsKeepItAlive() {
        FakeWebSocketTransport transport;
        EngineIoSession session(transport);
        QSignalSpy lost(&session, &EngineIoSession::lost);
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.handshake(100, 80);
        int pings = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            QTest::qWait(10);
            while (transport.sent.removeOne("2")) {
                ++pings;
                transport.serverText("3");
            }
        }
        QCOMPARE(lost.size(), 0);
        QVERIFY2(pings >= 7 && pings <= 11, qPrintable(QString::number(pings)));
    }

    // No pong within pingTimeout: the connection counts as lost.
    void missingPongLosesTheConnection() {
        FakeWebSocketTransport transport;
        EngineIoSession session(transport);
        QSignalSpy lost(&session, &EngineIoSession::lost);
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.handshake(100, 50);
        QVERIFY(lost.wait(1000));
        QCOMPARE(transport.sent, QStringList{"2"});
        QCOMPARE(lost.at(0).at(0).toString(), "ping timeout");
        QVERIFY(!transport.isOpen);
    }

    void serverCloseAndTransportLoss() {
        for (const bool enginePacket : {true, false}) {
            FakeWebSocketTransport transport;
            EngineIoSession session(transport);
            QSignalSpy lost(&session, &EngineIoSession::lost);
            session.open(QUrl("ws://127.0.0.1:1/"));
            transport.handshake();
            if (enginePacket) {
                transport.serverText("1");
            } else {
                transport.serverClose();
            }
            QCOMPARE(lost.size(), 1);
            QCOMPARE(lost.at(0).at(0).toString(), "transport close");
        }
    }

    void quietCloseSignalsNothing() {
        FakeWebSocketTransport transport;
        EngineIoSession session(transport);
        QSignalSpy lost(&session, &EngineIoSession::lost);
        QSignalSpy failed(&session, &EngineIoSession::failed);
        session.open(QUrl("ws://127.0.0.1:1/"));
        transport.handshake(50, 50);
        session.close();
        transport.serverText("42[\"late\"]");
        QTest::qWait(200);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(transport.sent, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestEngineIoSession)
#include "test_engine_io_session.moc"

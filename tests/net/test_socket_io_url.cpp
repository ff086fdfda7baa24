/*
 * Checks how a typed address becomes the WebSocket address of a Socket.IO server. Each row pairs
 * the typed text with the expected address, or with an empty string when the text must be refused.
 * The test puts every row through both the string and the QUrl function, so the two have to agree.
 */
#include <QTest>

#include "net/socket_io_url.h"

class TestSocketIoUrl : public QObject {
    Q_OBJECT
  private slots:
    void address_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral("/socket.io/?EIO=3&transport=websocket");
        QTest::newRow("http with port") << "http://127.0.0.1:3000/"
                                        << "ws://127.0.0.1:3000" + tail;
        QTest::newRow("http without slash") << "http://localhost:3000"
                                            << "ws://localhost:3000" + tail;
        // A port is dropped only when it is the default of the resulting scheme, 80 for ws and 443
        // for wss. The crossed pairs below keep theirs: https on 80 becomes wss with :80.
        QTest::newRow("http default port omitted") << "http://example.test:80/"
                                                   << "ws://example.test" + tail;
        QTest::newRow("http no port") << "http://example.test/"
                                      << "ws://example.test" + tail;
        QTest::newRow("https") << "https://example.test/"
                               << "wss://example.test" + tail;
        QTest::newRow("https default port omitted") << "https://example.test:443"
                                                    << "wss://example.test" + tail;
        QTest::newRow("https on 80 keeps it") << "https://example.test:80/"
                                              << "wss://example.test:80" + tail;
        QTest::newRow("http on 443 keeps it") << "http://example.test:443/"
                                              << "ws://example.test:443" + tail;
        QTest::newRow("wss") << "wss://example.test:8443/"
                             << "wss://example.test:8443" + tail;
        QTest::newRow("ws") << "ws://example.test:3000/"
                            << "ws://example.test:3000" + tail;
        QTest::newRow("ipv6") << "http://[::1]:3000/"
                              << "ws://[::1]:3000" + tail;
        QTest::newRow("ipv6 default port") << "https://[::1]/"
                                           << "wss://[::1]" + tail;
        // The typed query stays in front, escapes untouched, and the two protocol parameters are
        // joined to it with an ampersand.
        QTest::newRow("query kept first")
            << "http://127.0.0.1:3000/?token=a%20b&x=1"
            << "ws://127.0.0.1:3000/socket.io/?token=a%20b&x=1&EIO=3&transport=websocket";
        // The typed path is replaced by /socket.io/, not put before it.
        QTest::newRow("path is not a namespace") << "http://127.0.0.1:3000/chat/"
                                                 << "ws://127.0.0.1:3000" + tail;
        QTest::newRow("fragment dropped") << "http://127.0.0.1:3000/#x"
                                          << "ws://127.0.0.1:3000" + tail;
        QTest::newRow("upper case scheme") << "HTTPS://Example.Test/"
                                           << "wss://example.test" + tail;
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no host") << "http:///"
                                 << "";
        // By URL syntax the text before the first colon is a scheme, so "localhost" is read as one
        // here and no host is left to connect to.
        QTest::newRow("bare host and port") << "localhost:3000"
                                            << "";
        QTest::newRow("garbage") << "::::"
                                 << "";
    }
    void address() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(socketIoWebSocketAddress(typed), expected);
        // A refused text gives an empty string from one function and an invalid QUrl from the
        // other.
        QCOMPARE(socketIoWebSocketUrl(typed).isValid(), !expected.isEmpty());
        if (!expected.isEmpty()) {
            // The default form of toString() may decode escapes for display, turning %20 into a
            // space; the fully encoded form can be compared exactly.
            QCOMPARE(socketIoWebSocketUrl(typed).toString(QUrl::FullyEncoded), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestSocketIoUrl)
#include "test_socket_io_url.moc"

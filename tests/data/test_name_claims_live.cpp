// Name claims against the reference server (server/index.js), which checks
// each proof with Node's crypto against the session id it sent in its open
// packet, with a JavaScript peer (tests/support/js_peer.js) that tries to
// take the client's name. Nothing logged anywhere holds the private key.
#include <QMutex>
#include <QTest>

#include "data/identity_keeper.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "support/chat_core_fixture.h"
#include "support/js_peer_process.h"
#include "support/node_server.h"

namespace {

constexpr int kWaitMs = 10000;

SocketHandler& socket() {
    return SocketHandler::_instance();
}

bool waitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kWaitMs);
}

// Every message logged while it lives, kept and passed on.
class LogCapture {
  public:
    LogCapture() {
        _active = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() {
        QMutexLocker lock(&_mutex);
        return _lines.join('\n');
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (_active) {
            QMutexLocker lock(&_active->_mutex);
            _active->_lines.append(message);
        }
        if (_previous) {
            _previous(type, context, message);
        }
    }

    static inline LogCapture* _active = nullptr;
    static inline QtMessageHandler _previous = nullptr;
    QMutex _mutex;
    QStringList _lines;
};

auto refusalOf(const QString& name, const QString& reason) {
    return [name, reason](const QVariantList& args) {
        const QVariantMap refusal = args.value(0).toMap();
        return refusal.value("name") == name && refusal.value("reason") == reason;
    };
}

auto firstIs(const QString& value) {
    return [value](const QVariantList& args) { return args.value(0) == value; };
}

}  // namespace

class TestNameClaimsLive : public QObject {
    Q_OBJECT
  private slots:
    // Our claim binds "ann" to this installation's key: while we hold it the
    // peer is refused as "taken"; once we are gone, its claim without our key
    // is refused as a bad proof (the server bound the name, so it verified
    // our proof against our connection's session id); we take it back on a
    // new connection with the same key.
    void theProofBindsTheName() {
        LogCapture log;
        NodeServer server("index.js");
        QVERIFY(server.start());
        ChatCoreFixture core{ChatCoreFixture::Transport::Real};
        IdentityKeeper::_instance().load();
        QVERIFY(waitUntil([] { return IdentityKeeper::_instance().key() != nullptr; }));
        const QString privateKey =
            core.identityStorage->entry(QString::fromUtf8(IdentityKeeper::kEntry)).value_or("");
        QCOMPARE(privateKey.size(), 44);

        socket().setUri(server.address());
        socket().connect();
        QVERIFY(waitUntil([] { return socket().connected(); }));
        socket().setUsername("ann");
        QVERIFY(waitUntil([] { return socket().connectionStatus().confirmedName == "ann"; }));

        JsPeerProcess peer;
        QVERIFY(peer.start(server.address()));
        peer.send({{"do", "setName"}, {"name", "ann"}});
        QVERIFY(peer.waitFor("usernameRefused", refusalOf("ann", "taken")));

        socket().disconnect();
        QVERIFY(peer.waitFor("userLeave", firstIs("ann")));
        peer.send({{"do", "setName"}, {"name", "ann"}});
        QVERIFY(peer.waitFor("usernameRefused", refusalOf("ann", "bad proof")));
        peer.send({{"do", "setName"}, {"name", "bob"}});
        QVERIFY(peer.waitFor("usernameSend", firstIs("bob")));

        socket().connect();
        QVERIFY(waitUntil([] { return socket().connectionStatus().confirmedName == "ann"; }));
        QVERIFY(peer.waitFor("userJoin", firstIs("ann")));
        QVERIFY(socket().isOwnName("ann"));

        QVERIFY(!log.text().contains(privateKey));
        QVERIFY(!server.output().contains(privateKey));
    }

    // A name another connection holds: refused, and the client keeps its own.
    void aRefusedRenameKeepsTheName() {
        NodeServer server("index.js");
        QVERIFY(server.start());
        ChatCoreFixture core{ChatCoreFixture::Transport::Real};
        JsPeerProcess peer;
        QVERIFY(peer.start(server.address()));
        peer.send({{"do", "setName"}, {"name", "bob"}});
        QVERIFY(peer.waitFor("usernameSend", firstIs("bob")));

        socket().setUri(server.address());
        socket().connect();
        QVERIFY(waitUntil([] { return socket().connected(); }));
        socket().setUsername("ann");
        QVERIFY(waitUntil([] { return socket().connectionStatus().confirmedName == "ann"; }));
        socket().setUsername("bob");
        QVERIFY(waitUntil([] { return socket().refusedName() == "bob"; }));
        QCOMPARE(socket().username, "ann");
        QCOMPARE(socket().connectionStatus().confirmedName, "ann");
        QVERIFY(!socket().isOwnName("bob"));
        QVERIFY(UserHandler::_instance().users().contains("ann"));
    }
};

QTEST_GUILESS_MAIN(TestNameClaimsLive)
#include "test_name_claims_live.moc"

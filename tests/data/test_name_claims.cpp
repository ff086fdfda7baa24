// Names bound to this installation's key: the key itself (made once, kept in
// the secure storage, never without it), the proof that rides with every
// name claim, and what a server's refusal does to the client.
#include <openssl/evp.h>
#include <QTest>

#include "data/identity_keeper.h"
#include "data/new_client_calls.h"
#include "data/socket_handler.h"
#include "support/chat_core_fixture.h"
#include "support/fake_screen_context.h"

namespace {

SocketHandler& socket() {
    return SocketHandler::_instance();
}

IdentityKeeper& identity() {
    return IdentityKeeper::_instance();
}

// Loads the key and waits for the storage's answers.
bool loadIdentity() {
    identity().load();
    return QTest::qWaitFor([] { return identity().phase() != IdentityKeeper::Phase::Loading; });
}

// Whether sig is key's Ed25519 signature of message (OpenSSL, apart from the
// code that signs).
bool verifies(const QByteArray& key, const QByteArray& message, const QByteArray& sig) {
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
        static_cast<size_t>(key.size()));
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok =
        publicKey && context &&
        EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(sig.constData()),
                         static_cast<size_t>(sig.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<size_t>(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    return ok;
}

QString refusal(const QString& name, const QString& reason) {
    return QStringLiteral(R"("usernameRefused",{"name":"%1","reason":"%2"})").arg(name, reason);
}

const QString kEntry = QString::fromUtf8(IdentityKeeper::kEntry);

}  // namespace

class TestNameClaims : public QObject {
    Q_OBJECT
  private slots:
    // The first start makes the key and keeps it under its own entry; the
    // next start uses the same key and writes nothing.
    void keyIsMadeOnceAndKept() {
        ChatCoreFixture core;
        QTest::failOnWarning(QRegularExpression(".*"));
        QVERIFY(loadIdentity());
        QCOMPARE(identity().phase(), IdentityKeeper::Phase::Ready);
        QCOMPARE(core.identityStorage->writes.size(), 1);
        QCOMPARE(core.identityStorage->writes[0].first, kEntry);
        QVERIFY(core.storage->writes.isEmpty());  // the settings record is not touched
        const QString publicKey = identity().key()->publicKeyText();
        QCOMPARE(QByteArray::fromBase64(publicKey.toLatin1()).size(), 32);
        QCOMPARE(
            IdentityKey::fromPrivateKeyText(*core.identityStorage->entry(kEntry))->publicKeyText(),
            publicKey);
        QVERIFY(identity().unprotectedText().isEmpty());

        ProcessSingleton<IdentityKeeper>::reset();  // the next start
        QVERIFY(loadIdentity());
        QCOMPARE(identity().key()->publicKeyText(), publicKey);
        QCOMPARE(core.identityStorage->writes.size(), 1);
    }

    // A storage that cannot keep a key -> no key, the reason, and a stored
    // key is never replaced.
    void noKeyWithoutAWorkingStorage_data() {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("writes");
        QTest::newRow("not available") << "unavailable"
                                       << "there is no secure storage" << 0;
        QTest::newRow("locked") << "locked"
                                << "stayed locked" << 0;
        QTest::newRow("failed read") << "failed read"
                                     << "could not read" << 0;
        QTest::newRow("failed write") << "failed write"
                                      << "could not keep" << 1;
        QTest::newRow("damaged entry") << "damaged"
                                       << "damaged" << 0;
    }
    void noKeyWithoutAWorkingStorage() {
        QFETCH(QString, storage);
        QFETCH(QString, reason);
        QFETCH(int, writes);
        ChatCoreFixture core;
        FakeSecureStorage& fake = *core.identityStorage;
        fake.available = storage != "unavailable";
        fake.lockedReads = storage == "locked";
        fake.failReads = storage == "failed read";
        fake.failWrites = storage == "failed write";
        if (storage == "damaged") {
            fake.setEntry(kEntry, "not a key");
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No identity key: .*" + reason));
        QVERIFY(loadIdentity());
        QCOMPARE(identity().phase(), IdentityKeeper::Phase::Unavailable);
        QVERIFY(identity().key() == nullptr);
        QVERIFY2(identity().unprotectedText().startsWith("Your name cannot be protected: "),
                 qPrintable(identity().unprotectedText()));
        QCOMPARE(fake.writes.size(), writes);
        if (storage == "damaged") {
            QCOMPARE(*fake.entry(kEntry), "not a key");
        }

        // Claims go out as they always did.
        core.connectToFakeServer();
        socket().setUsername("ann");
        QCOMPARE(core.takeSentEvents(), (QList<QVariantList>{{"usernameSet", "ann"}}));
    }

    // The proof signs purpose, name and this connection's session id ("fake"
    // in the fake server's open packet) with the installation's key.
    void claimCarriesTheProof() {
        ChatCoreFixture core;
        QVERIFY(loadIdentity());
        socket().username = "ann";
        core.connectToFakeServer();
        socket().setUsername("bob");
        const QList<QVariantList> sent = core.takeSentEvents();
        QCOMPARE(sent.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString name = i == 0 ? "ann" : "bob";
            QCOMPARE(sent[i].size(), 3);
            QCOMPARE(sent[i][0], "usernameSet");
            QCOMPARE(sent[i][1], name);
            const QVariantMap proof = sent[i][2].toMap();
            QCOMPARE(proof.keys(), (QStringList{"key", "sig"}));
            QCOMPARE(proof["key"].toString(), identity().key()->publicKeyText());
            const QByteArray key = QByteArray::fromBase64(proof["key"].toByteArray());
            const QByteArray sig = QByteArray::fromBase64(proof["sig"].toByteArray());
            QCOMPARE(sig.size(), 64);
            const QByteArray text = "varnel-hux name claim\n" + name.toUtf8() + "\nfake";
            QCOMPARE(SocketHandler::nameClaimText(name, "fake"), text);
            QVERIFY(verifies(key, text, sig));
            QVERIFY(!verifies(key, SocketHandler::nameClaimText(name, "other"), sig));
        }
    }

    // A claim made before the key is there goes out plain; once the key is
    // ready, the same claims go out again, proven, in their order.
    void claimsBeforeTheKeyAreMadeAgainProven() {
        ChatCoreFixture core;
        socket().username = "ann";
        core.connectToFakeServer();
        socket().setUsername("bob");
        QCOMPARE(core.takeSentEvents(),
                 (QList<QVariantList>{{"usernameSet", "ann"}, {"usernameSet", "bob"}}));
        QVERIFY(loadIdentity());
        const QList<QVariantList> again = core.takeSentEvents();
        QCOMPARE(again.size(), 2);
        QCOMPARE(again[0].mid(0, 2), (QVariantList{"usernameSet", "ann"}));
        QCOMPARE(again[1].mid(0, 2), (QVariantList{"usernameSet", "bob"}));
        QVERIFY(again[1].value(2).toMap().contains("sig"));
    }

    // A refused rename keeps the confirmed name; items under the refused
    // name are not this user's.
    void refusalKeepsTheConfirmedName() {
        ChatCoreFixture core;
        socket().username = "me";
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","me")");
        socket().setUsername("bob");
        core.serverEvent(refusal("bob", "taken"));
        QCOMPARE(socket().username, "me");
        QCOMPARE(socket().connectionStatus().confirmedName, "me");
        QCOMPARE(socket().refusedName(), "bob");
        QVERIFY(socket().isOwnName("me"));
        QVERIFY(!socket().isOwnName("bob"));
        core.takeSentEvents();
        core.clock->advance(SocketHandler::kRetakeEveryMs * 3);
        QCOMPARE(core.takeSentEvents(), QList<QVariantList>{});  // not asked for again
        core.transport().serverClose("gone");
        core.clock->advance(5000);
        core.transport().handshake();
        core.transport().serverText("40");
        QCOMPARE(core.takeSentEvents(), (QList<QVariantList>{{"usernameSet", "me"}}));
    }

    // The restored name refused by this server -> nothing under it is this
    // user's. Taken: the server may still hold it on our last connection, so
    // it is asked for again; a bad proof is final.
    void refusedRestoredName_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("taken") << "taken" << true;
        QTest::newRow("bad proof") << "bad proof" << false;
    }
    void refusedRestoredName() {
        QFETCH(QString, reason);
        QFETCH(bool, askedAgain);
        ChatCoreFixture core;
        socket().username = "ann";
        core.connectToFakeServer();
        core.takeSentEvents();
        core.serverEvent(refusal("ann", reason));
        QCOMPARE(socket().username, "ann");  // kept for the settings
        QVERIFY(!socket().isOwnName("ann"));
        core.clock->advance(SocketHandler::kRetakeEveryMs);
        const QList<QVariantList> expected =
            askedAgain ? QList<QVariantList>{{"usernameSet", "ann"}} : QList<QVariantList>{};
        QCOMPARE(core.takeSentEvents(), expected);
        if (askedAgain) {
            core.serverEvent(R"("usernameSend","ann")");
            QVERIFY(socket().isOwnName("ann"));
            QCOMPARE(socket().refusedName(), "");
        }
    }

    // Refusals of the wrong shape change nothing.
    void malformedRefusalsAreIgnored_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("text") << R"("usernameRefused","ann")";
        QTest::newRow("no name") << R"("usernameRefused",{"reason":"taken"})";
        QTest::newRow("name not text") << R"("usernameRefused",{"name":5})";
        QTest::newRow("empty name") << R"("usernameRefused",{"name":""})";
        QTest::newRow("two arguments") << R"("usernameRefused",{"name":"ann"},1)";
        QTest::newRow("none") << R"("usernameRefused")";
    }
    void malformedRefusalsAreIgnored() {
        QFETCH(QString, event);
        ChatCoreFixture core;
        socket().username = "ann";
        core.connectToFakeServer();
        core.serverEvent(event);
        QCOMPARE(socket().refusedName(), "");
        QVERIFY(socket().isOwnName("ann"));
    }

    // The name prompt stays open on a refusal and says why; the next name
    // typed there is asked for, and its confirmation closes the prompt.
    void promptShowsTheRefusal() {
        ChatCoreFixture core;
        FakeScreenContext screen;
        socket().username = "ann";
        core.connectToFakeServer();
        core.serverEvent(R"("usernameSend","ann")");
        NewClientCalls::changeUserName(screen);
        FakePromptPage& page = *screen.pages.at(0);
        page.submit("bob");
        QVERIFY(!page.closed);
        QCOMPARE(page.problem, "");
        core.serverEvent(refusal("bob", "taken"));
        QVERIFY(!page.closed);
        QCOMPARE(
            page.problem,
            QString::fromUtf8("The name \u2018bob\u2019 belongs to someone else on this server."));
        QCOMPARE(socket().username, "ann");

        page.submit("bobby");
        QCOMPARE(page.problem, "");
        core.serverEvent(R"("usernameSend","bobby")");
        QVERIFY(page.closed);
        QCOMPARE(socket().username, "bobby");
    }
};

QTEST_GUILESS_MAIN(TestNameClaims)
#include "test_name_claims.moc"

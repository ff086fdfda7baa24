// The real secure storage (QtKeychain, the Secret Service through libsecret)
// on a session bus of the test's own. One program, three ctest entries, told
// apart by VARNEL_KEYCHAIN_TEST_BUS:
//   keyring     with_keyring.sh: a fresh, unlocked gnome-keyring
//   none        no session bus at all (its address names a missing socket)
//   no-service  a bus on which no Secret Service runs or can be started; later
//               the test itself owns the service's name and never answers
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/keychain_secure_storage.h"

namespace {

constexpr int kCheckMs = KeychainSecureStorage::kCheckTimeoutMs;

QString busKind() {
    return qEnvironmentVariable("VARNEL_KEYCHAIN_TEST_BUS");
}

#define ONLY_ON(kind)                                                   \
    do {                                                                \
        if (busKind() != QLatin1String(kind)) {                         \
            QSKIP("runs in the ctest entry with the bus \"" kind "\""); \
        }                                                               \
    } while (false)

// Records the answers to one call: how many, the last one, when, and whether
// it came while the call was still running.
template <typename T>
class Answer {
  public:
    Answer() : _s(std::make_shared<State>()) { _s->clock.start(); }

    std::function<void(T)> callback() const {
        return [s = _s](T value) {
            ++s->count;
            s->value = std::move(value);
            s->ms = s->clock.elapsed();
            s->insideCall = s->insideCall || s->calling;
            if (s->loop) {
                s->loop->quit();
            }
        };
    }
    template <typename Call>
    void call(Call&& call) {
        _s->clock.restart();
        _s->calling = true;
        call(callback());
        _s->calling = false;
    }
    // Runs the event loop until the answer is there (an event loop of its own
    // rather than QTest::qWaitFor, which sleeps between rounds and so would
    // add to the measured times).
    bool wait(int timeoutMs = 10000) const {
        if (_s->count == 0) {
            QEventLoop loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            _s->loop = &loop;
            loop.exec();
            _s->loop = nullptr;
        }
        return _s->count > 0;
    }

    int count() const { return _s->count; }
    T value() const { return _s->value; }
    qint64 ms() const { return _s->ms; }
    bool insideCall() const { return _s->insideCall; }

  private:
    struct State {
        QElapsedTimer clock;
        int count = 0;
        T value{};
        qint64 ms = -1;
        bool calling = false;
        bool insideCall = false;
        QEventLoop* loop = nullptr;
    };
    std::shared_ptr<State> _s;
};

// Owns org.freedesktop.secrets on the session bus and never answers anything
// sent to it: a Secret Service that hangs.
class SilentSecretService : public QDBusVirtualObject {
  public:
    static constexpr const char* kConnection = "silent-secret-service";

    bool start() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        return bus.isConnected() &&
               bus.registerVirtualObject("/org/freedesktop/secrets", this,
                                         QDBusConnection::SubPath) &&
               bus.registerService("org.freedesktop.secrets");
    }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++received;
        return true;  // "handled", and no reply ever goes out
    }
    QString introspect(const QString&) const override { return {}; }

    std::atomic<int> received{0};
};

QString longText() {
    const QString piece = QStringLiteral("Zeile %1: \"Grüße\", \\path\\, 😀 — ");
    QString text;
    for (int i = 0; text.size() < 100 * 1024; ++i) {
        text += piece.arg(i);
    }
    return text;
}

}  // namespace

class TestKeychainSecureStorage : public QObject {
    Q_OBJECT

    KeychainSecureStorage _storage;

    Answer<bool> write(const QString& key, const QString& text, QObject* context = nullptr) {
        Answer<bool> answer;
        answer.call([&](auto done) { _storage.write(key, text, context, std::move(done)); });
        return answer;
    }
    Answer<std::optional<QString>> read(const QString& key, QObject* context = nullptr) {
        Answer<std::optional<QString>> answer;
        answer.call([&](auto done) { _storage.read(key, context, std::move(done)); });
        return answer;
    }
    Answer<bool> check(QObject* context = nullptr) {
        Answer<bool> answer;
        answer.call([&](auto done) { _storage.checkAvailable(context, std::move(done)); });
        return answer;
    }

  private slots:
    void initTestCase() {
        const QStringList kinds{"keyring", "none", "no-service"};
        QVERIFY2(kinds.contains(busKind()),
                 "VARNEL_KEYCHAIN_TEST_BUS is not set: run through ctest");
        qDBusRegisterMetaType<QMap<QString, QString>>();
    }

    // ---- a fresh unlocked gnome-keyring ----

    void availableInKeyringSession() {
        ONLY_ON("keyring");
        for (int i = 0; i < 3; ++i) {  // the first one included
            Answer<bool> available = check();
            QCOMPARE(available.count(), 0);
            QVERIFY(available.wait(kCheckMs + 2000));
            QVERIFY(!available.insideCall());
            QCOMPARE(available.value(), true);
            qInfo("checkAvailable with the keyring: true after %lld ms", available.ms());
        }
    }

    void concurrentChecksAnswerOnceEach() {
        ONLY_ON("keyring");
        QObject context;
        QList<Answer<bool>> answers;
        for (int i = 0; i < 4; ++i) {
            answers.append(check(i % 2 ? &context : nullptr));
        }
        for (const auto& answer : answers) {
            QVERIFY(answer.wait(kCheckMs + 2000));
        }
        QTest::qWait(200);
        for (const auto& answer : answers) {
            QCOMPARE(answer.count(), 1);
            QCOMPARE(answer.value(), true);
        }
    }

    // (Ordinary literals where a raw one would hold a backslash and a quote:
    // moc misreads those.)
    void roundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("record") << QStringLiteral(
            "{\"user\":\"jürgen\",\"password\":\"a\\\"b\\\\c\",\"servers\":[\"x, y\",\"z\"]}");
        QTest::newRow("quotes") << QStringLiteral(R"(She said "hi" and 'bye')");
        QTest::newRow("backslashes")
            << QStringLiteral("C:\\Users\\x \\\\server\\share \\n \\\" \\");
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße aus Köln — ñandú, 日本語, Ελληνικά");
        QTest::newRow("astral") << QStringLiteral("😀 𝄞 🇩🇪 𠜎");
        QTest::newRow("comma space") << QStringLiteral("a, b, , c,");
        QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\n\tthree\n");
        QTest::newRow("empty") << QString();
        QTest::newRow("100 kB") << longText();
    }
    void roundTrip() {
        ONLY_ON("keyring");
        QFETCH(QString, text);
        const QString key = QStringLiteral("round trip %1").arg(QTest::currentDataTag());

        Answer<bool> written = write(key, text);
        QCOMPARE(written.count(), 0);
        QVERIFY(written.wait());
        QVERIFY(!written.insideCall());
        QCOMPARE(written.value(), true);

        Answer<std::optional<QString>> got = read(key);
        QCOMPARE(got.count(), 0);
        QVERIFY(got.wait());
        QVERIFY(!got.insideCall());
        QVERIFY(got.value().has_value());
        QCOMPARE(got.value()->size(), text.size());
        QCOMPARE(*got.value(), text);
        qInfo("%s (%lld characters): write %lld ms, read %lld ms", QTest::currentDataTag(),
              qint64(text.size()), written.ms(), got.ms());
    }

    void overwriteReplaces() {
        ONLY_ON("keyring");
        const QString key = QStringLiteral("overwrite");
        QVERIFY(write(key, "first").wait());
        // Two writes in a row, the second asked for before the first is done:
        // the later one wins.
        Answer<bool> second = write(key, "second");
        Answer<bool> third = write(key, "third, longer than the others");
        QVERIFY(second.wait());
        QVERIFY(third.wait());
        QVERIFY(second.value() && third.value());
        Answer<std::optional<QString>> got = read(key);
        QVERIFY(got.wait());
        QCOMPARE(got.value(), std::optional<QString>("third, longer than the others"));

        QVERIFY(write(key, "x").wait());
        got = read(key);
        QVERIFY(got.wait());
        QCOMPARE(got.value(), std::optional<QString>("x"));
    }

    void neverWrittenReadsNothing() {
        ONLY_ON("keyring");
        Answer<std::optional<QString>> got = read("never written");
        QVERIFY(got.wait());
        QVERIFY(!got.insideCall());
        QCOMPARE(got.value(), std::nullopt);
    }

    void keysAreSeparate() {
        ONLY_ON("keyring");
        QVERIFY(write("settings", "the record").wait());
        QVERIFY(write("settings2", "another").wait());
        Answer<std::optional<QString>> one = read("settings");
        Answer<std::optional<QString>> two = read("settings2");
        Answer<std::optional<QString>> prefix = read("setting");
        QVERIFY(one.wait() && two.wait() && prefix.wait());
        QCOMPARE(one.value(), std::optional<QString>("the record"));
        QCOMPARE(two.value(), std::optional<QString>("another"));
        QCOMPARE(prefix.value(), std::nullopt);
    }

    // Another Secret Service client finds the entry where QtKeychain keeps it:
    // schema org.qt.keychain, server = the service name, user = the key.
    void storedUnderServiceAndKey() {
        ONLY_ON("keyring");
        QVERIFY(write("settings", "the record").wait());
        QDBusMessage search =
            QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", "SearchItems");
        const QMap<QString, QString> attributes{{"xdg:schema", "org.qt.keychain"},
                                                {"server", KeychainSecureStorage::kService},
                                                {"user", "settings"}};
        search << QVariant::fromValue(attributes);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().size(), 2);
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
        const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
        QCOMPARE(unlocked.size(), 1);
        QCOMPARE(locked.size(), 0);
    }

    void destroyedContextGetsNoAnswer() {
        ONLY_ON("keyring");
        auto* context = new QObject;
        Answer<bool> available = check(context);
        Answer<bool> written = write("gone", "written all the same", context);
        Answer<std::optional<QString>> got = read("gone", context);
        delete context;
        // Jobs run in order: once this one answers, the others are done.
        Answer<std::optional<QString>> after = read("gone");
        QVERIFY(after.wait());
        QCOMPARE(after.value(), std::optional<QString>("written all the same"));
        Answer<bool> laterCheck = check();
        QVERIFY(laterCheck.wait(kCheckMs + 2000));
        QTest::qWait(300);
        QCOMPARE(available.count(), 0);
        QCOMPARE(written.count(), 0);
        QCOMPARE(got.count(), 0);
    }

    // done may destroy its own context.
    void answerMayDestroyItsContext() {
        ONLY_ON("keyring");
        QPointer<QObject> context = new QObject;
        int answers = 0;
        _storage.checkAvailable(context, [&](bool) {
            ++answers;
            delete context.data();
        });
        QTRY_VERIFY_WITH_TIMEOUT(context.isNull(), kCheckMs + 2000);
        context = new QObject;
        _storage.read("settings", context, [&](std::optional<QString>) {
            ++answers;
            delete context.data();
        });
        QTRY_VERIFY(context.isNull());
        QTest::qWait(100);
        QCOMPARE(answers, 2);
    }

    // The last test in the keyring: it leaves the keyring locked.
    // A locked keyring whose unlock prompt cannot be shown (here: no display
    // for the prompter) reads like a missing entry through QtKeychain; the
    // read says the entry is there but locked, and a missing one stays missing.
    void lockedKeyringIsToldApartFromMissingEntry() {
        ONLY_ON("keyring");
        QVERIFY(write("locked settings", "the record").wait());
        QDBusMessage alias =
            QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", "ReadAlias");
        alias << QStringLiteral("default");
        const QDBusMessage collection = QDBusConnection::sessionBus().call(alias);
        QCOMPARE(collection.type(), QDBusMessage::ReplyMessage);
        QDBusMessage lock =
            QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                           "org.freedesktop.Secret.Service", "Lock");
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{qdbus_cast<QDBusObjectPath>(collection.arguments().at(0))});
        QCOMPARE(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");

        const auto readEntry = [this](const QString& key) {
            std::optional<SecureRead> found;
            _storage.readEntry(key, nullptr, [&found](const SecureRead& read) { found = read; });
            return QTest::qWaitFor([&found] { return found.has_value(); }, 20000) ? found
                                                                                  : std::nullopt;
        };
        const std::optional<SecureRead> locked = readEntry("locked settings");
        QVERIFY(locked);
        QCOMPARE(locked->text, std::nullopt);
        QCOMPARE(locked->miss, SecureRead::Miss::Locked);
        const std::optional<SecureRead> missing = readEntry("never written either");
        QVERIFY(missing);
        QCOMPARE(missing->miss, SecureRead::Miss::NoEntry);
    }

    // ---- no bus, or no Secret Service on it ----

    void notAvailable() {
        if (busKind() == QLatin1String("keyring")) {
            QSKIP("runs in the entries without a Secret Service");
        }
        // The bus (or its absence) says so: the answer does not wait for the
        // time limit (how soon it comes is measured in bench_secure_storage).
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^Secure storage not available: (no session bus|"
                                                "the Secret Service does not answer)"));
        Answer<bool> available = check();
        QCOMPARE(available.count(), 0);
        QVERIFY(available.wait(kCheckMs + 2000));
        QVERIFY(!available.insideCall());
        QCOMPARE(available.value(), false);
        QTest::qWait(200);
        QCOMPARE(available.count(), 1);
        qInfo("checkAvailable, %s: false after %lld ms", qPrintable(busKind()), available.ms());

        // And the same with a context that goes before the answer.
        auto* context = new QObject;
        Answer<bool> unanswered = check(context);
        delete context;
        QTest::qWait(500);
        QCOMPARE(unanswered.count(), 0);
    }

    void readAndWriteFail() {
        if (busKind() == QLatin1String("keyring")) {
            QSKIP("runs in the entries without a Secret Service");
        }
        Answer<bool> written = write("settings", "the record");
        QVERIFY(written.wait());
        QVERIFY(!written.insideCall());
        QCOMPARE(written.value(), false);
        Answer<std::optional<QString>> got = read("settings");
        QVERIFY(got.wait());
        QVERIFY(!got.insideCall());
        QCOMPARE(got.value(), std::nullopt);
        qInfo("%s: write false after %lld ms, read nullopt after %lld ms", qPrintable(busKind()),
              written.ms(), got.ms());
    }

    // A service that owns the name but never answers is "not available" once
    // the time is up, the answer comes once, and the UI loop runs meanwhile.
    void silentServiceIsNotAvailable() {
        ONLY_ON("no-service");
        // Never deleted: the last test leaves a check waiting on it when the
        // program ends.
        static auto* service = new SilentSecretService;
        QVERIFY(service->start());

        int ticks = 0;
        QTimer ticker;
        ticker.callOnTimeout([&] { ++ticks; });
        ticker.start(10);
        Answer<bool> available = check();
        QVERIFY(available.wait(kCheckMs + 2000));
        ticker.stop();
        QCOMPARE(available.value(), false);
        QVERIFY(service->received > 0);
        // The worker's own call times out at the same moment, give or take the
        // coarse timer inside QtDBus: either may answer, but not before.
        QVERIFY2(available.ms() >= kCheckMs * 9 / 10, qPrintable(QString::number(available.ms())));
        QVERIFY2(ticks > kCheckMs / 10 / 2, qPrintable(QString::number(ticks)));
        qInfo("checkAvailable, silent service: false after %lld ms (%d ticks of 10 ms meanwhile)",
              available.ms(), ticks);
        QTest::qWait(1000);  // the worker's own late answer changes nothing
        QCOMPARE(available.count(), 1);
    }

    // The program ends while checks still wait on the silent service: it must
    // end cleanly (the sanitizer build watches), neither answering nor
    // touching what is gone.
    void checksStillWaitingWhenTheProgramEnds() {
        ONLY_ON("no-service");
        _storage.checkAvailable(nullptr, [](bool) { QFAIL("answered after the end"); });
        auto* context = new QObject;
        _storage.checkAvailable(context, [](bool) { QFAIL("answered a destroyed context"); });
        QTest::qWait(100);
        delete context;
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecureStorage)
#include "test_keychain_secure_storage.moc"

// A user's first minute, for real: the reference chat server, the real secure
// storage (a fresh gnome-keyring) and the window. The first start asks for
// the server and the name; the next start comes back connected under the
// same name without asking.
#include <QLineEdit>
#include <QTest>

#include "data/seams.h"
#include "data/server_handler.h"
#include "data/socket_handler.h"
#include "data/user_handler.h"
#include "platform/keychain_secure_storage.h"
#include "support/chat_core_fixture.h"
#include "support/node_server.h"
#include "ui/input_prompt.h"
#include "ui/main_chat.h"
#include "ui/page_stack.h"
#include "ui/varnel_hux.h"

namespace {

constexpr int kWaitMs = 15000;

// The record as secure storage holds it now.
std::optional<QString> storedRecord() {
    std::optional<QString> result;
    bool answered = false;
    KeychainSecureStorage().read("settings", nullptr, [&](std::optional<QString> text) {
        result = std::move(text);
        answered = true;
    });
    if (!QTest::qWaitFor([&answered] { return answered; }, kWaitMs)) {
        return std::nullopt;
    }
    return result;
}

// A start of the client with the real storage and the real chat socket.
struct Start {
    ChatCoreFixture core{ChatCoreFixture::Transport::Real};
    std::unique_ptr<VarnelHux> window;

    Start() {
        seams().secureStorage = std::make_shared<KeychainSecureStorage>();
        // As in the application: the identity key beside the settings.
        seams().identityStorage = seams().secureStorage;
        window = std::make_unique<VarnelHux>();
        window->resize(1200, 800);
        window->show();
    }
    ~Start() { window.reset(); }

    InputPrompt* top() const { return qobject_cast<InputPrompt*>(window->pages()->top()); }
    void answer(const QString& text) const {
        QTest::keyClicks(top()->controller(), text);
        QTest::keyClick(top()->controller(), Qt::Key_Return);
    }
};

bool connectedAs(const QString& name) {
    return SocketHandler::_instance().connected() && SocketHandler::_instance().username == name &&
           UserHandler::_instance().users().contains(name);
}

}  // namespace

class TestStartupLive : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { VarnelHux::setUpApplication(); }

    void firstStartThenRestart() {
        NodeServer server("index.js");
        QVERIFY(server.start());
        const QString typedAddress = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QString address = "http://" + typedAddress + "/";
        QVERIFY(!storedRecord());

        {
            Start first;
            QTRY_COMPARE_WITH_TIMEOUT(first.window->pages()->count(), 3, kWaitMs);
            QCOMPARE(first.top()->label(), "Server Address");
            first.answer(typedAddress);
            QCOMPARE(first.top()->label(), "Username");
            first.answer("an \"x\" \\y\\");
            QTRY_VERIFY_WITH_TIMEOUT(connectedAs("an \"x\" \\y\\"), kWaitMs);
            QCOMPARE(first.window->pages()->count(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(storedRecord().value_or("").contains("\\\"x\\\""), kWaitMs);
        }
        QCOMPARE(*storedRecord(),
                 "{\"currentServer\": \"" + address +
                     "\", \"username\": \"an \\\"x\\\" \\\\y\\\\\", \"font\": \"\", "
                     "\"fontSize\": 22.0, \"serverList\": \"[" +
                     address + "]\"}");

        Start second;
        QTRY_VERIFY_WITH_TIMEOUT(connectedAs("an \"x\" \\y\\"), kWaitMs);
        QCOMPARE(SocketHandler::_instance().uri(), address);
        QCOMPARE(ServerHandler::_instance().serverList, QStringList{address});
        // Frames go by; nothing is asked.
        for (int i = 0; i < 5; ++i) {
            second.window->update();
            QTest::qWait(20);
        }
        QCOMPARE(second.window->pages()->count(), 1);
    }
};

QTEST_MAIN(TestStartupLive)
#include "test_startup_live.moc"

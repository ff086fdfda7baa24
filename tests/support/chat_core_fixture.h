#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "net/socket_io_options.h"

#include "support/fake_clipboard.h"
#include "support/fake_clock.h"
#include "support/fake_image_picker.h"
#include "support/fake_save_path_picker.h"
#include "support/fake_secure_storage.h"
#include "support/fake_sound_player.h"
#include "support/fake_url_opener.h"
#include "support/fake_web_image_loader.h"
#include "support/fake_web_socket_transport.h"

// Fresh stores for one test: installs a fake clock, sound player, secure
// storage, link opener, web picture loader, clipboard and picture picker,
// pretends to run on Linux, and either a fake chat transport (the test plays
// the server, and the connection's timers run on the fake clock) or the real
// one (on real time); resets every process-wide store before and after.
class ChatCoreFixture {
  public:
    enum class Transport { Fake, Real };

    explicit ChatCoreFixture(Transport transport = Transport::Fake,
                             SocketIoOptions socketOptions = {});
    ~ChatCoreFixture();
    ChatCoreFixture(const ChatCoreFixture&) = delete;
    ChatCoreFixture& operator=(const ChatCoreFixture&) = delete;

    // The fake transport of the chat connection (made with the SocketHandler).
    FakeWebSocketTransport& transport();

    // Fake transport: sets an address, connects, and plays the server's
    // handshake and connect packet.
    void connectToFakeServer();
    // connectToFakeServer() as a user whose name the server confirms, then
    // forgets what the client sent on the way.
    void connectAs(const QString& name);
    // Fake transport: a server event, its arguments given as JSON text, e.g.
    // serverEvent(R"("userJoin","bob")").
    void serverEvent(const QString& jsonArguments);
    // Fake transport: the events the client sent since the last call, each
    // as [name, args...].
    QList<QVariantList> takeSentEvents();

    // The call server's connections get fake transports (on the fake
    // clock) too, one per connection made; the last one made, or null.
    FakeWebSocketTransport* callTransport() const;
    int callTransportsMade() const { return static_cast<int>(_callTransports.size()); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeSoundPlayer::Record> sound = std::make_shared<FakeSoundPlayer::Record>();
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    // Where the identity key is kept: a storage of its own here, so that the
    // settings' reads and writes are counted alone. The key is made only
    // when IdentityKeeper::load() is called.
    std::shared_ptr<FakeSecureStorage> identityStorage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<FakeUrlOpener> urlOpener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<FakeWebImageLoader> webImages = std::make_shared<FakeWebImageLoader>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeImagePicker> imagePicker = std::make_shared<FakeImagePicker>();
    std::shared_ptr<FakeSavePathPicker> savePathPicker = std::make_shared<FakeSavePathPicker>();

  private:
    FakeWebSocketTransport* _transport = nullptr;
    QList<QPointer<FakeWebSocketTransport>> _callTransports;
};

// An item as the server sends it, a text unless told otherwise (the content
// is put in as it is: no quotes or backslashes in it).
QString itemJson(qint64 index, const QString& user, const QString& channel, const QString& content,
                 const QString& type = QStringLiteral("t"));

// Every process-wide store back to "not yet made".
void resetChatCore();

// Waits for the work of the global thread pool (file reads, pictures being
// encoded) and delivers its answers, so a test can check that nothing more
// comes.
void finishBackgroundWork();

/*
 * Gives a test its own set of process-wide stores wired to fakes, and plays the server's side of
 * the connection. The constructor resets the stores and then installs the fakes, because a store
 * made later picks up what is installed by then; the destructor resets them again and removes the
 * fakes. With a fake transport, the helpers feed Socket.IO text frames in and parse the frames the
 * client sent. Connect before playing events.
 */
#include "support/chat_core_fixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThreadPool>

#include "data/chat_handler.h"
#include "data/client_typing_handler.h"
#include "data/identity_keeper.h"
#include "data/notification_choice.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/server_handler.h"
#include "data/settings_keeper.h"
#include "data/socket_handler.h"
#include "data/sound_handler.h"
#include "data/text_style_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "net/json_reader.h"

void resetChatCore() {
    ProcessSingleton<ClientTypingHandler>::reset();
    ProcessSingleton<SocketHandler>::reset();
    ProcessSingleton<PendingSends>::reset();
    ProcessSingleton<ChatHandler>::reset();
    ProcessSingleton<UserHandler>::reset();
    ProcessSingleton<TypingHandler>::reset();
    ProcessSingleton<ServerHandler>::reset();
    ProcessSingleton<SoundHandler>::reset();
    ProcessSingleton<TextStyleHandler>::reset();
    ProcessSingleton<NotificationChoice>::reset();
    ProcessSingleton<SettingsKeeper>::reset();
    ProcessSingleton<IdentityKeeper>::reset();
    // Items removed with the stores hand their views to deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The order matters: the pool is drained first, since its work posts its answers as events, which
// are then delivered here. Work started by those answers is not waited for.
void finishBackgroundWork() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

ChatCoreFixture::ChatCoreFixture(Transport transport, SocketIoOptions socketOptions) {
    resetChatCore();
    Seams replacement;
    replacement.chatConnection.options = std::move(socketOptions);
    replacement.clock = clock;
    replacement.secureStorage = storage;
    replacement.identityStorage = identityStorage;
    replacement.urlOpener = urlOpener;
    replacement.webImages = webImages;
    replacement.clipboard = clipboard;
    replacement.imagePicker = imagePicker;
    replacement.savePathPicker = savePathPicker;
    replacement.operatingSystem = OperatingSystem::Linux;
    // The lambda holds its own share of the record, so the record outlives the fixture if need be.
    // It keeps the latest source and volume, while playersMade counts up.
    replacement.makeSoundPlayer = [record = sound](const QUrl& source, float volume) {
        ++record->playersMade;
        record->source = source;
        record->volume = volume;
        return std::make_unique<FakeSoundPlayer>(record);
    };
    if (transport == Transport::Fake) {
        // The connection owns the transport; the fixture keeps a plain pointer to the latest one.
        // With Transport::Real this stays unset and transport() asserts.
        replacement.chatConnection.makeTransport = [this] {
            auto fake = std::make_unique<FakeWebSocketTransport>();
            _transport = fake.get();
            return fake;
        };
        // The test plays the server, and its time: heartbeats, time-outs
        // and reconnection delays wait for clock->advance().
        if (!replacement.chatConnection.options.clock) {
            // A clock passed in by the test is kept.
            replacement.chatConnection.options.clock = clock;
        }
        // QPointers turn null when a connection drops its transport, but the entries stay, so
        // callTransportsMade() still counts them.
        replacement.callSignalling.makeTransport = [this] {
            auto fake = std::make_unique<FakeWebSocketTransport>();
            _callTransports.append(fake.get());
            return fake;
        };
        replacement.callSignalling.options.clock = clock;
    }
    installSeams(std::move(replacement));
}

ChatCoreFixture::~ChatCoreFixture() {
    // The stores go while the fakes are still installed, and before the members that the transport
    // lambdas write to.
    resetChatCore();
    installSeams({});
}

FakeWebSocketTransport& ChatCoreFixture::transport() {
    SocketHandler::_instance();  // makes the transport
    Q_ASSERT(_transport != nullptr);
    return *_transport;
}

void ChatCoreFixture::connectToFakeServer() {
    SocketHandler& socket = SocketHandler::_instance();
    // An address the test has already set is kept.
    if (socket.uri().isEmpty()) {
        socket.setUri(QStringLiteral("http://127.0.0.1:3000/"));
    }
    socket.connect();
    transport().handshake();
    // Engine.IO "4" (message) + Socket.IO "0" (connect).
    transport().serverText(QStringLiteral("40"));
}

void ChatCoreFixture::connectAs(const QString& name) {
    SocketHandler::_instance().username = name;
    connectToFakeServer();
    // For bob this sends 42["usernameSend","bob"]; going through QJsonDocument escapes quotes in
    // the name.
    transport().serverText(
        QStringLiteral("42") +
        QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral("usernameSend"), name})
                              .toJson(QJsonDocument::Compact)));
    takeSentEvents();
}

void ChatCoreFixture::serverEvent(const QString& jsonArguments) {
    transport().serverText(QStringLiteral("42[") + jsonArguments + QLatin1Char(']'));
}

// Also null when the last transport made has since been destroyed.
FakeWebSocketTransport* ChatCoreFixture::callTransport() const {
    return _callTransports.isEmpty() ? nullptr : _callTransports.last().data();
}

QList<QVariantList> ChatCoreFixture::takeSentEvents() {
    QList<QVariantList> events;
    for (const QString& message : std::as_const(transport().sent)) {
        // Engine.IO "4" (message) + Socket.IO "2" (event): "42[...]".
        if (message.startsWith(QStringLiteral("42"))) {
            // Dropping the two digits leaves the JSON array; text that does not parse gives an
            // empty list.
            events.append(readJson(QStringView(message).mid(2)).value_or(QVariant()).toList());
        }
    }
    // Clears other packets too, not just the events returned.
    transport().sent.clear();
    return events;
}

QString itemJson(qint64 index, const QString& user, const QString& channel, const QString& content,
                 const QString& type) {
    // The four texts go into %2 to %5 in a single arg() call, so a "%4" inside a user name or
    // content is not replaced in turn.
    return QStringLiteral(
               R"({"itemIndex":%1,"userName":"%2","channel":"%3","type":"%4","content":"%5"})")
        .arg(index)
        .arg(user, channel, type, content);
}

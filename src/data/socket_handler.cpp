#include "data/socket_handler.h"

#include <QPointer>

#include "data/sound_handler.h"

#include "data/chat_handler.h"
#include "data/chat_item.h"
#include "data/identity_keeper.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "data/server_handler.h"
#include "data/settings_handler.h"
#include "data/smaller_picture.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "platform/file_reader.h"

namespace {

const QString kSystemUser = QStringLiteral("System");

SocketIoOptions chatConnectionOptions() {
    SocketIoOptions options = seams().chatConnection.options;
    options.maxMessageBytes = SocketHandler::kMaxReceivedMessageBytes;
    return options;
}

// Server events other than pictures carry exactly one argument and never ask
// for an acknowledgement; anything else is not from a server we understand.
bool hasPlainArgument(const SocketIoEvent& event) {
    return event.args.size() == 1 && !event.ack.isRequested();
}

// Pictures must ask for an acknowledgement; the item is the first argument.
bool isAcknowledgedItem(const SocketIoEvent& event) {
    return !event.args.isEmpty() && event.ack.isRequested();
}

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// A received item, read off the UI loop.
struct PreparedItem : PreparedArgs {
    explicit PreparedItem(std::unique_ptr<ChatItem> read) : item(std::move(read)) {}
    std::unique_ptr<ChatItem> item;
};

std::unique_ptr<ChatItem> plainItem(const SocketIoEvent& event) {
    return hasPlainArgument(event) ? ChatItem::fromJson(event.first()) : nullptr;
}

}  // namespace

SocketHandler::SocketHandler()
    : _socket(std::make_unique<SocketIoClient>(chatConnectionOptions(),
                                               seams().chatConnection.makeTransport
                                                   ? seams().chatConnection.makeTransport()
                                                   : nullptr)) {
    _initSocketRecievers();
    _retakeTimer = _socket->clock().makeTimer([this] { _retakeHeldName(); });
    QObject::connect(_socket.get(), &SocketIoClient::stateChanged, _socket.get(),
                     [this] { _onStateChanged(); });
    QObject::connect(_socket.get(), &SocketIoClient::packetWritten, _socket.get(),
                     [](quint64 packet) { PendingSends::_instance().packetWritten(packet); });
    QObject::connect(
        _socket.get(), &SocketIoClient::packetsDropped, _socket.get(),
        [](const QList<quint64>& packets) { PendingSends::_instance().packetsDropped(packets); });
    IdentityKeeper::_instance().subscribe(_socket.get(), [this] { _onIdentityChanged(); });
}

void SocketHandler::_onStateChanged() {
    const bool connectedNow = _socket->isConnected();
    if (!connectedNow) {
        _confirmedName.clear();
        _unprovenClaims.clear();
        _retakeTimer->stop();
        _retakesLeft = kRetakeAttempts;
    }
    PendingSends& pending = PendingSends::_instance();
    if (_wasConnected && !connectedNow) {
        pending.connectionLost();
    }
    _wasConnected = connectedNow;
    pending.setConnected(connectedNow);
    _connectionNotifier.notify();
}

QByteArray SocketHandler::nameClaimText(const QString& name, const QString& sessionId) {
    return QStringLiteral("varnel-hux name claim\n%1\n%2").arg(name, sessionId).toUtf8();
}

ConnectionStatus SocketHandler::connectionStatus() const {
    ConnectionStatus status;
    switch (_socket->state()) {
        case SocketIoClient::State::Idle:
            status.phase = ConnectionStatus::Phase::NotConnected;
            break;
        case SocketIoClient::State::Connecting:
            status.phase = ConnectionStatus::Phase::Connecting;
            break;
        case SocketIoClient::State::Connected:
            status.phase = ConnectionStatus::Phase::Connected;
            break;
        case SocketIoClient::State::Waiting:
            status.phase = ConnectionStatus::Phase::Retrying;
            break;
    }
    status.serverAddress = uri();
    status.confirmedName = _confirmedName;
    status.nextAttemptAtMs = _socket->nextAttemptAtMs();
    return status;
}

void SocketHandler::setUri(const QString& uri) {
    const bool changed = uri != _socket->uri();
    _socket->setUri(uri);
    if (changed) {
        _refusedName.clear();  // another server's refusal says nothing here
        _connectionNotifier.notify();
    }
}

void SocketHandler::_initSocketRecievers() {
    const auto on = [this](const char* name, void (SocketHandler::*handler)(const SocketIoEvent&)) {
        _socket->on(QString::fromLatin1(name),
                    [this, handler](const SocketIoEvent& event) { (this->*handler)(event); });
    };
    _socket->on(QStringLiteral("connect"), [this](const SocketIoEvent&) { _onConnect(); });
    _socket->on(QStringLiteral("connect_error"), [this](const SocketIoEvent& event) {
        _storeNotice(QStringLiteral("Error! ") + event.first().toString(),
                     ChatHandler::kDefaultChannel);
    });
    _socket->on(QStringLiteral("connect_timeout"), [this](const SocketIoEvent&) {
        _storeNotice(QStringLiteral("Im going to stop trying now :) (timeout)"),
                     ChatHandler::kDefaultChannel);
    });
    // Messages come in floods (a busy server, a bot): read straight from
    // their text, on the thread that receives them. The reader there is that
    // thread's own.
    _socket->onPrepared(
        QStringLiteral("chatMessage"),
        [reader = std::make_shared<ChatItemReader>()](
            QStringView argsText) -> std::shared_ptr<PreparedArgs> {
            std::unique_ptr<ChatItem> item = reader->read(argsText);
            return item ? std::make_shared<PreparedItem>(std::move(item)) : nullptr;
        },
        [this](const SocketIoEvent& event) { _onChatMessage(event); });
    on("backlogFill", &SocketHandler::_onBacklogFill);
    on("image", &SocketHandler::_onImage);
    on("backlogImage", &SocketHandler::_onBacklogImage);
    on("usernameSend", &SocketHandler::_onUsernameSend);
    on("usernameRefused", &SocketHandler::_onUsernameRefused);
    on("userListSend", &SocketHandler::_onUserListSend);
    on("userJoin", &SocketHandler::_onUserJoin);
    on("userLeave", &SocketHandler::_onUserLeave);
    on("userTyping", &SocketHandler::_onUserTyping);
    on("edit", &SocketHandler::_onEdit);
    on("delete", &SocketHandler::_onDelete);
}

void SocketHandler::connect() {
    // The chime is ready before the first message can ask for it.
    SoundHandler::prepare();
    if (!connected()) {
        _socket->open();
    }
}

void SocketHandler::disconnect() {
    _socket->close();
}

void SocketHandler::changeServer(const QString& address) {
    // Also while an attempt is under way: it would still reach the old
    // server and keep the client there.
    disconnect();
    setUri(address);
    connect();
}

void SocketHandler::setUsername(const QString& name) {
    _wantedName = name;
    if (name == _refusedName) {
        _refusedName.clear();  // asked again: the answer to this claim counts
    }
    // Offline, the name waits for the next connection, which asks for it
    // (_onConnect): an emit queued now belongs to the current address, and a
    // change of address would drop it with the name.
    if (connected()) {
        _claimName(name);
    }
}

void SocketHandler::_claimName(const QString& name) {
    const IdentityKey* key = IdentityKeeper::_instance().key();
    const QString sessionId = _socket->sessionId();
    if (key == nullptr || sessionId.isEmpty()) {
        // Servers without bindings take the claim as ever; one that bound
        // the name refuses it until the proven claim follows.
        _unprovenClaims.removeAll(name);
        _unprovenClaims.append(name);
        _socket->emitEvent(QStringLiteral("usernameSet"), {name});
        return;
    }
    _unprovenClaims.removeAll(name);
    // A second argument, which servers without bindings ignore.
    const QVariantMap proof{
        {QStringLiteral("key"), key->publicKeyText()},
        {QStringLiteral("sig"),
         QString::fromLatin1(key->sign(nameClaimText(name, sessionId)).toBase64())},
    };
    _socket->emitEvent(QStringLiteral("usernameSet"), {name, proof});
}

void SocketHandler::_onIdentityChanged() {
    if (!connected() || IdentityKeeper::_instance().key() == nullptr) {
        return;
    }
    // In the order they were first made: the last one is the name wanted.
    const QStringList unproven = std::exchange(_unprovenClaims, {});
    for (const QString& name : unproven) {
        _claimName(name);
    }
}

void SocketHandler::_retakeHeldName() {
    if (connected() && _confirmedName.isEmpty() && !username.isEmpty()) {
        --_retakesLeft;
        _claimName(username);
    }
}

void SocketHandler::_onUsernameRefused(const SocketIoEvent& event) {
    if (!hasPlainArgument(event) || event.first().typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap refusal = event.first().toMap();
    const QVariant name = refusal.value(QStringLiteral("name"));
    if (!isText(name) || name.toString().isEmpty()) {
        return;
    }
    if (name.toString() == username && _confirmedName.isEmpty() &&
        refusal.value(QStringLiteral("reason")) == QStringLiteral("taken") && _retakesLeft > 0) {
        _retakeTimer->start(kRetakeEveryMs);
    }
    // The confirmed name (if any) stays; the refused one is nobody's here,
    // and is not asked for again on the next connection.
    _refusedName = name.toString();
    if (_wantedName == _refusedName) {
        _wantedName.clear();
    }
    _connectionNotifier.notify();
}

void SocketHandler::sendMessage(const QString& text) {
    auto item = std::make_unique<ChatItem>(ChatItem::kLocalIndex, username,
                                           ChatHandler::_instance().currentChannel(), text,
                                           ChatItem::kText);
    const quint64 packet = _emitRecord(QStringLiteral("chatMessage"), *item);
    PendingSends& pending = PendingSends::_instance();
    pending.setNotice({});
    pending.add(std::move(item), packet);
    _noteWritten(packet);
}

void SocketHandler::_noteWritten(quint64 packet) {
    if (packet != 0 && !_socket->isWaiting(packet)) {
        PendingSends::_instance().packetWritten(packet);
    }
}

void SocketHandler::sendImageFile(const QString& path, QObject* context,
                                  std::function<void()> unreadable) {
    const QPointer<QObject> asker(context);
    const bool hasAsker = context != nullptr;
    readFileAsync(path, kMaxPictureBytes, _socket.get(),
                  [this, path, asker, hasAsker, unreadable](FileRead read) {
                      switch (read.outcome) {
                          case FileRead::Outcome::Read:
                              sendImageBytes(read.bytes);
                              break;
                          case FileRead::Outcome::TooLarge:
                              noticePictureTooLarge();
                              break;
                          case FileRead::Outcome::Unreadable:
                              PendingSends::_instance().setNotice(noPictureAt(path));
                              if (unreadable && (!hasAsker || asker)) {
                                  unreadable();
                              }
                              break;
                      }
                  });
}

void SocketHandler::sendImageBytes(const QByteArray& bytes) {
    const QString channel = ChatHandler::_instance().currentChannel();
    if (bytes.size() > kMaxPictureBytes) {
        noticePictureTooLarge();
        return;
    }
    const quint64 packet = _emitPicture(bytes, channel);
    PendingSends& pending = PendingSends::_instance();
    pending.setNotice({});
    pending.add(std::make_unique<ChatItem>(ChatItem::kLocalIndex, username, channel, bytes,
                                           ChatItem::kImage),
                packet);
}

quint64 SocketHandler::_emitPicture(const QByteArray& bytes, const QString& channel) {
    // A picture's record text is three to five characters per byte: made on
    // a worker from copies, so the UI thread never waits for it.
    return _socket->emitEventBuiltOffThread(QStringLiteral("image"), [bytes, author = username,
                                                                      channel] {
        return QVariantList{
            ChatItem(ChatItem::kLocalIndex, author, channel, bytes, ChatItem::kImage).recordText()};
    });
}

void SocketHandler::noticePictureTooLarge() {
    PendingSends::_instance().setNotice(kPictureTooLarge);
}

void SocketHandler::retrySend(qint64 row) {
    PendingSends& pending = PendingSends::_instance();
    const PendingSends::Send* send = pending.find(row);
    if (send == nullptr || !pending.canRetry(row)) {
        return;
    }
    const std::shared_ptr<const ChatItem> item = send->item;
    if (item->userName != username) {
        // The server takes records only under the name it confirmed: the
        // send goes again as a new one under the current name.
        pending.take(row);
        if (item->type == ChatItem::kImage) {
            const QString channel = item->channel;
            pending.add(std::make_unique<ChatItem>(ChatItem::kLocalIndex, username, channel,
                                                   item->content, item->type),
                        _emitPicture(item->content.toByteArray(), channel));
            // Built on a worker: never written before this returns.
        } else {
            auto again = std::make_unique<ChatItem>(ChatItem::kLocalIndex, username, item->channel,
                                                    item->content, item->type);
            const quint64 packet = _emitRecord(QStringLiteral("chatMessage"), *again);
            pending.add(std::move(again), packet);
            _noteWritten(packet);
        }
        return;
    }
    const quint64 packet = item->type == ChatItem::kImage
                               ? _emitPicture(item->content.toByteArray(), item->channel)
                               : _emitRecord(QStringLiteral("chatMessage"),
                                             ChatItem(ChatItem::kLocalIndex, item->userName,
                                                      item->channel, item->content, item->type));
    pending.setPacket(row, packet);
    _noteWritten(packet);
}

void SocketHandler::sendSmaller(qint64 row) {
    PendingSends& pending = PendingSends::_instance();
    const PendingSends::Send* send = pending.find(row);
    if (send == nullptr || !pending.canSendSmaller(row)) {
        return;
    }
    const QByteArray original = send->item->content.toByteArray();
    pending.setStatus(row, PendingSends::Status::Shrinking);
    makePictureSmallerAsync(
        original, kSmallerPictureRecordChars, _socket.get(),
        [this, row](std::optional<QByteArray> smaller) {
            PendingSends& sends = PendingSends::_instance();
            const PendingSends::Send* shrunk = sends.find(row);
            if (shrunk == nullptr || shrunk->status != PendingSends::Status::Shrinking) {
                return;  // confirmed or taken back meanwhile
            }
            if (!smaller) {
                sends.setStatus(row, PendingSends::Status::NotDelivered);
                return;
            }
            sends.replaceContent(row, *smaller);
            sends.setPacket(row, _emitPicture(*smaller, shrunk->item->channel));
        });
}

void SocketHandler::editPendingSend(qint64 row) {
    PendingSends& pending = PendingSends::_instance();
    if (pending.canRetry(row)) {
        pending.returnToComposer(row);
    }
}

void SocketHandler::sendTypingPing() {
    _emitRecord(QStringLiteral("userTyping"),
                ChatItem(ChatItem::kLocalIndex, username, ChatHandler::_instance().currentChannel(),
                         QStringLiteral("t"), ChatItem::kText));
}

void SocketHandler::submitEdit(qint64 itemIndex, const QString& text) {
    ChatHandler& chat = ChatHandler::_instance();
    const ChatItem* held = chat.getItem(chat.currentChannel(), itemIndex);
    if (held == nullptr) {
        return;
    }
    _emitRecord(QStringLiteral("edit"),
                ChatItem(held->itemIndex, held->userName, held->channel, text, held->type));
}

void SocketHandler::requestDelete(qint64 itemIndex) {
    ChatHandler& chat = ChatHandler::_instance();
    const ChatItem* held = chat.getItem(chat.currentChannel(), itemIndex);
    if (held != nullptr) {
        _emitRecord(QStringLiteral("delete"), *held);
    }
}

void SocketHandler::requestMore() {
    if (_requesting) {
        return;
    }
    // Set before looking: an empty channel keeps the flag until the next
    // backlog answer or channel change.
    _requesting = true;
    ChatHandler& chat = ChatHandler::_instance();
    const std::optional<qint64> oldest = chat.getOldestNumberedIndex(chat.currentChannel());
    if (!oldest) {
        return;
    }
    _emitRecord(QStringLiteral("messageRequest"),
                ChatItem(*oldest, username, chat.currentChannel(), QVariant(), ChatItem::kRequest));
    chat.scrollController.pageRequested(chat.currentChannel());
}

quint64 SocketHandler::_emitRecord(const QString& event, const ChatItem& item) {
    return _socket->emitEvent(event, {item.recordText()});
}

void SocketHandler::_storeNotice(const QString& text, const QString& channel) {
    ChatHandler::_instance().addChatItem(std::make_unique<ChatItem>(
        ChatItem::kLocalIndex, kSystemUser, channel, text, ChatItem::kText));
}

void SocketHandler::_onConnect() {
    ChatHandler::_instance().changeChannel(ChatHandler::kDefaultChannel);
    // The name held is asked for first, then one the user asked for that no
    // server has confirmed yet (one the server refuses leaves the held one).
    const bool wantsAnother = !_wantedName.isEmpty() && _wantedName != username;
    if (username.isEmpty() && !wantsAnother) {
        return;  // the first-run prompt asks for a name
    }
    // Sent before anything queued while offline; the answers refill the
    // stores cleared here.
    if (!username.isEmpty()) {
        _claimName(username);
    }
    if (wantsAnother) {
        _claimName(_wantedName);
    }
    ChatHandler::_instance().clearLists();
    UserHandler::_instance().clearUsers();
}

void SocketHandler::_onChatMessage(const SocketIoEvent& event) {
    // Read where it was received when it is one well-formed item; otherwise
    // read here, by the same rules (a packet with binary attachments comes
    // as values).
    std::unique_ptr<ChatItem> item =
        event.prepared ? std::move(static_cast<PreparedItem&>(*event.prepared).item)
        : event.argTextCount() == 1 && !event.ack.isRequested() ? _itemReader.read(event.argText(0))
                                                                : plainItem(event);
    if (!item) {
        return;
    }
    // Only a change is worth telling the typing line about: a flood would
    // otherwise notify it for every message. (The author is copied only
    // then: the WebSocket thread shares the name's text across items.)
    PendingSends::_instance().confirm(*item);
    TypingHandler& typing = TypingHandler::_instance();
    const bool wasTyping = typing.typingUsers().contains(item->userName);
    const QString author = wasTyping ? item->userName : QString();
    ChatHandler::_instance().addNewChatItem(std::move(item));
    if (wasTyping) {
        typing.removeUser(author);
    }
}

void SocketHandler::_onBacklogFill(const SocketIoEvent& event) {
    if (!hasPlainArgument(event) || event.first().typeId() != QMetaType::QVariantList) {
        return;
    }
    const QVariantList objects = event.first().toList();
    std::vector<ChatItemPtr> page;
    page.reserve(objects.size());
    for (const QVariant& object : objects) {
        std::unique_ptr<ChatItem> item = ChatItem::fromJson(object);
        if (!item) {
            return;  // one bad element spoils the page
        }
        page.push_back(std::move(item));
    }
    ChatHandler& chat = ChatHandler::_instance();
    // Before the items: the list applies both in one go.
    chat.scrollController.pageClosed(page.empty());
    chat.addChatItems(std::move(page));
    _requesting = false;
}

void SocketHandler::_onImage(const SocketIoEvent& event) {
    if (!isAcknowledgedItem(event)) {
        return;
    }
    std::unique_ptr<ChatItem> item = ChatItem::fromJson(event.first());
    if (!item) {
        return;
    }
    PendingSends::_instance().confirm(*item);
    ChatHandler::_instance().addNewChatItem(std::move(item));
    event.ack();
}

void SocketHandler::_onBacklogImage(const SocketIoEvent& event) {
    if (!isAcknowledgedItem(event)) {
        return;
    }
    std::unique_ptr<ChatItem> item = ChatItem::fromJson(event.first());
    if (!item) {
        return;
    }
    ChatHandler::_instance().scrollController.pagePictureArrived();
    ChatHandler::_instance().addChatItem(std::move(item));
    event.ack();
    _requesting = false;
}

void SocketHandler::_onUsernameSend(const SocketIoEvent& event) {
    if (!hasPlainArgument(event) || !isText(event.first())) {
        return;
    }
    ServerHandler& servers = ServerHandler::_instance();
    const QString heldName = username;
    const QStringList knownServers = servers.serverList;
    username = event.first().toString();
    _confirmedName = username;
    if (username == _refusedName) {
        _refusedName.clear();
    }
    _retakeTimer->stop();
    if (username == _wantedName) {
        _wantedName.clear();
    }
    _connectionNotifier.notify();
    servers.addServer();
    // The confirmed name and the server that confirmed it must survive a
    // restart; otherwise the first run's answers are asked for again at the
    // next start. A reconnection that changes nothing writes nothing.
    if (username != heldName || servers.serverList != knownServers) {
        SettingsHandler().saveSettings();
    }
}

void SocketHandler::_onUserListSend(const SocketIoEvent& event) {
    if (!hasPlainArgument(event) || event.first().typeId() != QMetaType::QVariantList) {
        return;
    }
    QStringList names;
    for (const QVariant& name : event.first().toList()) {
        if (!isText(name)) {
            return;
        }
        names.append(name.toString());
    }
    UserHandler::_instance().addUsers(names);
}

void SocketHandler::_onUserJoin(const SocketIoEvent& event) {
    if (hasPlainArgument(event) && isText(event.first())) {
        UserHandler::_instance().addUser(event.first().toString());
    }
}

void SocketHandler::_onUserLeave(const SocketIoEvent& event) {
    if (hasPlainArgument(event) && isText(event.first())) {
        UserHandler::_instance().removeUser(event.first().toString());
    }
}

void SocketHandler::_onUserTyping(const SocketIoEvent& event) {
    if (std::unique_ptr<ChatItem> item = plainItem(event)) {
        TypingHandler::_instance().userIsTyping(*item);
    }
}

void SocketHandler::_onEdit(const SocketIoEvent& event) {
    if (std::unique_ptr<ChatItem> item = plainItem(event)) {
        ChatHandler::_instance().editItem(std::move(item));
    }
}

void SocketHandler::_onDelete(const SocketIoEvent& event) {
    if (std::unique_ptr<ChatItem> item = plainItem(event)) {
        ChatHandler::_instance().deleteItem(*item);
    }
}

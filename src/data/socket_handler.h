#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <bit>
#include <memory>

#include "data/change_notifier.h"
#include "data/chat_item_reader.h"
#include "data/connection_status.h"
#include "data/process_singleton.h"
#include "net/socket_io_client.h"

class ChatItem;

// The client's one connection to the chat server, and the only place that
// speaks its protocol: server events become calls on the stores, and the
// views send through the operations below. Items go out as record text;
// nothing sent is stored with the server's items: a message or picture the
// user sends waits in PendingSends until the server's item comes back and
// takes its place.
class SocketHandler {
  public:
    static SocketHandler& _instance() { return ProcessSingleton<SocketHandler>::get(); }

    // The largest picture sent, as the chat server accepts it: a larger one is
    // refused (before it is read) with a notice in the current channel.
    static constexpr qint64 kMaxPictureBytes = 10LL * 1024 * 1024;
    // After a reconnection the server may still hold the name on the old
    // connection until it notices that one is gone (the reference server:
    // within pingInterval + pingTimeout, 45 s). A name this client held and
    // was refused as taken is asked for again this often, this many times.
    static constexpr int kRetakeEveryMs = 1000;
    static constexpr int kRetakeAttempts = 60;
    static inline const QString kPictureTooLarge =
        QStringLiteral("The picture was not sent: it is larger than 10 MiB.");
    // "Send smaller" makes a picture whose record text is at most this long:
    // under the 1 MB message limit of stock socket.io servers, with room for
    // the packet around it.
    static constexpr qsizetype kSmallerPictureRecordChars = 900'000;
    // The largest message taken from the server, the largest the client can
    // use: a picture of kMaxPictureBytes as the server's JSON of its item
    // writes it, every byte a decimal number and its comma (four characters
    // at worst, "255,"), rounded up to a power of two, which leaves 24 MiB
    // for the item's other fields and the packet around it. A larger message
    // is refused before it is held.
    static constexpr qint64 kMaxReceivedMessageBytes =
        static_cast<qint64>(std::bit_ceil(static_cast<quint64>(4 * kMaxPictureBytes)));
    static_assert(kMaxReceivedMessageBytes == 64LL * 1024 * 1024);

    // The confirmed (or restored) user name; the author of everything sent.
    // Empty until known.
    QString username;

    // What the user is told when the server refuses a name claim.
    static QString nameRefusedText(const QString& name) {
        return QStringLiteral("The name \u2018%1\u2019 belongs to someone else on this server.")
            .arg(name);
    }
    // The text of a name claim's proof: its purpose, the name and the
    // connection's Engine.IO session id, so that a proof seen on one
    // connection proves nothing on another.
    static QByteArray nameClaimText(const QString& name, const QString& sessionId);

    // Whether items written under name are this user's own (the editor is
    // offered on them): the user name, unless this server refused it.
    bool isOwnName(const QString& name) const {
        return !name.isEmpty() && name == username && name != _refusedName;
    }
    // The name this server last refused to this client, until it confirms
    // it or the address changes; empty when none.
    QString refusedName() const { return _refusedName; }

    // The server address, exactly as set; it takes effect with the next
    // connection attempt.
    QString uri() const { return _socket->uri(); }
    void setUri(const QString& uri);
    bool connected() const { return _socket->isConnected(); }
    bool requesting() const { return _requesting; }

    // Where the connection stands and under which confirmed name; listener
    // runs after every change, for as long as context lives.
    ConnectionStatus connectionStatus() const;
    QMetaObject::Connection subscribeConnection(const QObject* context,
                                                ChangeNotifier::Listener listener) {
        return _connectionNotifier.subscribe(context, std::move(listener));
    }

    void connect();
    // Leaves the server; no reconnection until the next connect().
    void disconnect();
    void changeServer(const QString& address);

    // Asks the server for this name; username changes when it confirms.
    // Until then every new connection asks for it again, whatever the
    // address.
    void setUsername(const QString& name);
    void sendMessage(const QString& text);
    // Reads the file off the UI thread, then sends it as a picture; a file
    // that cannot be read sends nothing, says so in the composer's notice
    // and calls unreadable (unless context is gone by then).
    void sendImageFile(const QString& path, QObject* context = nullptr,
                       std::function<void()> unreadable = {});
    static QString noPictureAt(const QString& path) {
        return QStringLiteral("No picture at %1").arg(path);
    }
    // The record text and the packet are made off the UI thread; what is
    // sent afterwards waits for them, so the order stays as sent.
    void sendImageBytes(const QByteArray& bytes);
    // Tells the user, above the composer, that a picture was not sent
    // because it is larger than kMaxPictureBytes.
    void noticePictureTooLarge();
    // The actions of a pending send's row (PendingSends): send it again now,
    // on the current server; send a picture again made smaller (on a
    // worker); hand it back to the composer.
    void retrySend(qint64 row);
    void sendSmaller(qint64 row);
    void editPendingSend(qint64 row);
    void sendTypingPing();
    // Asks the server to give the current channel's item a new text.
    void submitEdit(qint64 itemIndex, const QString& text);
    // Asks the server to delete the current channel's item.
    void requestDelete(qint64 itemIndex);
    // Asks for items older than the oldest one held in the current channel
    // that the server numbered (local notices are not); one request at a time.
    void requestMore();
    void resetRequesting() { _requesting = false; }

  private:
    friend class ProcessSingleton<SocketHandler>;
    SocketHandler();

    void _initSocketRecievers();
    quint64 _emitRecord(const QString& event, const ChatItem& item);
    quint64 _emitPicture(const QByteArray& bytes, const QString& channel);
    void _onStateChanged();
    // A packet emitted for a pending send may have been written before its
    // row knew the packet's number.
    void _noteWritten(quint64 packet);
    void _storeNotice(const QString& text, const QString& channel);

    void _onConnect();
    // Sends "usernameSet" for name, with the proof of the identity key when
    // there is one.
    void _claimName(const QString& name);
    // The identity key became ready after this connection's claims went out
    // without a proof: they are made again, proven.
    void _onIdentityChanged();
    void _onUsernameRefused(const SocketIoEvent& event);
    void _retakeHeldName();
    void _onChatMessage(const SocketIoEvent& event);
    void _onBacklogFill(const SocketIoEvent& event);
    void _onImage(const SocketIoEvent& event);
    void _onBacklogImage(const SocketIoEvent& event);
    void _onUsernameSend(const SocketIoEvent& event);
    void _onUserListSend(const SocketIoEvent& event);
    void _onUserJoin(const SocketIoEvent& event);
    void _onUserLeave(const SocketIoEvent& event);
    void _onUserTyping(const SocketIoEvent& event);
    void _onEdit(const SocketIoEvent& event);
    void _onDelete(const SocketIoEvent& event);

    std::unique_ptr<SocketIoClient> _socket;
    ChatItemReader _itemReader;  // live messages, read from their JSON text
    bool _requesting = false;
    // The name the server confirmed on the current connection.
    QString _confirmedName;
    // The name the user asked for that no server has confirmed yet.
    QString _wantedName;
    QString _refusedName;
    // Names claimed on this connection without a proof (no key yet).
    QStringList _unprovenClaims;
    std::unique_ptr<ClockTimer> _retakeTimer;
    int _retakesLeft = kRetakeAttempts;
    ChangeNotifier _connectionNotifier;
    bool _wasConnected = false;
};

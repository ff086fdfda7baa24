#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "net/web_socket_frame.h"

class QTcpSocket;

// One client WebSocket connection (ws:// or wss://), lean enough for floods
// of hundreds of thousands of small text messages: it reads whatever the
// socket holds into one buffer of its own, walks the frames where they lie,
// decodes each text once, straight into the QString it hands over, and
// calls a plain function per message instead of emitting a signal.
//
// Per open(): exactly one of opened() or failed(), unless close() or
// abort() comes first; after opened(), exactly one closed(), unless abort()
// comes first or the object is destroyed. Signals and the text handler run
// from inside the socket's processing; they may abort(), close(), open()
// again or destroy this object, and then nothing more of that connection is
// delivered. Lives on the thread it was made on.
class WebSocketClient : public QObject {
    Q_OBJECT
  public:
    enum class State { Idle, Connecting, Open, Closing, Closed };
    // Gets each received text message; it may keep or move the text.
    using TextHandler = std::function<void(QString&& text)>;

    explicit WebSocketClient(QObject* parent = nullptr);
    // Ends the connection quietly.
    ~WebSocketClient() override;

    // Replaces any connection there was, quietly. ws and wss only; anything
    // else fails at once.
    void open(const QUrl& url);
    // One masked text frame; ignored unless Open.
    void sendText(const QString& message);
    // The closing handshake, with closed() at its end if it was Open; while
    // Connecting, ends quietly.
    void close();
    // Ends at once, without a signal.
    void abort();
    State state() const { return _state; }

    // TLS settings for wss (such as the trusted authorities).
    void setSslConfiguration(const QSslConfiguration& configuration);
    // The largest message accepted (all its fragments together); a larger
    // one ends the connection, refused on the header that would pass the
    // limit, before its payload is waited for.
    void setMaxMessageSize(qint64 bytes) { _maxMessageSize = bytes; }
    void setTextHandler(TextHandler handler) { _textHandler = std::move(handler); }
    // How long the closing handshake may take: from our close frame to the
    // server's, and from the end of the handshake to the server ending the
    // TCP connection. Past it, the connection is cut.
    void setClosingGraceMs(int ms);

  signals:
    void opened();
    void binaryReceived(const QByteArray& message);
    // Never opened: the connection or the handshake failed.
    void failed(const QString& error);
    // Was open and is now closed, for whatever reason.
    void closed(const QString& reason);

  private:
    // Counts, for its lifetime, one call from the current socket's signals.
    class SocketCall;

    // A fault of the server's frames: the close code to send and what it was.
    struct ProtocolError {
        quint16 code;
        const char* what;
    };

    void sendHandshake();
    void onReadyRead();
    void onSocketEnded();
    void readAvailable();
    // Takes the handshake response from the buffer; false while it is
    // incomplete or when it was refused (then failed() went out).
    bool takeHandshakeResponse();
    QString handshakeRefusal(QByteArrayView response) const;
    void processFrames();
    std::optional<ProtocolError> headerError(const WebSocketFrame::Header& header) const;
    void handleFrame(const WebSocketFrame::Header& header, const char* payload);
    // Adds to the unfinished message, its room growing no further than the
    // limit.
    void appendFragment(QByteArrayView bytes);
    void finishFragmentedMessage();
    void deliverText(QByteArrayView message);
    void deliverBinary(QByteArray message);
    void handleCloseFrame(QByteArrayView payload);
    void sendFrame(WebSocketFrame::Opcode opcode, QByteArrayView payload);
    void sendClose(quint16 code);
    void protocolError(const ProtocolError& error);
    void fail(const QString& error);
    void finishClosed(const QString& reason, bool graceful);
    // Lets the socket go (quietly, its signals no longer reach this object)
    // and forgets the connection's state. Graceful lets written bytes and
    // the TCP close go out first.
    void dropSocket(bool graceful);
    // Keeps an ended connection's socket until the server ends the TCP
    // connection or the grace ends, then lets it go.
    void lingerUntilServerCloses(QTcpSocket* socket);

    QTcpSocket* _socket = nullptr;  // a child while it is the current connection's
    // Sockets of ended connections still sending their last bytes; they
    // delete themselves, or go with this object.
    std::vector<QPointer<QTcpSocket>> _closingSockets;
    int _socketCalls = 0;  // calls from a socket's signals under way
    QSslConfiguration _sslConfiguration = QSslConfiguration::defaultConfiguration();
    int _closingGraceMs = 2000;
    QTimer _closeGrace{this};  // a child, so it moves threads with this object
    State _state = State::Idle;
    // Changes whenever a connection ends or is replaced: code that called out
    // (a signal, the text handler) compares it to know whether to go on.
    quint64 _generation = 0;
    QByteArray _request;  // the handshake, sent once the socket is connected
    QByteArray _expectedAccept;

    // Received bytes; those before _readPos are handled. Reused between reads
    // so that a flood does not allocate per read or per message.
    QByteArray _buffer;
    qsizetype _readPos = 0;
    // The fragments of an unfinished message, and its opcode (0: none).
    QByteArray _fragments;
    quint8 _fragmentedOpcode = 0;
    // Of the fragment being received: payload bytes still to come, and
    // whether it ends its message.
    quint64 _fragmentPayloadLeft = 0;
    bool _lastFragment = false;
    // The size of the whole (unfragmented) frame at the front of the buffer
    // whose payload is still on its way; 0 when none is.
    qsizetype _awaitedFrameSize = 0;
    bool _closeSent = false;

    // Every character of a text counts, a leading U+FEFF too: it is not a
    // byte-order mark to skip.
    QStringDecoder _utf8{QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    qint64 _maxMessageSize = qint64(256) << 20;
    TextHandler _textHandler;
};

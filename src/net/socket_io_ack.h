#pragma once

#include <QVariantList>
#include <functional>
#include <memory>

// The acknowledgement a server asked for with an event. Copies share one
// state, so the answer goes out at most once whichever copy is called.
// A default-made SocketIoAck stands for "no acknowledgement requested".
class SocketIoAck {
  public:
    using Sender = std::function<void(const QVariantList& data)>;

    SocketIoAck() = default;
    explicit SocketIoAck(Sender sender);

    bool isRequested() const { return _state != nullptr; }
    bool isSent() const { return _state && _state->sent; }
    // Answers the server with data ([] when none). Later calls do nothing.
    void operator()(const QVariantList& data = {}) const;

  private:
    struct State {
        Sender sender;
        bool sent = false;
    };
    std::shared_ptr<State> _state;
};

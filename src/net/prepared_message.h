#pragma once

// What a transport's text preparer made of one received message, on the
// thread that received it (see WebSocketTransport::setTextPreparer). Whoever
// takes it on the other side checks what it is (dynamic_cast) before reading
// it: each layer prepares kinds of its own that the transport knows nothing
// of, and a value of an unexpected kind must never be read as another.
class PreparedMessage {
  public:
    virtual ~PreparedMessage() = default;
};

#pragma once

#include <QtGlobal>
#include <functional>

// Time as the chat core sees it: a monotonic millisecond reading and one-shot
// timers on the UI event loop. Tests drive a fake one so that the typing
// throttle and the typing timers run without sleeping.
class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since some fixed point; never goes backwards.
    virtual qint64 nowMs() const = 0;
    // Calls callback once, on the UI event loop, after ms milliseconds.
    // Timers are never cancelled.
    virtual void singleShot(int ms, std::function<void()> callback) = 0;
};

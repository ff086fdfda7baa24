#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

// A one-shot timer on a Clock that can be started again and stopped: the
// connection's heartbeat, attempt time-out and reconnection delay. Destroying
// it stops it.
class ClockTimer {
  public:
    virtual ~ClockTimer() = default;
    // Starts the timer afresh, also when it is running.
    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time as the client sees it: a monotonic millisecond reading and timers on
// the UI event loop. Tests drive a fake one, so that typing timers, the typing
// throttle, heartbeats and reconnection delays run without sleeping.
class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since some fixed point; never goes backwards.
    virtual qint64 nowMs() const = 0;
    // Calls callback once, on the UI event loop, after ms milliseconds.
    // Such timers are never cancelled.
    virtual void singleShot(int ms, std::function<void()> callback) = 0;
    // A stopped timer that calls callback, on the UI event loop, each time
    // it runs out.
    virtual std::unique_ptr<ClockTimer> makeTimer(std::function<void()> callback) = 0;
};

#pragma once

#include <memory>

#include "data/process_singleton.h"
#include "platform/clock.h"

// Lets at most one typing notice out per second while the user types. Made
// at the first edit of the composer text, so that edit sends nothing.
class ClientTypingHandler {
  public:
    static constexpr qint64 kQuietMs = 1000;

    static ClientTypingHandler& _instance() { return ProcessSingleton<ClientTypingHandler>::get(); }

    // Called on every change of the composer text: sends a notice when more
    // than kQuietMs have passed since the last one (or since start).
    void thisClientTyping();

  private:
    friend class ProcessSingleton<ClientTypingHandler>;
    ClientTypingHandler();  // starts the stopwatch

    std::shared_ptr<Clock> _clock;
    qint64 _stopwatchStartMs;
};

#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "net/socket_io_options.h"
#include "net/web_socket_transport.h"
#include "platform/clock.h"
#include "platform/operating_system.h"
#include "platform/secure_storage.h"
#include "platform/sound_player.h"

// The client's doors to the outside world. main() uses the real ones; tests
// install fakes once, before the stores are first used.
struct Seams {
    std::function<std::unique_ptr<WebSocketTransport>()> makeChatTransport;
    // The reference client's timings; tests shorten them.
    SocketIoOptions chatSocketOptions;
    std::shared_ptr<Clock> clock;
    std::function<std::unique_ptr<SoundPlayer>(const QUrl& source, float volume)> makeSoundPlayer;
    // Where the settings record is kept.
    std::shared_ptr<SecureStorage> secureStorage;
    // Which system's behaviours apply; tests pretend to be another one.
    std::optional<OperatingSystem> operatingSystem;
};

// The installed seams; members never installed are the real implementations.
Seams& seams();
// Replaces the seams; empty members get the real implementations.
void installSeams(Seams replacement);

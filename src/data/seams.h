#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "net/socket_io_options.h"
#include "net/web_socket_transport.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/desktop_notifier.h"
#include "platform/image_picker.h"
#include "platform/operating_system.h"
#include "platform/save_path_picker.h"
#include "platform/secure_storage.h"
#include "platform/sound_player.h"
#include "platform/url_opener.h"
#include "platform/web_image_loader.h"
#include "platform/window_settings.h"

// What one Socket.IO connection needs from the outside: its WebSocket and its
// timings (with the clock of its timers).
struct ConnectionSeams {
    // Makes the connection's transport; empty means a real WebSocket.
    std::function<std::unique_ptr<WebSocketTransport>()> makeTransport;
    SocketIoOptions options;
};

// The client's doors to the outside world, chosen once at start-up: main()
// installs the real ones (app_seams.h), tests install fakes before the stores
// are first used.
struct Seams {
    // The chat server's connection and the call server's, each with a
    // transport of its own.
    ConnectionSeams chatConnection;
    ConnectionSeams callSignalling;
    // Typing timers and the typing throttle.
    std::shared_ptr<Clock> clock;
    std::function<std::unique_ptr<SoundPlayer>(const QUrl& source, float volume)> makeSoundPlayer;
    // Where the settings record is kept.
    std::shared_ptr<SecureStorage> secureStorage;
    // Where the installation's identity key is kept (its own entry; the
    // application uses the same storage as for the settings). None: no key.
    std::shared_ptr<SecureStorage> identityStorage;
    // Where clicked links go: the desktop's browser.
    std::shared_ptr<UrlOpener> urlOpener;
    // Where pictures named by web addresses are fetched.
    std::shared_ptr<WebImageLoader> webImages;
    // What the composer's attach button reads (and where a copied link
    // goes), and where it lets the user choose a picture.
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<ImagePicker> imagePicker;
    // Where the user chooses to save a picture from the chat.
    std::shared_ptr<SavePathPicker> savePathPicker;
    // Which system's behaviours apply; tests pretend to be another one.
    OperatingSystem operatingSystem = OperatingSystem::Other;
    // The desktop's notifications, and where the window's place and the
    // notification choice are kept between runs; null: none (tests that do
    // not look at them).
    std::shared_ptr<DesktopNotifier> notifier;
    std::shared_ptr<WindowSettings> windowSettings;
};

// The installed seams. Using them before anything was installed is a fault
// of the program and ends it.
Seams& seams();
void installSeams(Seams replacement);

/*
 * Fills a Seams with the implementations that work on the real platform and hands it to
 * installSeams(). One SystemClock is shared by the seams and both connections, while transports
 * and sound players come from factories that make a new one per call.
 */
#include "app_seams.h"

#include "data/seams.h"
#include "net/threaded_web_socket_transport.h"
#include "platform/dbus_desktop_notifier.h"
#include "platform/desktop_url_opener.h"
#include "platform/file_dialog_image_picker.h"
#include "platform/file_dialog_save_path_picker.h"
#include "platform/ini_window_settings.h"
#include "platform/keychain_secure_storage.h"
#include "platform/media_sound_player.h"
#include "platform/network_web_image_loader.h"
#include "platform/system_clipboard.h"
#include "platform/system_clock.h"

namespace {

// Chat and call signalling each get their own ConnectionSeams, alike except in what their
// transports do later.
ConnectionSeams realConnection(const std::shared_ptr<Clock>& clock) {
    ConnectionSeams connection;
    connection.makeTransport = [] { return std::make_unique<ThreadedWebSocketTransport>(); };
    connection.options.clock = clock;
    return connection;
}

}  // namespace

Seams realSeams() {
    Seams real;
    // Must come before the two realConnection() calls, which copy the pointer: made later, the
    // connections would hold a null clock.
    real.clock = std::make_shared<SystemClock>();
    real.chatConnection = realConnection(real.clock);
    real.callSignalling = realConnection(real.clock);
    real.makeSoundPlayer = [](const QUrl& source, float volume) {
        return std::make_unique<MediaSoundPlayer>(source, volume);
    };
    real.secureStorage = std::make_shared<KeychainSecureStorage>();
    // The same object under both names, so secureStorage has to be set first.
    real.identityStorage = real.secureStorage;
    real.urlOpener = std::make_shared<DesktopUrlOpener>();
    real.webImages = std::make_shared<NetworkWebImageLoader>();
    real.clipboard = std::make_shared<SystemClipboard>();
    real.imagePicker = std::make_shared<FileDialogImagePicker>();
    real.savePathPicker = std::make_shared<FileDialogSavePathPicker>();
    real.operatingSystem = currentOperatingSystem();
    real.notifier = std::make_shared<DBusDesktopNotifier>();
    real.windowSettings = std::make_shared<IniWindowSettings>();
    return real;
}

void installRealSeams() {
    installSeams(realSeams());
}

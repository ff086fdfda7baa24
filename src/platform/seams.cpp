/*
 * Keeps one process-wide set of seams, built on first use. That first use and installSeams both go
 * through fillMissing, so no factory, pointer or system choice is left empty.
 */
#include "platform/seams.h"

#include "net/qt_web_socket_transport.h"
#include "platform/keychain_secure_storage.h"
#include "platform/media_sound_player.h"
#include "platform/system_clock.h"

namespace {

// Leaves chatSocketOptions alone, since it is a plain value with nothing to test for emptiness.
void fillMissing(Seams& s) {
    if (!s.makeChatTransport) {
        s.makeChatTransport = [] { return std::make_unique<QtWebSocketTransport>(); };
    }
    if (!s.clock) {
        s.clock = std::make_shared<SystemClock>();
    }
    if (!s.secureStorage) {
        s.secureStorage = std::make_shared<KeychainSecureStorage>();
    }
    if (!s.operatingSystem) {
        s.operatingSystem = currentOperatingSystem();
    }
    if (!s.makeSoundPlayer) {
        s.makeSoundPlayer = [](const QUrl& source, float volume) {
            return std::make_unique<MediaSoundPlayer>(source, volume);
        };
    }
}

Seams& slot() {
    // Never destroyed: stores that outlive main() may still hold the clock.
    static auto* installed = [] {
        auto* s = new Seams;
        fillMissing(*s);
        return s;
    }();
    return *installed;
}

}  // namespace

Seams& seams() {
    return slot();
}

void installSeams(Seams replacement) {
    // Filled before the assignment, which changes the set in place: references from seams() stay
    // valid, while pointers copied earlier keep the old objects.
    fillMissing(replacement);
    slot() = std::move(replacement);
}

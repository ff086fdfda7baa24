// The restore of the stored settings record: any text is applied member by
// member or refused with a reason, and a record that was applied whole is
// saved as a text that restores the very same values.
#include <QCoreApplication>
#include <cstring>

#include "data/chat_handler.h"
#include "data/client_typing_handler.h"
#include "data/seams.h"
#include "data/server_handler.h"
#include "data/settings_handler.h"
#include "data/socket_handler.h"
#include "data/sound_handler.h"
#include "data/text_style_handler.h"
#include "data/typing_handler.h"
#include "data/user_handler.h"
#include "support/fake_clock.h"
#include "support/fake_web_socket_transport.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

// Every store back to "not yet made", as between two runs of the client.
void resetStores() {
    ProcessSingleton<ClientTypingHandler>::reset();
    ProcessSingleton<SocketHandler>::reset();
    ProcessSingleton<ChatHandler>::reset();
    ProcessSingleton<UserHandler>::reset();
    ProcessSingleton<TypingHandler>::reset();
    ProcessSingleton<ServerHandler>::reset();
    ProcessSingleton<SoundHandler>::reset();
    ProcessSingleton<TextStyleHandler>::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool sameRecord(const SettingsHandler::Record& a, const SettingsHandler::Record& b) {
    return a.currentServer == b.currentServer && a.username == b.username && a.font == b.font &&
           std::memcmp(&a.fontSize, &b.fontSize, sizeof a.fontSize) == 0 &&
           a.serverList == b.serverList;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    // A record naming a server connects to it: on a transport that goes
    // nowhere, with its timers on a clock that never moves.
    Seams fakes;
    auto clock = std::make_shared<FakeClock>();
    fakes.clock = clock;
    fakes.chatConnection.options.clock = clock;
    fakes.chatConnection.makeTransport = [] { return std::make_unique<FakeWebSocketTransport>(); };
    fakes.callSignalling.options.clock = clock;
    fakes.callSignalling.makeTransport = [] { return std::make_unique<FakeWebSocketTransport>(); };
    fakes.operatingSystem = OperatingSystem::Linux;
    installSeams(std::move(fakes));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetStores();
    const std::optional<QString> failure = SettingsHandler::applyRecordText(fuzzText(data, size));
    if (failure) {
        FUZZ_CHECK(!failure->isEmpty());
        return 0;
    }
    const SettingsHandler::Record applied = SettingsHandler::currentRecord();
    const QString saved = SettingsHandler::recordText(applied);

    resetStores();
    FUZZ_CHECK(!SettingsHandler::applyRecordText(saved).has_value());
    FUZZ_CHECK(sameRecord(SettingsHandler::currentRecord(), applied));
    FUZZ_CHECK(SettingsHandler::recordText(SettingsHandler::currentRecord()) == saved);
    return 0;
}

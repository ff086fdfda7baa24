#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "support/chat_core_fixture.h"
#include "support/fake_plain_settings.h"
#include "support/fake_web_rtc_stack.h"

// How a call-server packet with one text argument looks on the wire:
// ["event","text"] (without the "42" in front).
QString callPacket(const QString& event, const QString& text);

// A chat client on a fake chat server, the fake WebRTC stack and a fresh
// RTCHandler; the test plays the call server on the call connection's fake
// transport.
class FakeCallServer {
  public:
    FakeCallServer();
    ~FakeCallServer();
    FakeCallServer(const FakeCallServer&) = delete;
    FakeCallServer& operator=(const FakeCallServer&) = delete;

    // Lets every answer that is due arrive (the fake stack answers on the
    // event loop, and answers lead to further calls).
    static void settle();
    // The call server accepts the connection just opened.
    void acceptConnection();
    // The call server sends an event whose one argument is the text given.
    void serverSends(const QString& event, const QString& text);
    // What this client sent to the call server since the last call, as
    // callPacket texts.
    QStringList takeSent();

    ChatCoreFixture core;
    std::shared_ptr<FakeWebRtcStack> stack = std::make_shared<FakeWebRtcStack>();
    // The plain settings file (the call's devices, processing and volumes).
    std::shared_ptr<FakePlainSettings> settings = std::make_shared<FakePlainSettings>();
};

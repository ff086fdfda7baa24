#pragma once

#include <QString>

class PromptPage;
class ScreenContext;

// Asks for what a client needs before it can chat: a user name and a server
// address. Used once at start-up (for whatever the settings did not provide)
// and by the drawer's buttons. Keeps no state beyond isNew; a fresh one is
// made for every use.
class NewClientCalls {
  public:
    static constexpr const char* kUsernameLabel = "Username";
    static constexpr const char* kServerAddressLabel = "Server Address";
    // User names are 1 to 16 UTF-16 code units long.
    static constexpr int kMaxUserNameLength = 16;

    explicit NewClientCalls(bool isNew) : isNew(isNew) {}

    // Schedules, after the next frame, the "Username" prompt when no user
    // name is known, then the "Server Address" prompt when no address is;
    // the address prompt lies on top and is answered first. Acts only once.
    void newClientCalls(ScreenContext& context);

    static void changeUserName(ScreenContext& context);
    static void changeServerAddress(ScreenContext& context);
    static void _pushScreen(ScreenContext& context, const QString& label);

    // The submit action of a prompt opened by _pushScreen.
    static void submit(const QString& label, PromptPage& page);

    static bool isAcceptedUserName(const QString& text);
    // What the address prompt makes of the typed text: "http://" + text + "/"
    // unless it already names its scheme.
    static QString completedServerAddress(const QString& text);

    bool isNew;
};

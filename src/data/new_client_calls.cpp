#include "data/new_client_calls.h"

#include <QPointer>

#include "data/screen_context.h"
#include "data/settings_handler.h"
#include "data/socket_handler.h"

namespace {

void runOnceAfterFrame(ScreenContext& context, void (*open)(ScreenContext&)) {
    context.runAfterNextFrame([screen = QPointer<ScreenContext>(&context), open] {
        if (screen) {
            open(*screen);
        }
    });
}

}  // namespace

void NewClientCalls::newClientCalls(ScreenContext& context) {
    if (!isNew) {
        return;
    }
    SocketHandler& socket = SocketHandler::_instance();
    if (socket.username.isEmpty()) {
        runOnceAfterFrame(context, &NewClientCalls::changeUserName);
    }
    if (socket.uri().isEmpty()) {
        runOnceAfterFrame(context, &NewClientCalls::changeServerAddress);
    }
    isNew = false;
}

void NewClientCalls::changeUserName(ScreenContext& context) {
    _pushScreen(context, QString::fromUtf8(kUsernameLabel));
}

void NewClientCalls::changeServerAddress(ScreenContext& context) {
    _pushScreen(context, QString::fromUtf8(kServerAddressLabel));
}

void NewClientCalls::_pushScreen(ScreenContext& context, const QString& label) {
    context.pushPrompt(label, [label](PromptPage& page) { submit(label, page); });
}

void NewClientCalls::submit(const QString& label, PromptPage& page) {
    if (label == QLatin1String(kUsernameLabel)) {
        const QString name = page.text();
        if (!isAcceptedUserName(name)) {
            return;  // the prompt stays open with its text
        }
        SocketHandler::_instance().setUsername(name);
        page.closePage();
        // The name saved here is the one held before the server confirms the
        // new one; the confirmed name goes with the next save.
        SettingsHandler().saveSettings();
    } else if (label == QLatin1String(kServerAddressLabel)) {
        page.setText(completedServerAddress(page.text()));
        // Leaves the old server whatever the connection's state: an attempt
        // still under way would otherwise keep the client there.
        SocketHandler::_instance().changeServer(page.text());
        page.closePage();
    }
}

bool NewClientCalls::isAcceptedUserName(const QString& text) {
    return !text.isEmpty() && text.size() <= kMaxUserNameLength;
}

QString NewClientCalls::completedServerAddress(const QString& text) {
    // An address that already names its scheme stays as typed; "https://"
    // too, or a TLS server could never be reached.
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        return text;
    }
    return QStringLiteral("http://") + text + QLatin1Char('/');
}

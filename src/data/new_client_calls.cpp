#include "data/new_client_calls.h"

#include <QPointer>
#include <memory>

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

// Closes the page once the server confirms name, or says on it that the
// server refused it; either answer ends the wait, and so does the page.
void awaitNameAnswer(PromptPage& page, const QString& name) {
    auto subscription = std::make_shared<QMetaObject::Connection>();
    *subscription = SocketHandler::_instance().subscribeConnection(
        &page.lifetime(), [&page, name, subscription] {
            const SocketHandler& socket = SocketHandler::_instance();
            if (socket.connectionStatus().confirmedName == name) {
                QObject::disconnect(*subscription);
                page.closePage();
            } else if (socket.refusedName() == name) {
                QObject::disconnect(*subscription);
                page.setProblem(SocketHandler::nameRefusedText(name));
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
        SocketHandler& socket = SocketHandler::_instance();
        socket.setUsername(name);
        // The name saved here is the one held before the server confirms the
        // new one; the confirmed name goes with the next save.
        SettingsHandler().saveSettings();
        if (!socket.connected()) {
            page.closePage();  // the name waits for the next connection
            return;
        }
        // Open until the server answers: a refusal is shown here, where the
        // user can try another name.
        page.setProblem(QString());
        awaitNameAnswer(page, name);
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

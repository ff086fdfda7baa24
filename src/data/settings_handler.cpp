/*
 * Turns the settings record into JSON text and back, and runs the start-up restore. The restore
 * has SettingsKeeper take its baseline, reads the stored entry, applies it to the socket, text
 * style and server stores, tells the keeper, and then asks for what is missing. Storage answers
 * through callbacks, and a missing, unreadable or malformed record leads to the same last step
 * with a logged reason. Saves are handed to SettingsKeeper, which uses the text form and the store
 * snapshot made here.
 */
#include "data/settings_handler.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include <array>
#include <charconv>
#include <cmath>

#include "data/identity_keeper.h"
#include "data/new_client_calls.h"
#include "data/screen_context.h"
#include "data/seams.h"
#include "data/server_handler.h"
#include "data/settings_keeper.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "net/json_reader.h"
#include "net/json_writer.h"

namespace {

// out must already hold the opening brace: a size of 1 means no member yet, so the first one gets
// no comma. jsonValue goes in as it is and has to be finished JSON; key is not escaped.
void appendMember(QString& out, const char* key, const QString& jsonValue) {
    if (out.size() > 1) {
        out += QLatin1String(", ");
    }
    out += QLatin1Char('"') + QLatin1String(key) + QLatin1String("\": ") + jsonValue;
}

QString jsonString(const QString& text) {
    QString out;
    appendJson(QVariant(text), out);
    return out;
}

QString memberFailure(const char* key, const char* kind) {
    return QStringLiteral("\"%1\" is missing or not %2")
        .arg(QLatin1String(key), QLatin1String(kind));
}

// A missing key gives an invalid QVariant, whose type is no string either, so both cases end in
// nullopt. A number is not converted: 5 does not become "5".
std::optional<QString> stringMember(const QVariantMap& record, const char* key) {
    const QVariant value = record.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> numberMember(const QVariantMap& record, const char* key) {
    const QVariant value = record.value(QLatin1String(key));
    // Older records or hand-made ones may carry a whole size without ".0".
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong) {
        const double number = value.toDouble();
        // 1e400 reads as infinity: no size to draw with, and no JSON to write.
        if (std::isfinite(number)) {
            return number;
        }
    }
    return std::nullopt;
}

void logRestoreFailure(const QString& reason) {
    // Only what went wrong: the record itself names the user and the server.
    qWarning().noquote() << QStringLiteral("Settings not restored: ") + reason;
}

QString whyNotRead(SecureRead::Miss miss) {
    switch (miss) {
        case SecureRead::Miss::Locked:
            return QStringLiteral(
                "the keyring stayed locked (its unlock prompt was cancelled or could not be "
                "shown); the stored record was not read");
        case SecureRead::Miss::Failed:
            return QStringLiteral("the secure storage could not read the stored record");
        case SecureRead::Miss::NoEntry:
        case SecureRead::Miss::None:
            break;
    }
    return QStringLiteral("no stored record");
}

// The screen may be gone by the time storage answers; the QPointer is null then, and there is
// nowhere to prompt.
void finishRestore(const QPointer<ScreenContext>& context) {
    if (context) {
        NewClientCalls(true).newClientCalls(*context);
    }
}

void readAndApply(const QPointer<ScreenContext>& context) {
    seams().secureStorage->readEntry(
        QString::fromUtf8(SettingsHandler::kEntry), context.data(),
        [context](const SecureRead& found) {
            if (found.text) {
                // A record that fails halfway still counts as read: the members before the bad one
                // stay applied, and the keeper is told the same as for a good record.
                if (auto failure = SettingsHandler::applyRecordText(*found.text)) {
                    logRestoreFailure(*failure);
                }
            } else {
                logRestoreFailure(whyNotRead(found.miss));
            }
            // Must follow the applying: the keeper takes the stores as they are now for its
            // baseline and may start a waiting save at once. Told earlier, it would take the
            // restored values for changes made by the user.
            SettingsKeeper::_instance().restored(found);
            finishRestore(context);
        });
}

}  // namespace

void SettingsHandler::_initSettings(ScreenContext& context) {
    // Comes before any answer can touch the stores: when no record is found, this snapshot stays
    // the baseline.
    SettingsKeeper::_instance().restoreStarted();
    // Beside the record, so that the key is usually there when the restored
    // server first answers.
    IdentityKeeper::_instance().load();
    QPointer<ScreenContext> screen(&context);
    // Windows' credential store needs no check; elsewhere a missing or locked
    // keyring must not leave the client waiting.
    if (seams().operatingSystem == OperatingSystem::Windows) {
        readAndApply(screen);
        return;
    }
    seams().secureStorage->checkAvailable(&context, [screen](bool available) {
        if (available) {
            readAndApply(screen);
        } else {
            logRestoreFailure(QStringLiteral("secure storage is not available"));
            // Ends the wait for a start-up read that will not come; saves would otherwise be held
            // back for the whole run.
            SettingsKeeper::_instance().restoredWithoutStorage();
            finishRestore(screen);
        }
    });
}

void SettingsHandler::saveSettings() {
    SettingsKeeper::_instance().save();
}

// The server list is stored as one string, not as a JSON array: servers a and b give "serverList":
// "[a, b]", and no servers give "[]", the shortest text applyRecordText accepts. A font size of 22
// is written as 22.0.
QString SettingsHandler::recordText(const Record& record) {
    QString out = QStringLiteral("{");
    appendMember(out, "currentServer", jsonString(record.currentServer));
    appendMember(out, "username", jsonString(record.username));
    appendMember(out, "font", jsonString(record.font));
    appendMember(out, "fontSize", decimalText(record.fontSize));
    appendMember(out, "serverList",
                 jsonString(QLatin1Char('[') + record.serverList.join(QLatin1String(", ")) +
                            QLatin1Char(']')));
    out += QLatin1Char('}');
    return out;
}

SettingsHandler::Record SettingsHandler::currentRecord() {
    const SocketHandler& socket = SocketHandler::_instance();
    const TextStyleHandler& style = TextStyleHandler::_instance();
    return Record{socket.uri(), socket.username, style.font, style.fontSize,
                  ServerHandler::_instance().serverList};
}

// Not all or nothing: with a good address but a number as the user name, the address is set and
// connecting starts, while name, font, size and servers keep the values they had.
std::optional<QString> SettingsHandler::applyRecordText(const QString& text) {
    const std::optional<QVariant> json = readJson(text);
    if (!json) {
        return QStringLiteral("the record is not JSON");
    }
    if (json->typeId() != QMetaType::QVariantMap) {
        return QStringLiteral("the record is not a JSON object");
    }
    const QVariantMap record = json->toMap();
    SocketHandler& socket = SocketHandler::_instance();
    TextStyleHandler& style = TextStyleHandler::_instance();

    const std::optional<QString> server = stringMember(record, "currentServer");
    if (!server) {
        return memberFailure("currentServer", "a string");
    }
    socket.setUri(*server);
    // Connecting only starts here; the members below are applied before the
    // connection opens, the user name included.
    if (!socket.connected() && !server->isEmpty()) {
        socket.connect();
    }

    const std::optional<QString> username = stringMember(record, "username");
    if (!username) {
        return memberFailure("username", "a string");
    }
    socket.username = *username;

    const std::optional<QString> font = stringMember(record, "font");
    if (!font) {
        return memberFailure("font", "a string");
    }
    style.font = *font;

    const std::optional<double> fontSize = numberMember(record, "fontSize");
    if (!fontSize) {
        return memberFailure("fontSize", "a number");
    }
    style.fontSize = *fontSize;

    const std::optional<QString> listText = stringMember(record, "serverList");
    if (!listText) {
        return memberFailure("serverList", "a string");
    }
    if (listText->size() < 2) {
        return QStringLiteral("\"serverList\" is too short to be a list");
    }
    ServerHandler& servers = ServerHandler::_instance();
    // The list text is not quoted inside: an address holding ", " comes back
    // as two entries.
    const QStringList pieces =
        listText->mid(1, listText->size() - 2).split(QLatin1String(", "), Qt::KeepEmptyParts);
    // Adds to the list rather than replacing it: "[a, b, a]" adds a and b once each, behind
    // servers already there. The empty piece that "[]" yields is skipped.
    for (const QString& piece : pieces) {
        if (!piece.isEmpty() && !servers.serverList.contains(piece)) {
            servers.serverList.append(piece);
        }
    }
    servers.setServerItems();
    return std::nullopt;
}

QString SettingsHandler::decimalText(double value) {
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Plain digits in the usual range, an exponent outside it (as JSON
    // writers do), always the shortest form that reads back the same.
    const auto format = (magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21))
                            ? std::chars_format::fixed
                            : std::chars_format::scientific;
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    // NaN and infinity convert without an error code, as words rather than digits, so the value
    // itself is tested too. The restore refuses the null as not a number.
    if (error != std::errc() || !std::isfinite(value)) {
        return QStringLiteral("null");  // JSON has no infinities
    }
    QString text = QString::fromLatin1(buffer.data(), static_cast<int>(end - buffer.data()));
    // 22 comes out as "22" and becomes "22.0"; 1e21 comes out as "1e+21" and stays, since ".0"
    // after an exponent would not be JSON.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QLatin1String(".0");
    }
    return text;
}

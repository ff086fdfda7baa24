#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class ScreenContext;

// The settings record: the one thing the client keeps between runs (server
// address, user name, font family, font size, known servers), as one JSON
// text in the platform's secure storage. Keeps no state of its own (what is
// known about the stored record lives in SettingsKeeper); a fresh one is made
// for every call.
class SettingsHandler {
  public:
    // The secure-storage entry that holds the record.
    static constexpr const char* kEntry = "settings";

    struct Record {
        QString currentServer;
        QString username;
        QString font;
        double fontSize = 0.0;
        QStringList serverList;
    };

    // Restores the record into the stores, then asks for whatever is still
    // missing (NewClientCalls). Returns at once; the answers of secure
    // storage arrive later on the UI loop. The prompts follow in every
    // outcome, also when storage is unavailable or the record unreadable.
    void _initSettings(ScreenContext& context);

    // Saves what the user changed (SettingsKeeper::save): the stored record
    // is read again and only the changed members are put in; nothing is
    // written while it cannot be read or before the start-up read answered.
    void saveSettings();

    // The record's exact text form.
    static QString recordText(const Record& record);
    // The record as the stores hold it now.
    static Record currentRecord();
    // Applies a stored text member by member, in the record's order; a
    // member that is missing or of the wrong kind stops the restore there,
    // keeping what was applied. Returns what went wrong, never the record's
    // content.
    static std::optional<QString> applyRecordText(const QString& text);

    // Shortest decimal that reads back as the same number, with ".0" on
    // whole numbers: 22.0, 0.5, -3.0.
    static QString decimalText(double value);
};

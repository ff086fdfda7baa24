#pragma once

#include <QObject>
#include <QString>

#include "data/change_notifier.h"
#include "data/process_singleton.h"
#include "data/settings_handler.h"
#include "platform/secure_storage.h"

// What the client knows about the stored settings record, and the saves.
//
// A save never writes what was not read: it reads the stored record again,
// puts in the members the user changed since the record was last read or
// written (the others keep their stored values, whoever wrote them), and
// writes that back. While the stored record cannot be read (a locked
// keyring, a cancelled unlock, a failing storage) nothing is written, and
// notSavingText() tells the user why. Saves asked for before the start-up
// read has answered wait for it; saves asked for while one runs are done
// once, after it, with the stores as they are then.
class SettingsKeeper {
  public:
    enum class Phase {
        NotReadYet,  // the start-up read has not answered
        Read,        // a stored record was read
        Absent,      // nothing is stored yet
        Unreadable,  // the stored record cannot be read: nothing is written
    };

    static SettingsKeeper& _instance() { return ProcessSingleton<SettingsKeeper>::get(); }

    Phase phase() const { return _phase; }
    // "Settings are not being saved: the keyring is locked", or empty while
    // saves go through.
    QString notSavingText() const;

    // The start-up restore begins: what the stores hold now (their
    // defaults) is what nothing read means.
    void restoreStarted();
    // The start-up read's answer, after the record (if any) was applied to
    // the stores. With a record, what the stores hold now counts as
    // unchanged; without one, what they held when the restore began, so
    // what the user changed meanwhile still counts as changed.
    void restored(const SecureRead& found);
    // The start-up found no secure storage at all.
    void restoredWithoutStorage();

    void save();

    // The record to write: the members that changed from baseline to current,
    // the stored record's valid members for the others (current where the
    // stored one is missing or malformed). A changed server list keeps the
    // stored servers it lacks, oldest first, at most ServerHandler::kMaxServers.
    static SettingsHandler::Record mergedRecord(const SettingsHandler::Record& baseline,
                                                const SettingsHandler::Record& current,
                                                const QString& storedText);

    // Listener runs after every change of phase or of notSavingText(), for as
    // long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<SettingsKeeper>;
    SettingsKeeper() = default;

    void _startSave();
    void _onStoredRead(const SecureRead& found);
    void _onWritten(bool ok, const SettingsHandler::Record& written);
    void _finishSave();
    void _setUnreadable(const QString& reason);
    void _setPhase(Phase phase, const QString& reason);

    Phase _phase = Phase::NotReadYet;
    QString _reason;
    bool _writeFailed = false;
    // The start-up check found no secure storage.
    bool _storageMissing = false;
    // What the stores held when the record was last read or written.
    SettingsHandler::Record _baseline;
    bool _saving = false;
    bool _saveAgain = false;
    // Answers for a keeper that is gone (tests start over) are dropped.
    QObject _answers;
    ChangeNotifier _notifier;
};

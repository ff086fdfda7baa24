/*
 * Saves the settings by reading the stored record, merging this run's changes into it and writing
 * the result back. A save runs as a chain of storage callbacks, from the read through the merge to
 * the write, and one flag keeps a second chain from starting meanwhile. What counts as a change is
 * judged against a baseline taken from the stores at the restore and after each successful write.
 * The phase records how the last read went and supplies the text shown to the user.
 */
#include "data/settings_keeper.h"

#include <QDebug>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "data/seams.h"
#include "data/server_handler.h"
#include "net/json_reader.h"

namespace {

using Record = SettingsHandler::Record;

// The stored record's members that are there and of the right kind.
struct StoredMembers {
    std::optional<QString> currentServer;
    std::optional<QString> username;
    std::optional<QString> font;
    std::optional<double> fontSize;
    std::optional<QStringList> serverList;
};

std::optional<QString> textMember(const QVariantMap& record, const char* key) {
    const QVariant value = record.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// Unlike the restore, a bad member does not stop the others: a malformed user name leaves the font
// readable. Text that is no JSON object gives no members at all, so the merge then takes
// everything from the stores.
StoredMembers storedMembers(const QString& text) {
    StoredMembers members;
    const std::optional<QVariant> json = readJson(text);
    if (!json || json->typeId() != QMetaType::QVariantMap) {
        return members;
    }
    const QVariantMap record = json->toMap();
    members.currentServer = textMember(record, "currentServer");
    members.username = textMember(record, "username");
    members.font = textMember(record, "font");
    const QVariant size = record.value(QStringLiteral("fontSize"));
    if ((size.typeId() == QMetaType::Double || size.typeId() == QMetaType::LongLong) &&
        std::isfinite(size.toDouble())) {
        members.fontSize = size.toDouble();
    }
    // "[]" gives an empty list, which is a stored value; a text under two characters counts as no
    // list.
    if (const std::optional<QString> list = textMember(record, "serverList");
        list && list->size() >= 2) {
        // Read as the restore reads it: the entries are not quoted inside.
        QStringList servers;
        for (const QString& piece :
             list->mid(1, list->size() - 2).split(QLatin1String(", "), Qt::SkipEmptyParts)) {
            if (!servers.contains(piece)) {
                servers.append(piece);
            }
        }
        members.serverList = servers;
    }
    return members;
}

// With a baseline of 22 and 18 stored, a current 22 was not touched here and gives 18, while a
// current 24 gives 24. A value changed and then set back to the baseline counts as untouched.
template <class T>
T merged(const T& baseline, const T& current, const std::optional<T>& stored) {
    if (current != baseline || !stored) {
        return current;
    }
    return *stored;
}

const QString kNoStorage = QStringLiteral("no keyring is available");

QString whyUnreadable(SecureRead::Miss miss) {
    return miss == SecureRead::Miss::Locked ? QStringLiteral("the keyring is locked")
                                            : QStringLiteral("the keyring could not be read");
}

}  // namespace

QString SettingsKeeper::notSavingText() const {
    QString reason;
    if (_phase == Phase::Unreadable) {
        reason = _reason;
    } else if (_writeFailed) {
        reason = QStringLiteral("the keyring did not take the last save");
    } else {
        return {};
    }
    return QStringLiteral("Settings are not being saved: ") + reason;
}

void SettingsKeeper::restoreStarted() {
    _baseline = SettingsHandler::currentRecord();
}

void SettingsKeeper::restored(const SecureRead& found) {
    if (found.text) {
        _baseline = SettingsHandler::currentRecord();
        _setPhase(Phase::Read, {});
    } else if (found.miss == SecureRead::Miss::NoEntry) {
        _setPhase(Phase::Absent, {});
    } else {
        _setUnreadable(whyUnreadable(found.miss));
    }
    // Has to come after the phase is set, because save() only raises the flag again while the
    // phase is NotReadYet.
    if (std::exchange(_saveAgain, false)) {
        save();
    }
}

void SettingsKeeper::restoredWithoutStorage() {
    _storageMissing = true;
    _setUnreadable(kNoStorage);
    if (std::exchange(_saveAgain, false)) {
        save();
    }
}

// An Unreadable phase does not hold a save back: the save reads storage anew, which is how the
// client recovers once the keyring is unlocked.
void SettingsKeeper::save() {
    // Before the start-up read answers, the stores do not hold what is
    // stored yet: writing them would put defaults over the user's record.
    if (_phase == Phase::NotReadYet || _saving) {
        _saveAgain = true;
        return;
    }
    _startSave();
}

void SettingsKeeper::_startSave() {
    _saving = true;
    // Read again every time: another client may have saved since, and a
    // keyring locked before may be open now.
    seams().secureStorage->readEntry(QString::fromUtf8(SettingsHandler::kEntry), &_answers,
                                     [this](const SecureRead& found) { _onStoredRead(found); });
}

void SettingsKeeper::_onStoredRead(const SecureRead& found) {
    // NoEntry is an answer, not a failure: there is nothing to merge with, and the stores are
    // written whole.
    if (!found.text && found.miss != SecureRead::Miss::NoEntry) {
        // Without a keyring service reads fail too; the missing service is
        // the reason to tell.
        _setUnreadable(_storageMissing && found.miss == SecureRead::Miss::Failed
                           ? kNoStorage
                           : whyUnreadable(found.miss));
        _finishSave();
        return;
    }
    const Record current = SettingsHandler::currentRecord();
    const Record record = found.text ? mergedRecord(_baseline, current, *found.text) : current;
    // The merged record is written, but the stores' own values are handed on as the next baseline.
    // If another client stored size 18 while this run still has 22, a baseline of 18 would make 22
    // look like a change and overwrite the 18 at the next save.
    seams().secureStorage->write(QString::fromUtf8(SettingsHandler::kEntry),
                                 SettingsHandler::recordText(record), &_answers,
                                 [this, current](bool ok) { _onWritten(ok, current); });
}

void SettingsKeeper::_onWritten(bool ok, const Record& written) {
    if (ok) {
        // What the user had then is stored now: from here on only later
        // changes count as changes.
        _baseline = written;
        const bool wasFailing = std::exchange(_writeFailed, false);
        if (_phase != Phase::Read || wasFailing) {
            _setPhase(Phase::Read, {});
        }
    } else if (!_writeFailed) {
        // Only the first failure in a row is announced. The baseline stays as it was, so the
        // unsaved changes still count at the next save.
        _writeFailed = true;
        _notifier.notify();
    }
    _finishSave();
}

void SettingsKeeper::_finishSave() {
    // Every end of a save must pass here: with _saving left set, later requests would only raise
    // _saveAgain and nothing more would be written.
    _saving = false;
    if (std::exchange(_saveAgain, false)) {
        _startSave();
    }
}

void SettingsKeeper::_setUnreadable(const QString& reason) {
    // Compared before _setPhase overwrites the old reason, so repeated saves against a locked
    // keyring log one warning, not one each.
    if (_phase != Phase::Unreadable || _reason != reason) {
        qWarning().noquote() << QStringLiteral("Settings are not being saved: ") + reason;
    }
    _setPhase(Phase::Unreadable, reason);
}

void SettingsKeeper::_setPhase(Phase phase, const QString& reason) {
    if (_phase == phase && _reason == reason) {
        return;
    }
    _phase = phase;
    _reason = reason;
    _notifier.notify();
}

Record SettingsKeeper::mergedRecord(const Record& baseline, const Record& current,
                                    const QString& storedText) {
    const StoredMembers stored = storedMembers(storedText);
    Record record;
    record.currentServer =
        merged(baseline.currentServer, current.currentServer, stored.currentServer);
    record.username = merged(baseline.username, current.username, stored.username);
    record.font = merged(baseline.font, current.font, stored.font);
    record.fontSize = merged(baseline.fontSize, current.fontSize, stored.fontSize);
    record.serverList = merged(baseline.serverList, current.serverList, stored.serverList);
    // With baseline [a], current [a, b] and stored [c, a], the plain merge would give [a, b] and
    // lose c; this step makes it [c, a, b].
    if (current.serverList != baseline.serverList && stored.serverList) {
        // Servers are only ever added: those stored that this run does not
        // know (it could not read them, or another client added them) stay,
        // older than this run's.
        QStringList servers;
        for (const QString& server : *stored.serverList) {
            if (!current.serverList.contains(server)) {
                servers.append(server);
            }
        }
        servers += current.serverList;
        // Cuts from the front, where the oldest are: six servers start at index 1 and keep the
        // last five. The max stops a shorter list from giving a negative start.
        record.serverList =
            servers.mid(std::max<qsizetype>(0, servers.size() - ServerHandler::kMaxServers));
    }
    return record;
}

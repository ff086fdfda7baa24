/*
 * Obtains the user's identity key from the secure storage, or makes and stores one when the
 * storage reports no entry. load() starts a chain of callbacks: the availability check leads to a
 * read, and the read to a usable key, a newly made one or a stated reason for having none.
 * Listeners are notified after each change of phase.
 */
#include "data/identity_keeper.h"

#include <QDebug>

#include "data/seams.h"

namespace {

QString entry() {
    return QString::fromUtf8(IdentityKeeper::kEntry);
}

}  // namespace

void IdentityKeeper::load() {
    // Later calls do nothing, even after a failure: no step below sets the phase back to
    // NotLoaded.
    if (_phase != Phase::NotLoaded) {
        return;
    }
    const std::shared_ptr<SecureStorage>& storage = seams().identityStorage;
    if (!storage) {
        _setUnavailable(QStringLiteral("there is no secure storage"));
        return;
    }
    // Set before the storage is asked: if the answer came within the call, setting Loading
    // afterwards would overwrite its result.
    _phase = Phase::Loading;
    _notifier.notify();
    storage->checkAvailable(&_answers, [this](bool available) { _onChecked(available); });
}

QString IdentityKeeper::unprotectedText() const {
    if (_phase != Phase::Unavailable) {
        return {};
    }
    // Reasons are therefore written without a capital or full stop, giving "Your name cannot be
    // protected: no key could be made."
    return QStringLiteral("Your name cannot be protected: ") + _reason + QLatin1Char('.');
}

void IdentityKeeper::_onChecked(bool available) {
    if (!available) {
        _setUnavailable(QStringLiteral("there is no secure storage"));
        return;
    }
    seams().identityStorage->readEntry(entry(), &_answers,
                                       [this](const SecureRead& found) { _onRead(found); });
}

void IdentityKeeper::_onRead(const SecureRead& found) {
    switch (found.miss) {
        case SecureRead::Miss::None:
            break;
        case SecureRead::Miss::NoEntry:
            _makeAndStore();
            return;
        case SecureRead::Miss::Locked:
            // A new key now would replace the one in the locked keyring.
            _setUnavailable(QStringLiteral("the keyring holding its key stayed locked"));
            return;
        case SecureRead::Miss::Failed:
            _setUnavailable(QStringLiteral("the secure storage could not read its key"));
            return;
    }
    _key = IdentityKey::fromPrivateKeyText(found.text.value_or(QString()));
    if (!_key) {
        // Never replaced: a later fix of the storage may bring the key back.
        _setUnavailable(QStringLiteral("its stored key is damaged"));
        return;
    }
    _phase = Phase::Ready;
    _notifier.notify();
}

void IdentityKeeper::_makeAndStore() {
    std::optional<IdentityKey> made = IdentityKey::generate();
    if (!made) {
        _setUnavailable(QStringLiteral("no key could be made"));
        return;
    }
    // Used only once it is kept: a key lost at the next start would lock the
    // user out of the name it bound.
    seams().identityStorage->write(
        entry(), made->privateKeyText(), &_answers, [this, made](bool ok) {
            if (!ok) {
                _setUnavailable(QStringLiteral("the secure storage could not keep its key"));
                return;
            }
            // The lambda holds its own copy of the key, since the local one may be gone by now.
            // _key is set before the notification, so a listener that sees Ready finds it in
            // place.
            _key = made;
            _phase = Phase::Ready;
            _notifier.notify();
        });
}

void IdentityKeeper::_setUnavailable(const QString& reason) {
    _key.reset();
    _reason = reason;
    _phase = Phase::Unavailable;
    qWarning().noquote() << QStringLiteral("No identity key: ") + reason;
    _notifier.notify();
}

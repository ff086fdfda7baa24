#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "data/change_notifier.h"
#include "data/process_singleton.h"
#include "platform/identity_key.h"
#include "platform/secure_storage.h"

// The installation's identity key, which proves to servers that know about
// it that a name claim comes from this installation. Made at the first start
// and kept in the secure storage under its own entry; without a working
// storage there is no key (a key that cannot be kept would bind the name to
// a run of the program), and the name cannot be protected.
class IdentityKeeper {
  public:
    static constexpr const char* kEntry = "identity";

    enum class Phase {
        NotLoaded,    // load() not called yet
        Loading,      // the storage has not answered
        Ready,        // key() is the installation's key
        Unavailable,  // no key: see unprotectedText()
    };

    static IdentityKeeper& _instance() { return ProcessSingleton<IdentityKeeper>::get(); }

    // Reads the key, making and storing one when there is none. Returns at
    // once; acts only the first time.
    void load();

    Phase phase() const { return _phase; }
    // The key once Ready, otherwise null.
    const IdentityKey* key() const { return _key ? &*_key : nullptr; }
    // Why the name cannot be protected, or empty (also while loading).
    QString unprotectedText() const;

    // Listener runs after every change of phase, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<IdentityKeeper>;
    IdentityKeeper() = default;

    void _onChecked(bool available);
    void _onRead(const SecureRead& found);
    void _makeAndStore();
    void _setUnavailable(const QString& reason);

    Phase _phase = Phase::NotLoaded;
    QString _reason;
    std::optional<IdentityKey> _key;
    // Answers for a keeper that is gone (tests start over) are dropped.
    QObject _answers;
    ChangeNotifier _notifier;
};

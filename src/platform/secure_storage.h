#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// What a read of the secure storage found.
struct SecureRead {
    // Why there is no text.
    enum class Miss {
        None,     // the text is there
        NoEntry,  // never written (or removed)
        Locked,   // an entry exists, but its keyring stayed locked: the user
                  // cancelled the unlock prompt, or none could be shown
        Failed,   // the storage answered with an error
    };
    std::optional<QString> text;
    Miss miss = Miss::None;
};

// The platform's secure key-value storage, where the settings record lives.
// Every operation is asynchronous: it returns at once and answers later on the
// UI event loop. An answer is not delivered once its context object is gone
// (a null context means "deliver regardless").
class SecureStorage {
  public:
    virtual ~SecureStorage() = default;

    // Whether the storage can be used at all (on Linux: a Secret Service
    // answers on the session bus). Always answers, also when the platform
    // never does: a check that takes too long counts as "not available".
    virtual void checkAvailable(QObject* context, std::function<void(bool available)> done) = 0;

    // The entry's text, or why there is none. May wait as long as the user
    // takes to unlock the storage.
    virtual void readEntry(const QString& key, QObject* context,
                           std::function<void(const SecureRead& read)> done) = 0;
    // The entry's text; nullopt when it was never written or cannot be read.
    void read(const QString& key, QObject* context,
              std::function<void(std::optional<QString> text)> done) {
        readEntry(key, context,
                  [done = std::move(done)](const SecureRead& found) { done(found.text); });
    }

    // Replaces the entry's text. done (may be empty) learns whether it worked.
    virtual void write(const QString& key, const QString& text, QObject* context,
                       std::function<void(bool ok)> done) = 0;
};

#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "platform/secure_storage.h"

// An in-memory secure storage. Like the real one it answers later on the event
// loop (never inside the call) and drops answers whose context is gone. Reads
// and writes take effect when they are called; only their answers wait.
class FakeSecureStorage final : public SecureStorage {
  public:
    // What checkAvailable answers.
    bool available = true;
    // Reads answer nothing, as a failed read or as one whose keyring stayed
    // locked; writes answer false and change nothing.
    bool failReads = false;
    bool lockedReads = false;
    bool failWrites = false;
    // Answers wait until releaseAnswers(), so a test can see that nothing
    // waited for them.
    bool holdAnswers = false;

    int checks = 0;
    int reads = 0;
    // Every write asked for, in order, failed ones too.
    QList<QPair<QString, QString>> writes;

    void checkAvailable(QObject* context, std::function<void(bool available)> done) override;
    void readEntry(const QString& key, QObject* context,
                   std::function<void(const SecureRead& read)> done) override;
    void write(const QString& key, const QString& text, QObject* context,
               std::function<void(bool ok)> done) override;

    void setEntry(const QString& key, const QString& text) { _entries.insert(key, text); }
    std::optional<QString> entry(const QString& key) const;

    // Sends the held answers (in the order they were asked for) to the event
    // loop.
    void releaseAnswers();
    int heldAnswers() const { return static_cast<int>(_held.size()); }

  private:
    void answer(QObject* context, std::function<void()> call);

    QHash<QString, QString> _entries;
    QList<std::function<void()>> _held;
};

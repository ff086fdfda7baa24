/*
 * Keeps entries in a hash in memory and sends each result back through the caller's callback.
 * Every call does its work and fixes its result at once, then passes a closure to one shared step,
 * which either posts it to the event loop or keeps it in a list until the test releases it.
 */
#include "support/fake_secure_storage.h"

#include <utility>

#include "platform/reply_on_ui_loop.h"

void FakeSecureStorage::answer(QObject* context, std::function<void()> call) {
    // The reply is tied to context here, at the time of the request, even if it is sent much
    // later.
    auto send = [reply = ReplyOnUiLoop(context), call = std::move(call)] { reply.post(call); };
    if (holdAnswers) {
        _held.append(std::move(send));
    } else {
        send();
    }
}

void FakeSecureStorage::releaseAnswers() {
    // The list is emptied first, so heldAnswers() is already 0 while the answers go out.
    const QList<std::function<void()>> held = std::exchange(_held, {});
    for (const auto& send : held) {
        send();
    }
}

void FakeSecureStorage::checkAvailable(QObject* context, std::function<void(bool)> done) {
    ++checks;
    answer(context, [done = std::move(done), result = available] { done(result); });
}

void FakeSecureStorage::readEntry(const QString& key, QObject* context,
                                  std::function<void(const SecureRead&)> done) {
    ++reads;
    SecureRead result;
    if (failReads) {
        // failReads wins when both flags are set.
        result.miss = SecureRead::Miss::Failed;
    } else if (lockedReads) {
        result.miss = SecureRead::Miss::Locked;
    } else {
        result.text = entry(key);
        result.miss = result.text ? SecureRead::Miss::None : SecureRead::Miss::NoEntry;
    }
    answer(context, [done = std::move(done), result] { done(result); });
}

void FakeSecureStorage::write(const QString& key, const QString& text, QObject* context,
                              std::function<void(bool)> done) {
    writes.append({key, text});
    if (!failWrites) {
        _entries.insert(key, text);
    }
    // Without a callback nothing is queued, so heldAnswers() does not grow.
    if (done) {
        answer(context, [done = std::move(done), ok = !failWrites] { done(ok); });
    }
}

std::optional<QString> FakeSecureStorage::entry(const QString& key) const {
    const auto it = _entries.constFind(key);
    if (it == _entries.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

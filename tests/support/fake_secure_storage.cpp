#include "support/fake_secure_storage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace {

// Queues the call on the event loop; it is dropped when the context is gone by
// then (a null context means "deliver regardless").
void post(const QPointer<QObject>& context, bool hasContext, std::function<void()> call) {
    if (hasContext && !context) {
        return;
    }
    QTimer::singleShot(0, hasContext ? context.data() : QCoreApplication::instance(),
                       std::move(call));
}

}  // namespace

void FakeSecureStorage::answer(QObject* context, std::function<void()> call) {
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    auto send = [guard, hasContext, call = std::move(call)] { post(guard, hasContext, call); };
    if (holdAnswers) {
        _held.append(std::move(send));
    } else {
        send();
    }
}

void FakeSecureStorage::releaseAnswers() {
    const QList<std::function<void()>> held = std::exchange(_held, {});
    for (const auto& send : held) {
        send();
    }
}

void FakeSecureStorage::checkAvailable(QObject* context, std::function<void(bool)> done) {
    ++checks;
    answer(context, [done = std::move(done), result = available] { done(result); });
}

void FakeSecureStorage::read(const QString& key, QObject* context,
                             std::function<void(std::optional<QString>)> done) {
    ++reads;
    const std::optional<QString> result = failReads ? std::nullopt : entry(key);
    answer(context, [done = std::move(done), result] { done(result); });
}

void FakeSecureStorage::write(const QString& key, const QString& text, QObject* context,
                              std::function<void(bool)> done) {
    writes.append({key, text});
    if (!failWrites) {
        _entries.insert(key, text);
    }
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

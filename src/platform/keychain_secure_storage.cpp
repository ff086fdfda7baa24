#include "platform/keychain_secure_storage.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QtGlobal>
#include <utility>

#include "platform/blocking_call_pool.h"
#include "platform/reply_on_ui_loop.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#define VARNEL_SECRET_SERVICE 1
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#endif

namespace {

QString serviceName() {
    return QString::fromLatin1(KeychainSecureStorage::kService);
}

#ifdef VARNEL_SECRET_SERVICE

struct ServiceAnswer {
    bool answers = false;
    QString reason;  // why not, for the log
};

// Runs in a worker thread, because it blocks: connecting to the bus can take
// long (D-Bus autolaunch through X11, for one) and is not bounded here; the
// call to the service waits at most until the deadline. A private connection
// of its own, so the connection that the rest of the program shares is neither
// opened nor waited on.
ServiceAnswer askSecretService(QDeadlineTimer deadline) {
    static std::atomic<quint64> serial{0};
    const QString connectionName = QStringLiteral("varnel-secret-service-check-%1").arg(++serial);
    ServiceAnswer answer;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        const qint64 left = deadline.remainingTime();
        if (!bus.isConnected()) {
            answer.reason = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        } else if (left <= 0) {
            answer.reason = QStringLiteral("connecting to the session bus took too long");
        } else {
            // A property of the service itself rather than Peer.Ping, which the
            // D-Bus library of any process answers without asking the service.
            // An unowned name that is not activatable gets ServiceUnknown from
            // the bus at once; an activatable one is started by this call.
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.freedesktop.Secret.Service")
                << QStringLiteral("Collections");
            const QDBusMessage reply = bus.call(get, QDBus::Block, static_cast<int>(left));
            answer.answers = reply.type() == QDBusMessage::ReplyMessage;
            if (!answer.answers) {
                answer.reason = QStringLiteral("the Secret Service does not answer (%1: %2)")
                                    .arg(reply.errorName(), reply.errorMessage());
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return answer;
}

// Whether the Secret Service holds the entry in a locked collection, where
// QtKeychain keeps it (schema org.qt.keychain, server = the service name,
// user = the key). SearchItems lists locked items without unlocking them.
// Blocks like askSecretService, so it runs on a worker as well.
bool lockedEntryExists(const QString& key, QDeadlineTimer deadline) {
    static std::atomic<quint64> serial{0};
    const QString connectionName = QStringLiteral("varnel-secret-service-search-%1").arg(++serial);
    bool locked = false;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        const qint64 left = deadline.remainingTime();
        if (bus.isConnected() && left > 0) {
            QDBusMessage search = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"),
                QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
            const QMap<QString, QString> attributes{
                {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                {QStringLiteral("server"), serviceName()},
                {QStringLiteral("user"), key}};
            search << QVariant::fromValue(attributes);
            const QDBusMessage reply = bus.call(search, QDBus::Block, static_cast<int>(left));
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
                locked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return locked;
}

// The UI side of one check: answers once, with the worker's answer or with
// "not available" when the time is up, whichever comes first. A child of the
// caller's context (or of the application), so it goes, unanswered, with it.
class AvailabilityCheck : public QObject {
  public:
    AvailabilityCheck(QObject* parent, std::function<void(bool)> done,
                      const QFuture<ServiceAnswer>& future)
        : QObject(parent), _done(std::move(done)) {
        _timer.setSingleShot(true);
        _timer.setTimerType(Qt::PreciseTimer);  // a coarse one may be 5 % late
        connect(&_timer, &QTimer::timeout, this, [this] {
            answer(false, QStringLiteral("no answer within %1 ms")
                              .arg(KeychainSecureStorage::kCheckTimeoutMs));
        });
        connect(&_watcher, &QFutureWatcherBase::finished, this, [this] {
            const QFuture<ServiceAnswer> f = _watcher.future();
            if (f.resultCount() > 0) {
                const ServiceAnswer a = f.result();
                answer(a.answers, a.reason);
            } else {
                answer(false, QStringLiteral("the check was dropped"));
            }
        });
        _watcher.setFuture(future);
        _timer.start(KeychainSecureStorage::kCheckTimeoutMs);
    }

  private:
    void answer(bool available, const QString& reason) {
        if (_answered) {
            return;  // the other one came first
        }
        _answered = true;
        _timer.stop();
        if (!available) {
            qInfo().noquote() << QStringLiteral("Secure storage not available: ") + reason;
        }
        // done may destroy the context and with it this object: touch nothing
        // after it.
        const std::function<void(bool)> done = std::move(_done);
        deleteLater();
        if (done) {
            done(available);
        }
    }

    std::function<void(bool)> _done;
    QTimer _timer;
    QFutureWatcher<ServiceAnswer> _watcher;
    bool _answered = false;
};

#endif

}  // namespace

void KeychainSecureStorage::checkAvailable(QObject* context, std::function<void(bool)> done) {
#ifdef VARNEL_SECRET_SERVICE
    QObject* parent = context ? context : QCoreApplication::instance();
    if (!parent) {
        return;  // no event loop to answer on
    }
    auto promise = std::make_shared<QPromise<ServiceAnswer>>();
    promise->start();
    new AvailabilityCheck(parent, std::move(done), promise->future());
    // The worker shares nothing with the UI side but the promise, so it may
    // outlive the storage, the context and the check. It runs in the pool of
    // blocking calls, which the application's end waits for: a worker still
    // asking when the program ends delays the exit (by the rest of its
    // deadline) rather than running while the statics are destroyed.
    blockingCallPool().start([promise, deadline = QDeadlineTimer(kCheckTimeoutMs)] {
        promise->addResult(askSecretService(deadline));
        promise->finish();
    });
#else
    // Windows and macOS: QtKeychain's store is part of the system.
    ReplyOnUiLoop(context).post([done = std::move(done)] {
        if (done) {
            done(true);
        }
    });
#endif
}

void KeychainSecureStorage::readEntry(const QString& key, QObject* context,
                                      std::function<void(const SecureRead&)> done) {
#ifdef VARNEL_SECRET_SERVICE
    // Made here, on the UI thread, before any worker marshals an attributes map.
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
#endif
    // No parent: the job must live until it finishes whatever happens to the
    // context (libsecret's callback holds it); autoDelete removes it then.
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(
        job, &QKeychain::Job::finished,
        [reply = ReplyOnUiLoop(context), key, done = std::move(done)](QKeychain::Job* finished) {
            SecureRead found;
            const QKeychain::Error error = finished->error();
            if (error == QKeychain::NoError) {
                found.text = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            } else if (error == QKeychain::EntryNotFound) {
                found.miss = SecureRead::Miss::NoEntry;
            } else if (error == QKeychain::AccessDeniedByUser) {
                found.miss = SecureRead::Miss::Locked;
            } else {
                found.miss = SecureRead::Miss::Failed;
                qWarning().noquote() << QStringLiteral("Secure storage: reading \"%1\" failed: %2")
                                            .arg(key, finished->errorString());
            }
            const auto answer = [reply, done](const SecureRead& result) {
                reply.post([done, result] {
                    if (done) {
                        done(result);
                    }
                });
            };
#ifdef VARNEL_SECRET_SERVICE
            if (found.miss == SecureRead::Miss::NoEntry) {
                blockingCallPool().start([answer, found, key] {
                    SecureRead result = found;
                    if (lockedEntryExists(key, QDeadlineTimer(kCheckTimeoutMs))) {
                        result.miss = SecureRead::Miss::Locked;
                    }
                    answer(result);
                });
                return;
            }
#endif
            answer(found);
        });
    job->start();
}

void KeychainSecureStorage::write(const QString& key, const QString& text, QObject* context,
                                  std::function<void(bool)> done) {
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(text);
    QObject::connect(
        job, &QKeychain::Job::finished,
        [reply = ReplyOnUiLoop(context), key, done = std::move(done)](QKeychain::Job* finished) {
            const bool ok = finished->error() == QKeychain::NoError;
            if (!ok) {
                qWarning().noquote() << QStringLiteral("Secure storage: writing \"%1\" failed: %2")
                                            .arg(key, finished->errorString());
            }
            if (done) {
                reply.post([done, ok] { done(ok); });
            }
        });
    job->start();
}

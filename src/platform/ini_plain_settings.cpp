/*
 * Loads and saves plain settings in an INI file on a single worker thread. Jobs queue in the order
 * of the calls, so a load sees the saves asked for before it. Each job opens its own QSettings,
 * and loaded values return through ReplyOnUiLoop.
 */
#include "platform/ini_plain_settings.h"

#include <QSettings>
#include <QThreadPool>
#include <mutex>

#include "platform/plain_settings_file.h"
#include "platform/reply_on_ui_loop.h"

// One thread, so that every read and write happens in the order asked.
struct IniPlainSettings::Worker {
    explicit Worker(QString file) : path(std::move(file)) { pool.setMaxThreadCount(1); }
    // Jobs hold a copy of the path, not the worker, so this wait runs on the thread that drops the
    // storage and lets queued saves finish.
    ~Worker() { pool.waitForDone(); }

    const QString path;
    QThreadPool pool;
};

IniPlainSettings::IniPlainSettings(QString path)
    : _worker(std::make_shared<Worker>(std::move(path))) {}

IniPlainSettings::~IniPlainSettings() = default;

QString IniPlainSettings::defaultPath() {
    return plainSettingsFilePath();
}

void IniPlainSettings::load(QObject* context, std::function<void(QVariantMap values)> done) {
    const ReplyOnUiLoop reply(context);
    _worker->pool.start([path = _worker->path, reply, done = std::move(done)]() mutable {
        QSettings file(path, QSettings::IniFormat);
        QVariantMap values;
        // allKeys includes the group in each name, as in "call/name", so the map's keys are the
        // ones save takes.
        for (const QString& key : file.allKeys()) {
            values.insert(key, file.value(key));
        }
        reply.post([done = std::move(done), values = std::move(values)] { done(values); });
    });
}

void IniPlainSettings::save(const QString& key, const QVariant& value) {
    _worker->pool.start([path = _worker->path, key, value] {
        QSettings file(path, QSettings::IniFormat);
        // A null value means the setting is to be forgotten, not stored empty.
        if (value.isNull()) {
            file.remove(key);
        } else {
            file.setValue(key, value);
        }
        file.sync();
    });
}

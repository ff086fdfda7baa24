/*
 * Keeps the window's record in an INI file and finds out whether another window is already open.
 * Loads and saves queue on one worker thread, which is also where the lock is taken, so _openLock
 * needs no mutex. The first successful load keeps the lock file until the settings object goes.
 */
#include "platform/ini_window_settings.h"

#include "platform/plain_settings_file.h"

#include <QDir>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include "platform/reply_on_ui_loop.h"

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kFrame = QStringLiteral("window/frame");
const QString kMaximized = QStringLiteral("window/maximized");
const QString kNotifyOn = QStringLiteral("notifications/notify");

// Without a runtime folder the lock goes beside the settings file.
QString lockPath(const QString& filePath) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QFileInfo(filePath).absolutePath();
    }
    return QDir(folder).filePath(QStringLiteral("varnel-hux-window.lock"));
}

}  // namespace

QString IniWindowSettings::defaultFilePath() {
    return plainSettingsFilePath();
}

IniWindowSettings::IniWindowSettings(QString filePath) : _filePath(std::move(filePath)) {
    _worker.setMaxThreadCount(1);
}

IniWindowSettings::~IniWindowSettings() {
    _worker.waitForDone();  // the last save reaches the disk
}

void IniWindowSettings::load(const QObject* context, std::function<void(Loaded)> done) {
    const ReplyOnUiLoop reply(const_cast<QObject*>(context));
    // Capturing this is valid only because the destructor waits for the pool before the members
    // go.
    _worker.start([path = _filePath, reply, done = std::move(done), this] {
        Loaded loaded;
        {
            const QSettings file(path, QSettings::IniFormat);
            loaded.record.geometry = file.value(kGeometry).toRect();
            loaded.record.frameGeometry = file.value(kFrame).toRect();
            loaded.record.maximized = file.value(kMaximized).toBool();
            loaded.record.notifyOn = file.value(kNotifyOn).toString();
        }
        // Once the lock is held, later loads skip this; trying again would collide with this
        // process's own lock.
        if (!_openLock) {
            auto lock = std::make_shared<QLockFile>(lockPath(path));
            // With the default of 30 seconds, the lock of a window open longer could be taken as
            // stale by a second one. Zero turns off ageing, while the lock of a dead process can
            // still be replaced.
            lock->setStaleLockTime(0);  // only a live process holds it
            loaded.anotherWindowOpen = !lock->tryLock(0);
            if (!loaded.anotherWindowOpen) {
                // QLockFile unlocks when destroyed, so it must be kept beyond this job.
                _openLock = std::move(lock);
            }
        }
        reply.post([done, loaded] { done(loaded); });
    });
}

void IniWindowSettings::save(const WindowRecord& record) {
    _worker.start([path = _filePath, record] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSettings file(path, QSettings::IniFormat);
        // A rectangle without area, such as 0 by 0, leaves both stored rectangles as they were, so
        // the last usable placement survives.
        if (!record.geometry.isEmpty()) {
            file.setValue(kGeometry, record.geometry);
            file.setValue(kFrame, record.frameGeometry);
        }
        file.setValue(kMaximized, record.maximized);
        // An empty choice likewise keeps the stored one.
        if (!record.notifyOn.isEmpty()) {
            file.setValue(kNotifyOn, record.notifyOn);
        }
        file.sync();
    });
}

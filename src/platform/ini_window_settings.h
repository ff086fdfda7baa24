#pragma once

#include <QString>
#include <QThreadPool>
#include <memory>

#include "platform/window_settings.h"

class QLockFile;

// The record in the plain settings' INI file (see plain_settings_file.h:
// [window] geometry, maximized; [notifications] notify),
// read and written on a thread of its own. While this window is open it
// holds a lock file in the runtime folder, which tells a second window that
// it is not the first.
class IniWindowSettings final : public WindowSettings {
  public:
    // By default ~/.config/varnel-hux/varnel-hux.ini (plainSettingsFilePath()).
    explicit IniWindowSettings(QString filePath = defaultFilePath());
    ~IniWindowSettings() override;

    static QString defaultFilePath();

    void load(const QObject* context, std::function<void(Loaded)> done) override;
    void save(const WindowRecord& record) override;

  private:
    QString _filePath;
    std::shared_ptr<QLockFile> _openLock;
    // One thread: a save asked for after a load runs after it.
    QThreadPool _worker;
};

#pragma once

#include <QString>
#include <memory>

#include "platform/plain_settings.h"

// The plain settings in an INI file (QSettings), read and written on a
// thread of its own. By default the file is "settings.ini" in the user's
// configuration folder for this application (QStandardPaths'
// AppConfigLocation, under $XDG_CONFIG_HOME on Linux).
class IniPlainSettings final : public PlainSettings {
  public:
    explicit IniPlainSettings(QString path = defaultPath());
    ~IniPlainSettings() override;

    static QString defaultPath();

    void load(QObject* context, std::function<void(QVariantMap values)> done) override;
    void save(const QString& key, const QVariant& value) override;

  private:
    struct Worker;
    std::shared_ptr<Worker> _worker;
};

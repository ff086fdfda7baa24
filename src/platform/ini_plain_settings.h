#pragma once

#include <QString>
#include <memory>

#include "platform/plain_settings.h"

// The plain settings in an INI file (QSettings), read and written on a
// thread of its own. By default the file is the one the window's record
// shares, ~/.config/varnel-hux/varnel-hux.ini (plain_settings_file.h); the
// call keeps its keys under [call].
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

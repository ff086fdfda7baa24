#pragma once

#include "platform/plain_settings.h"
#include "platform/reply_on_ui_loop.h"

// Plain settings in memory: answers come on the UI loop, as the real ones'.
class FakePlainSettings final : public PlainSettings {
  public:
    void load(QObject* context, std::function<void(QVariantMap values)> done) override {
        ++loads;
        ReplyOnUiLoop(context).post([done = std::move(done), values = values] { done(values); });
    }
    void save(const QString& key, const QVariant& value) override {
        if (value.isNull()) {
            values.remove(key);
        } else {
            values.insert(key, value);
        }
        ++saves;
    }

    QVariantMap values;
    int loads = 0;
    int saves = 0;
};

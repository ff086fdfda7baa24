#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

// A small store of plain (not secret) preferences that outlive the run:
// values by key, such as the call's devices or a window's geometry. The
// secure settings record is kept elsewhere (secure_storage.h).
//
// Use on the UI thread. Reads and writes happen off it; `load` answers on
// the UI loop, never inside the call, and not once `context` is gone.
// Saves are applied in the order they were made, and a load made after a
// save sees it.
class PlainSettings {
  public:
    virtual ~PlainSettings() = default;

    // Every stored value, by key.
    virtual void load(QObject* context, std::function<void(QVariantMap values)> done) = 0;
    // Stores one value; a null QVariant removes the key.
    virtual void save(const QString& key, const QVariant& value) = 0;
};

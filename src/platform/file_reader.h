#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Reads a whole file on a worker thread and hands the bytes to done on the
// UI event loop (nullopt when the file cannot be read). done is not called
// if context is destroyed first.
void readFileAsync(const QString& path, QObject* context,
                   std::function<void(std::optional<QByteArray>)> done);

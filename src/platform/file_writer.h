#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Writes bytes, exactly as given, to a file on a worker thread, replacing
// what was there only once everything is written (a failed write leaves the
// old file). Hands whether it worked to done on the UI event loop; done is
// not called if context is destroyed first.
void writeFileAsync(const QString& path, QByteArray bytes, QObject* context,
                    std::function<void(bool written)> done);

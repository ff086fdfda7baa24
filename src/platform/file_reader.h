#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The outcome of reading a whole file.
struct FileRead {
    enum class Outcome { Read, Unreadable, TooLarge };
    Outcome outcome = Outcome::Unreadable;
    QByteArray bytes;  // only when Read
};

// Reads a whole file of at most maxBytes on a worker thread and hands the
// outcome to done on the UI event loop. A larger file is refused before it is
// read. done is not called if context is destroyed first.
void readFileAsync(const QString& path, qint64 maxBytes, QObject* context,
                   std::function<void(FileRead)> done);

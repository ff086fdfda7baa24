#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The desktop's clipboard: its plain text, a picture on it as encoded
// bytes, and the local files copied onto it; text is all the client puts
// there.
class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // The plain text on the clipboard; empty when there is none.
    virtual QString text() const = 0;
    // Puts text on the clipboard, replacing what it held.
    virtual void setText(const QString& text) = 0;
    // The picture on the clipboard as encoded bytes (as copied when an
    // application offers PNG or JPEG bytes, else its pixels encoded as PNG),
    // handed to done later on the UI event loop; nothing when the clipboard
    // holds no picture. done is not called once context is gone.
    virtual void readImage(QObject* context,
                           std::function<void(std::optional<QByteArray>)> done) = 0;
    // The paths of the local files on the clipboard, in its order.
    virtual QStringList filePaths() const = 0;
};

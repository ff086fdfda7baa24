#pragma once

#include "platform/clipboard.h"

// The window system's clipboard through Qt. Qt reads it on the UI thread
// only; encoding copied pixels as PNG, the part that takes long, runs on a
// worker (platform/mime_picture.h).
class SystemClipboard final : public Clipboard {
  public:
    QString text() const override;
    void setText(const QString& text) override;
    void readImage(QObject* context, std::function<void(std::optional<QByteArray>)> done) override;
    QStringList filePaths() const override;
};

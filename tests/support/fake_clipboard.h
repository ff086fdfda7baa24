#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/clipboard.h"
#include "platform/reply_on_ui_loop.h"

// A clipboard the test fills. Pictures are answered later on the event loop,
// as the real one does.
class FakeClipboard final : public Clipboard {
  public:
    QString text() const override { return plainText; }
    void setText(const QString& text) override {
        plainText = text;
        copied.append(text);
    }
    void readImage(QObject* context, std::function<void(std::optional<QByteArray>)> done) override {
        ++imageReads;
        ReplyOnUiLoop(context).post([done = std::move(done), bytes = image] { done(bytes); });
    }
    QStringList filePaths() const override { return files; }

    QString plainText;
    std::optional<QByteArray> image;
    QStringList files;
    // Every text the client put on the clipboard, in order.
    QStringList copied;
    int imageReads = 0;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>

#include "platform/reply_on_ui_loop.h"
#include "platform/web_image_loader.h"

// Web pictures without a network: records every address asked for, and each
// fetch waits until the test answers it. Like the real loader, answers come
// later on the event loop and are dropped when their context is gone.
class FakeWebImageLoader final : public WebImageLoader {
  public:
    void fetch(const QUrl& address, QObject* context,
               std::function<void(QByteArray)> done) override {
        addresses.append(address);
        _waiting.append({address, ReplyOnUiLoop(context), std::move(done)});
    }

    // Answers the oldest waiting fetch of address with bytes (empty bytes are
    // a failure). False when no fetch of address waits.
    bool answer(const QUrl& address, const QByteArray& bytes) {
        for (qsizetype i = 0; i < _waiting.size(); ++i) {
            if (_waiting[i].address == address) {
                const Waiting fetch = _waiting.takeAt(i);
                fetch.reply.post([done = fetch.done, bytes] { done(bytes); });
                return true;
            }
        }
        return false;
    }
    bool fail(const QUrl& address) { return answer(address, {}); }

    // How many fetches wait for an answer.
    int waiting() const { return static_cast<int>(_waiting.size()); }

    // Every address asked for, in order, answered or not.
    QList<QUrl> addresses;

  private:
    struct Waiting {
        QUrl address;
        ReplyOnUiLoop reply;
        std::function<void(QByteArray)> done;
    };
    QList<Waiting> _waiting;
};

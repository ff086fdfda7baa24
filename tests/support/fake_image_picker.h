#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "platform/image_picker.h"
#include "platform/reply_on_ui_loop.h"

// A picker whose dialog stays open until the test chooses for the user.
class FakeImagePicker final : public ImagePicker {
  public:
    void pickImage(QObject* context, std::function<void(std::optional<QString>)> done) override {
        _open.append({ReplyOnUiLoop(context), std::move(done)});
    }

    // How many pickers are open.
    int open() const { return static_cast<int>(_open.size()); }
    // The user picks path (or cancels with nothing) in the oldest open picker.
    void choose(std::optional<QString> path) {
        const Open picker = _open.takeFirst();
        picker.reply.post([done = picker.done, path] { done(path); });
    }

  private:
    struct Open {
        ReplyOnUiLoop reply;
        std::function<void(std::optional<QString>)> done;
    };
    QList<Open> _open;
};

#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "platform/reply_on_ui_loop.h"
#include "platform/save_path_picker.h"

// A save dialog that stays open until the test chooses for the user.
class FakeSavePathPicker final : public SavePathPicker {
  public:
    void pickSavePath(QObject* context, const QString& suggestedName,
                      std::function<void(std::optional<QString>)> done) override {
        suggested.append(suggestedName);
        _open.append({ReplyOnUiLoop(context), std::move(done)});
    }

    // How many dialogs are open.
    int open() const { return static_cast<int>(_open.size()); }
    // The user picks path (or cancels with nothing) in the oldest open dialog.
    void choose(std::optional<QString> path) {
        const Open dialog = _open.takeFirst();
        dialog.reply.post([done = dialog.done, path] { done(path); });
    }

    // The file names the dialogs were opened with, in order.
    QStringList suggested;

  private:
    struct Open {
        ReplyOnUiLoop reply;
        std::function<void(std::optional<QString>)> done;
    };
    QList<Open> _open;
};

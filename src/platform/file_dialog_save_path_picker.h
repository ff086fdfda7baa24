#pragma once

#include "platform/save_path_picker.h"

// The desktop's save dialog, opened without blocking over the active window,
// in the user's Pictures folder; it asks before replacing a file.
class FileDialogSavePathPicker final : public SavePathPicker {
  public:
    void pickSavePath(QObject* context, const QString& suggestedName,
                      std::function<void(std::optional<QString> path)> done) override;
};

#pragma once

#include "platform/image_picker.h"

// The desktop's file dialog, opened without blocking over the active window,
// in the user's Pictures folder, showing PNG and JPEG files.
class FileDialogImagePicker final : public ImagePicker {
  public:
    void pickImage(QObject* context,
                   std::function<void(std::optional<QString> path)> done) override;
};

#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Lets the user choose one picture file. Never waits: the answer comes later
// on the UI event loop, a path or nothing when the user cancelled, and not at
// all once context is gone.
class ImagePicker {
  public:
    virtual ~ImagePicker() = default;

    virtual void pickImage(QObject* context,
                           std::function<void(std::optional<QString> path)> done) = 0;
};

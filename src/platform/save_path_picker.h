#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Lets the user choose where a file is saved. Never waits: the answer comes
// later on the UI event loop, a path or nothing when the user cancelled, and
// not at all once context is gone.
class SavePathPicker {
  public:
    virtual ~SavePathPicker() = default;

    // suggestedName is the file name the chooser starts with.
    virtual void pickSavePath(QObject* context, const QString& suggestedName,
                              std::function<void(std::optional<QString> path)> done) = 0;
};

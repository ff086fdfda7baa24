#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QObject;

// The Pictures folder when there is one, else the home folder: where the
// picture dialogs open.
QString picturesFolder();

// Opens dialog (window-modal, deleted when it closes) and gives done exactly
// one answer, whichever way it ends: the chosen path, or nothing when it was
// cancelled; none at all once context is gone.
void openForOneAnswer(QFileDialog* dialog, QObject* context,
                      std::function<void(std::optional<QString> path)> done);

#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The desktop's notifications (a bubble outside the window). Every answer
// comes later on the UI loop, never inside the call that asked, and is
// dropped once its context object is gone.
class DesktopNotifier {
  public:
    using Shown = std::function<void(quint32 id)>;
    using Activated = std::function<void(quint32 id)>;

    virtual ~DesktopNotifier() = default;

    // Shows a notification, or updates the one with replacesId (0: a new
    // one). shown gets the id the desktop gave it (0 when it showed none).
    // The summary and the body are plain text.
    virtual void notify(quint32 replacesId, const QString& summary, const QString& body,
                        const QObject* context, Shown shown) = 0;
    // Called when the user clicks a notification this notifier showed.
    virtual void onActivated(const QObject* context, Activated activated) = 0;
};

#pragma once

#include <QString>

#include "data/change_notifier.h"
#include "data/process_singleton.h"

// Which new messages raise a desktop notification while the window is in
// the background: every message of others, only those that name the user,
// or none. The drawer changes it; the window keeps it between runs.
class NotificationChoice {
  public:
    enum class Notify { All, Mentions, None };

    static NotificationChoice& _instance() { return ProcessSingleton<NotificationChoice>::get(); }

    Notify notify() const { return _notify; }
    // Notifies only on a change.
    void setNotify(Notify notify);

    // "all", "mentions", "none"; an unknown text reads as All.
    static QString toText(Notify notify);
    static Notify fromText(const QString& text);

    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<NotificationChoice>;
    NotificationChoice() = default;

    Notify _notify = Notify::All;
    ChangeNotifier _notifier;
};

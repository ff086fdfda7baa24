#pragma once

#include <QObject>
#include <functional>

// The listeners of a store, called in the order they subscribed, all at once
// on every change. Every subscription belongs to a context object and ends
// when that object is destroyed, so a view that goes is never called again.
// A listener may unsubscribe itself or others, or subscribe new ones, while
// being called: one that is gone is not called any more, a new one only from
// the next change on. (These are the rules of Qt's direct connections.)
class ChangeNotifier : public QObject {
    Q_OBJECT
  public:
    using Listener = std::function<void()>;

    // context must not be null; disconnect the returned connection to stop
    // earlier than the context's end.
    QMetaObject::Connection subscribe(const QObject* context, Listener listener);
    void notify() { emit changed(); }

  signals:
    void changed();
};

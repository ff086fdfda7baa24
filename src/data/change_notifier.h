#pragma once

#include <functional>
#include <memory>
#include <vector>

// The listeners of a store, called in the order they subscribed, all at once
// on every change. A listener may unsubscribe itself or others, or subscribe
// new ones, while being called: one that is gone is not called any more, a
// new one only from the next change on.
class ChangeNotifier {
  public:
    using Listener = std::function<void()>;

    // Returns an id for unsubscribe().
    int subscribe(Listener listener);
    void unsubscribe(int id);
    void notify() const;

  private:
    struct Entry {
        int id;
        std::shared_ptr<Listener> listener;
    };
    std::vector<Entry> _listeners;
    int _nextId = 1;
};

#pragma once

#include <memory>

// Holds the one instance of a store for the whole run. The instance is made
// on first use and never destroyed (it must outlive every view and timer that
// may still reach it); tests start over with reset().
//
// T makes ProcessSingleton<T> a friend and keeps its constructor private.
template <class T>
class ProcessSingleton {
  public:
    static T& get() {
        std::unique_ptr<T>& instance = slot();
        if (!instance) {
            instance.reset(new T());
        }
        return *instance;
    }
    // For tests: destroys the instance, so the next use makes a fresh one.
    static void reset() { slot().reset(); }

  private:
    static std::unique_ptr<T>& slot() {
        static auto* holder = new std::unique_ptr<T>();
        return *holder;
    }
};

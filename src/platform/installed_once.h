#pragma once

#include <QtGlobal>
#include <utility>

// Holds a set of seams, installed once at start-up (main installs the real
// ones, tests their fakes) and never destroyed: objects that outlive main()
// may still use them. Reading before anything was installed is a fault of
// the program and ends it with `what` in the message.
template <class T>
class InstalledOnce {
  public:
    static T& get(const char* what) {
        Slot& slot = instance();
        if (!slot.installed) {
            qFatal("%s were used before they were installed", what);
        }
        return slot.value;
    }

    static void install(T value) {
        Slot& slot = instance();
        slot.value = std::move(value);
        slot.installed = true;
    }

  private:
    struct Slot {
        T value;
        bool installed = false;
    };
    static Slot& instance() {
        static auto* slot = new Slot;
        return *slot;
    }
};

#include "data/seams.h"

#include <QtGlobal>

namespace {

struct Installed {
    Seams seams;
    bool done = false;
};

Installed& installed() {
    // Never destroyed: stores that outlive main() may still hold the clock.
    static auto* slot = new Installed;
    return *slot;
}

}  // namespace

Seams& seams() {
    Installed& slot = installed();
    if (!slot.done) {
        qFatal("The client's seams were used before they were installed");
    }
    return slot.seams;
}

void installSeams(Seams replacement) {
    Installed& slot = installed();
    slot.seams = std::move(replacement);
    slot.done = true;
}

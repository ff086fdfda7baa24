#include "platform/blocking_call_pool.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool& blockingCallPool() {
    // Never destroyed: a worker may still be running when the statics go.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        // Runs first thing in QCoreApplication's destructor, while an answer
        // can still be posted to it.
        qAddPostRoutine([] { blockingCallPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

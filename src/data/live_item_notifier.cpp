/*
 * Runs each listener inside notify(), while the item reference is still valid.
 */
#include "data/live_item_notifier.h"

QMetaObject::Connection LiveItemNotifier::subscribe(const QObject* context, Listener listener) {
    return connect(this, &LiveItemNotifier::arrived, context, std::move(listener),
                   Qt::DirectConnection);
}

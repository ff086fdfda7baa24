/*
 * Ties each listener to its context by a direct connection, so notify() returns only after the
 * listeners ran.
 */
#include "data/change_notifier.h"

QMetaObject::Connection ChangeNotifier::subscribe(const QObject* context, Listener listener) {
    Q_ASSERT(context != nullptr);
    if (context == nullptr) {
        return {};  // nothing would end it
    }
    return connect(this, &ChangeNotifier::changed, context, std::move(listener),
                   Qt::DirectConnection);
}

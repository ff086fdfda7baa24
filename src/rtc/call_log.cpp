/*
 * Writes lines through Qt's info logging; noquote() prevents added quotation marks.
 */
#include "rtc/call_log.h"

#include <QDebug>

void callLog(const QString& line) {
    qInfo().noquote() << line;
}

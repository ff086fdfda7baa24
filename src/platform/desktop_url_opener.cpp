/*
 * Passes the address to QDesktopServices unchanged; whether that worked is not reported.
 */
#include "platform/desktop_url_opener.h"

#include <QDesktopServices>

void DesktopUrlOpener::open(const QUrl& address) {
    QDesktopServices::openUrl(address);
}

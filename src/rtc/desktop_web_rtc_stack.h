#pragma once

#include <QStringList>
#include <memory>

#include "rtc/web_rtc_stack.h"

// The program's WebRTC stack: the desktop sound server's default microphone
// and speaker, and the machine's network interfaces. A machine whose only
// interface is loopback (offline, or a sandbox) still has calls between the
// clients on it: ICE then gathers on loopback, which it skips otherwise.
std::unique_ptr<WebRtcStack> makeDesktopWebRtcStack();

// The addresses ICE must be told about for the interfaces given as
// (loopback?, address) pairs: none while some non-loopback address exists
// (ICE finds those itself), else the loopback ones.
struct InterfaceAddress {
    bool loopback = false;
    QString address;
};
QStringList iceAddressesFor(const QList<InterfaceAddress>& addresses);

// Loads the media framework on a worker, so that the first join does not
// wait for it on the UI thread.
void warmUpMediaFramework();

/*
 * Sets up the GStreamer WebRTC stack for this machine. makeDesktopWebRtcStack lists the active
 * IPv4 addresses, lets iceAddressesFor decide which of them ICE needs to be told, and passes the
 * result on as an option.
 */
#include "rtc/desktop_web_rtc_stack.h"

#include <gst/gst.h>

#include <QNetworkInterface>
#include <QThreadPool>

#include "rtc/gst_web_rtc_stack.h"

namespace {

QList<InterfaceAddress> machineAddresses() {
    QList<InterfaceAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // Link-local addresses are left out, so an interface with nothing else does not count
            // as a network connection.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLinkLocal()) {
                continue;
            }
            addresses.append({ip.isLoopback(), ip.toString()});
        }
    }
    return addresses;
}

}  // namespace

QStringList iceAddressesFor(const QList<InterfaceAddress>& addresses) {
    QStringList loopback;
    for (const InterfaceAddress& entry : addresses) {
        if (!entry.loopback) {
            return {};
        }
        loopback.append(entry.address);
    }
    return loopback;
}

std::unique_ptr<WebRtcStack> makeDesktopWebRtcStack() {
    GstWebRtcStackOptions options;
    options.localAddresses = iceAddressesFor(machineAddresses());
    return std::make_unique<GstWebRtcStack>(std::move(options));
}

void warmUpMediaFramework() {
    // gst_init_check returns false on failure, where gst_init would end the program.
    QThreadPool::globalInstance()->start([] { gst_init_check(nullptr, nullptr, nullptr); });
}

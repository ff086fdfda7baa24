/*
 * Connects the panel's buttons to the shared RTCHandler and turns CallRoster's state into
 * translated text. The user's actions go through rtcHandler(), which fetches the handler on first
 * use. The const queries never fetch it: rows() and microphoneProblem() check inCall() first,
 * while muted() and deafened() read the roster whether or not a call runs.
 */
#include "rtc/rtc_panel_state.h"

#include <QCoreApplication>

#include "rtc/call_roster.h"
#include "rtc/rtc_handler.h"

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("RTCPanel", source);
}

QString ownStatus(const CallRoster& roster) {
    // The microphone's state outranks the user's switches: deafened or muted shows only once it is
    // Live, and deafened hides muted.
    switch (roster.microphone()) {
        case CallRoster::Microphone::Off:
        case CallRoster::Microphone::Starting:
            return text("starting the microphone");
        case CallRoster::Microphone::Unavailable:
            return text("no microphone");
        case CallRoster::Microphone::Live:
            break;
    }
    if (roster.deafened()) {
        return text("deafened");
    }
    return roster.muted() ? text("muted") : text("microphone on");
}

QString linkStatus(CallRoster::Link link) {
    switch (link) {
        case CallRoster::Link::Connecting:
            return text("connecting");
        case CallRoster::Link::Connected:
            return text("connected");
        case CallRoster::Link::NoAudio:
            return text("no audio");
        case CallRoster::Link::CouldNotConnect:
            return text("could not connect");
        case CallRoster::Link::Gone:
            return text("gone");
    }
    // A value matching no case gives an empty status.
    return {};
}

}  // namespace

RTCHandler& _RTCPanelState::rtcHandler() {
    // _rebuild is handed over only on the first call; later calls reuse the pointer.
    if (_rtcHandler == nullptr) {
        _rtcHandler = &RTCHandler::_instance(_rebuild);
    }
    return *_rtcHandler;
}

bool _RTCPanelState::inCall() const {
    // reached() must come first: it keeps the null pointer from being dereferenced.
    return reached() && _rtcHandler->inCall;
}

void _RTCPanelState::join() {
    RTCHandler& rtc = rtcHandler();
    if (rtc.inCall) {
        return;
    }
    // The flag is set before enterCall() and, in leave(), cleared after leaveCall(), so code
    // running inside either still sees a call.
    rtc.inCall = true;
    rtc.enterCall();
}

void _RTCPanelState::leave() {
    RTCHandler& rtc = rtcHandler();
    if (!rtc.inCall) {
        return;
    }
    rtc.leaveCall();
    rtc.inCall = false;
}

void _RTCPanelState::setMuted(bool muted) {
    rtcHandler().setMuted(muted);
}

void _RTCPanelState::setDeafened(bool deafened) {
    rtcHandler().setDeafened(deafened);
}

void _RTCPanelState::setVolumePercent(qint64 id, int percent) {
    rtcHandler().setVolumePercent(id, percent);
}

void _RTCPanelState::retryMicrophone() {
    rtcHandler().retryMicrophone();
}

bool _RTCPanelState::muted() const {
    return CallRoster::_instance().muted();
}

bool _RTCPanelState::deafened() const {
    return CallRoster::_instance().deafened();
}

QString _RTCPanelState::microphoneProblem() const {
    const CallRoster& roster = CallRoster::_instance();
    if (!inCall() || roster.microphone() != CallRoster::Microphone::Unavailable) {
        return {};
    }
    return text("Microphone unavailable: %1").arg(roster.microphoneFailure());
}

QString _RTCPanelState::nameOf(qint64 id, const QString& sent) {
    // Id 7 with an empty name gives "Participant 7".
    return sent.isEmpty() ? text("Participant %1").arg(id) : sent;
}

std::vector<_RTCPanelState::Row> _RTCPanelState::rows() const {
    std::vector<Row> rows;
    if (!inCall()) {
        return rows;
    }
    const CallRoster& roster = CallRoster::_instance();
    // The own row keeps the defaults id -1 and volume 100.
    Row own;
    own.name = text("You");
    own.status = ownStatus(roster);
    own.speaking = roster.speaking();
    own.own = true;
    rows.push_back(own);
    // The handler is not null here, since inCall() returned true above.
    for (const auto& [peerId, connection] : _rtcHandler->remoteConnections()) {
        const CallRoster::Peer peer = roster.peer(peerId);
        Row row;
        row.id = peerId;
        row.name = nameOf(peerId, peer.name);
        row.status = linkStatus(peer.link);
        row.speaking = peer.speaking;
        row.volumePercent = roster.volumePercent(peerId);
        rows.push_back(row);
    }
    return rows;
}

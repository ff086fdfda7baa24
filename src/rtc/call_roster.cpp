/*
 * Turns connection states, sound levels and the user's switches into the facts that views show.
 * sync() decides which participants exist, and factsOf() gives each new one its timers. Those
 * timers and peerLevel() then set and clear flags, from which peer() works out the link at the
 * moment of reading. Own and remote speech share heard(). Views are told through changed() and
 * read the values anew.
 */
#include "rtc/call_roster.h"

#include <algorithm>

#include "data/seams.h"

namespace {

bool ends(PeerConnectionState state) {
    return state == PeerConnectionState::Disconnected || state == PeerConnectionState::Failed ||
           state == PeerConnectionState::Closed;
}

}  // namespace

bool CallRoster::speaking() const {
    // Muting does not clear _ownSpeech, whose hold may still be running, so the switches are
    // checked again here.
    return _ownSpeech.speaking && !sendsSilence() && _microphone == Microphone::Live;
}

CallRoster::Peer CallRoster::peer(qint64 id) const {
    Peer peer;
    peer.name = _names.count(id) != 0 ? _names.at(id) : QString();
    const auto found = _peers.find(id);
    if (found == _peers.end()) {
        return peer;
    }
    const Facts& facts = found->second;
    // An ended connection wins over the flags, which may still be set from before. Silence matters
    // only while connected, and the time limit only before that.
    if (ends(facts.state)) {
        peer.link = Link::Gone;
    } else if (facts.state == PeerConnectionState::Connected) {
        peer.link = facts.silent ? Link::NoAudio : Link::Connected;
    } else {
        peer.link = facts.timedOut ? Link::CouldNotConnect : Link::Connecting;
    }
    peer.speaking = facts.speech.speaking && peer.link == Link::Connected;
    return peer;
}

int CallRoster::volumePercent(qint64 id) const {
    const auto found = _volumes.find(id);
    return found == _volumes.end() ? kDefaultVolumePercent : found->second;
}

double CallRoster::gainOf(qint64 id) const {
    // The chosen volume stays untouched while deafened, so it applies again afterwards: 150
    // percent gives 0, then 1.5.
    return _deafened ? 0.0 : volumePercent(id) / 100.0;
}

void CallRoster::panelShown(bool shown) {
    // Several panels may be on screen, hence a count. The floor keeps an unmatched hide from
    // cancelling out the next show.
    _panelsShown = std::max(0, _panelsShown + (shown ? 1 : -1));
    emit changed();
}

void CallRoster::joined() {
    _inCall = true;
    _microphone = Microphone::Starting;
    _microphoneFailure.clear();
    emit changed();
}

// Mute, deafen and the panel count are not reset and carry over into the next call.
void CallRoster::left() {
    _inCall = false;
    _microphone = Microphone::Off;
    _microphoneFailure.clear();
    _ownSpeech = {};
    _peers.clear();
    _names.clear();
    _volumes.clear();
    emit changed();
}

void CallRoster::setMicrophone(Microphone state, const QString& failure) {
    _microphone = state;
    _microphoneFailure = state == Microphone::Unavailable ? failure : QString();
    if (state != Microphone::Live) {
        _ownSpeech = {};
    }
    emit changed();
}

void CallRoster::setMuted(bool muted) {
    _muted = muted;
    emit changed();
}

void CallRoster::setDeafened(bool deafened) {
    _deafened = deafened;
    emit changed();
}

void CallRoster::setVolumePercent(qint64 id, int percent) {
    _volumes[id] = std::clamp(percent, 0, kMaxVolumePercent);
    emit changed();
}

void CallRoster::setName(qint64 id, const QString& name) {
    // A name that arrives after left() would otherwise stay in the map into the next call.
    if (name.isEmpty() || !_inCall) {
        return;
    }
    _names[id] = name;
    emit changed();
}

std::unique_ptr<ClockTimer> CallRoster::timer(std::function<void()> fire) {
    return seams().clock->makeTimer(std::move(fire));
}

CallRoster::Facts& CallRoster::factsOf(qint64 id) {
    const auto found = _peers.find(id);
    if (found != _peers.end()) {
        return found->second;
    }
    Facts& facts = _peers[id];
    // The callbacks look the participant up by id because the entry may have been erased since.
    // The connect limit runs from creation, while the quiet timer is only made here and first
    // started by sync().
    facts.connectLimit = timer([this, id] {
        if (const auto it = _peers.find(id); it != _peers.end() && !it->second.everConnected) {
            it->second.timedOut = true;
            emit changed();
        }
    });
    facts.connectLimit->start(kConnectLimitMs);
    facts.quiet = timer([this, id] {
        if (const auto it = _peers.find(id); it != _peers.end()) {
            it->second.silent = true;
            it->second.speech = {};
            emit changed();
        }
    });
    return facts;
}

void CallRoster::sync(const std::vector<std::pair<qint64, PeerConnectionState>>& connections) {
    // Erasing comes first, so a participant who left and returns in a later sync starts with fresh
    // flags and a new connect limit.
    std::erase_if(_peers, [&connections](const auto& entry) {
        return std::none_of(connections.begin(), connections.end(),
                            [&entry](const auto& c) { return c.first == entry.first; });
    });
    for (const auto& [id, state] : connections) {
        Facts& facts = factsOf(id);
        // This runs at the first connect only. One that succeeds after 20 seconds, past the
        // 15-second limit, still clears timedOut and is shown as connected.
        if (state == PeerConnectionState::Connected && !facts.everConnected) {
            facts.everConnected = true;
            facts.timedOut = false;
            facts.connectLimit->stop();
            facts.quiet->start(kNoAudioAfterMs);  // sound must follow
        }
        facts.state = state;
    }
    emit changed();
}

void CallRoster::heard(Speech& speech, double peak) {
    if (peak < kSpeakingPeak) {
        return;  // the hold runs out on its own
    }
    if (!speech.hold) {
        // The callback keeps a reference, so a Speech must not move: _ownSpeech is a member, and
        // the others sit in std::map nodes, which stay in place. A container that moves its
        // elements would leave the reference dangling.
        speech.hold = timer([this, &speech] {
            speech.speaking = false;
            emit changed();
        });
    }
    // Each loud peak starts the hold again: peaks at 0 and 300 ms keep the speaker marked until
    // 700 ms.
    speech.hold->start(kSpeakingHoldMs);
    if (!speech.speaking) {
        speech.speaking = true;
        emit changed();
    }
}

void CallRoster::ownLevel(double peak) {
    if (_microphone == Microphone::Live && !sendsSilence()) {
        heard(_ownSpeech, peak);
    }
}

void CallRoster::peerLevel(qint64 id, double peak) {
    const auto found = _peers.find(id);
    if (found == _peers.end()) {
        return;  // from a connection that has gone
    }
    Facts& facts = found->second;
    // Any report counts as arriving sound, even with a peak of 0, so a quiet participant is not
    // shown as having no audio.
    if (facts.everConnected) {
        facts.quiet->start(kNoAudioAfterMs);
    }
    if (facts.silent) {
        facts.silent = false;
        emit changed();
    }
    heard(facts.speech, peak);
}

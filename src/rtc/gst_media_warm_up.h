#pragma once

// Gets GStreamer ready for a first call, touching no device: starts it,
// loads the plugins a call uses by making (and dropping) one of each element
// a connection, the capture's encoder and a participant's playback need,
// and has the process's DTLS certificate made, which every webrtcbin of the
// process then shares (the first one would otherwise make it during the
// first offer: about 300 ms). Blocks for that long: call it off the UI
// thread. Only the first call does anything.
void gstWarmUpForCalls();

#pragma once

#include "data/seams.h"

// The real implementation of every seam.
Seams realSeams();
// Installs the real implementations of every seam: the keychain, the system
// clock, the media player, real WebSockets for both connections, the
// desktop's browser for links, web pictures over the network, the operating
// system the program runs on.
void installRealSeams();

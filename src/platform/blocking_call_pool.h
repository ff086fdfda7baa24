#pragma once

class QThreadPool;

// Threads for platform calls that block without a bound of their own (the
// D-Bus check of the secure storage). They are kept apart from the global
// pool, so a hung service never holds up file reads or picture encoding.
// The application's end waits for the calls still running.
QThreadPool& blockingCallPool();

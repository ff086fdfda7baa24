#pragma once

#include "platform/secure_storage.h"

// Secure storage through QtKeychain (the Secret Service on Linux, the
// credential store on Windows and macOS), under the service "VarnelHux".
// QtKeychain's plain-file fallback stays off: the record never lands in clear
// text on disk.
//
// On Linux (and the other unix systems but macOS) checkAvailable asks the
// session bus whether a Secret Service answers, in a worker thread with its own
// bus connection, and counts a service that has not answered within
// kCheckTimeoutMs as not available. On Windows and macOS it answers true.
//
// A locked keyring whose unlock prompt is cancelled reads, through
// QtKeychain, like a missing entry; there the Secret Service is asked whether
// a locked entry exists, so the read can say which it was.
class KeychainSecureStorage : public SecureStorage {
  public:
    static constexpr const char* kService = "VarnelHux";
    // How long checkAvailable waits for the Secret Service before it answers
    // "not available".
    static constexpr int kCheckTimeoutMs = 3000;

    void checkAvailable(QObject* context, std::function<void(bool available)> done) override;
    void readEntry(const QString& key, QObject* context,
                   std::function<void(const SecureRead& read)> done) override;
    void write(const QString& key, const QString& text, QObject* context,
               std::function<void(bool ok)> done) override;
};

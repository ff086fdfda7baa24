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
class KeychainSecureStorage : public SecureStorage {
  public:
    static constexpr const char* kService = "VarnelHux";
    // How long checkAvailable waits for the Secret Service before it answers
    // "not available".
    static constexpr int kCheckTimeoutMs = 3000;

    void checkAvailable(QObject* context, std::function<void(bool available)> done) override;
    void read(const QString& key, QObject* context,
              std::function<void(std::optional<QString> text)> done) override;
    void write(const QString& key, const QString& text, QObject* context,
               std::function<void(bool ok)> done) override;
};

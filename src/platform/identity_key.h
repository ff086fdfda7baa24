#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct evp_pkey_st;

// The installation's Ed25519 key pair (OpenSSL's EVP). It signs name claims;
// the private half leaves it only as the text kept in the secure storage
// (privateKeyText), and nothing here logs or prints it. Copies share the key.
class IdentityKey {
  public:
    // A fresh key pair, or nullopt when the system's crypto fails.
    static std::optional<IdentityKey> generate();
    // The key stored as privateKeyText(); nullopt for anything else.
    static std::optional<IdentityKey> fromPrivateKeyText(const QString& text);

    // The 32-byte private key (the seed), base64: only for the secure storage.
    QString privateKeyText() const;
    // The 32-byte public key, base64, as the server takes it.
    QString publicKeyText() const;
    // The 64-byte Ed25519 signature of message.
    QByteArray sign(const QByteArray& message) const;
    // A short text to compare keys by eye: the first 8 bytes of the public
    // key's SHA-256, in hex pairs ("3f:a2:...").
    QString fingerprint() const;

  private:
    explicit IdentityKey(std::shared_ptr<evp_pkey_st> key) : _key(std::move(key)) {}

    std::shared_ptr<evp_pkey_st> _key;
};

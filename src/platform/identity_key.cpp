/*
 * Makes, restores and uses an Ed25519 key pair through OpenSSL. A key comes from generate or from
 * stored text, and both paths wrap the EVP_PKEY in a shared pointer that frees it with the last
 * copy. The text forms are base64 of the raw 32 bytes, so privateKeyText and fromPrivateKeyText
 * are each other's inverse. Failures come back as nullopt or as an empty value, which callers must
 * check.
 */
#include "platform/identity_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <QCryptographicHash>
#include <array>

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// Takes over the caller's reference; a null key gives an empty pointer, so EVP_PKEY_free is
// attached only to a real key.
std::shared_ptr<EVP_PKEY> owned(EVP_PKEY* key) {
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// Private key bytes are wiped wherever they were held.
struct SecretBytes {
    std::array<unsigned char, kKeyBytes> bytes{};
    // A plain memset just before the object dies could be optimised away; OPENSSL_cleanse is not.
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

std::optional<IdentityKey> IdentityKey::generate() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1) {
        return std::nullopt;
    }
    return IdentityKey(owned(made));
}

std::optional<IdentityKey> IdentityKey::fromPrivateKeyText(const QString& text) {
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The decoded size must be checked here, because OpenSSL is told kKeyBytes whatever the text
    // held. A valid text has 44 characters: 32 bytes make 11 groups of four, the last ending in
    // one "=".
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(kKeyBytes)) {
        return std::nullopt;
    }
    QByteArray seed = decoded.decoded;
    std::shared_ptr<EVP_PKEY> key = owned(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()),
        kKeyBytes));
    OPENSSL_cleanse(seed.data(), static_cast<size_t>(seed.size()));
    if (!key) {
        return std::nullopt;
    }
    return IdentityKey(std::move(key));
}

QString IdentityKey::privateKeyText() const {
    SecretBytes seed;
    // The length goes in as the room available and comes out as the bytes written.
    size_t length = seed.bytes.size();
    if (EVP_PKEY_get_raw_private_key(_key.get(), seed.bytes.data(), &length) != 1 ||
        length != kKeyBytes) {
        return {};
    }
    // fromRawData only wraps the array, so encoding makes no second copy of the raw seed; the
    // array must outlive this expression.
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(seed.bytes.data()),
                                static_cast<qsizetype>(length))
            .toBase64());
}

QString IdentityKey::publicKeyText() const {
    std::array<unsigned char, kKeyBytes> raw{};
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(_key.get(), raw.data(), &length) != 1 || length != kKeyBytes) {
        return {};
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(raw.data()), static_cast<qsizetype>(length))
            .toBase64());
}

// Signs in one call, as Ed25519 has no incremental update; any failure gives an empty array
// instead of a partial signature.
QByteArray IdentityKey::sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    QByteArray signature(static_cast<qsizetype>(kSignatureBytes), '\0');
    size_t length = kSignatureBytes;
    // Ed25519 hashes the message itself: no digest is named.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, _key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1 ||
        length != kSignatureBytes) {
        return {};
    }
    return signature;
}

QString IdentityKey::fingerprint() const {
    // The hash covers the raw key bytes, not their base64 text. Eight bytes give 16 hex digits and
    // 7 colons, 23 characters in all.
    const QByteArray raw = QByteArray::fromBase64(publicKeyText().toLatin1());
    return QString::fromLatin1(
        QCryptographicHash::hash(raw, QCryptographicHash::Sha256).left(8).toHex(':'));
}

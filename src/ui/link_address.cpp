#include "ui/link_address.h"

namespace {

std::optional<QUrl> webAddress(const QString& text) {
    // Strict parsing: text that is only nearly an address is no address.
    const QUrl address(text, QUrl::StrictMode);
    const QString scheme = address.scheme();  // QUrl keeps schemes in lower case
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") ||
        address.host().isEmpty()) {
        return std::nullopt;
    }
    return address;
}

}  // namespace

std::optional<QUrl> openableLinkAddress(const QString& word) {
    return webAddress(word);
}

std::optional<QUrl> loadableWebImageAddress(const QString& text) {
    return webAddress(text);
}

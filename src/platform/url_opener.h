#pragma once

#include <QUrl>

// Hands an address to the desktop, which opens it in the user's browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;

    virtual void open(const QUrl& address) = 0;
};

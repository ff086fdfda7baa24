#pragma once

#include "platform/url_opener.h"

// Opens addresses with the desktop's handler for their scheme (the browser
// for web addresses). Callers decide which addresses may be opened.
class DesktopUrlOpener final : public UrlOpener {
  public:
    void open(const QUrl& address) override;
};

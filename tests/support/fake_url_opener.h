#pragma once

#include <QList>
#include <QUrl>

#include "platform/url_opener.h"

// Records the addresses that would have opened in the browser.
class FakeUrlOpener final : public UrlOpener {
  public:
    void open(const QUrl& address) override { opened.append(address); }

    // Every address opened, in order.
    QList<QUrl> opened;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>

// Fetches the bytes of pictures shown from web addresses. An answer always
// comes later on the UI event loop, never inside fetch, and not at all once
// its context object is gone (a null context means "deliver regardless").
class WebImageLoader {
  public:
    virtual ~WebImageLoader() = default;

    // done gets the body of the answer, or empty bytes on any failure.
    virtual void fetch(const QUrl& address, QObject* context,
                       std::function<void(QByteArray)> done) = 0;
};

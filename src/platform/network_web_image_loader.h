#pragma once

#include <QPointer>
#include <chrono>

#include "platform/web_image_loader.h"

class QNetworkAccessManager;

// Fetches web pictures over HTTP(S) with Qt's network access, without
// blocking the UI thread. Only http and https addresses with a host are
// fetched, and redirects are followed only to such addresses; an answer that
// is not 2xx, a body larger than maxBytes, or a transfer that stalls for
// timeLimit fails. A fetch whose context is destroyed is cancelled. The body
// is handed on as bytes, never looked into here: whoever shows it reads it
// through the picture decoder (platform/picture_decoder.h), on a worker and
// only as PNG, JPEG or GIF, whatever the address or the server claims.
class NetworkWebImageLoader final : public WebImageLoader {
  public:
    static constexpr qint64 kDefaultMaxBytes = 10 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{15'000};

    explicit NetworkWebImageLoader(qint64 maxBytes = kDefaultMaxBytes,
                                   std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
    ~NetworkWebImageLoader() override;
    NetworkWebImageLoader(const NetworkWebImageLoader&) = delete;
    NetworkWebImageLoader& operator=(const NetworkWebImageLoader&) = delete;

    void fetch(const QUrl& address, QObject* context,
               std::function<void(QByteArray)> done) override;

  private:
    QNetworkAccessManager& network();

    qint64 _maxBytes;
    std::chrono::milliseconds _timeLimit;
    // Made on first use and owned by the application object: the installed
    // seams are never destroyed, and the network access must not outlive the
    // application. A loader that is destroyed earlier takes it along.
    QPointer<QNetworkAccessManager> _network;
};

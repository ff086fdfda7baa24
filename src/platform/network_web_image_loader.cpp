#include "platform/network_web_image_loader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "platform/reply_on_ui_loop.h"

namespace {

// Pictures come from the web only: no local files, no other protocols a
// crafted message could point at.
bool isWebAddress(const QUrl& address) {
    const QString scheme = address.scheme();
    return address.isValid() && (scheme == u"http" || scheme == u"https") &&
           !address.host().isEmpty();
}

bool isSuccess(const QNetworkReply& answer) {
    const int status = answer.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return answer.error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

}  // namespace

NetworkWebImageLoader::NetworkWebImageLoader(qint64 maxBytes, std::chrono::milliseconds timeLimit)
    : _maxBytes(maxBytes), _timeLimit(timeLimit) {}

NetworkWebImageLoader::~NetworkWebImageLoader() {
    // Its fetches go with it, unanswered.
    delete _network.data();
}

QNetworkAccessManager& NetworkWebImageLoader::network() {
    if (!_network) {
        _network = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *_network;
}

void NetworkWebImageLoader::fetch(const QUrl& address, QObject* context,
                                  std::function<void(QByteArray)> done) {
    const ReplyOnUiLoop reply(context);
    if (!isWebAddress(address)) {
        reply.post([done = std::move(done)] { done({}); });
        return;
    }

    QNetworkRequest request(address);
    // Every redirect is shown to the handler below, which follows only those
    // to web addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(_timeLimit.count()));
    QNetworkReply* answer = network().get(request);

    // The body is taken as it arrives and never past maxBytes and one byte,
    // however much a server sends.
    auto body = std::make_shared<QByteArray>();
    const qint64 maxBytes = _maxBytes;
    auto takeArrived = [answer, body, maxBytes] {
        body->append(answer->read(maxBytes + 1 - body->size()));
        if (body->size() > maxBytes) {
            answer->abort();
        }
    };

    QObject::connect(answer, &QNetworkReply::redirected, answer, [answer](const QUrl& target) {
        if (isWebAddress(target)) {
            emit answer->redirectAllowed();
        } else {
            answer->abort();
        }
    });
    QObject::connect(answer, &QNetworkReply::metaDataChanged, answer, [answer, maxBytes] {
        // A body announced too large is not waited for.
        bool known = false;
        const qint64 length =
            answer->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes) {
            answer->abort();
        }
    });
    QObject::connect(answer, &QNetworkReply::readyRead, answer, takeArrived);
    QObject::connect(answer, &QNetworkReply::finished, answer,
                     [answer, body, maxBytes, reply, takeArrived, done = std::move(done)] {
                         answer->deleteLater();
                         if (answer->isOpen() && answer->bytesAvailable() > 0) {
                             takeArrived();
                         }
                         const bool whole = isSuccess(*answer) && body->size() <= maxBytes;
                         const QByteArray result = whole ? *body : QByteArray();
                         reply.post([done, result] { done(result); });
                     });
    if (context != nullptr) {
        // Nobody waits for the picture any more.
        QObject::connect(context, &QObject::destroyed, answer, &QNetworkReply::abort);
    }
}

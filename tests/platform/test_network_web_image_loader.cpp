// Web pictures over the network, against a local HTTP server: the body of a
// 2xx answer and nothing for any other, for a body over the bound, for a
// transfer that stalls past the time limit, for addresses that are not on
// the web (not even asked for) and for redirects away from it; a fetch
// whose context is gone is cancelled and never answered.
#include <QNetworkProxy>
#include <QObject>
#include <QTemporaryFile>
#include <QTest>
#include <chrono>
#include <memory>

#include "platform/network_web_image_loader.h"
#include "support/local_http_server.h"

using namespace std::chrono_literals;
using Delivery = LocalHttpResponse::Delivery;

Q_DECLARE_METATYPE(LocalHttpResponse::Delivery)

namespace {

const QByteArray kPicture = QByteArrayLiteral("\x89PNG pretend picture bytes");
constexpr qint64 kMaxBytes = 1000;

// The answer to one fetch, once it came.
struct Answer {
    bool came = false;
    QByteArray bytes;
};

std::shared_ptr<Answer> fetch(WebImageLoader& loader, const QUrl& address, QObject* context) {
    auto answer = std::make_shared<Answer>();
    loader.fetch(address, context, [answer](const QByteArray& bytes) {
        answer->came = true;
        answer->bytes = bytes;
    });
    return answer;
}

// A local file a crafted address could point at.
struct LocalFile {
    LocalFile() {
        file.open();
        file.write(kPicture);
        file.flush();
    }
    QUrl url() const { return QUrl::fromLocalFile(file.fileName()); }
    QTemporaryFile file;
};

}  // namespace

class TestNetworkWebImageLoader : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Straight to the local server, whatever proxy the machine names.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Delivery>("delivery");
        // Where a redirect points: "picture" (the server's /picture) or
        // "file" (a local file with the same bytes).
        QTest::addColumn<QString>("location");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray atBound(kMaxBytes, 'x');
        const QByteArray overBound(kMaxBytes + 1, 'x');
        QTest::newRow("200") << 200 << kPicture << Delivery::Whole << QString() << kPicture;
        QTest::newRow("203") << 203 << kPicture << Delivery::Whole << QString() << kPicture;
        QTest::newRow("404") << 404 << kPicture << Delivery::Whole << QString() << QByteArray();
        QTest::newRow("500") << 500 << kPicture << Delivery::Whole << QString() << QByteArray();
        QTest::newRow("300 not followed")
            << 300 << kPicture << Delivery::Whole << QString() << QByteArray();
        QTest::newRow("body at the bound")
            << 200 << atBound << Delivery::Whole << QString() << atBound;
        QTest::newRow("Content-Length over the bound")
            << 200 << overBound << Delivery::Whole << QString() << QByteArray();
        QTest::newRow("without length, within the bound")
            << 200 << atBound << Delivery::UntilClosed << QString() << atBound;
        QTest::newRow("without length, over the bound")
            << 200 << overBound << Delivery::UntilClosed << QString() << QByteArray();
        // These fail at once: the time limit (the default here) is not
        // waited for.
        QTest::newRow("announced over the bound, never sent")
            << 200 << overBound << Delivery::HeadersOnly << QString() << QByteArray();
        QTest::newRow("over the bound, never finished")
            << 200 << overBound << Delivery::Unfinished << QString() << QByteArray();
        QTest::newRow("redirect to the web")
            << 302 << QByteArray() << Delivery::Whole << QStringLiteral("picture") << kPicture;
        QTest::newRow("redirect to a local file")
            << 302 << QByteArray() << Delivery::Whole << QStringLiteral("file") << QByteArray();
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Delivery, delivery);
        QFETCH(QString, location);
        QFETCH(QByteArray, expected);

        LocalHttpServer server;
        QVERIFY(server.isListening());
        LocalFile file;
        server.route(QStringLiteral("/picture"), {200, kPicture, {}, Delivery::Whole});
        LocalHttpResponse response{status, body, {}, delivery};
        if (!location.isEmpty()) {
            const QUrl target =
                location == u"file" ? file.url() : server.url(QStringLiteral("/picture"));
            response.headers.append({"Location", target.toEncoded()});
        }
        server.route(QStringLiteral("/asked"), response);

        NetworkWebImageLoader loader(kMaxBytes);
        QObject context;
        const auto answer = fetch(loader, server.url(QStringLiteral("/asked")), &context);
        QVERIFY(!answer->came);  // never inside the call
        QTRY_VERIFY(answer->came);
        QCOMPARE(answer->bytes, expected);
        QCOMPARE(server.requests(QStringLiteral("/asked")), 1);
    }

    void stalledTransferFailsAfterTimeLimit_data() {
        QTest::addColumn<Delivery>("delivery");
        QTest::newRow("never answers") << Delivery::Never;
        QTest::newRow("stops after the headers") << Delivery::HeadersOnly;
    }
    void stalledTransferFailsAfterTimeLimit() {
        QFETCH(Delivery, delivery);
        LocalHttpServer server;
        server.route(QStringLiteral("/slow"), {200, kPicture, {}, delivery});

        NetworkWebImageLoader loader(kMaxBytes, 200ms);
        QObject context;
        const auto answer = fetch(loader, server.url(QStringLiteral("/slow")), &context);
        QTRY_VERIFY(answer->came);
        QCOMPARE(answer->bytes, QByteArray());
        QCOMPARE(server.requests(QStringLiteral("/slow")), 1);
    }

    void refusesAddressesOffTheWeb_data() {
        QTest::addColumn<QString>("address");  // "{server}": the local server
        QTest::newRow("ftp") << QStringLiteral("ftp://{server}/picture");
        QTest::newRow("local file") << QStringLiteral("{file}");
        QTest::newRow("no host") << QStringLiteral("http:///picture");
        QTest::newRow("no scheme") << QStringLiteral("//{server}/picture");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        QTest::newRow("resource") << QStringLiteral("qrc:/picture.png");
        QTest::newRow("empty") << QString();
    }
    void refusesAddressesOffTheWeb() {
        QFETCH(QString, address);
        LocalHttpServer server;
        server.route(QStringLiteral("/picture"), {200, kPicture, {}, Delivery::Whole});
        LocalFile file;
        address.replace(QStringLiteral("{server}"), server.url({}).authority())
            .replace(QStringLiteral("{file}"), file.url().toString());

        NetworkWebImageLoader loader;
        QObject context;
        const auto answer = fetch(loader, QUrl(address), &context);
        QVERIFY(!answer->came);  // also a refusal comes later
        QTRY_VERIFY(answer->came);
        QCOMPARE(answer->bytes, QByteArray());
        QCOMPARE(server.connectionsAccepted(), 0);
    }

    void contextGoneCancelsTheFetch() {
        LocalHttpServer server;
        server.route(QStringLiteral("/never"), {200, kPicture, {}, Delivery::Never});
        NetworkWebImageLoader loader;
        auto context = std::make_unique<QObject>();
        const auto answer = fetch(loader, server.url(QStringLiteral("/never")), context.get());
        QTRY_COMPARE(server.requests(QStringLiteral("/never")), 1);
        QCOMPARE(server.openConnections(), 1);

        context.reset();
        // The connection is given up, not left to the time limit...
        QTRY_COMPARE(server.openConnections(), 0);
        // ...and its failure is not delivered.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!answer->came);
    }
};

QTEST_GUILESS_MAIN(TestNetworkWebImageLoader)
#include "test_network_web_image_loader.moc"

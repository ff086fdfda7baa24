// Which words open in the browser and which addresses load web pictures:
// complete http and https addresses with a host, nothing else.
#include <QObject>
#include <QTest>

#include "ui/link_address.h"

// Runs one table of strings through openableLinkAddress and loadableWebImageAddress and requires
// the same answer from both. Qt Test calls the _data slot first to fill the table, then
// onlyWebAddresses once per row. A row carries the input and the address expected back, so the two
// slots must agree on column names and types.
class TestLinkAddress : public QObject {
    Q_OBJECT
  private slots:
    void onlyWebAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // empty: nothing opens or loads

        const auto same = [](const char* address) {
            QTest::newRow(address) << QString::fromUtf8(address) << QString::fromUtf8(address);
        };
        same("http://example.com");
        same("https://example.com/");
        same("https://example.com/a/b.png?size=large&x=1#top");
        same("http://127.0.0.1:8080/picture");
        same("https://[::1]:8443/");
        same("http://user@example.com/");
        // Needs a row of its own because the result differs from the input: the scheme comes back
        // in lower case.
        QTest::newRow("scheme in capitals")
            << QStringLiteral("HTTPS://example.com/x") << QStringLiteral("https://example.com/x");

        const auto nothing = [](const char* text) {
            QTest::newRow(text) << QString::fromUtf8(text) << QString();
        };
        // This row and the next carry "http" after another scheme, so looking for the word
        // anywhere in the text would accept them.
        nothing("file:///home/user/x.desktop#http");
        nothing("smb://host/share?http");
        nothing("ftp://example.com/x.png");
        nothing("javascript:alert(1)");
        nothing("data:text/html,<b>http://x</b>");
        nothing("mailto:ann@example.com");
        nothing("http");
        nothing("xhttpx");
        nothing("http:/x");
        nothing("http:x");
        nothing("https://");
        nothing("http:///path");
        nothing("//example.com/x");
        nothing("example.com");
        nothing("http://exa mple.com/");
        nothing("http://example.com/100%");  // only nearly an address
        // 65535 is the highest port number there is.
        nothing("http://example.com:99999/");
        nothing("");
    }
    void onlyWebAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QUrl> link = openableLinkAddress(text);
        const std::optional<QUrl> picture = loadableWebImageAddress(text);
        // A refused address gives empty optionals, so the row ends here, before they are
        // dereferenced below.
        if (expected.isEmpty()) {
            QVERIFY(!link);
            QVERIFY(!picture);
            return;
        }
        QVERIFY(link);
        QVERIFY(picture);
        QCOMPARE(link->toString(), expected);
        QCOMPARE(picture->toString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLinkAddress)
#include "test_link_address.moc"

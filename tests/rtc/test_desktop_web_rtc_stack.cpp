// Which addresses the program's stack tells ICE about: none while the
// machine has a network (ICE finds its interfaces), loopback when that is
// all there is (two clients on an offline machine still call each other).
#include <QTest>

#include "rtc/desktop_web_rtc_stack.h"
#include "rtc/lazy_web_rtc_stack.h"

Q_DECLARE_METATYPE(InterfaceAddress)

class TestDesktopWebRtcStack : public QObject {
    Q_OBJECT
  private slots:
    void iceAddresses_data() {
        QTest::addColumn<QList<InterfaceAddress>>("machine");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("LAN and loopback")
            << QList<InterfaceAddress>{{true, "127.0.0.1"}, {false, "192.168.1.20"}}
            << QStringList{};
        QTest::newRow("loopback only")
            << QList<InterfaceAddress>{{true, "127.0.0.1"}} << QStringList{"127.0.0.1"};
        QTest::newRow("nothing up") << QList<InterfaceAddress>{} << QStringList{};
    }
    void iceAddresses() {
        QFETCH(QList<InterfaceAddress>, machine);
        QFETCH(QStringList, told);
        QCOMPARE(iceAddressesFor(machine), told);
    }

    void lazyStackIsMadeAtItsFirstUse() {
        int made = 0;
        LazyWebRtcStack lazy([&made] {
            ++made;
            return makeDesktopWebRtcStack();
        });
        QCOMPARE(made, 0);
        QVERIFY(lazy.makeRenderer() != nullptr);
        QVERIFY(lazy.makeRenderer() != nullptr);
        QCOMPARE(made, 1);
    }
};

QTEST_MAIN(TestDesktopWebRtcStack)
#include "test_desktop_web_rtc_stack.moc"

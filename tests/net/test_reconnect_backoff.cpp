/*
 * Checks the reconnection delay calculation against fixed numbers, then against ranges. delayFor()
 * is fed an attempt number and a random value directly, so each row pins one exact result, while
 * nextDelay() draws from the injected generator and counts the attempts itself. The generators are
 * deterministic, so a failure repeats on the next run.
 */
#include <QTest>

#include "net/reconnect_backoff.h"

class TestReconnectBackoff : public QObject {
    Q_OBJECT
  private slots:
    // Exact values: base 1000·2^n, deviation floor(r·0.5·base), down on an
    // even tenth of r, up on an odd one, capped at 5000.
    void delay_data() {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("expected");
        QTest::newRow("first, r=0") << 0 << 0.0 << 1000;
        QTest::newRow("first, r=0.05 down") << 0 << 0.05 << 975;
        QTest::newRow("first, r=0.15 up") << 0 << 0.15 << 1075;
        QTest::newRow("first, r=0.999 up") << 0 << 0.999 << 1499;
        QTest::newRow("first, r=0.899 down") << 0 << 0.899 << 551;
        QTest::newRow("second, r=0.999 up") << 1 << 0.999 << 2999;
        QTest::newRow("second, r=0.8999 down") << 1 << 0.8999 << 1101;
        QTest::newRow("third, capped") << 2 << 0.999 << 5000;
        QTest::newRow("third, down") << 2 << 0.8999 << 2201;
        // The cap comes after the deviation: base 8000 is already above 5000, but 8000 -
        // floor(0.8999 · 4000) = 8000 - 3599 = 4401 stays below it.
        QTest::newRow("fourth, down") << 3 << 0.8999 << 4401;
        QTest::newRow("tenth, capped") << 9 << 0.5 << 5000;
        QTest::newRow("huge attempt, down stays capped") << 5000 << 0.8999 << 5000;
        QTest::newRow("int max attempt") << std::numeric_limits<int>::max() << 0.0 << 5000;
    }
    void delay() {
        QFETCH(int, attempt);
        QFETCH(double, r);
        QFETCH(int, expected);
        const ReconnectBackoff backoff(1000, 5000, 0.5, [] { return 0.0; });
        QCOMPARE(backoff.delayFor(attempt, r), expected);
    }

    // Over many random draws every delay lies in the reference client's range
    // for its attempt, and never falls to zero however long it fails.
    void boundsOverManyFailures() {
        quint32 seed = 12345;
        auto random = [&seed] {
            // Unsigned wrap-around is part of this generator; the top 24 bits divided by 2^24 give
            // a value in [0, 1).
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        ReconnectBackoff backoff(1000, 5000, 0.5, random);
        for (int n = 0; n < 5000; ++n) {
            const int delay = backoff.nextDelay();
            // Shifting by 63 or more would overflow, so later attempts use a base far above the
            // cap. From n = 4 on, base / 2 is at least 8000 and both bounds are exactly 5000.
            const double base = n < 30 ? 1000.0 * double(1LL << n) : 1e12;
            const int low = static_cast<int>(std::min(base / 2, 5000.0));
            const int high = static_cast<int>(std::min(base * 1.5, 5000.0));
            QVERIFY2(delay >= low && delay <= high,
                     qPrintable(QStringLiteral("attempt %1: %2 not in [%3, %4]")
                                    .arg(n)
                                    .arg(delay)
                                    .arg(low)
                                    .arg(high)));
        }
    }

    void resetStartsOver() {
        // With a draw of 0 the deviation is 0, which leaves plain doubling until 8000 is cut to
        // 5000.
        ReconnectBackoff backoff(1000, 5000, 0.5, [] { return 0.0; });
        QCOMPARE(backoff.nextDelay(), 1000);
        QCOMPARE(backoff.nextDelay(), 2000);
        QCOMPARE(backoff.nextDelay(), 4000);
        QCOMPARE(backoff.nextDelay(), 5000);
        backoff.reset();
        QCOMPARE(backoff.attempts(), 0);
        QCOMPARE(backoff.nextDelay(), 1000);
    }
};

QTEST_GUILESS_MAIN(TestReconnectBackoff)
#include "test_reconnect_backoff.moc"

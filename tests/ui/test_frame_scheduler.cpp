// After-frame callbacks: they wait for a drawn frame (a hidden window draws
// none), run once and in order, and what they schedule waits for the next
// frame.
#include <QTest>
#include <QWidget>

#include "ui/frame_scheduler.h"

class TestFrameScheduler : public QObject {
    Q_OBJECT
  private slots:
    void runsAfterTheNextFrameInOrder() {
        QWidget window;
        window.resize(200, 100);
        FrameScheduler frames(&window);
        QStringList ran;
        frames.runAfterNextFrame([&] { ran << "first"; });
        frames.runAfterNextFrame([&] {
            ran << "second";
            frames.runAfterNextFrame([&] { ran << "scheduled while running"; });
        });
        QTest::qWait(50);
        QCOMPARE(ran, QStringList{});  // hidden: no frame yet

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(ran, (QStringList{"first", "second", "scheduled while running"}));
        QTest::qWait(50);
        window.update();
        QTest::qWait(50);
        QCOMPARE(ran.size(), 3);  // each ran once
    }

    void visibleWindowDrawsAFrameForIt() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);  // the first frames are over
        FrameScheduler frames(&window);
        bool ran = false;
        frames.runAfterNextFrame([&] { ran = true; });
        QVERIFY(!ran);  // never inside the call
        QTRY_VERIFY(ran);
    }
};

QTEST_MAIN(TestFrameScheduler)
#include "test_frame_scheduler.moc"

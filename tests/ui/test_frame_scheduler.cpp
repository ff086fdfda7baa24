// After-frame callbacks: they wait for a drawn frame (a hidden window draws
// none), run once and in order, and what they schedule waits for the next
// frame.
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include "ui/frame_scheduler.h"

namespace {

// Counts the frames drawn in a window: each paint of it is one.
class FrameCounter : public QObject {
  public:
    explicit FrameCounter(QWidget* window) : QObject(window) { window->installEventFilter(this); }

    int frames = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++frames;
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Run {
    QString name;
    int frame;  // frames drawn when it ran
};

// Delivers what is already queued, and what that queues in turn, so a check
// that nothing happened needs no waiting for time to pass.
void deliverQueuedEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

class TestFrameScheduler : public QObject {
    Q_OBJECT
  private slots:
    void runsAfterTheNextFrameInOrder() {
        QWidget window;
        window.resize(200, 100);
        FrameScheduler frames(&window);
        const FrameCounter counter(&window);
        QList<Run> ran;
        const auto record = [&](const QString& name) { ran.append({name, counter.frames}); };
        frames.runAfterNextFrame([&] { record("first"); });
        frames.runAfterNextFrame([&] {
            record("second");
            frames.runAfterNextFrame([&] { record("scheduled while running"); });
        });
        deliverQueuedEvents();
        QCOMPARE(counter.frames, 0);
        QCOMPARE(ran.size(), 0);  // hidden: no frame yet

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(ran.size(), 3);
        QCOMPARE(ran[0].name, "first");
        QCOMPARE(ran[1].name, "second");
        QCOMPARE(ran[2].name, "scheduled while running");
        QVERIFY2(ran[0].frame >= 1, "ran before the first frame was drawn");
        QCOMPARE(ran[1].frame, ran[0].frame);  // both waited for the same frame
        QVERIFY2(ran[2].frame > ran[1].frame,
                 qPrintable(QStringLiteral("scheduled while frame %1's callbacks ran, it ran "
                                           "after frame %2 too instead of a later one")
                                .arg(ran[1].frame)
                                .arg(ran[2].frame)));

        const int framesSoFar = counter.frames;
        window.update();
        QTRY_VERIFY(counter.frames > framesSoFar);
        deliverQueuedEvents();
        QCOMPARE(ran.size(), 3);  // each ran once
    }

    void visibleWindowDrawsAFrameForIt() {
        QWidget window;
        const FrameCounter counter(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(counter.frames > 0);
        deliverQueuedEvents();  // the first frames are over
        FrameScheduler frames(&window);
        const int framesBefore = counter.frames;
        int ranAfterFrame = -1;
        frames.runAfterNextFrame([&] { ranAfterFrame = counter.frames; });
        QCOMPARE(ranAfterFrame, -1);  // never inside the call
        QTRY_VERIFY(ranAfterFrame != -1);
        QVERIFY2(ranAfterFrame > framesBefore, "ran without a frame drawn for it");
    }
};

QTEST_MAIN(TestFrameScheduler)
#include "test_frame_scheduler.moc"

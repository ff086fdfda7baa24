#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

// Runs callbacks once after the window's next drawn frame, in the order they
// were scheduled. A frame is drawn when the window is exposed or repainted;
// the callbacks run from the event loop right after that, so what they show
// appears on top of a frame the user has already seen.
class FrameScheduler : public QObject {
    Q_OBJECT
  public:
    // window: the top-level widget whose frames count.
    explicit FrameScheduler(QWidget* window);

    void runAfterNextFrame(std::function<void()> action);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _frameDrawn();
    void _runDue();
    void _watchWindowHandle();

    QPointer<QWidget> _window;
    QPointer<QObject> _watchedHandle;
    std::vector<std::function<void()>> _waiting;
    std::vector<std::function<void()>> _due;
    bool _runQueued = false;
};

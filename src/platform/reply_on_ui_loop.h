#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// How every answer from the outside world (a file read, the keychain, a
// worker's result) reaches the client: later, on the UI event loop and never
// inside the call that asked, and not at all once the object it belongs to
// is gone.
//
// Make it on the UI thread; post() may be called from any thread.
class ReplyOnUiLoop {
  public:
    // A null context means "deliver regardless" (while the application runs).
    explicit ReplyOnUiLoop(QObject* context);

    void post(std::function<void()> call) const;

  private:
    QPointer<QObject> _context;
    bool _hasContext;
    // The application object, read here on the UI thread: a worker must not
    // ask for it while the application is being torn down.
    QObject* _loop;
};

#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

// What the desktop program keeps about its window between runs, beside the
// chat's own settings record: where it was and which notifications the user
// wants. Plain values, nothing secret.
struct WindowRecord {
    QRect geometry;  // the client area when last not maximised; empty: none kept
    // The same with the desktop's frame around it, which only the desktop
    // knows: whether it still fits a screen is told by this one.
    QRect frameGeometry;
    bool maximized = false;
    QString notifyOn;  // "all", "mentions", "none"; empty: none kept
};

// Where that record lives. Reads and writes happen off the UI thread; the
// read's answer comes later on the UI loop, and not at all once its context
// is gone.
class WindowSettings {
  public:
    struct Loaded {
        WindowRecord record;
        // Another window of this program was already open when this one
        // asked: it should not open exactly on top of it.
        bool anotherWindowOpen = false;
    };

    virtual ~WindowSettings() = default;

    virtual void load(const QObject* context, std::function<void(Loaded)> done) = 0;
    // Keeps the record; writes happen in the order they were asked for.
    virtual void save(const WindowRecord& record) = 0;
};

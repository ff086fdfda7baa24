#pragma once

#include <QString>
#include <functional>
#include <vector>

class RTCHandler;

// The panel's own state, without widgets (tests drive it directly): the call
// handler, reached at the panel's first drawing through the handler's factory
// with the panel's redraw, so that the panel drawn last is the one the call
// redraws; the user's actions; and the rows the panel shows. Whether a call
// runs and who is in it are the handler's and the roster's (CallRoster);
// nothing else is kept here.
class _RTCPanelState {
  public:
    // One participant as the panel lists them: the user first, then one per
    // remote connection in the handler's order.
    struct Row {
        qint64 id = -1;  // -1 for the user
        QString name;
        QString status;
        bool speaking = false;
        bool own = false;
        int volumePercent = 100;
    };

    explicit _RTCPanelState(std::function<void()> rebuild) : _rebuild(std::move(rebuild)) {}

    RTCHandler& rtcHandler();
    bool reached() const { return _rtcHandler != nullptr; }
    // Before its first drawing the panel has not reached the call: it shows
    // the state of a client that is in none.
    bool inCall() const;

    // Joining twice starts one call; leaving when not in one does nothing.
    void join();
    void leave();
    void setMuted(bool muted);
    void setDeafened(bool deafened);
    void setVolumePercent(qint64 id, int percent);
    void retryMicrophone();
    bool muted() const;
    bool deafened() const;

    // "Microphone unavailable: <reason>" while in a call without one, else
    // empty.
    QString microphoneProblem() const;
    // Empty when not in a call.
    std::vector<Row> rows() const;

    // The name a participant is listed under.
    static QString nameOf(qint64 id, const QString& sent);

  private:
    std::function<void()> _rebuild;
    RTCHandler* _rtcHandler = nullptr;  // the process-wide one; not owned
};

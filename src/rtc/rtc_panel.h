#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class CallButton;
class MediaView;
class QAbstractButton;
class QVBoxLayout;
class RTCHandler;

// The panel's own state: the call handler, reached at the panel's first
// drawing through the handler's factory with the panel's redraw, so that the
// panel drawn last is the one the call redraws. Whether a call runs and who
// is in it are the handler's; nothing else is kept here.
class _RTCPanelState {
  public:
    explicit _RTCPanelState(std::function<void()> rebuild) : _rebuild(std::move(rebuild)) {}

    RTCHandler& rtcHandler();
    bool reached() const { return _rtcHandler != nullptr; }

  private:
    std::function<void()> _rebuild;
    RTCHandler* _rtcHandler = nullptr;  // the process-wide one; not owned
};

// The user's control of the server's voice call, under the channel list:
// "Join Call", the local media view, a list of one (zero-size) view per
// remote participant, and "Leave Call". The button that applies is filled
// with the accent colour, the other is transparent. The call goes on while
// the panel is hidden; a panel shown again picks it up.
class RTCPanel : public QWidget {
    Q_OBJECT
  public:
    RTCPanel(QColor accent, QWidget* parent = nullptr);

    void enterCall();
    void leaveCall();
    // Redraws the panel from the handler's state; what the handler and the
    // connections call after their changes.
    void _rebuild();

    QAbstractButton* joinButton() const;
    QAbstractButton* leaveButton() const;
    QWidget* localView() const;
    // The remote views, in the order of the handler's connections.
    std::vector<MediaView*> remoteViews() const;
    // The fill each button has now (transparent when it does not apply).
    QColor joinFill() const;
    QColor leaveFill() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();

    const QColor _accent;
    _RTCPanelState _state;
    CallButton* _join;
    MediaView* _local;
    QWidget* _remoteArea;
    QVBoxLayout* _remoteList;
    CallButton* _leave;
};

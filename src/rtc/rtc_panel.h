#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;

#include "rtc/rtc_panel_state.h"

class CallButton;
class MediaView;
class ParticipantRowView;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class RTCHandler;

// The user's control of the server's voice call, under the channel list:
// "Join Call", the local media view, a list of one (zero-size) view per
// remote participant, and "Leave Call" at the foot. The button that applies
// is filled with the accent colour, the other is transparent. Between them,
// in a call: mute and deafen (Ctrl+Shift+M, Ctrl+Shift+D), then, scrolling,
// a missing microphone with "Try again" and the participants (the user
// first); "Leave Call" never moves for them. The call goes on while the
// panel is hidden; a panel shown again picks it up.
class RTCPanel : public QWidget {
    Q_OBJECT
  public:
    RTCPanel(QColor accent, QWidget* parent = nullptr);
    ~RTCPanel() override;

    void enterCall();
    void leaveCall();
    // Redraws the panel from the handler's state; what the handler and the
    // connections call after their changes.
    void _rebuild();

    QAbstractButton* joinButton() const;
    QAbstractButton* leaveButton() const;
    QAbstractButton* muteButton() const;
    QAbstractButton* deafenButton() const;
    QAbstractButton* retryButton() const;
    // "Microphone unavailable: ..." when shown, else empty.
    QString microphoneProblem() const;
    QWidget* localView() const;
    // The remote views, in the order of the handler's connections.
    std::vector<MediaView*> remoteViews() const;
    // The participants' rows, the user's first.
    std::vector<ParticipantRowView*> participantRows() const;
    // The fill each button has now (transparent when it does not apply).
    QColor joinFill() const;
    QColor leaveFill() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Mute and Deafen side by side, or one above the other when the panel
    // is too narrow for both texts.
    void _arrangeControls();
    void build();
    void buildControls();
    void buildRows();
    void toggleMute();
    void toggleDeafen();
    void counted(bool shown);

    const QColor _accent;
    _RTCPanelState _state;
    CallButton* _join;
    MediaView* _local;
    QWidget* _remoteArea;
    QVBoxLayout* _remoteList;
    CallButton* _leave;
    QWidget* _controls;
    CallButton* _mute;
    CallButton* _deafen;
    QLabel* _problem;
    CallButton* _retry;
    QWidget* _rowArea;
    // The microphone's problem and the participants' rows, scrolling; shown
    // only while they have something to show.
    QScrollArea* _details = nullptr;
    QVBoxLayout* _rowList;
    // Whether this panel counts as on screen for the bar's indicator.
    bool _counted = false;
};

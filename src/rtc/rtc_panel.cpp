#include "rtc/rtc_panel.h"

#include <QVBoxLayout>

#include "rtc/call_button.h"
#include "rtc/media_view.h"
#include "rtc/rtc_handler.h"

RTCHandler& _RTCPanelState::rtcHandler() {
    if (_rtcHandler == nullptr) {
        _rtcHandler = &RTCHandler::_instance(_rebuild);
    }
    return *_rtcHandler;
}

namespace {

constexpr int kColumnMargin = 6;

// The panel's redraw as the call handler keeps it: it may outlive the panel
// (the channel panel hidden during a call), and then does nothing.
std::function<void()> redrawOf(RTCPanel* panel) {
    return [panel = QPointer<RTCPanel>(panel)] {
        if (panel) {
            panel->_rebuild();
        }
    };
}

}  // namespace

RTCPanel::RTCPanel(QColor accent, QWidget* parent)
    : QWidget(parent),
      _accent(std::move(accent)),
      _state(redrawOf(this)),
      _join(new CallButton(tr("Join Call"), this)),
      _local(new MediaView(-1, this)),
      _remoteArea(new QWidget(this)),
      _remoteList(new QVBoxLayout(_remoteArea)),
      _leave(new CallButton(tr("Leave Call"), this)) {
    setObjectName(QStringLiteral("rtcPanel"));
    _join->setObjectName(QStringLiteral("joinCall"));
    _leave->setObjectName(QStringLiteral("leaveCall"));
    _local->setObjectName(QStringLiteral("localMediaView"));
    _local->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The remote views take no room: they only stand for the participants.
    _remoteArea->setObjectName(QStringLiteral("remoteMediaViews"));
    _remoteArea->setFixedSize(0, 0);
    _remoteList->setContentsMargins(0, 0, 0, 0);

    // The buttons are never squeezed below their text's height; in a narrow
    // panel they take its whole width (their text is drawn centred, without
    // the padding), so the column keeps no margins at the sides.
    for (CallButton* button : {_join, _leave}) {
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        button->setMinimumHeight(button->sizeHint().height());
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kColumnMargin, 0, kColumnMargin);
    column->setSpacing(kColumnMargin);
    column->addWidget(_join, 0, Qt::AlignHCenter);
    column->addWidget(_local, 1);
    column->addWidget(_remoteArea, 0, Qt::AlignHCenter);
    column->addWidget(_leave, 0, Qt::AlignHCenter);

    connect(_join, &QAbstractButton::clicked, this, &RTCPanel::enterCall);
    connect(_leave, &QAbstractButton::clicked, this, &RTCPanel::leaveCall);
    build();
}

QAbstractButton* RTCPanel::joinButton() const {
    return _join;
}

QAbstractButton* RTCPanel::leaveButton() const {
    return _leave;
}

QWidget* RTCPanel::localView() const {
    return _local;
}

QColor RTCPanel::joinFill() const {
    return _join->fill();
}

QColor RTCPanel::leaveFill() const {
    return _leave->fill();
}

std::vector<MediaView*> RTCPanel::remoteViews() const {
    std::vector<MediaView*> views;
    for (int i = 0; i < _remoteList->count(); ++i) {
        if (auto* view = qobject_cast<MediaView*>(_remoteList->itemAt(i)->widget())) {
            views.push_back(view);
        }
    }
    return views;
}

void RTCPanel::enterCall() {
    RTCHandler& rtc = _state.rtcHandler();
    if (rtc.inCall) {
        return;
    }
    rtc.inCall = true;
    rtc.enterCall();
    _rebuild();
}

void RTCPanel::leaveCall() {
    RTCHandler& rtc = _state.rtcHandler();
    if (!rtc.inCall) {
        return;
    }
    rtc.leaveCall();
    rtc.inCall = false;
    _rebuild();
}

void RTCPanel::_rebuild() {
    build();
}

void RTCPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_state.reached()) {
        // From now on the call redraws this panel; a first join is made ready.
        _state.rtcHandler().prepare();
        build();
    }
}

void RTCPanel::build() {
    // Before its first drawing the panel has not reached the call: it shows
    // the state of a client that is in none.
    const bool inCall = _state.reached() && _state.rtcHandler().inCall;
    _join->setFill(inCall ? Qt::transparent : _accent);
    _leave->setFill(inCall ? _accent : QColor(Qt::transparent));

    std::vector<qint64> participants;
    if (_state.reached()) {
        for (const auto& [peerId, connection] : _state.rtcHandler().remoteConnections()) {
            participants.push_back(peerId);
        }
    }
    const std::vector<MediaView*> views = remoteViews();
    bool same = views.size() == participants.size();
    for (std::size_t i = 0; same && i < views.size(); ++i) {
        same = views[i]->participant() == participants[i];
    }
    if (same) {
        return;
    }
    for (MediaView* view : views) {
        _remoteList->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    for (const qint64 peerId : participants) {
        auto* view = new MediaView(peerId, _remoteArea);
        view->setFixedSize(0, 0);
        _remoteList->addWidget(view);
    }
}

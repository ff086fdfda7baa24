/*
 * Builds the call panel's widgets once, then brings them in line with the call in build(). Button
 * clicks and shortcuts go to _state; redraws come from the panel's own join and leave, from the
 * callback handed to _state, and from the roster's changed signal. A redraw compares participant
 * ids with the widgets on hand and replaces a list when ids or order differ. The handler's
 * connections are read once _state.reached() holds, which the first showing brings about.
 */
#include "rtc/rtc_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "rtc/call_button.h"
#include "rtc/call_roster.h"
#include "rtc/media_view.h"
#include "rtc/participant_row_view.h"
#include "rtc/rtc_handler.h"

namespace {

constexpr int kColumnMargin = 6;

// The panel's redraw as the call handler keeps it: it may outlive the panel
// (the channel panel hidden during a call), and then does nothing.
std::function<void()> redrawOf(RTCPanel* panel) {
    // QPointer turns null when the panel is destroyed, so a callback kept longer finds nothing to
    // redraw. A plain captured pointer would dangle.
    return [panel = QPointer<RTCPanel>(panel)] {
        if (panel) {
            panel->_rebuild();
        }
    };
}

// The layout itself is the record of which widgets exist and in what order. Items without a
// widget, or with one of another type, are skipped because qobject_cast gives null for them.
template <typename Widget>
std::vector<Widget*> widgetsIn(QVBoxLayout* list) {
    std::vector<Widget*> widgets;
    for (int i = 0; i < list->count(); ++i) {
        if (auto* widget = qobject_cast<Widget*>(list->itemAt(i)->widget())) {
            widgets.push_back(widget);
        }
    }
    return widgets;
}

template <typename Widget>
void clear(QVBoxLayout* list, const std::vector<Widget*>& widgets) {
    // Leaving the layout at once keeps the old widgets out of the next widgetsIn(). They stay
    // children until the event loop deletes them, so they are hidden to vanish from the screen
    // now. The delayed deletion also lets a widget whose own signal led here finish its handler.
    for (Widget* widget : widgets) {
        list->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
}

}  // namespace

// Members are initialised in the order the header declares them, so _controls must stay declared
// before _mute and _deafen, and each area before the list laid out in it.
RTCPanel::RTCPanel(QColor accent, QWidget* parent)
    : QWidget(parent),
      _accent(std::move(accent)),
      _state(redrawOf(this)),
      _join(new CallButton(tr("Join Call"), this)),
      _local(new MediaView(-1, this)),
      _remoteArea(new QWidget(this)),
      _remoteList(new QVBoxLayout(_remoteArea)),
      _leave(new CallButton(tr("Leave Call"), this)),
      _controls(new QWidget(this)),
      _mute(new CallButton(tr("Mute"), _controls)),
      _deafen(new CallButton(tr("Deafen"), _controls)),
      _problem(new QLabel(this)),
      _retry(new CallButton(tr("Try again"), this)),
      _rowArea(new QWidget(this)),
      _rowList(new QVBoxLayout(_rowArea)) {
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
    _mute->setObjectName(QStringLiteral("muteCall"));
    _deafen->setObjectName(QStringLiteral("deafenCall"));
    _retry->setObjectName(QStringLiteral("retryMicrophone"));
    _retry->setAccessibleName(tr("Try the microphone again"));
    _problem->setObjectName(QStringLiteral("microphoneProblem"));
    // Without this, QLabel would render a message that looks like HTML as rich text.
    _problem->setTextFormat(Qt::PlainText);
    _problem->setWordWrap(true);
    _rowArea->setObjectName(QStringLiteral("callParticipants"));
    _rowList->setContentsMargins(0, 0, 0, 0);
    _rowList->setSpacing(0);
    auto* controlRow = new QHBoxLayout(_controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addWidget(_mute);
    controlRow->addWidget(_deafen);

    // The microphone's problem and the participants scroll: the region
    // under the channel list is short, and the buttons keep their size.
    auto* details = new QWidget(this);
    auto* detailColumn = new QVBoxLayout(details);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->addWidget(_problem);
    detailColumn->addWidget(_retry, 0, Qt::AlignHCenter);
    detailColumn->addWidget(_rowArea);
    detailColumn->addStretch(1);
    _problem->setParent(details);
    _retry->setParent(details);
    _rowArea->setParent(details);
    auto* scroller = new QScrollArea(this);
    _details = scroller;
    scroller->setObjectName(QStringLiteral("callDetails"));
    // The layout has to be in place before setWidget(), or its contents would not show.
    scroller->setWidget(details);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroller->viewport()->setAutoFillBackground(false);
    // setWidget() switches the widget's background filling on, so turning it off has to come after
    // that call.
    details->setAutoFillBackground(false);

    // "Leave Call" stays at the foot, where it was before the call's
    // controls came: what comes with a call goes above it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kColumnMargin, 0, kColumnMargin);
    column->setSpacing(kColumnMargin);
    column->addWidget(_join, 0, Qt::AlignHCenter);
    column->addWidget(_local);
    column->addWidget(_remoteArea, 0, Qt::AlignHCenter);
    column->addWidget(_controls, 0, Qt::AlignHCenter);
    // While shown, the stretch gives the details the spare height; while they are hidden, the
    // expanding local view takes it.
    column->addWidget(scroller, 2);
    column->addWidget(_leave, 0, Qt::AlignHCenter);

    connect(_join, &QAbstractButton::clicked, this, &RTCPanel::enterCall);
    connect(_leave, &QAbstractButton::clicked, this, &RTCPanel::leaveCall);
    connect(_mute, &QAbstractButton::clicked, this, &RTCPanel::toggleMute);
    connect(_deafen, &QAbstractButton::clicked, this, &RTCPanel::toggleDeafen);
    connect(_retry, &QAbstractButton::clicked, this, [this] { _state.retryMicrophone(); });
    // A shortcut's default context is the window, so the keys work wherever the focus is in it
    // while the panel is visible.
    for (const auto& [keys, toggle] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), &RTCPanel::toggleMute},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), &RTCPanel::toggleDeafen}}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, toggle);
    }
    // The roster changes without the handler (speech, timers, other panels).
    connect(&CallRoster::_instance(), &CallRoster::changed, this, [this] {
        if (_state.reached()) {
            build();
        }
    });
    // Comes last because build() touches all the widgets, including _details, which is null until
    // the scroller is made.
    build();
}

RTCPanel::~RTCPanel() {
    // A hide during the base class destructor no longer reaches this class's hideEvent(), so the
    // panel takes itself off the count here.
    counted(false);
}

QAbstractButton* RTCPanel::joinButton() const {
    return _join;
}

QAbstractButton* RTCPanel::leaveButton() const {
    return _leave;
}

QAbstractButton* RTCPanel::muteButton() const {
    return _mute;
}

QAbstractButton* RTCPanel::deafenButton() const {
    return _deafen;
}

QAbstractButton* RTCPanel::retryButton() const {
    return _retry;
}

QString RTCPanel::microphoneProblem() const {
    // isHidden() looks at the label's own flag, so the text is also returned while the panel
    // itself is off screen; isVisible() would be false then.
    return _problem->isHidden() ? QString() : _problem->text();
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
    return widgetsIn<MediaView>(_remoteList);
}

std::vector<ParticipantRowView*> RTCPanel::participantRows() const {
    return widgetsIn<ParticipantRowView>(_rowList);
}

void RTCPanel::enterCall() {
    _state.join();
    _rebuild();
}

void RTCPanel::leaveCall() {
    _state.leave();
    _rebuild();
}

void RTCPanel::toggleMute() {
    // The buttons are hidden outside a call, but the shortcuts still arrive, hence the check. The
    // new text and fill appear with the next build(), which is not called here.
    if (_state.inCall()) {
        _state.setMuted(!_state.muted());
    }
}

void RTCPanel::toggleDeafen() {
    if (_state.inCall()) {
        _state.setDeafened(!_state.deafened());
    }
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
    counted(true);
}

void RTCPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    counted(false);
}

void RTCPanel::counted(bool shown) {
    // Show events can repeat, for instance when a minimised window is restored. Show, show, hide,
    // destroy thus reports true once and false once.
    if (shown != _counted) {
        _counted = shown;
        CallRoster::_instance().panelShown(shown);
    }
}

void RTCPanel::build() {
    const bool inCall = _state.inCall();
    _join->setFill(inCall ? Qt::transparent : _accent);
    _leave->setFill(inCall ? _accent : QColor(Qt::transparent));
    buildControls();
    buildRows();

    std::vector<qint64> participants;
    if (_state.reached()) {
        for (const auto& [peerId, connection] : _state.rtcHandler().remoteConnections()) {
            participants.push_back(peerId);
        }
    }
    const std::vector<MediaView*> views = remoteViews();
    // Views are kept when ids and order match. Going from 5, 9 to 5, 9, 12 differs in size, and 9,
    // 5 differs at the first entry; both make all the views anew.
    bool same = views.size() == participants.size();
    for (std::size_t i = 0; same && i < views.size(); ++i) {
        same = views[i]->participant() == participants[i];
    }
    if (same) {
        return;
    }
    clear(_remoteList, views);
    for (const qint64 peerId : participants) {
        auto* view = new MediaView(peerId, _remoteArea);
        view->setFixedSize(0, 0);
        _remoteList->addWidget(view);
    }
}

void RTCPanel::buildControls() {
    const bool inCall = _state.inCall();
    _controls->setVisible(inCall);
    const bool muted = _state.muted();
    const bool deafened = _state.deafened();
    _mute->setText(muted ? tr("Unmute") : tr("Mute"));
    _mute->setAccessibleName((muted ? tr("Unmute the microphone") : tr("Mute the microphone")) +
                             QStringLiteral(" (Ctrl+Shift+M)"));
    // Deafening also silences the microphone, so it fills this button too, while the text follows
    // muting alone: deafened but not muted shows a filled "Mute".
    _mute->setFill(muted || deafened ? _accent : QColor(Qt::transparent));
    _deafen->setText(deafened ? tr("Undeafen") : tr("Deafen"));
    _deafen->setAccessibleName((deafened ? tr("Hear the call again") : tr("Hear nothing")) +
                               QStringLiteral(" (Ctrl+Shift+D)"));
    _deafen->setFill(deafened ? _accent : QColor(Qt::transparent));
    const QString problem = _state.microphoneProblem();
    _problem->setText(problem);
    _problem->setVisible(!problem.isEmpty());
    _retry->setVisible(!problem.isEmpty());
    // A microphone problem can be shown outside a call as well, with the mute and deafen buttons
    // hidden.
    _details->setVisible(inCall || !problem.isEmpty());
    // The new texts may be wider or narrower, so the direction is worked out again without waiting
    // for a resize.
    _arrangeControls();
}

void RTCPanel::_arrangeControls() {
    // The cast relies on the QHBoxLayout the constructor gives _controls.
    auto* row = static_cast<QBoxLayout*>(_controls->layout());
    const int sideBySide = _mute->sizeHint().width() + row->spacing() + _deafen->sizeHint().width();
    // Measures the panel, since the width of _controls itself depends on the direction chosen.
    // With hints of 70 and 80 and a spacing of 6, a panel 155 wide stacks the buttons and one 156
    // wide keeps them side by side.
    row->setDirection(width() < sideBySide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void RTCPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrangeControls();
}

void RTCPanel::buildRows() {
    const std::vector<_RTCPanelState::Row> rows = _state.rows();
    const std::vector<ParticipantRowView*> views = participantRows();
    bool same = views.size() == rows.size();
    for (std::size_t i = 0; same && i < views.size(); ++i) {
        same = views[i]->participant() == rows[i].id;
    }
    if (same) {
        // Updating in place lets a row keep its focus or a drag in progress through frequent
        // roster changes such as speech.
        for (std::size_t i = 0; i < views.size(); ++i) {
            views[i]->showRow(rows[i]);
        }
        return;
    }
    clear(_rowList, views);
    for (const _RTCPanelState::Row& row : rows) {
        // The row belongs to _rowArea, inside this panel, so the captured panel pointer is not
        // kept beyond the panel's life.
        _rowList->addWidget(new ParticipantRowView(
            _accent, row, [this](qint64 id, int percent) { _state.setVolumePercent(id, percent); },
            _rowArea));
    }
    // At least the user's own row stays in sight; the others scroll.
    const std::vector<ParticipantRowView*> made = participantRows();
    // The scroller's vertical policy ignores its size hints, so without a minimum the column could
    // squeeze it to nothing. The old rows have already left the layout, so the first one found is
    // new; with no rows the minimum drops to 0.
    _details->setMinimumHeight(made.empty() ? 0 : made.front()->sizeHint().height());
}

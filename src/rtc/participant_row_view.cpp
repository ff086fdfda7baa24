/*
 * Builds and refreshes one participant's line in the call panel. The constructor lays out the
 * widgets once, then passes the row through showRow(), which later updates use too. The full name
 * and status are kept apart from the labels, which show only what fits the present width.
 */
#include "rtc/participant_row_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include "rtc/call_roster.h"
#include "rtc/speaking_indicator.h"

ParticipantRowView::ParticipantRowView(QColor accent, const _RTCPanelState::Row& row,
                                       VolumeChanged onVolume, QWidget* parent)
    : QWidget(parent),
      _id(row.id),
      _speaking(new SpeakingIndicator(std::move(accent), this)),
      _name(new QLabel(this)),
      _status(new QLabel(this)) {
    setObjectName(row.own ? QStringLiteral("ownParticipant") : QStringLiteral("participant"));
    // A name a participant chose is shown as text, never as markup.
    _name->setTextFormat(Qt::PlainText);
    _status->setTextFormat(Qt::PlainText);
    _status->setForegroundRole(QPalette::PlaceholderText);
    // With an ignored width hint a long text cannot widen the row; the two equal column stretches
    // below share out the space that is left.
    for (QLabel* label : {_name, _status}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->addWidget(_speaking, 0, 0, Qt::AlignVCenter);
    grid->addWidget(_name, 0, 1);
    grid->addWidget(_status, 0, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    if (!row.own) {
        _volume = new QSlider(Qt::Horizontal, this);
        _volume->setRange(0, CallRoster::kMaxVolumePercent);
        _volume->setSingleStep(5);
        _volume->setPageStep(25);
        grid->addWidget(_volume, 1, 1, 1, 2);
        // Connected before the first showRow(), which is why that method has to silence the slider
        // while it sets the value.
        connect(_volume, &QSlider::valueChanged, this,
                [this, onVolume = std::move(onVolume)](int percent) {
                    if (onVolume) {
                        onVolume(_id, percent);
                    }
                });
    }
    showRow(row);
}

void ParticipantRowView::showRow(const _RTCPanelState::Row& row) {
    _fullName = row.name;
    _fullStatus = row.status;
    _fitTexts();
    _speaking->setSpeaking(row.speaking);
    const QString speaking = row.speaking ? tr(", speaking") : QString();
    // The three texts go into one arg() call, so a name that itself contains "%2" is not filled
    // in. A speaking row reads like "Ann, connected, speaking".
    setAccessibleName(tr("%1, %2%3").arg(row.name, row.status, speaking));
    if (_volume != nullptr) {
        // Without the blocker, setValue() would emit valueChanged and report a refresh to onVolume
        // as if the user had moved the slider.
        const QSignalBlocker quiet(_volume);
        _volume->setValue(row.volumePercent);
        _volume->setAccessibleName(tr("Volume of %1").arg(row.name));
        _volume->setToolTip(tr("%1 %").arg(row.volumePercent));
    }
}

// The uncut name, whatever the label shows at the moment.
QString ParticipantRowView::nameText() const {
    return _fullName;
}

QString ParticipantRowView::statusText() const {
    return _fullStatus;
}

// Cuts again from the full texts, so letters lost in a narrow panel return when it widens.
void ParticipantRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fitTexts();
}

void ParticipantRowView::_fitTexts() {
    // Before the first layout the labels have no width yet: the whole texts.
    const auto fit = [](QLabel* label, const QString& text) {
        label->setText(label->width() > 0
                           ? label->fontMetrics().elidedText(text, Qt::ElideRight, label->width())
                           : text);
    };
    fit(_name, _fullName);
    fit(_status, _fullStatus);
}

bool ParticipantRowView::speaking() const {
    return _speaking->speaking();
}

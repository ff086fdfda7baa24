#pragma once

#include <QWidget>
#include <functional>

#include "rtc/rtc_panel_state.h"

class QLabel;
class QSlider;
class SpeakingIndicator;

// One participant of the call in the panel's list: whether they speak, their
// name, how their connection stands and, for the others, the volume they are
// played at (0 to 200 %).
class ParticipantRowView : public QWidget {
    Q_OBJECT
  public:
    using VolumeChanged = std::function<void(qint64 id, int percent)>;

    ParticipantRowView(QColor accent, const _RTCPanelState::Row& row, VolumeChanged onVolume,
                       QWidget* parent = nullptr);

    void showRow(const _RTCPanelState::Row& row);

    qint64 participant() const { return _id; }
    QString nameText() const;
    QString statusText() const;
    bool speaking() const;
    // Null for the user's own row.
    QSlider* volume() const { return _volume; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The name and the status as far as they fit, ending in "…" when cut:
    // a narrow panel never pushes the row wider than itself.
    void _fitTexts();

    const qint64 _id;
    QString _fullName;
    QString _fullStatus;
    SpeakingIndicator* _speaking;
    QLabel* _name;
    QLabel* _status;
    QSlider* _volume = nullptr;
};

#pragma once

#include <QList>
#include <QWidget>

#include "rtc/web_rtc_stack.h"

class QCheckBox;
class QComboBox;

// The drawer's call settings: the microphone and the speaker ("System
// default" first, then the system's devices as the stack lists them, off
// the UI thread) and the voice processing switch. Each choice is kept in
// CallPreferences and applies from the next join.
class CallSettingsRow : public QWidget {
    Q_OBJECT
  public:
    explicit CallSettingsRow(QWidget* parent = nullptr);

    QComboBox* microphoneCombo() const { return _microphone; }
    QComboBox* speakerCombo() const { return _speaker; }
    QCheckBox* processingSwitch() const { return _processing; }

  private:
    void show(const QList<AudioDevice>& devices);
    void showPreferences();

    QComboBox* _microphone;
    QComboBox* _speaker;
    QCheckBox* _processing;
    QList<AudioDevice> _devices;
};

#pragma once

#include <QWidget>
#include <functional>

// The drawer's row of call settings (devices, voice processing) comes from
// the voice-call part, which the views do not know: the program hands the
// drawer a maker for it at start-up (main.cpp). Without one the drawer has
// no such row.
using CallSettingsMaker = std::function<QWidget*(QWidget* parent)>;

void setCallSettingsMaker(CallSettingsMaker maker);
// A new row, or null when no maker was set.
QWidget* makeCallSettings(QWidget* parent);

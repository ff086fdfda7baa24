#pragma once

#include <QWidget>
#include <functional>

// The call panel lives in the voice-call part of the client, which the views
// do not know: the program hands the channel panel a maker for it at start-up
// (main.cpp). Without one (most view tests) the call region stays empty.
using CallPanelMaker = std::function<QWidget*(QWidget* parent)>;

void setCallPanelMaker(CallPanelMaker maker);
// A new call panel for the region, or null when no maker was set.
QWidget* makeCallPanel(QWidget* parent);

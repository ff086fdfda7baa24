#pragma once

#include <QWidget>
#include <functional>

// The bar's sign of a running call comes from the voice-call part, which the
// views do not know: the program hands the bar a maker for it at start-up
// (main.cpp). `openPanel` shows the channel panel, where the call panel is.
// The widget shows and hides itself. Without a maker the bar has none.
using CallIndicatorMaker =
    std::function<QWidget*(QWidget* parent, std::function<void()> openPanel)>;

void setCallIndicatorMaker(CallIndicatorMaker maker);
// A new indicator, or null when no maker was set.
QWidget* makeCallIndicator(QWidget* parent, std::function<void()> openPanel);

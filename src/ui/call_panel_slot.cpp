/*
 * Keeps one process-wide panel maker, empty until set, in a function-local static constructed on
 * first use.
 */
#include "ui/call_panel_slot.h"

namespace {

CallPanelMaker& installedMaker() {
    static CallPanelMaker maker;
    return maker;
}

}  // namespace

void setCallPanelMaker(CallPanelMaker maker) {
    installedMaker() = std::move(maker);
}

QWidget* makeCallPanel(QWidget* parent) {
    const CallPanelMaker& maker = installedMaker();
    return maker ? maker(parent) : nullptr;
}

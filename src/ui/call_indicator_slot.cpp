/*
 * Keeps one process-wide maker, empty until set; each setCallIndicatorMaker() call replaces it,
 * and makeCallIndicator() moves openPanel into it.
 */
#include "ui/call_indicator_slot.h"

namespace {

CallIndicatorMaker& installedMaker() {
    static CallIndicatorMaker maker;
    return maker;
}

}  // namespace

void setCallIndicatorMaker(CallIndicatorMaker maker) {
    installedMaker() = std::move(maker);
}

QWidget* makeCallIndicator(QWidget* parent, std::function<void()> openPanel) {
    const CallIndicatorMaker& maker = installedMaker();
    return maker ? maker(parent, std::move(openPanel)) : nullptr;
}

/*
 * Holds the maker in a function-local static, created empty on first use, which makeCallSettings()
 * tests before calling.
 */
#include "ui/call_settings_slot.h"

namespace {

CallSettingsMaker& installedMaker() {
    static CallSettingsMaker maker;
    return maker;
}

}  // namespace

void setCallSettingsMaker(CallSettingsMaker maker) {
    installedMaker() = std::move(maker);
}

QWidget* makeCallSettings(QWidget* parent) {
    const CallSettingsMaker& maker = installedMaker();
    return maker ? maker(parent) : nullptr;
}

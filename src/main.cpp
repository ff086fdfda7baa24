#include <QApplication>

#include "app_seams.h"
#include "platform/ini_plain_settings.h"
#include "rtc/call_indicator.h"
#include "rtc/call_preferences.h"
#include "rtc/call_settings_row.h"
#include "rtc/desktop_web_rtc_stack.h"
#include "rtc/lazy_web_rtc_stack.h"
#include "rtc/rtc_panel.h"
#include "rtc/rtc_seams.h"
#include "ui/call_indicator_slot.h"
#include "ui/call_panel_slot.h"
#include "ui/call_settings_slot.h"
#include "ui/dark_scheme.h"
#include "ui/varnel_hux.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel Hux"));
    // Wayland desktops match the window to its desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel-hux"));
    installRealSeams();
    // The call's stack starts with the first join; the media framework loads
    // meanwhile on a worker.
    installRtcSeams({std::make_shared<LazyWebRtcStack>(&makeDesktopWebRtcStack),
                     std::make_shared<IniPlainSettings>()});
    warmUpMediaFramework();
    // The call's devices, processing and volumes, read off the UI thread.
    CallPreferences::_instance().load();
    setCallPanelMaker([](QWidget* parent) { return new RTCPanel(accentColor(), parent); });
    setCallSettingsMaker([](QWidget* parent) { return new CallSettingsRow(parent); });
    setCallIndicatorMaker([](QWidget* parent, std::function<void()> openPanel) {
        return new CallIndicator(accentColor(), std::move(openPanel), parent);
    });
    return VarnelHux::run(app);
}

/*
 * Answers at compile time from Qt's platform macros; Android is tested before Linux because Qt
 * defines both macros there.
 */
#include "platform/operating_system.h"

#include <QtGlobal>

OperatingSystem currentOperatingSystem() {
#if defined(Q_OS_ANDROID)
    return OperatingSystem::Android;
#elif defined(Q_OS_WIN)
    return OperatingSystem::Windows;
#elif defined(Q_OS_MACOS)
    return OperatingSystem::MacOS;
#elif defined(Q_OS_LINUX)
    return OperatingSystem::Linux;
#else
    return OperatingSystem::Other;
#endif
}

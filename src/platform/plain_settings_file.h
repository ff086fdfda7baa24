#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>

// The one INI file of the program's plain preferences, shared by the
// window's record ([window], [notifications]) and the other small settings
// such as the call's ([call]): $XDG_CONFIG_HOME/varnel-hux/varnel-hux.ini
// (~/.config/varnel-hux/varnel-hux.ini). Each writer sets only its own keys,
// and QSettings merges what several writers keep in one file.
inline QString plainSettingsFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("varnel-hux/varnel-hux.ini"));
}

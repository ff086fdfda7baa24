#pragma once

#include <QString>

// The call's diagnostic lines: plain lines on the console, for developers;
// the user never sees them.
void callLog(const QString& line);

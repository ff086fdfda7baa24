#pragma once

#include <QVariant>

// Whether two values read from JSON are the same: same kinds all the way
// down (QVariant's operator== takes 5 and 5.0 as equal, this does not),
// doubles bit for bit (0.0 and -0.0 differ), texts by their characters.
bool strictJsonEqual(const QVariant& a, const QVariant& b);

#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// A picture of one colour, encoded (PNG unless told otherwise), as a test's
// server or peer would send it.
QByteArray encodedPicture(QSize size, const QColor& colour, const char* format = "PNG");

#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// A picture of one colour, encoded (PNG unless told otherwise), as a test's
// server or peer would send it.
QByteArray encodedPicture(QSize size, const QColor& colour, const char* format = "PNG");
// The same as a GIF (Qt reads GIF but does not write it): one frame, the
// colour and black in its palette, with vertical black stripes every
// stripeEvery columns when that is above 0.
QByteArray encodedGif(QSize size, const QColor& colour, int stripeEvery = 0);
// A PNG of random pixels from that seed: noise does not compress, so its
// record text is about 3.6 times its bytes.
QByteArray noisyPng(QSize size, quint32 seed);
// A small SVG drawing of one colour, the size it claims in its header.
QByteArray svgPicture(QSize size, const QColor& colour);

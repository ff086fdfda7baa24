#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <functional>
#include <optional>

// A picture made small enough for servers that refuse large messages: the
// picture decoded and written again as a JPEG, scaled down in steps (its
// proportions kept) until its record text, every byte a decimal number and
// its ", ", is at most maxRecordChars long. Decoding and encoding run on
// workers; done gets the JPEG's bytes on the UI event loop, nothing when the
// bytes are no picture or it cannot be made that small, and is not called
// once context is gone.
void makePictureSmallerAsync(const QByteArray& bytes, qsizetype maxRecordChars, QObject* context,
                             std::function<void(std::optional<QByteArray>)> done);

// The encoding itself, for a decoded picture; runs on any thread.
std::optional<QByteArray> smallerJpeg(const QImage& picture, qsizetype maxRecordChars);

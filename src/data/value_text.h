#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The plain text form of a value, as the record text writes it: integers in
// decimal, text unchanged, absent and null as "null", bytes as
// "[137, 80, 78]", lists as "[a, b]", maps as "{key: value}", whole doubles
// with ".0".
void appendValueText(const QVariant& value, QString& out);
// Bytes as "[1, 2, 3]" ("[]" when empty), written in one pass into space
// reserved up front: a picture of several megabytes goes through here.
void appendByteListText(const QByteArray& bytes, QString& out);
// How many characters appendByteListText writes for bytes.
qsizetype byteListTextLength(const QByteArray& bytes);

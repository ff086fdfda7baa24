#pragma once

#include <QStringView>
#include <QVariant>
#include <optional>

// Reads one JSON text (RFC 8259) into QVariant, keeping what QJsonDocument
// loses: a number written without fraction or exponent that fits in 64 bits
// becomes qlonglong (exactly, also above 2^53); every other number becomes
// double, so 5 and 5.0 and 5e0 stay apart. Doubles are the ones JSON.parse
// gives: correctly rounded however many digits, ±0 when too small and
// ±Infinity when too large.
//
// Objects become QVariantMap (a repeated key keeps its last value, as in
// JavaScript), arrays QVariantList, strings QString, true/false bool and null
// QVariant::fromValue(nullptr). Nesting deeper than kMaxJsonDepth, trailing
// text, or anything outside the grammar gives nullopt.
inline constexpr int kMaxJsonDepth = 512;

std::optional<QVariant> readJson(QStringView text);

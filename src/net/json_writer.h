#pragma once

#include <QString>
#include <QVariant>

// Appends the compact JSON text of value to out, as JavaScript's
// JSON.stringify writes it: strings escape only '"', '\\', control
// characters and lone surrogates; whole numbers carry no fraction; NaN and
// infinities become null.
//
// Takes QString, bool, integers, double, QVariantList, QStringList,
// QVariantMap and null (an invalid QVariant or std::nullptr_t); anything
// else is written as null.
//
// QJsonDocument would be far slower: a picture travels as one string of tens
// of millions of characters, which this copies in long runs, without the
// conversions into and out of QJsonValue.
void appendJson(const QVariant& value, QString& out);

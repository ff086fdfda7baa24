/*
 * Walks two variants side by side: validity and type must match first, then lists and maps recurse
 * into their elements and the rest is compared at the leaves.
 */
#include "support/strict_json_equal.h"

#include <QVariantList>
#include <QVariantMap>
#include <cstring>

bool strictJsonEqual(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid() || a.typeId() != b.typeId()) {
        return false;
    }
    // Validity is equal on both sides by now, so two invalid values count as the same.
    if (!a.isValid()) {
        return true;
    }
    switch (a.typeId()) {
        case QMetaType::Double: {
            const double x = a.toDouble();
            const double y = b.toDouble();
            // Comparing bytes also lets a NaN equal a NaN of the same bits, which == would refuse.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case QMetaType::QVariantList: {
            const QVariantList x = a.toList();
            const QVariantList y = b.toList();
            if (x.size() != y.size()) {
                return false;
            }
            for (qsizetype i = 0; i < x.size(); ++i) {
                if (!strictJsonEqual(x.at(i), y.at(i))) {
                    return false;
                }
            }
            return true;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap x = a.toMap();
            const QVariantMap y = b.toMap();
            if (x.size() != y.size()) {
                return false;
            }
            // QMap iterates in key order, so equal maps line up pair by pair, and the size check
            // above keeps j inside its map.
            for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
                if (i.key() != j.key() || !strictJsonEqual(i.value(), j.value())) {
                    return false;
                }
            }
            return true;
        }
        case QMetaType::Nullptr:
            return true;
        default:
            return a == b;
    }
}

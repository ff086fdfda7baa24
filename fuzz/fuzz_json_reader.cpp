// The JSON reader: readJson, the cursor's skipping (which must accept
// exactly what reading accepts: events and items are checked by skipping),
// its plain-string shortcut, and the writer reading back what it wrote.
#include <QVariantList>
#include <QVariantMap>
#include <cmath>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/strict_json_equal.h"

namespace {

bool hasNonFinite(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
            return !std::isfinite(value.toDouble());
        case QMetaType::QVariantList:
            for (const QVariant& element : value.toList()) {
                if (hasNonFinite(element)) {
                    return true;
                }
            }
            return false;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (hasNonFinite(it.value())) {
                    return true;
                }
            }
            return false;
        }
        default:
            return false;
    }
}

// The same as JavaScript would take it: the writer leaves whole doubles
// without fraction (5.0 comes back as the integer 5) and -0 as 0.
bool sameForJavaScript(const QVariant& a, const QVariant& b) {
    const auto isNumber = [](const QVariant& v) {
        return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong;
    };
    if (isNumber(a) && isNumber(b)) {
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
            return a.toLongLong() == b.toLongLong();
        }
        if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) {
            return a.toDouble() == b.toDouble();
        }
        const qlonglong integer = (a.typeId() == QMetaType::LongLong ? a : b).toLongLong();
        const double d = (a.typeId() == QMetaType::Double ? a : b).toDouble();
        // JavaScript reads the integer as the double nearest to it: a whole
        // double above 2^53 may come back written with other low digits
        // (7.777777777777778e17 as 777777777777777800), the same double.
        return d == static_cast<double>(integer);
    }
    if (a.typeId() != b.typeId()) {
        return false;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size()) {
            return false;
        }
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameForJavaScript(x.at(i), y.at(i))) {
                return false;
            }
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys()) {
            return false;
        }
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (!sameForJavaScript(i.value(), j.value())) {
                return false;
            }
        }
        return true;
    }
    return strictJsonEqual(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const std::optional<QVariant> value = readJson(text);

    JsonCursor skipper(text);
    const bool skipped = skipper.skipValue() && skipper.atEndAfterSpace();
    FUZZ_CHECK(skipped == value.has_value());

    JsonCursor plain(text);
    if (const std::optional<QStringView> view = plain.readPlainString()) {
        JsonCursor decoding(text);
        const std::optional<QString> decoded = decoding.readString();
        FUZZ_CHECK(decoded && *decoded == *view);
        FUZZ_CHECK(decoding.position() == plain.position());
    }

    if (!value) {
        return 0;
    }
    // Reading a value twice gives the same; the reader keeps no state.
    FUZZ_CHECK(strictJsonEqual(*readJson(text), *value));
    if (hasNonFinite(*value)) {
        return 0;  // written as null, like JSON.stringify does
    }
    QString written;
    appendJson(*value, written);
    const std::optional<QVariant> reread = readJson(written);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(sameForJavaScript(*value, *reread));
    return 0;
}

#include "support/fuzz_input.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <memory>

void startFuzzApplication(int* argc, char*** argv) {
    // Qt's debug messages of hostile input would drown libFuzzer's output.
    qSetMessagePattern(QStringLiteral("%{if-fatal}%{message}%{endif}"));
    // Never destroyed: libFuzzer ends the process with exit(), while stores
    // made by the targets may still hold objects of the application.
    static auto* holder = new std::unique_ptr<QCoreApplication>();
    if (!*holder) {
        *holder = std::make_unique<QCoreApplication>(*argc, *argv);
    }
}

QString fuzzText(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

std::optional<FuzzRecords::Record> FuzzRecords::next() {
    if (_at + 2 > _size) {
        return std::nullopt;
    }
    Record record;
    record.kind = _data[_at];
    const size_t length = std::min<size_t>(_data[_at + 1], _size - _at - 2);
    record.bytes = QByteArrayView(reinterpret_cast<const char*>(_data + _at + 2),
                                  static_cast<qsizetype>(length));
    _at += 2 + length;
    return record;
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// Makes the one QCoreApplication of a fuzz target (some objects post events),
// once; call it from LLVMFuzzerInitialize.
void startFuzzApplication(int* argc, char*** argv);

// The input as text, decoded from UTF-8 as the WebSocket client and the
// secure storage decode theirs (broken sequences become U+FFFD).
QString fuzzText(const uint8_t* data, size_t size);

// Reads an input cut into records: one kind byte, one length byte, then
// that many bytes (fewer at the end). Keeps seeds small and lets the fuzzer
// mix message kinds in any order.
class FuzzRecords {
  public:
    FuzzRecords(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    struct Record {
        uint8_t kind = 0;
        QByteArrayView bytes;
    };
    std::optional<Record> next();

  private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// The two readers of a received item must agree: the direct reader
// (ChatItemReader, for live messages read from their JSON text) and
// ChatItem::fromJson after the JSON reader (for events read into values).
// The same text must be accepted by both or by neither, giving the same
// item field for field. One reader reads every line of the input and then
// the whole input, so that its recent names are reused as in a flood.
#include "data/chat_item.h"
#include "data/chat_item_reader.h"
#include "net/json_reader.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/strict_json_equal.h"

namespace {

void compareReaders(ChatItemReader& reader, QStringView text) {
    const std::optional<QVariant> json = readJson(text);
    const std::unique_ptr<ChatItem> viaValues = json ? ChatItem::fromJson(*json) : nullptr;
    const std::unique_ptr<ChatItem> direct = reader.read(text);
    FUZZ_CHECK((viaValues == nullptr) == (direct == nullptr));
    if (!direct) {
        return;
    }
    // Texts down to null against empty: QString's == takes them as equal.
    const auto same = [](const QString& a, const QString& b) {
        return a == b && a.isNull() == b.isNull();
    };
    FUZZ_CHECK(direct->itemIndex == viaValues->itemIndex);
    FUZZ_CHECK(same(direct->userName, viaValues->userName));
    FUZZ_CHECK(same(direct->channel, viaValues->channel));
    FUZZ_CHECK(same(direct->type, viaValues->type));
    FUZZ_CHECK(direct->content.isValid() == viaValues->content.isValid());
    FUZZ_CHECK(strictJsonEqual(direct->content, viaValues->content));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    ChatItemReader reader;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        compareReaders(reader, line);
    }
    compareReaders(reader, text);
    return 0;
}

#include "data/chat_item_reader.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "net/json_reader.h"

namespace {

// The keys read, compared without a call per key.
enum class Key { Other, ItemIndex, UserName, Channel, Type, Content };

// The length picks the candidates, so a key is compared with at most two names: 7 units fit both
// "channel" and "content".
Key keyOf(QStringView key) {
    const auto is = [key](std::u16string_view name) {
        return std::equal(key.begin(), key.end(), name.begin(), name.end());
    };
    switch (key.size()) {
        case 4:
            return is(u"type") ? Key::Type : Key::Other;
        case 7:
            return is(u"channel") ? Key::Channel : is(u"content") ? Key::Content : Key::Other;
        case 8:
            return is(u"userName") ? Key::UserName : Key::Other;
        case 9:
            return is(u"itemIndex") ? Key::ItemIndex : Key::Other;
        default:
            return Key::Other;
    }
}

// One of the string fields as last written: a string or anything else
// (missing included).
struct StringField {
    bool isString = false;
    QString text;
};

}  // namespace

QString ChatItemReader::RecentNames::shared(QStringView text) {
    // Sizes first: most names differ in length, and comparing them costs a
    // call into Qt. A slot not filled yet holds a null text, which must not
    // stand for an empty name: fromJson gives an empty one.
    const auto same = [text](const QString& name) {
        return name.size() == text.size() && !name.isNull() &&
               std::equal(text.begin(), text.end(), name.constBegin());
    };
    if (same(_names[_lastHit])) {
        return _names[_lastHit];
    }
    for (int i = 0; i < kSize; ++i) {
        if (same(_names[i])) {
            _lastHit = i;
            return _names[i];
        }
    }
    _lastHit = _next;
    _names[_next] = text.toString();
    _next = (_next + 1) % kSize;
    return _names[_lastHit];
}

std::unique_ptr<ChatItem> ChatItemReader::read(QStringView json) {
    JsonCursor cursor(json);
    if (!cursor.take(u'{')) {
        return nullptr;
    }
    std::optional<QVariant> index;
    std::optional<QVariant> content;
    StringField userName;
    StringField channel;
    StringField type;
    const auto readStringField = [&](StringField& field, RecentNames& recent) {
        // A value of another kind is skipped rather than refused at once. With "type": 5, "type":
        // "t" the item is good; the other way round isString ends up false and the item is
        // refused.
        field.isString = cursor.peekAfterSpace() == u'"';
        if (!field.isString) {
            return cursor.skipValue(1);
        }
        // A string that cannot be had as a plain view is read again by readString, so this relies
        // on the failed attempt leaving the cursor at the opening quote.
        if (const std::optional<QStringView> plain = cursor.readPlainString()) {
            field.text = recent.shared(*plain);
            return true;
        }
        std::optional<QString> escaped = cursor.readString();
        field.text = escaped.value_or(QString());
        return escaped.has_value();
    };
    if (!cursor.take(u'}')) {
        do {
            // Keys are compared as JSON reads them: escapes decoded.
            std::optional<QString> escapedKey;
            // Views either json or escapedKey, which is why escapedKey is declared outside the
            // condition: it has to live until keyOf has run.
            QStringView key;
            if (const std::optional<QStringView> plain = cursor.readPlainString()) {
                key = *plain;
            } else if ((escapedKey = cursor.readString())) {
                key = *escapedKey;
            } else {
                return nullptr;
            }
            if (!cursor.take(u':')) {
                return nullptr;
            }
            bool read = true;
            switch (keyOf(key)) {
                case Key::ItemIndex:
                    index = cursor.readValue(1);
                    read = index.has_value();
                    break;
                case Key::UserName:
                    read = readStringField(userName, _userNames);
                    break;
                case Key::Channel:
                    read = readStringField(channel, _channels);
                    break;
                case Key::Type:
                    read = readStringField(type, _types);
                    break;
                case Key::Content:
                    content = cursor.readValue(1);
                    read = content.has_value();
                    break;
                case Key::Other:
                    read = cursor.skipValue(1);
                    break;
            }
            if (!read) {
                return nullptr;
            }
        } while (cursor.take(u','));
        if (!cursor.take(u'}')) {
            return nullptr;
        }
    }
    if (!cursor.atEndAfterSpace()) {
        return nullptr;
    }
    // Integers written without fraction or exponent come as qlonglong; 5.0,
    // 5e0 and "5" are not integers.
    if (!index || index->typeId() != QMetaType::LongLong || !userName.isString ||
        !channel.isString || !type.isString) {
        return nullptr;
    }
    return std::make_unique<ChatItem>(
        index->toLongLong(), std::move(userName.text), std::move(channel.text),
        std::move(content).value_or(QVariant()), std::move(type.text));
}

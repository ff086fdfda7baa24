#include "data/chat_item.h"

#include <QVariantMap>
#include <atomic>

#include "data/value_text.h"

namespace {

QString quoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    out += text;
    out += QLatin1Char('"');
    return out;
}

// Text content: every '"' becomes \" and nothing else is escaped, so the
// server can find the end of the text.
void appendQuotedText(const QString& text, QString& out) {
    out += QLatin1Char('"');
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) {
            out += QStringView(text).mid(runStart, i - runStart);
            out += QStringLiteral("\\\"");
            runStart = i + 1;
        }
    }
    out += QStringView(text).mid(runStart);
    out += QLatin1Char('"');
}

QString contentText(const QVariant& content) {
    QString text;
    appendValueText(content, text);
    return text;
}

quint64 nextRevision() {
    // Items are made on the UI thread and, to be sent, on workers.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

bool isJsonString(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// The JSON reader gives integers written without fraction or exponent as
// qlonglong; 5.0, 5e0 and "5" are not integers.
bool isJsonInteger(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong;
}

}  // namespace

ChatItem::ChatItem(qint64 itemIndex, QString userName, QString channel, QVariant content,
                   QString type)
    : itemIndex(itemIndex),
      userName(std::move(userName)),
      channel(std::move(channel)),
      type(std::move(type)),
      content(std::move(content)),
      revision(nextRevision()) {}

std::unique_ptr<ChatItem> ChatItem::fromJson(const QVariant& object) {
    if (object.typeId() != QMetaType::QVariantMap) {
        return nullptr;
    }
    const QVariantMap map = object.toMap();
    const QVariant index = map.value(QStringLiteral("itemIndex"));
    const QVariant userName = map.value(QStringLiteral("userName"));
    const QVariant channel = map.value(QStringLiteral("channel"));
    const QVariant type = map.value(QStringLiteral("type"));
    if (!isJsonInteger(index) || !isJsonString(userName) || !isJsonString(channel) ||
        !isJsonString(type)) {
        return nullptr;
    }
    return std::make_unique<ChatItem>(index.toLongLong(), userName.toString(), channel.toString(),
                                      map.value(QStringLiteral("content")), type.toString());
}

ChatItem::Entries ChatItem::toJson() const {
    return {
        {QStringLiteral("itemIndex"), itemIndex},
        {QStringLiteral("userName"), quoted(userName)},
        {QStringLiteral("channel"), quoted(channel)},
        {QStringLiteral("content"), contentToJson()},
        {QStringLiteral("type"), type},
    };
}

QVariant ChatItem::contentToJson() const {
    if (type != kText) {
        return content;
    }
    QString out;
    appendQuotedText(
        content.typeId() == QMetaType::QString ? content.toString() : contentText(content), out);
    return out;
}

QString ChatItem::recordText() const {
    // Written directly rather than through toJson(): a picture's content is
    // millions of characters and should be copied once.
    QString out;
    if (content.typeId() == QMetaType::QByteArray) {
        // Room for the byte list (and its two spare characters) so that
        // nothing is moved once it is written.
        out.reserve(byteListTextLength(content.toByteArray()) + userName.size() + channel.size() +
                    96);
    }
    out += QStringLiteral("{itemIndex: ");
    out += QString::number(itemIndex);
    out += QStringLiteral(", userName: \"");
    out += userName;
    out += QStringLiteral("\", channel: \"");
    out += channel;
    out += QStringLiteral("\", content: ");
    if (type == kText) {
        out += contentToJson().toString();
    } else {
        appendValueText(content, out);
    }
    out += QStringLiteral(", type: ");
    out += type;
    out += QLatin1Char('}');
    return out;
}

int ChatItem::compareTo(const ChatItem& other) const {
    return itemIndex < other.itemIndex ? -1 : (itemIndex > other.itemIndex ? 1 : 0);
}

#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>

// One record of the conversation: a text message, a picture, a request for
// older items, a typing notice or a local notice of one channel.
//
// The server sends items as JSON objects (fromJson); the client sends them as
// the record text (recordText), a rendering of toJson() with bare keys and an
// unquoted type code that the server reads.
//
// Items are made once and never changed (an edit replaces the whole item).
// They hold no views: the UI owns every view and finds the one of an item by
// its channel and index, and tells an edited item from the one it replaced by
// its revision. Plain data, so a worker thread may build one to send.
class ChatItem {
  public:
    // Kind codes.
    static inline const QString kText = QStringLiteral("t");
    static inline const QString kImage = QStringLiteral("i");
    static inline const QString kRequest = QStringLiteral("r");

    // The index of every item this client makes, and of local notices.
    static constexpr qint64 kLocalIndex = -1;

    using Entries = QList<std::pair<QString, QVariant>>;

    ChatItem(qint64 itemIndex, QString userName, QString channel, QVariant content, QString type);
    ChatItem(const ChatItem&) = delete;
    ChatItem& operator=(const ChatItem&) = delete;

    // Builds an item from a received object, or returns null when "itemIndex"
    // is not a JSON integer or "userName", "channel" or "type" is not a JSON
    // string (missing and null included). "content" is taken as it is; a
    // missing one leaves the content absent (an invalid QVariant).
    static std::unique_ptr<ChatItem> fromJson(const QVariant& object);

    // The five entries in sending order: index, the quoted user name and
    // channel (nothing escaped inside), contentToJson(), the bare type code.
    Entries toJson() const;
    // Text items: the text with every '"' written as \" and quoted; nothing
    // else is escaped. Any other kind: the content unchanged.
    QVariant contentToJson() const;
    // The text the server reads, e.g.
    //   {itemIndex: -1, userName: "user7", channel: "Default", content: "hi", type: t}
    QString recordText() const;

    // Orders by itemIndex alone.
    int compareTo(const ChatItem& other) const;

    const qint64 itemIndex;
    const QString userName;
    const QString channel;
    const QString type;
    const QVariant content;
    // Different for every item made in this run: an item that replaced
    // another with the same index (an edit, a repeated backlog page) has a
    // new one, so views know to draw it again.
    const quint64 revision;
};

using ChatItemPtr = std::unique_ptr<ChatItem>;

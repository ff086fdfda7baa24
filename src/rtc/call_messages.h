#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "rtc/web_rtc_stack.h"

// The call server's messages. Each travels as the one text argument of its
// event, holding a JSON object. What this client sends is compact JSON with
// the keys in a fixed order; what it receives is checked field by field, and
// a message of the wrong shape is refused whole (nullopt).

// "offer" and "answer" sent to peer `id`, with the sender's user name after
// the SDP (left out when empty).
QString descriptionMessage(qint64 id, qint64 fromId, const QString& sdp,
                           const QString& name = QString());
// "candidate" sent to peer `id`.
QString candidateMessage(qint64 id, qint64 fromId, const IceCandidate& candidate);

// A received "offer" or "answer": who sent it, its SDP (empty when absent)
// and the sender's user name (empty when absent or not a name, see nameMember).
struct ReceivedDescription {
    qint64 fromId;
    QString sdp;
    QString name;
};
std::optional<ReceivedDescription> receivedDescription(const QVariantList& args);

// A received "candidate": who sent it, and the candidate.
struct ReceivedCandidate {
    qint64 fromId;
    IceCandidate candidate;
};
std::optional<ReceivedCandidate> receivedCandidate(const QVariantList& args);

// The argument of a received event as a JSON object: a text holding one.
std::optional<QVariantMap> messageObject(const QVariantList& args);

// An integer member, as JSON writes one (no fraction, no exponent).
std::optional<qint64> integerMember(const QVariantMap& object, const QString& key);
// "ids" of "serverResponse": a list of integers.
std::optional<QList<qint64>> idListMember(const QVariantMap& object, const QString& key);
// "sdp" of "offer" and "answer": a text, or absent (an empty text then).
std::optional<QString> sdpMember(const QVariantMap& object);
// "name" of "offer" and "answer": a text of 1 to kMaxCallNameLength UTF-16
// code units, or empty for anything else (a participant that sends no name
// or a bad one is still in the call, shown by its id).
constexpr qsizetype kMaxCallNameLength = 16;
QString nameMember(const QVariantMap& object);
// "candidate" of "candidate": an object whose "candidate" is taken as text,
// "sdpMid" a text or absent, "sdpMlineIndex" an integer or absent.
std::optional<IceCandidate> candidateMember(const QVariantMap& object);

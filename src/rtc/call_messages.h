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

// "offer" and "answer" sent to peer `id`.
QString descriptionMessage(qint64 id, qint64 fromId, const QString& sdp);
// "candidate" sent to peer `id`.
QString candidateMessage(qint64 id, qint64 fromId, const IceCandidate& candidate);

// A received "offer" or "answer": who sent it, and its SDP (empty when
// absent).
struct ReceivedDescription {
    qint64 fromId;
    QString sdp;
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
// "candidate" of "candidate": an object whose "candidate" is taken as text,
// "sdpMid" a text or absent, "sdpMlineIndex" an integer or absent.
std::optional<IceCandidate> candidateMember(const QVariantMap& object);

/*
 * Builds the JSON texts sent to other peers and takes received ones apart. On the way in,
 * messageObject turns the event's arguments into a map, the member functions each check one field,
 * and receivedDescription and receivedCandidate join the results into a struct. A failed check
 * travels upwards as nullopt, so callers never get a half-filled message. The functions keep no
 * state between calls.
 */
#include "rtc/call_messages.h"

#include <limits>

#include "net/json_reader.h"
#include "net/json_writer.h"

namespace {

// QVariantMap::value gives an invalid QVariant for a missing key; that and a null value count as
// the same here.
bool isAbsent(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

}  // namespace

QString descriptionMessage(qint64 id, qint64 fromId, const QString& sdp, const QString& name) {
    // The numbers are filled in before any free text is appended, so a "%1" inside the SDP or the
    // name is not taken for a placeholder.
    QString out = QStringLiteral("{\"id\":%1,\"fromID\":%2,\"sdp\":").arg(id).arg(fromId);
    appendJson(sdp, out);
    if (!name.isEmpty()) {
        out += QStringLiteral(",\"name\":");
        appendJson(name, out);
    }
    out += QLatin1Char('}');
    return out;
}

QString candidateMessage(qint64 id, qint64 fromId, const IceCandidate& candidate) {
    QString out = QStringLiteral("{\"id\":%1,\"fromID\":%2,\"candidate\":{\"candidate\":")
                      .arg(id)
                      .arg(fromId);
    appendJson(candidate.candidate, out);
    // What the stack did not give is left out rather than written as null.
    if (candidate.sdpMid) {
        out += QStringLiteral(",\"sdpMid\":");
        appendJson(*candidate.sdpMid, out);
    }
    if (candidate.sdpMlineIndex) {
        out += QStringLiteral(",\"sdpMlineIndex\":%1").arg(*candidate.sdpMlineIndex);
    }
    out += QStringLiteral("}}");
    return out;
}

std::optional<QVariantMap> messageObject(const QVariantList& args) {
    // The size is tested first because first() must not be called on an empty list.
    if (args.size() != 1 || args.first().typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const std::optional<QVariant> json = readJson(args.first().toString());
    if (!json || json->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return json->toMap();
}

std::optional<qint64> integerMember(const QVariantMap& object, const QString& key) {
    const QVariant value = object.value(key);
    // The exact type is asked for because toLongLong() would also convert a text such as "12" or a
    // fraction. A missing key fails the same test.
    if (value.typeId() != QMetaType::LongLong) {
        return std::nullopt;
    }
    return value.toLongLong();
}

std::optional<QList<qint64>> idListMember(const QVariantMap& object, const QString& key) {
    const QVariant value = object.value(key);
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QList<qint64> ids;
    for (const QVariant& id : value.toList()) {
        if (id.typeId() != QMetaType::LongLong) {
            // One wrong element refuses the whole list. An empty list is valid and comes back as
            // an empty list, not as nullopt.
            return std::nullopt;
        }
        ids.append(id.toLongLong());
    }
    return ids;
}

std::optional<QString> sdpMember(const QVariantMap& object) {
    const QVariant value = object.value(QStringLiteral("sdp"));
    if (isAbsent(value)) {
        // Callers must tell this empty text, which is a valid answer, from the nullopt below for a
        // wrong type.
        return QString();
    }
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

QString nameMember(const QVariantMap& object) {
    const QVariant value = object.value(QStringLiteral("name"));
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    QString name = value.toString();
    // A name that is too long is dropped, not cut: 16 code units pass, 17 give an empty name.
    return name.size() <= kMaxCallNameLength ? name : QString();
}

std::optional<IceCandidate> candidateMember(const QVariantMap& object) {
    const QVariant inner = object.value(QStringLiteral("candidate"));
    if (inner.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap fields = inner.toMap();
    IceCandidate candidate;
    const QVariant text = fields.value(QStringLiteral("candidate"));
    if (text.typeId() == QMetaType::QString) {
        candidate.candidate = text.toString();
    } else if (!isAbsent(text)) {
        // A number 5 here becomes the text "5". An absent member leaves the candidate text as it
        // was constructed, and the candidate is still accepted.
        appendJson(text, candidate.candidate);  // taken as text, as it reads
    }
    const QVariant mid = fields.value(QStringLiteral("sdpMid"));
    if (mid.typeId() == QMetaType::QString) {
        candidate.sdpMid = mid.toString();
    } else if (!isAbsent(mid)) {
        return std::nullopt;
    }
    const QVariant line = fields.value(QStringLiteral("sdpMlineIndex"));
    if (line.typeId() == QMetaType::LongLong) {
        const qint64 index = line.toLongLong();
        // The range is checked while the value still has 64 bits: cast to int, 4294967296 would
        // turn into 0 and name a different media line.
        if (index < 0 || index > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        candidate.sdpMlineIndex = static_cast<int>(index);
    } else if (!isAbsent(line)) {
        return std::nullopt;
    }
    return candidate;
}

std::optional<ReceivedDescription> receivedDescription(const QVariantList& args) {
    const std::optional<QVariantMap> message = messageObject(args);
    if (!message) {
        return std::nullopt;
    }
    const std::optional<QString> sdp = sdpMember(*message);
    const std::optional<qint64> fromId = integerMember(*message, QStringLiteral("fromID"));
    if (!sdp || !fromId) {
        return std::nullopt;
    }
    // The name is not among the checks above, since nameMember answers a bad one with an empty
    // text and the description stays usable.
    return ReceivedDescription{*fromId, *sdp, nameMember(*message)};
}

std::optional<ReceivedCandidate> receivedCandidate(const QVariantList& args) {
    const std::optional<QVariantMap> message = messageObject(args);
    if (!message) {
        return std::nullopt;
    }
    const std::optional<IceCandidate> candidate = candidateMember(*message);
    const std::optional<qint64> fromId = integerMember(*message, QStringLiteral("fromID"));
    if (!candidate || !fromId) {
        return std::nullopt;
    }
    return ReceivedCandidate{*fromId, *candidate};
}

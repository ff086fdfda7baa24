#include "rtc/gst_stun_resolver.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <vector>

namespace {

// How long an answer is kept for the connections that follow.
constexpr std::chrono::minutes kKeepAnswer{10};

std::optional<GstStunResolver::Server> serverOf(const QString& url) {
    // "stun:host:port", the port optional, the host possibly in brackets.
    const QString text = url.trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The scheme is the text before the first colon and must be exactly "stun" in either case, so
    // "stuns:" and "turn:" URLs are left out.
    if (colon < 0 || text.left(colon).compare(QLatin1String("stun"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    QString rest = text.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.mid(2);
    }
    rest = rest.section(QLatin1Char('?'), 0, 0);
    GstStunResolver::Server server;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return std::nullopt;
        }
        server.host = rest.mid(1, close - 1);
        // For "[::1]:3479" the host is "::1" and the port "3479". The brackets are dropped for the
        // name lookup; addressOf adds them again for IPv6.
        port = rest.mid(close + 1).section(QLatin1Char(':'), 1);
    } else if (rest.count(QLatin1Char(':')) > 1) {
        server.host = rest;  // a bare IPv6 address
    } else {
        server.host = rest.section(QLatin1Char(':'), 0, 0);
        port = rest.section(QLatin1Char(':'), 1);
    }
    // Without a port the server keeps its initial one. A bad port, such as 0 or 70000, rejects the
    // whole URL instead of falling back to that.
    if (!port.isEmpty()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535) {
            return std::nullopt;
        }
        server.port = quint16(number);
    }
    if (server.host.isEmpty()) {
        return std::nullopt;
    }
    return server;
}

// The order is part of the key because it is the order of preference: the same servers listed the
// other way round get a lookup of their own.
QString keyOf(const QList<GstStunResolver::Server>& servers) {
    QStringList parts;
    for (const GstStunResolver::Server& server : servers) {
        parts.append(server.host + QLatin1Char(' ') + QString::number(server.port));
    }
    return parts.join(QLatin1Char(','));
}

// The address to write, IPv4 preferred.
QString addressOf(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError) {
        return {};
    }
    QString fallback;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address.toString();
        }
        // Only the first IPv6 address is remembered, and it is used if the loop finds no IPv4 one.
        // The brackets keep its colons apart from the port that decide appends.
        if (fallback.isEmpty() && address.protocol() == QAbstractSocket::IPv6Protocol) {
            fallback = QLatin1Char('[') + address.toString() + QLatin1Char(']');
        }
    }
    return fallback;
}

}  // namespace

// One round of resolving for one server list. Without an answer it is running and collects
// waiters; with one it serves as the cache entry until resolve finds it expired.
struct GstStunResolver::Lookup {
    // Tells this round from a later one under the same key, so that a late callback or timer of
    // the old round does not touch the new one.
    quint64 generation = 0;
    QList<Server> servers;
    // Per server: its address, empty when its name did not resolve, nothing
    // while it is being resolved.
    std::vector<std::optional<QString>> addresses;
    std::vector<int> lookupIds;
    struct Waiter {
        ReplyOnUiLoop reply;
        std::function<void(const QString&)> done;
    };
    std::vector<Waiter> waiters;
    // Once decided: the answer, and until when it is kept.
    std::optional<QString> answer;
    QDeadlineTimer keptUntil;
};

QList<GstStunResolver::Server> GstStunResolver::serversOf(const QVariantMap& configuration) {
    QList<Server> servers;
    const QVariantList entries = configuration.value(QStringLiteral("iceServers")).toList();
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        QStringList urls;
        // Either key may hold one string or a list. Entries under "urls" come before those under
        // "url", which matters because earlier servers are preferred.
        for (const char* key : {"urls", "url"}) {
            const QVariant value = map.value(QLatin1String(key));
            if (value.typeId() == QMetaType::QString) {
                urls.append(value.toString());
            } else {
                urls.append(value.toStringList());
            }
        }
        for (const QString& url : urls) {
            if (std::optional<Server> server = serverOf(url)) {
                servers.append(*server);
            }
        }
    }
    return servers;
}

GstStunResolver::GstStunResolver(std::chrono::milliseconds limit) : _limit(limit) {}

// The callbacks and timers use this object as their context, so none runs after it is gone.
// Waiters of an undecided lookup are dropped without an answer.
GstStunResolver::~GstStunResolver() {
    for (const std::shared_ptr<Lookup>& lookup : std::as_const(_lookups)) {
        for (int id : lookup->lookupIds) {
            QHostInfo::abortHostLookup(id);
        }
    }
}

void GstStunResolver::resolve(const QList<Server>& servers, QObject* context,
                              std::function<void(const QString& stunServer)> done) {
    // Each path answers through this reply, even when the result is already known, so done is not
    // called from inside resolve.
    ReplyOnUiLoop reply(context);
    if (servers.isEmpty()) {
        reply.post([done = std::move(done)] { done(QString()); });
        return;
    }
    const QString key = keyOf(servers);
    std::shared_ptr<Lookup> lookup = _lookups.value(key);
    // Expiry is checked only here, on the next request for the same list; an expired entry is
    // removed so that a fresh round starts below.
    if (lookup && lookup->answer && lookup->keptUntil.hasExpired()) {
        _lookups.remove(key);
        lookup.reset();
    }
    if (lookup && lookup->answer) {
        reply.post([done = std::move(done), answer = *lookup->answer] { done(answer); });
        return;
    }
    if (lookup) {
        lookup->waiters.push_back({reply, std::move(done)});
        return;
    }

    lookup = std::make_shared<Lookup>();
    lookup->generation = ++_generations;
    lookup->servers = servers;
    lookup->addresses.resize(size_t(servers.size()));
    lookup->waiters.push_back({reply, std::move(done)});
    // The entry and its first waiter are in place before the lookups start, because resolved and
    // decide find the round by its key.
    _lookups.insert(key, lookup);
    const quint64 generation = lookup->generation;
    for (int index = 0; index < servers.size(); ++index) {
        // Results can come in any order; the captured index puts each in its server's slot.
        lookup->lookupIds.push_back(QHostInfo::lookupHost(
            servers.at(index).host, this, [this, key, generation, index](const QHostInfo& info) {
                resolved(key, generation, index, addressOf(info));
            }));
    }
    // The timer is not cancelled when the round is decided early; decide then ignores it because
    // the answer is set or the generation differs.
    QTimer::singleShot(_limit, this, [this, key, generation] { decide(key, generation, true); });
}

void GstStunResolver::resolved(const QString& key, quint64 generation, int index,
                               const QString& address) {
    const std::shared_ptr<Lookup> lookup = _lookups.value(key);
    if (!lookup || lookup->generation != generation || lookup->answer) {
        return;
    }
    // An empty address is stored as well: it marks the server as failed, which lets decide move
    // past it.
    lookup->addresses[size_t(index)] = address;
    decide(key, generation, false);
}

void GstStunResolver::decide(const QString& key, quint64 generation, bool final) {
    const std::shared_ptr<Lookup> lookup = _lookups.value(key);
    if (!lookup || lookup->generation != generation || lookup->answer) {
        return;
    }
    // The first that resolved, as long as every one before it has failed;
    // at the limit, the first that resolved at all.
    std::optional<QString> answer;
    // With servers A, B and C, if B resolves while A is pending, nothing is decided yet. If A then
    // fails, B is chosen without waiting for C. If the limit comes first, A is skipped and B is
    // chosen.
    for (size_t index = 0; index < lookup->addresses.size(); ++index) {
        const std::optional<QString>& address = lookup->addresses[index];
        if (!address) {
            if (!final) {
                return;  // an earlier one may still resolve
            }
            continue;
        }
        if (!address->isEmpty()) {
            answer = QStringLiteral("stun://%1:%2")
                         .arg(*address)
                         .arg(lookup->servers.at(qsizetype(index)).port);
            break;
        }
    }
    // If every server failed, the answer is an empty string. That is cached for the same ten
    // minutes, so requests in that time get it at once without new lookups.
    lookup->answer = answer.value_or(QString());
    lookup->keptUntil = QDeadlineTimer(kKeepAnswer);
    // Servers after the chosen one, or those still pending at the limit, may be unresolved; their
    // results are no longer needed.
    for (int id : lookup->lookupIds) {
        QHostInfo::abortHostLookup(id);
    }
    lookup->lookupIds.clear();
    for (Lookup::Waiter& waiter : lookup->waiters) {
        waiter.reply.post(
            [done = std::move(waiter.done), answer = *lookup->answer] { done(answer); });
    }
    lookup->waiters.clear();
}

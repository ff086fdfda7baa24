#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/reply_on_ui_loop.h"

// Picks the STUN server for webrtcbin, which takes one: the first of the
// configured servers whose name resolves, written with its address so that
// webrtcbin resolves nothing itself. Names are resolved off the UI thread
// (QHostInfo), at once for the whole list; a result is kept for a while and
// shared by the connections asking meanwhile. Use on the UI thread.
class GstStunResolver final : public QObject {
  public:
    struct Server {
        QString host;
        quint16 port = 3478;
    };

    // The STUN servers of a configuration ({"iceServers": [{"url(s)":
    // "stun:host:port"}, ...]}), in order; other kinds are left out.
    static QList<Server> serversOf(const QVariantMap& configuration);

    // `limit`: how long the names may take before the answer is "none".
    explicit GstStunResolver(std::chrono::milliseconds limit);
    ~GstStunResolver() override;

    // `done` receives "stun://address:port" of the first of `servers` whose
    // name resolves, or an empty text when none does (in time). It comes
    // later on the UI loop, and not at all once `context` is gone.
    void resolve(const QList<Server>& servers, QObject* context,
                 std::function<void(const QString& stunServer)> done);

  private:
    struct Lookup;

    void resolved(const QString& key, quint64 generation, int index, const QString& address);
    void decide(const QString& key, quint64 generation, bool final);

    const std::chrono::milliseconds _limit;
    QHash<QString, std::shared_ptr<Lookup>> _lookups;
    quint64 _generations = 0;
};

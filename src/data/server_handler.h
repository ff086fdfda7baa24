#pragma once

#include <QList>
#include <QStringList>

#include "data/process_singleton.h"

// The chat servers this user has used (at most five, newest last) and, built
// from them, the entries of the drawer's server chooser (newest first).
// Nothing is saved here: the settings save writes serverList.
class ServerHandler {
  public:
    struct ServerItem {
        QString value;
        QString label;
        bool operator==(const ServerItem&) const = default;
    };

    static constexpr int kMaxServers = 5;

    static ServerHandler& _instance() { return ProcessSingleton<ServerHandler>::get(); }

    // Records the chat connection's current address as the newest server.
    void addServer();
    // Rebuilds serverItemList from serverList.
    void setServerItems();

    QStringList serverList;
    QList<ServerItem> serverItemList;

  private:
    friend class ProcessSingleton<ServerHandler>;
    ServerHandler() = default;
};

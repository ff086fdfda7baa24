/*
 * Keeps the addresses in order of use and rebuilds the chooser's entries from them in reverse. An
 * address used again moves to the end, so only a new one can push out the oldest.
 */
#include "data/server_handler.h"

#include "data/socket_handler.h"

void ServerHandler::addServer() {
    serverList.removeAll(QString());
    const QString address = SocketHandler::_instance().uri();
    if (address.isEmpty()) {
        return;
    }
    if (serverList.contains(address)) {
        serverList.removeAll(address);
    } else if (serverList.size() >= kMaxServers) {
        serverList.removeFirst();
    }
    serverList.append(address);
    setServerItems();
}

void ServerHandler::setServerItems() {
    serverItemList.clear();
    for (auto it = serverList.crbegin(); it != serverList.crend(); ++it) {
        serverItemList.append({*it, *it});
    }
}

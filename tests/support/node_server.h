#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>

// Runs one of the Node programs in server/ (the reference server or the
// test probe) on a loopback port, for tests that talk to a real socket.io
// server. The program prints "listening <port>" once it accepts connections.
// The reference server keeps its history in memory here (--memory) unless
// the arguments choose a store, and without its limits on how fast one
// connection may send and how many one address may hold unless the
// arguments set them. VARNEL_TEST_SOCKET_IO (2 or 4), when set,
// chooses the socket.io both programs run (--socket-io); otherwise each runs
// its default (the reference server 4, the probe 2).
class NodeServer {
  public:
    explicit NodeServer(QString script, QStringList extraArgs = {});
    ~NodeServer();
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    // Starts on the given port (0: any free one). False if it did not come up.
    bool start(quint16 port = 0);
    // Stops the process (SIGKILL: as abrupt as a crash) and waits for it.
    void kill();
    // Starts again on the port it had.
    bool restart() { return start(_port); }

    quint16 port() const { return _port; }
    QString address() const;  // "http://127.0.0.1:<port>/"
    // Everything the program printed so far, read without waiting.
    QString output();

    // A loopback port that nothing listens on right now.
    static quint16 freePort();

  private:
    QString _script;
    QStringList _extraArgs;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    QString _output;
};

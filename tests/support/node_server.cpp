/*
 * Runs a Node script as a child process and learns its port from the line it prints. Output is
 * read by start() while it blocks and by output() later, both adding to one buffer that kill()
 * empties. The port outlives kill(), which is what lets a restart come back at the same address.
 */
#include "support/node_server.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

NodeServer::NodeServer(QString script, QStringList extraArgs)
    : _script(std::move(script)), _extraArgs(std::move(extraArgs)) {}

NodeServer::~NodeServer() {
    kill();
}

bool NodeServer::start(quint16 port) {
    kill();
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->setWorkingDirectory(QStringLiteral(VARNEL_SERVER_DIR));
    QStringList args{QStringLiteral(VARNEL_SERVER_DIR "/") + _script, QStringLiteral("--port"),
                     QString::number(port)};
    const QString socketIo = qEnvironmentVariable("VARNEL_TEST_SOCKET_IO");
    if (!socketIo.isEmpty()) {
        args << QStringLiteral("--socket-io") << socketIo;
    }
    // Compared as whole arguments; one of these three is enough to keep --memory out.
    const bool choosesStore = _extraArgs.contains(QStringLiteral("--data")) ||
                              _extraArgs.contains(QStringLiteral("--postgres")) ||
                              _extraArgs.contains(QStringLiteral("--memory"));
    if (_script == QStringLiteral("index.js") && !choosesStore) {
        args << QStringLiteral("--memory");
    }
    // The client's tests send bursts no person would (floods, backlogs, many
    // peers from one address); the reference server's limits on that are
    // lifted unless a test sets one itself.
    if (_script == QStringLiteral("index.js")) {
        static const QStringList limits{
            QStringLiteral("--message-rate"), QStringLiteral("--picture-rate"),
            QStringLiteral("--typing-rate"), QStringLiteral("--connections-per-address")};
        for (const QString& limit : limits) {
            if (!_extraArgs.contains(limit)) {
                // With extra arguments "--typing-rate 5", the other three limits are passed as 0
                // and the typing rate appears once, as 5.
                args << limit << QStringLiteral("0");
            }
        }
    }
    args += _extraArgs;
    _process->start(QStringLiteral("node"), args);
    if (!_process->waitForStarted(10000)) {
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening (\\d+)"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // Waiting in slices of 100 ms lets the loop check the deadline and notice a process that
        // has exited.
        if (_process->waitForReadyRead(100)) {
            // The line may arrive in pieces, so the search runs over everything gathered so far.
            _output += QString::fromUtf8(_process->readAll());
            const QRegularExpressionMatch match = listening.match(_output);
            if (match.hasMatch()) {
                _port = static_cast<quint16>(match.captured(1).toUInt());
                return true;
            }
        }
        if (_process->state() == QProcess::NotRunning) {
            break;
        }
    }
    // A process still running at this point is left for the next start() or the destructor to
    // kill.
    qWarning("node %s did not start: %s", qUtf8Printable(_script), qUtf8Printable(_output));
    return false;
}

void NodeServer::kill() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(5000);
    }
    _process.reset();
    // Without this, the next start() could match the "listening" line of the previous run and
    // report its port.
    _output.clear();
}

QString NodeServer::output() {
    if (_process) {
        _output += QString::fromUtf8(_process->readAll());
    }
    return _output;
}

QString NodeServer::address() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

quint16 NodeServer::freePort() {
    // Port 0 lets the system choose; the listener closes on return, which frees the port for the
    // caller.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

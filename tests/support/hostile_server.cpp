/*
 * Drives a Node script as a child process and turns its standard output into a growing list of
 * records that tests can search or wait on. Bytes arrive through the event loop, gather in a
 * buffer and become records once their line is complete. start() has to succeed before address()
 * means anything, because the port is taken from the script's own "listening" record.
 */
#include "support/hostile_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

HostileServer::~HostileServer() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(5000);
    }
}

bool HostileServer::start() {
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(_process.get(), &QProcess::readyReadStandardOutput, _process.get(),
                     [this] { readLines(); });
    _process->start(QStringLiteral("node"),
                    {QStringLiteral(VARNEL_TEST_SUPPORT_DIR "/hostile_server.js"),
                     QStringLiteral("--port"), QStringLiteral("0")});
    if (!_process->waitForStarted(10000) ||
        !waitFor(event(0, QStringLiteral("listening")), 15000)) {
        qWarning("the hostile server did not start");
        return false;
    }
    _port = static_cast<quint16>(
        records(0, QStringLiteral("listening")).first().value("port").toUInt());
    return true;
}

QString HostileServer::address(const QString& scenario) const {
    QUrl url(QStringLiteral("http://127.0.0.1/"));
    url.setPort(_port);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scenario"), scenario);
    url.setQuery(query);
    return url.toString();
}

QList<HostileServer::Record> HostileServer::records(int connection, const QString& event) const {
    QList<Record> found;
    std::copy_if(_records.begin(), _records.end(), std::back_inserter(found),
                 [connection, &event](const Record& record) {
                     // Zero and the empty string act as wildcards. A record without "c" reads as
                     // connection 0, so only the wildcard finds it.
                     return (connection == 0 || record.value("c").toInt() == connection) &&
                            (event.isEmpty() || record.value("ev").toString() == event);
                 });
    return found;
}

bool HostileServer::has(const Predicate& predicate) const {
    return std::any_of(_records.begin(), _records.end(), predicate);
}

bool HostileServer::waitFor(const Predicate& predicate, int timeoutMs) {
    const bool found = QTest::qWaitFor(
        [this, &predicate] {
            // The end of the process also ends the wait, so a crash does not use up the whole
            // timeout. That is why the predicate is tested again below.
            return has(predicate) || !_process || _process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    // Collects lines still unread when the process ended. After a timeout the answer stays false,
    // whatever this read brings.
    readLines();
    return found && has(predicate);
}

HostileServer::Predicate HostileServer::event(int connection, const QString& event) {
    return [connection, event](const Record& record) {
        return (connection == 0 || record.value("c").toInt() == connection) &&
               record.value("ev").toString() == event;
    };
}

void HostileServer::readLines() {
    if (!_process) {
        return;
    }
    _pending += _process->readAllStandardOutput();
    qsizetype start = 0;
    // With {"ev":"a"} and a newline followed by {"ev pending, end is 10 and start becomes 11. The
    // first 11 bytes are then removed and {"ev waits for its remainder.
    for (qsizetype end = _pending.indexOf('\n'); end != -1; end = _pending.indexOf('\n', start)) {
        const QJsonDocument line = QJsonDocument::fromJson(_pending.mid(start, end - start));
        start = end + 1;
        if (line.isObject()) {
            _records.append(line.object().toVariantMap());
        }
    }
    _pending.remove(0, start);
}

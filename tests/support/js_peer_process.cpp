/*
 * Drives a Node program through its standard input and output, one JSON object per line in each
 * direction. Output is gathered as it arrives, cut into lines and turned into events, which are
 * kept for the life of the object. Waiting means checking that list again and again while the
 * event loop runs, so an event that came before the wait also satisfies it. Start the peer before
 * sending, since commands without a process are dropped.
 */
#include "support/js_peer_process.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// The peer writes binary data as {"$bytes": base64}.
QVariant fromJson(const QJsonValue& value) {
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) {
            list.append(fromJson(element));
        }
        return list;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Only an object with this single key is binary: {"$bytes": "aGk="} becomes the bytes
        // "hi", while one with a second key stays a map.
        if (object.size() == 1 && object.value("$bytes").isString()) {
            return QByteArray::fromBase64(object.value("$bytes").toString().toLatin1());
        }
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            map.insert(it.key(), fromJson(it.value()));
        }
        return map;
    }
    return value.toVariant();
}

}  // namespace

JsPeerProcess::~JsPeerProcess() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(5000);
    }
}

bool JsPeerProcess::start(const QString& serverAddress, int timeoutMs) {
    _process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NODE_PATH", QStringLiteral(VARNEL_SERVER_DIR "/node_modules"));
    _process->setProcessEnvironment(environment);
    // Error output goes straight to the test's own, which leaves standard output to the JSON
    // lines.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(_process.get(), &QProcess::readyReadStandardOutput, _process.get(),
                     [this] { readLines(); });
    _process->start("node", {QStringLiteral(VARNEL_TEST_SUPPORT_DIR "/js_peer.js"), serverAddress});
    if (!_process->waitForStarted(timeoutMs)) {
        return false;
    }
    // A running process is not yet a connected peer. Each of the two waits gets the full timeout,
    // so the default 10000 ms can add up to 20 s.
    return waitFor("connect", {}, timeoutMs);
}

void JsPeerProcess::send(const QVariantMap& command) {
    if (!_process) {
        return;
    }
    // Compact JSON contains no line breaks, so the newline added below marks the end of the
    // command.
    QByteArray line =
        QJsonDocument(QJsonObject::fromVariantMap(command)).toJson(QJsonDocument::Compact);
    line.append('\n');
    _process->write(line);
}

QList<JsPeerProcess::Event> JsPeerProcess::events(const QString& name) const {
    QList<Event> found;
    for (const Event& event : _events) {
        if (name.isEmpty() || event.name == name) {
            found.append(event);
        }
    }
    return found;
}

bool JsPeerProcess::has(const QString& name, const Predicate& predicate) const {
    for (const Event& event : _events) {
        if (event.name == name && (!predicate || predicate(event.args))) {
            return true;
        }
    }
    return false;
}

bool JsPeerProcess::waitFor(const QString& name, const Predicate& predicate, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!has(name, predicate)) {
        if (deadline.hasExpired() || !_process || _process->state() == QProcess::NotRunning) {
            // Output may still be unread when the peer has ended or time is up, so it is read once
            // more before giving the result.
            readLines();
            return has(name, predicate);
        }
        // Runs the event loop, which lets readyRead call readLines() and add events.
        QTest::qWait(5);
    }
    return true;
}

void JsPeerProcess::close() {
    if (!_process || _process->state() == QProcess::NotRunning) {
        return;
    }
    send({{"do", "close"}});
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(5000);
    }
    // Picks up what the peer wrote just before it ended.
    readLines();
}

void JsPeerProcess::readLines() {
    if (!_process) {
        return;
    }
    // A chunk can end inside a line. With {"event":"a"}, a newline and {"ev, the first line
    // becomes an event and {"ev stays pending for the next read.
    _pending += _process->readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = _pending.indexOf('\n'); end != -1; end = _pending.indexOf('\n', start)) {
        const QJsonObject line = QJsonDocument::fromJson(_pending.mid(start, end - start)).object();
        start = end + 1;
        // A line that is not a JSON object parses to an empty one and is skipped here.
        if (line.value("event").isString()) {
            _events.append(
                Event{line.value("event").toString(), fromJson(line.value("args")).toList()});
        }
    }
    _pending.remove(0, start);
}

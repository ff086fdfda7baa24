/*
 * Runs a participant as a child process and turns the JSON lines it prints into a record that
 * tests can query. start connects the output signals before launching, and readLines then sorts
 * standard output into _lines and _transcript as it arrives. The waits check that record
 * repeatedly while running the event loop that fills it. Commands go the other way, as lines on
 * the child's standard input, and are dropped unless it is running.
 */
#include "support/call_participant.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

CallParticipant::~CallParticipant() {
    kill();
}

bool CallParticipant::start(const QString& program, const QStringList& arguments) {
    _process = std::make_unique<QProcess>();
    // Keeps diagnostics on standard error from breaking up the JSON lines.
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(_process.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(_process.get(), &QProcess::readyReadStandardError, [this] {
        _transcript += QString::fromUtf8(_process->readAllStandardError());
    });
    _process->start(program, arguments);
    return _process->waitForStarted(10000);
}

void CallParticipant::leave() {
    if (_process && _process->state() == QProcess::Running) {
        _process->write("{\"do\":\"leave\"}\n");
    }
}

void CallParticipant::send(const QByteArray& line) {
    if (_process && _process->state() == QProcess::Running) {
        _process->write(line);
    }
}

void CallParticipant::kill() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        // Lets the process end before its QProcess is destroyed.
        _process->waitForFinished(5000);
    }
}

QList<QVariantMap> CallParticipant::lines(const QString& event) const {
    QList<QVariantMap> found;
    for (const QVariantMap& line : _lines) {
        if (line.value("event").toString() == event) {
            found.append(line);
        }
    }
    return found;
}

bool CallParticipant::waitFor(const QString& event, const Predicate& predicate, int timeoutMs) {
    const auto seen = [&] {
        for (const QVariantMap& line : _lines) {
            // An empty predicate accepts any line with the event.
            if (line.value("event").toString() == event && (!predicate || predicate(line))) {
                return true;
            }
        }
        return false;
    };
    return QTest::qWaitFor(seen, timeoutMs);
}

bool CallParticipant::waitForLatest(const QString& event, const Predicate& predicate,
                                    int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            const QList<QVariantMap> found = lines(event);
            // Unlike in waitFor, the predicate must be set.
            return !found.isEmpty() && predicate(found.last());
        },
        timeoutMs);
}

void CallParticipant::readLines() {
    _pending += _process->readAllStandardOutput();
    // Output arrives in arbitrary pieces: after "{}\n{\"ev" one line is taken and {"ev waits in
    // _pending for its rest.
    for (qsizetype end = _pending.indexOf('\n'); end >= 0; end = _pending.indexOf('\n')) {
        const QByteArray line = _pending.left(end);
        _pending.remove(0, end + 1);
        _transcript += QString::fromUtf8(line) + QLatin1Char('\n');
        const QJsonDocument json = QJsonDocument::fromJson(line);
        if (json.isObject()) {
            _lines.append(json.object().toVariantMap());
        }
    }
}

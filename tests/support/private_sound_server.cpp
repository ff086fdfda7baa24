/*
 * Runs pulseaudio in the foreground as a child process with a start-up script written on the spot,
 * and talks to it by running pactl as a separate, blocking process. The temporary folder ties the
 * parts together: it holds the socket, script, home, runtime folder and log, so the address is
 * known even before start().
 */
#include "private_sound_server.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <optional>

PrivateSoundServer::PrivateSoundServer(QString modules) : _modules(std::move(modules)) {}

PrivateSoundServer::~PrivateSoundServer() {
    if (_server && _server->state() != QProcess::NotRunning) {
        // Asks politely first and kills only after five seconds. This runs before the members are
        // destroyed, so the process is stopped before its folder is removed.
        _server->terminate();
        if (!_server->waitForFinished(5000)) {
            _server->kill();
            _server->waitForFinished(5000);
        }
    }
}

QString PrivateSoundServer::address() const {
    return QStringLiteral("unix:") + _folder.filePath(QStringLiteral("native"));
}

QProcessEnvironment PrivateSoundServer::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    return environment;
}

bool PrivateSoundServer::start() {
    if (!_folder.isValid()) {
        return false;
    }
    // A home and runtime folder of its own: no user configuration, cookie or
    // autospawned server of the machine is met.
    QDir folder(_folder.path());
    folder.mkpath(QStringLiteral("home"));
    folder.mkpath(QStringLiteral("run"));
    QFile script(_folder.filePath(QStringLiteral("default.pa")));
    if (!script.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The socket module comes first, then the caller's lines exactly as given. Both values are
    // filled in by one arg() call, so a "%1" inside the caller's text is not replaced.
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 "
                                "auth-anonymous=1\n%2\n")
                     .arg(_folder.filePath(QStringLiteral("native")), _modules)
                     .toUtf8());
    script.close();

    _server = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), _folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _folder.filePath(QStringLiteral("run")));
    // An inherited value would point at some other server, so it must not reach this one.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    _server->setProcessEnvironment(environment);
    _server->setProcessChannelMode(QProcess::MergedChannels);
    // Merged channels send the error stream, where the server logs, to this file as well. log()
    // can thus read it while the server runs and after it has ended.
    _server->setStandardOutputFile(_folder.filePath(QStringLiteral("log")));
    // "-n" skips the default script so that only the one given with "-F" is run, and an idle time
    // of -1 keeps the server up while no client is connected.
    _server->start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"),
                    QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--log-target=stderr")});
    if (!_server->waitForStarted(10000)) {
        return false;
    }
    return QTest::qWaitFor(
        [this] {
            // A started process may not have its socket yet, so readiness means that pactl gets an
            // answer. pactl is tried only while the server is running.
            return _server->state() == QProcess::Running &&
                   !pactl({QStringLiteral("info")}).isEmpty();
        },
        10000);
}

namespace {

// Keeps failure apart from success without output: a command that prints nothing but exits with 0
// gives an empty string, which pactlSucceeds() counts as success, while pactl() returns the same
// empty text for both. A tool that cannot start or exceeds ten seconds counts as failed.
std::optional<QString> runPactl(const QString& address, const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("pactl"),
               QStringList{QStringLiteral("--server=") + address} + arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace

QString PrivateSoundServer::pactl(const QStringList& arguments) const {
    return runPactl(address(), arguments).value_or(QString());
}

bool PrivateSoundServer::pactlSucceeds(const QStringList& arguments) const {
    return runPactl(address(), arguments).has_value();
}

QString PrivateSoundServer::log() const {
    QFile file(_folder.filePath(QStringLiteral("log")));
    // Empty too when the file cannot be opened, as before the first start().
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A PulseAudio server of the test's own, on a socket in a temporary folder,
// with only the devices the test loads (null sinks and what is built on
// them): nothing is heard or recorded on the machine, and the devices are
// the same on every machine. Programs reach it through `address()` (as
// PULSE_SERVER, or a pulsesrc/pulsesink "server" property).
class PrivateSoundServer {
  public:
    // `modules`: lines of a PulseAudio script (load-module ...,
    // set-default-sink ...) run after the server's own socket is loaded.
    explicit PrivateSoundServer(QString modules);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the server and waits until it answers. False, with the
    // server's own words in `log()`, if it did not come up.
    bool start();
    // "unix:<folder>/native"
    QString address() const;
    // Runs pactl against this server and gives what it printed (empty on
    // failure); for setting volumes and reading who plays where.
    QString pactl(const QStringList& arguments) const;
    // Runs pactl for what it does (set a volume, load a module): whether it
    // succeeded.
    bool pactlSucceeds(const QStringList& arguments) const;
    // What the server printed so far.
    QString log() const;
    // This environment with PULSE_SERVER pointing here.
    QProcessEnvironment environment() const;

  private:
    QString _modules;
    QTemporaryDir _folder;
    std::unique_ptr<QProcess> _server;
};

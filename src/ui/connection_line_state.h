#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ClockTimer;

// What the connection line says: the chat connection's status as one text,
// current from the moment the connection changes, and counting down the
// seconds to the next attempt while the server cannot be reached.
class ConnectionLineState : public QObject {
    Q_OBJECT
  public:
    explicit ConnectionLineState(QObject* parent = nullptr);
    ~ConnectionLineState() override;

    QString text() const { return _text; }
    // Tooltip: the server's address as set, and the state in words.
    QString details() const { return _details; }

  signals:
    void changed();

  private:
    void _refresh();

    QString _text;
    QString _details;
    // Wakes the countdown at its next whole second.
    std::unique_ptr<ClockTimer> _tick;
};

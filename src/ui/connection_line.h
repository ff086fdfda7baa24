#pragma once

#include <QWidget>

class ConnectionLineState;

// The top bar's middle: where the client is connected and as whom, or that
// it is connecting or offline, in one line elided to the room it has.
class ConnectionLine : public QWidget {
    Q_OBJECT
  public:
    explicit ConnectionLine(QWidget* parent = nullptr);

    const ConnectionLineState& state() const { return *_state; }
    // The text as drawn (elided when the line is too narrow).
    QString shownText() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConnectionLineState* _state;
};

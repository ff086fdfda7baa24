#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

// The call in the top bar while no call panel is on screen: that the user is
// in a call, how many others are in it, and whether the microphone is muted
// or missing. A click opens the channel panel (where the call panel is).
// Hidden when there is no call or a call panel shows it.
class CallIndicator : public QAbstractButton {
    Q_OBJECT
  public:
    CallIndicator(QColor accent, std::function<void()> openPanel, QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    const QColor _accent;
};

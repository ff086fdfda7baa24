#pragma once

#include <QAbstractButton>
#include <QColor>

// A button of the call panel: its label in the application's default text
// style on a fill that shows whether it applies (transparent when not).
class CallButton : public QAbstractButton {
    Q_OBJECT
  public:
    CallButton(const QString& label, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    QColor fill() const { return _fill; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor _fill = Qt::transparent;
};

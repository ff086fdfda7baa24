#pragma once

#include <QColor>
#include <QComboBox>

// A drop-down chooser filled by hand with one flat colour, as FilledButton
// is: the style would draw it as a button, lighter than its fill colour and
// too light for white text. The label, the arrow and the keyboard focus
// ring are drawn in whichever of white and black reads on the fill.
class FilledComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit FilledComboBox(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setCornerRadius(int radius);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor _fill;
    int _radius = 0;
};

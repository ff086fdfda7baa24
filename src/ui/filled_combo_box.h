#pragma once

#include <QColor>
#include <QComboBox>

// A drop-down chooser filled by hand with one flat colour, as FilledButton
// is: the style would draw it as a button, lighter than its fill colour and
// too light for white text. The label, the arrow and the keyboard focus
// ring are drawn in whichever of white and black reads on the fill.
//
// It asks for the room its widest entry needs (or more, when its owner
// reserves it), so names show whole; given less (a narrow window), the label
// is elided in the middle, where an address or a name keeps both its ends.
// It can shrink down to minimumContentsLength() characters.
class FilledComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit FilledComboBox(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setCornerRadius(int radius);
    // The label room the size hint leaves at least, in pixels (0: none).
    void setReservedTextWidth(int width);
    // The whole width of the chooser when its label has textWidth pixels.
    int widthForText(int textWidth) const;
    // The widest entry in font metrics, in pixels.
    int widestEntry(const QFontMetrics& metrics) const;
    // The label as painted: the current entry, elided in the middle to fit.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor _fill;
    int _radius = 0;
    int _reservedTextWidth = 0;
};

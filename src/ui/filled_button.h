#pragma once

#include <QAbstractButton>
#include <QColor>

// A flat button painted by hand: a rectangle (with rounded corners if asked)
// in its fill colour, another fill while the pointer rests on it, and its
// icon and text side by side. Takes the focus from Tab and the mouse, and
// clicks on Enter and Return as well as Space.
class FilledButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit FilledButton(QWidget* parent = nullptr);

    // An invalid hovered colour keeps the fill while hovered; a transparent
    // fill paints nothing behind the icon and text.
    void setFill(const QColor& fill, const QColor& hovered = QColor());
    void setCornerRadius(int radius);
    // Where icon and text sit together: left or centred, always vertically
    // centred.
    void setContentAlignment(Qt::Alignment alignment);
    // The space between icon and text, and around both.
    void setIconSpacing(int spacing);
    void setPadding(int horizontal, int vertical);

    bool isHovered() const { return _hovered; }
    // The colour behind the content right now.
    QColor currentFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QSize contentSize() const;

    QColor _fill;
    QColor _hoveredFill;
    int _radius = 0;
    Qt::Alignment _alignment = Qt::AlignCenter;
    int _iconSpacing = 5;
    int _paddingX = 8;
    int _paddingY = 4;
    bool _hovered = false;
};

#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QAbstractButton;

// The picture attached in the composer, at its natural size but never larger
// than its bounds (proportions kept), with a round red control over its
// top-right corner that drops it.
class AttachmentPreview : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCancelSize = 40;
    static constexpr QRgb kCancelRgb = 0xFFDB0E0E;

    explicit AttachmentPreview(QWidget* parent = nullptr);

    // picture is the decoded picture (perhaps smaller than natural already).
    void setPicture(const QImage& picture, QSize natural);
    void setBounds(QSize bounds);
    // Where the picture is drawn within the widget.
    QSize pictureSize() const;
    QAbstractButton* cancelButton() const { return _cancel; }

    QSize sizeHint() const override;
    // It never holds the composer wide: its bounds come from the composer.
    QSize minimumSizeHint() const override { return {kCancelSize, kCancelSize}; }

  signals:
    void cancelled();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _placeCancel();

    QImage _picture;
    QSize _natural;
    QSize _bounds;
    QPixmap _scaled;  // the picture at pictureSize(), made when that changes
    QAbstractButton* _cancel;
};

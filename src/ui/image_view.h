#pragma once

#include <QImage>
#include <QPixmap>

#include "ui/modal_overlay.h"

class QLabel;
class QToolButton;

// A picture from the chat shown over the whole window (a modal overlay): a
// top bar with the title and a back control, and below it a click area with
// the picture centred in it. A click in the area, the back control or Escape
// closes the view. "Save picture as…" (in the top bar and the context menu)
// saves the bytes the view was opened with, as they are.
class ImageView : public ModalOverlay {
    Q_OBJECT
  public:
    // Free space kept above and below the picture within the click area.
    static constexpr int kTopSpace = 10;
    static constexpr int kBottomSpace = 100;
    // The largest picture decoded: sharp over a whole window, yet bounded.
    static constexpr QSize kDecodeBound{4096, 4096};

    // Opens the view over window (a top-level window) with the picture in
    // bytes, decoded off the UI thread. The window owns the view; closing it
    // deletes it.
    static ImageView* _pushImage(QWidget* window, const QByteArray& bytes);

    QString title() const;
    QToolButton* backButton() const { return _backButton; }
    QToolButton* saveButton() const { return _saveButton; }
    // The "Save picture as…" action.
    void savePicture();
    // Where a click closes the view: everything below the top bar.
    QRect clickArea() const;
    // Where the picture is drawn, in the view's coordinates; null while it is
    // being decoded and when it could not be.
    QRect pictureRect() const;

  signals:
    // Decoding ended; shown tells whether there is a picture to show.
    void pictureDecoded(bool shown);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    ImageView(QWidget* window, const QByteArray& bytes);

    QByteArray _bytes;
    QToolButton* _backButton;
    QToolButton* _saveButton;
    QLabel* _title;
    QWidget* _topBar;
    QImage _picture;
    // The picture at the size it was last drawn at.
    QPixmap _drawn;
    bool _pressedInArea = false;
};

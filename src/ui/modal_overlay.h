#pragma once

#include <QPointer>
#include <QWidget>

// A page laid over the whole window as a modal dialog: a translucent veil
// covers the window (which stays visible, dimmed, beneath) and follows its
// size; clicks, wheel turns and keys end here, and Tab goes round the
// overlay's own controls only. Escape dismisses it. Closing gives the focus
// back to where it was and deletes the overlay once the current event is
// handled. The window owns it.
class ModalOverlay : public QWidget {
    Q_OBJECT
  public:
    // Hides the overlay, hands the focus back and deletes it later; once.
    void closeOverlay();

  signals:
    void closed();

  protected:
    explicit ModalOverlay(QWidget* window);

    // Covers the window and comes to the top.
    void present();
    // What Escape (or the system's back key) does: closing, unless the
    // overlay has its own way out.
    virtual void dismiss() { closeOverlay(); }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    QPointer<QWidget> _focusBefore;
    bool _closing = false;
};

#pragma once

#include <QWidget>

// A drawer that slides over its parent from the left, with the rest of the
// parent dimmed. A tap on the dimmed part or Escape (wherever the focus is
// in the window; an open drop-down's list takes it first to close itself)
// closes it. Reports every opening and closing.
//
// Its width is taken from its content when it opens and stays while it is
// open, so controls never move under the pointer; only a narrower window
// narrows it.
class QPropertyAnimation;

class SideDrawer : public QWidget {
    Q_OBJECT
  public:
    // The drawer's width, or less in a narrow window (a strip of the dimmed
    // screen always stays visible to tap).
    static constexpr int kWidth = 304;
    static constexpr int kMinimumDimmedStrip = 56;
    static constexpr int kSlideMs = 200;

    explicit SideDrawer(QWidget* parent);

    // The widget shown inside the drawer; the drawer takes ownership.
    void setContent(QWidget* content);
    QWidget* panel() const { return _panel; }
    bool isOpen() const { return _open; }
    // Covers the parent again and takes the drawer's width from its content
    // (opening does this).
    void fitToContent();

  public slots:
    void openDrawer();
    void closeDrawer();

  signals:
    void drawerChanged(bool isOpened);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void _slide(bool in);
    // Covers the parent, the panel as wide as wanted and the window allows.
    void _place();

    QWidget* _panel;
    QPropertyAnimation* _slider;
    bool _open = false;
    int _wantedWidth = kWidth;
};

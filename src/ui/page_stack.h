#pragma once

#include <QStackedWidget>

// The window's pages, newest on top: the main screen at the bottom, prompt
// pages pushed over it. Only the top page is shown; pages beneath keep their
// state and keep running.
class PageStack : public QStackedWidget {
    Q_OBJECT
  public:
    using QStackedWidget::QStackedWidget;

    // Takes ownership of page and shows it on top.
    void push(QWidget* page);
    // Takes page off the stack, wherever it lies, and deletes it once the
    // event that asked for this has ended. The page beneath comes on top.
    void remove(QWidget* page);
    QWidget* top() const;
};

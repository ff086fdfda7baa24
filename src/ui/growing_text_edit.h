#pragma once

#include <QTextEdit>

// A plain-text field that is one line tall when empty and grows with its
// text, wrapped lines included, up to a number of lines; beyond that it
// scrolls.
class GrowingTextEdit : public QTextEdit {
    Q_OBJECT
  public:
    GrowingTextEdit(int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return _maxLines; }
    // Sets the height for the text as laid out now; true when it changed.
    bool fitToText();

  signals:
    // The field grew or shrank by a line.
    void heightFitted();

  private:
    int _maxLines;
};

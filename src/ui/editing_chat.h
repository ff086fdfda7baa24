#pragma once

#include <QString>
#include <QWidget>

class GrowingTextEdit;
class QBoxLayout;
class QLabel;
class QTextEdit;
class QToolButton;

// The inline editor that takes the place of one of the user's own text
// messages in the list: the sender's name, a field of one to ten lines
// holding the text, and three controls — delete, cancel, confirm — side by
// side (one under the other on Android). Confirm and delete only ask the
// server; the row changes when the server's answer arrives.
//
// The list keeps one editor for as long as the item stays in editing mode,
// so what the user writes survives new messages, older pages and redraws.
class EditingChat : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 10;
    static constexpr int kControlSpacing = 20;

    EditingChat(const QString& userName, const QString& text, QWidget* parent = nullptr);

    QString text() const;
    QTextEdit* field() const;
    QToolButton* deleteButton() const { return _delete; }
    QToolButton* cancelButton() const { return _cancel; }
    QToolButton* confirmButton() const { return _confirm; }
    // The shared font changed.
    void applyTextStyle();
    // The height the editor needs when it is width pixels wide.
    int heightAtWidth(int width);

  signals:
    // The field grew or shrank by a line.
    void heightChanged();

  private:
    void _confirmEdit();
    void _deleteItem();
    void _cancelEdit();

    QLabel* _header;
    QBoxLayout* _controls;
    GrowingTextEdit* _field;
    QToolButton* _delete;
    QToolButton* _cancel;
    QToolButton* _confirm;
};

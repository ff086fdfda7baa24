#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "ui/editing_chat_state.h"

class GrowingTextEdit;
class QBoxLayout;
class QKeyEvent;
class QLabel;
class QTextEdit;
class QToolButton;

// The inline editor that takes the place of one of the user's own text
// messages in the list: the sender's name, a field of one to ten lines
// holding the text, and three controls — delete, cancel, confirm — side by
// side (one under the other on Android). Delete only asks "Delete this
// message?", with a confirm and a cancel of its own; the question covers the
// place of the delete control, so a second click there (a double or triple
// click) lands on the question's text and deletes nothing. Confirm and the
// question's confirm only ask the server; the row changes when the server's
// answer arrives.
//
// The editor takes the focus when it opens; Escape cancels (a question, or
// else the edit), Ctrl+Enter confirms, Enter writes a line break.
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
    QLabel* deleteQuestion() const { return _question; }
    QToolButton* confirmDeleteButton() const { return _confirmDelete; }
    QToolButton* keepButton() const { return _keep; }
    const EditingChatState& state() const { return _state; }
    // The shared font changed.
    void applyTextStyle();
    // The height the editor takes when it is width pixels wide: what it
    // needs, and never less than it took before at that width and font.
    int heightAtWidth(int width);

  signals:
    // The field grew or shrank by a line.
    void heightChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Escape and Ctrl+Enter, from the field or a control; true when taken.
    bool _handleKey(const QKeyEvent& key);
    void _apply(EditingChatState::Outcome outcome);
    void _showStep();
    void _confirmEdit();
    void _deleteItem();
    void _cancelEdit();

    EditingChatState _state;
    // The step the controls show; none before the first showing.
    std::optional<EditingChatState::Step> _shownStep;
    bool _focusedOnce = false;
    int _tallest = 0;
    int _tallestWidth = -1;

    QLabel* _header;
    QBoxLayout* _controls;
    GrowingTextEdit* _field;
    QToolButton* _delete;
    QToolButton* _cancel;
    QToolButton* _confirm;
    QLabel* _question;
    QToolButton* _confirmDelete;
    QToolButton* _keep;
};

#pragma once

#include <QWidget>

#include "data/screen_context.h"

class FilledButton;
class QLabel;
class QLineEdit;

// A page asking for one line of text: a back control in its top bar and, in
// the middle, a card with "Enter <label>:", the text field and "Submit".
// Submit and Enter call the submit action; the back control (or Escape)
// closes the page without calling it. The field has the focus whenever the
// page is shown.
class InputPrompt : public QWidget, public PromptPage {
    Q_OBJECT
  public:
    static constexpr int kCardSize = 256;
    static constexpr int kCardRadius = 32;
    static constexpr int kCardMargin = 32;
    static constexpr int kButtonRadius = 4;

    InputPrompt(const QString& label, ScreenContext::SubmitAction onSubmit,
                QWidget* parent = nullptr);

    QString label() const { return _label; }
    QLineEdit* controller() const { return _controller; }
    FilledButton* backButton() const { return _backButton; }
    FilledButton* submitButton() const { return _submitButton; }

    QString text() const override;
    void setText(const QString& text) override;
    void closePage() override;
    void setProblem(const QString& text) override;
    QObject& lifetime() override { return *this; }
    // The line under the field saying why an answer was not taken; null
    // until there was one.
    QLabel* problemLabel() const { return _problemLabel; }

  signals:
    // The page is done (submitted or dismissed) and should leave the stack.
    void pageClosed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void _submit();

    QString _label;
    ScreenContext::SubmitAction _onSubmit;
    FilledButton* _backButton;
    QLineEdit* _controller;
    QLabel* _problemLabel = nullptr;
    FilledButton* _submitButton;
    bool _closed = false;
};

#pragma once

#include <QObject>
#include <QString>
#include <functional>

// A one-line prompt page as its submit action sees it: the text typed so far
// (which the action may rewrite) and a way to close the page.
class PromptPage {
  public:
    virtual ~PromptPage() = default;

    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // Takes the page off the page stack.
    virtual void closePage() = 0;
    // A line on the page saying why the answer was not taken; empty hides it.
    virtual void setProblem(const QString& text) = 0;
    // Lives exactly as long as the page: what waits for news about the
    // answer is bound to it.
    virtual QObject& lifetime() = 0;
};

// The main screen as the start-up logic sees it: a page stack for prompts and
// callbacks after a drawn frame. The views implement it; the chat core only
// decides what to ask and what the answers do.
//
// A QObject so that answers arriving after the screen is gone are dropped.
class ScreenContext : public QObject {
  public:
    using SubmitAction = std::function<void(PromptPage& page)>;

    using QObject::QObject;

    // Runs action once, after the next frame has been drawn. Actions run in
    // the order they were scheduled.
    virtual void runAfterNextFrame(std::function<void()> action) = 0;
    // Pushes a prompt page asking for label ("Username", ...). The page's
    // Submit button and the Enter key call onSubmit; its back control closes
    // it without calling anything.
    virtual void pushPrompt(const QString& label, SubmitAction onSubmit) = 0;
};

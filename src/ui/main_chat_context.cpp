/*
 * Forwards after-frame work and prompts to the window's scheduler and page stack, both held
 * weakly: once one is gone, requests meant for it are dropped.
 */
#include "ui/main_chat_context.h"

#include "ui/frame_scheduler.h"
#include "ui/input_prompt.h"
#include "ui/page_stack.h"

MainChatContext::MainChatContext(PageStack* pages, FrameScheduler* frames, QObject* parent)
    : ScreenContext(parent), _pages(pages), _frames(frames) {}

void MainChatContext::runAfterNextFrame(std::function<void()> action) {
    if (_frames) {
        _frames->runAfterNextFrame(std::move(action));
    }
}

void MainChatContext::pushPrompt(const QString& label, SubmitAction onSubmit) {
    if (!_pages) {
        return;
    }
    // Made without a parent; push hands it to the stack.
    auto* prompt = new InputPrompt(label, std::move(onSubmit));
    QPointer<PageStack> pages = _pages;
    // With the stack as context, the connection ends when the stack does.
    QObject::connect(prompt, &InputPrompt::pageClosed, _pages, [pages, prompt] {
        if (pages) {
            pages->remove(prompt);
        }
    });
    _pages->push(prompt);
    prompt->setFocus();
}

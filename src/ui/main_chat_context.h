#pragma once

#include <QPointer>

#include "data/screen_context.h"

class FrameScheduler;
class PageStack;

// The main screen's context for the start-up logic: prompts go onto the
// window's page stack, after-frame callbacks follow the window's frames.
class MainChatContext : public ScreenContext {
  public:
    MainChatContext(PageStack* pages, FrameScheduler* frames, QObject* parent);

    void runAfterNextFrame(std::function<void()> action) override;
    void pushPrompt(const QString& label, SubmitAction onSubmit) override;

  private:
    QPointer<PageStack> _pages;
    QPointer<FrameScheduler> _frames;
};

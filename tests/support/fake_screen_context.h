#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "data/screen_context.h"

// A prompt page with no widgets: the test types into it and presses Submit.
class FakePromptPage : public PromptPage {
  public:
    FakePromptPage(QString label, ScreenContext::SubmitAction onSubmit)
        : label(std::move(label)), _onSubmit(std::move(onSubmit)) {}

    QString text() const override { return typed; }
    void setText(const QString& text) override { typed = text; }
    void closePage() override { closed = true; }
    void setProblem(const QString& text) override { problem = text; }
    QObject& lifetime() override { return _lifetime; }

    void submit(const QString& text) {
        typed = text;
        _onSubmit(*this);
    }

    QString label;
    QString typed;
    bool closed = false;
    QString problem;

  private:
    ScreenContext::SubmitAction _onSubmit;
    QObject _lifetime;
};

// A screen whose frames the test draws by hand and whose page stack is a list.
class FakeScreenContext : public ScreenContext {
  public:
    void runAfterNextFrame(std::function<void()> action) override {
        _afterFrame.push_back(std::move(action));
    }
    void pushPrompt(const QString& label, SubmitAction onSubmit) override {
        pages.push_back(std::make_shared<FakePromptPage>(label, std::move(onSubmit)));
    }

    // Runs what waited for a frame.
    void drawFrame() {
        auto due = std::move(_afterFrame);
        _afterFrame.clear();
        for (auto& action : due) {
            action();
        }
    }
    int waitingForFrame() const { return static_cast<int>(_afterFrame.size()); }
    // Labels of the pages still open, bottom to top.
    QStringList openLabels() const {
        QStringList labels;
        for (const auto& page : pages) {
            if (!page->closed) {
                labels << page->label;
            }
        }
        return labels;
    }

    std::vector<std::shared_ptr<FakePromptPage>> pages;

  private:
    std::vector<std::function<void()>> _afterFrame;
};

#pragma once

#include "ui/modal_overlay.h"

class InputPrompt;

// Asks for a new channel's name in a dialog over the dimmed window (a modal
// overlay): in its middle, one card holding an InputPrompt labelled "New Channel". A name of 1 to
// 16 UTF-16 code units becomes the current channel and closes the dialog; any other text leaves it
// open as it is. The prompt's back control and Escape close it without creating anything. Nothing
// beneath can be clicked or reached by keys while it is open.
class NewChannelDialog : public ModalOverlay {
    Q_OBJECT
  public:
    static constexpr int kMaxNameLength = 16;
    // The box around the prompt, smaller in a smaller window.
    static constexpr QSize kBoxSize{340, 380};
    static constexpr int kBoxRadius = 16;

    // Opens the dialog over window (a top-level window), which owns it; it is
    // deleted once closed.
    static NewChannelDialog* open(QWidget* window);

    static bool isAcceptedName(const QString& name);

    InputPrompt* prompt() const { return _prompt; }
    QWidget* box() const { return _box; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Escape goes the prompt's way: as its back control.
    void dismiss() override;

  private:
    explicit NewChannelDialog(QWidget* window);
    void _placeBox();

    QWidget* _box;
    InputPrompt* _prompt;
};

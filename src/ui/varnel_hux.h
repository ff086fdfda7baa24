#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <optional>

#include "platform/window_settings.h"

class FrameScheduler;
class MainChat;
class MessageAttention;
class PageStack;
class QAction;
class QApplication;
class QMessageBox;

// The application root: the one window, titled "Project Varnel Hux", whose
// page stack holds the main screen and the prompts laid over it. It opens
// where it was last (window settings), or else fitted and centred in the
// screen's available area with its frame (window_size.h); a second window
// opens offset from the first. The platform's Quit key (Ctrl+Q) quits from
// anywhere in it. New messages while it is in the background ask for
// attention (message_attention.h).
class VarnelHux : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "Project Varnel Hux";

    // The application's look: the dark scheme seeded from the accent colour,
    // the bundled fonts, "CenturyGothic" for every text that names no family,
    // the application icon.
    // Before any widget is made.
    static void setUpApplication();
    // Sets up the application, shows the window and runs the event loop.
    static int run(QApplication& app);

    explicit VarnelHux(QWidget* parent = nullptr);

    // Shows the window once the kept place is read (or after a moment if the
    // read takes long), at that place when it still fits a screen. Without
    // window settings it shows at once.
    void showWhenPlaced();
    // The desktop's notifications and the urgency hint.
    MessageAttention* attention() const { return _attention; }

    PageStack* pages() const { return _pages; }
    MainChat* mainChat() const { return _mainChat; }
    QAction* quitAction() const { return _quitAction; }

    // The platform's keys for Quit, or Ctrl+Q where it names none.
    static QList<QKeySequence> quitKeys();

    // Quits, or, while sends wait for the server's confirmation, asks first
    // (they are lost with the program); the question does not block.
    void requestQuit();
    // The question while it is open, or null.
    QMessageBox* quitQuestion() const;

  protected:
    // Keys nobody took reach the window: printable ones go to the composer
    // while the main screen is in front.
    void keyPressEvent(QKeyEvent* event) override;
    // A move, a resize or a change of maximised state is kept (soon after,
    // once per burst of them).
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Desktops that tell the frame at once get the window centred for it
    // before its first frame.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QRect _availableArea() const;
    // Opens the window at its first size, the frame of the given margins
    // around it centred in the screen's available area.
    void _placeOnScreen(const QMargins& frame);
    // Once shown: centres the window again for the frame the desktop drew,
    // or places it anew if its frame sticks out.
    void _placeWithFrame();
    // The frame the desktop drew, or the assumed one while it told none.
    QMargins _frame() const;
    void _applyLoaded(const WindowSettings::Loaded& loaded);
    void _showOnce();
    void _saveSoon();
    void _save();

    PageStack* _pages;
    FrameScheduler* _frames;
    MainChat* _mainChat;
    QAction* _quitAction;
    MessageAttention* _attention;
    QSize _placedSize;
    // The frame the first place was worked out for; empty when the window
    // sits where it was kept, which is left alone unless it sticks out.
    std::optional<QMargins> _centredFor;
    bool _shown = false;
    // What was last read or saved, so a change of one part keeps the others.
    WindowRecord _record;
    QTimer _saveTimer;
    QPointer<QMessageBox> _quitQuestion;
    bool _quitConfirmed = false;
};

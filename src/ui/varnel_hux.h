#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>

class FrameScheduler;
class MainChat;
class PageStack;
class QAction;
class QApplication;
class QMessageBox;

// The application root: the one window, titled "Project Varnel Hux", whose
// page stack holds the main screen and the prompts laid over it. It opens
// fitted and centred in the screen's available area (window_size.h), and
// the platform's Quit key (Ctrl+Q) quits from anywhere in it.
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
    void closeEvent(QCloseEvent* event) override;

  private:
    QRect _availableArea() const;
    // Opens the window at its first size, the frame of the given margins
    // around it centred in the screen's available area.
    void _placeOnScreen(const QMargins& frame);
    // Once shown: places the window again if its frame sticks out.
    void _placeWithFrame();

    PageStack* _pages;
    FrameScheduler* _frames;
    MainChat* _mainChat;
    QAction* _quitAction;
    QSize _placedSize;
    QPointer<QMessageBox> _quitQuestion;
    bool _quitConfirmed = false;
};

#pragma once

#include <QMainWindow>

class FrameScheduler;
class MainChat;
class PageStack;
class QApplication;

// The application root: the one window, titled "Project Varnel Hux", whose
// page stack holds the main screen and the prompts laid over it.
class VarnelHux : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "Project Varnel Hux";

    // The application's look: the dark scheme seeded from the accent colour,
    // the bundled fonts, "CenturyGothic" for every text that names no family.
    // Before any widget is made.
    static void setUpApplication();
    // Sets up the application, shows the window and runs the event loop.
    static int run(QApplication& app);

    explicit VarnelHux(QWidget* parent = nullptr);

    PageStack* pages() const { return _pages; }
    MainChat* mainChat() const { return _mainChat; }

  private:
    PageStack* _pages;
    FrameScheduler* _frames;
    MainChat* _mainChat;
};

#pragma once

#include <QMainWindow>

// The application root: the one window of the client.
class VarnelHux : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr const char* kTitle = "Project Varnel Hux";

    explicit VarnelHux(QWidget* parent = nullptr);
};

#include "ui/varnel_hux.h"

#include <QWidget>

VarnelHux::VarnelHux(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setCentralWidget(new QWidget(this));
    resize(1280, 800);
}

#include "ui/varnel_hux.h"

#include <QApplication>
#include <QStyleFactory>

#include "ui/bundled_fonts.h"
#include "ui/dark_scheme.h"
#include "ui/frame_scheduler.h"
#include "ui/main_chat.h"
#include "ui/page_stack.h"

void VarnelHux::setUpApplication() {
    // Fusion follows the palette everywhere; native styles ignore parts of it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPaletteFromSeed(accentColor()));
    // Also makes "CenturyGothic" the family of every text that names none.
    registerBundledFonts();
}

int VarnelHux::run(QApplication& app) {
    setUpApplication();
    VarnelHux window;
    window.show();
    return app.exec();
}

VarnelHux::VarnelHux(QWidget* parent)
    : QMainWindow(parent),
      _pages(new PageStack(this)),
      _frames(new FrameScheduler(this)),
      _mainChat(new MainChat(_pages, _frames)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setCentralWidget(_pages);
    _pages->push(_mainChat);
    resize(1280, 800);
}

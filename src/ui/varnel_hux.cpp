#include "ui/varnel_hux.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include "data/pending_sends.h"
#include "ui/bundled_fonts.h"
#include "ui/dark_scheme.h"
#include "ui/frame_scheduler.h"
#include "ui/main_chat.h"
#include "ui/page_stack.h"
#include "ui/window_size.h"

void VarnelHux::setUpApplication() {
    // Fusion follows the palette everywhere; native styles ignore parts of it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPaletteFromSeed(accentColor()));
    // Also makes "CenturyGothic" the family of every text that names none.
    registerBundledFonts();
    // Every size the icon is drawn in (scripts/render-icons), so the desktop
    // takes a sharp one for the title bar, the task bar and the switcher.
    QIcon appIcon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        appIcon.addFile(QStringLiteral(":/icons/app/varnel-hux-%1.png").arg(size),
                        QSize(size, size));
    }
    QApplication::setWindowIcon(appIcon);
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
      _mainChat(new MainChat(_pages, _frames)),
      _quitAction(new QAction(tr("Quit"), this)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setCentralWidget(_pages);
    _pages->push(_mainChat);

    // Nothing about the window is stored: every start fits the screen anew.
    // The desktop's frame is known only once the window is shown.
    _placeOnScreen(QMargins());
    _frames->runAfterNextFrame([this] { _placeWithFrame(); });

    // A window shortcut: it works whichever page or control has the focus,
    // also under a prompt or an overlay, since they all live in this window.
    _quitAction->setShortcuts(quitKeys());
    _quitAction->setShortcutContext(Qt::WindowShortcut);
    connect(_quitAction, &QAction::triggered, this, &VarnelHux::requestQuit);
    addAction(_quitAction);
}

void VarnelHux::keyPressEvent(QKeyEvent* event) {
    if (_pages->top() == _mainChat && _mainChat->typeIntoComposer(*event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

QMessageBox* VarnelHux::quitQuestion() const {
    return _quitQuestion;
}

void VarnelHux::requestQuit() {
    if (_quitConfirmed || PendingSends::_instance().isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    if (_quitQuestion) {
        _quitQuestion->raise();
        return;
    }
    const qsizetype count = static_cast<qsizetype>(PendingSends::_instance().sends().size());
    auto* question = new QMessageBox(
        QMessageBox::Question, tr("Quit"),
        count == 1 ? tr("A message has not reached the server. Quit and lose it?")
                   : tr("%1 messages have not reached the server. Quit and lose them?").arg(count),
        QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("quitQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* quit = question->addButton(tr("Quit"), QMessageBox::DestructiveRole);
    question->setDefaultButton(question->addButton(tr("Stay"), QMessageBox::RejectRole));
    connect(question, &QMessageBox::finished, this, [this, question, quit] {
        if (question->clickedButton() == quit) {
            _quitConfirmed = true;
            QCoreApplication::quit();
        }
    });
    _quitQuestion = question;
    question->open();  // window-modal, and returns at once
}

void VarnelHux::closeEvent(QCloseEvent* event) {
    if (_quitConfirmed || PendingSends::_instance().isEmpty()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    requestQuit();
}

QRect VarnelHux::_availableArea() const {
    return screen() != nullptr ? screen()->availableGeometry() : QRect();
}

void VarnelHux::_placeOnScreen(const QMargins& frame) {
    const QRect available = _availableArea();
    setMinimumSize(minimumWindowSize(available.size()));
    if (available.isEmpty()) {
        resize(firstWindowSize(available.size()));
    } else {
        setGeometry(firstWindowGeometry(available, frame));
    }
    _placedSize = size();
}

void VarnelHux::_placeWithFrame() {
    // Only the size this window chose is corrected, never one someone gave
    // it since. (Desktops may move the client area to make room for the
    // frame, so the position tells nothing.)
    const QRect available = _availableArea();
    if (size() != _placedSize || available.isEmpty() || available.contains(frameGeometry())) {
        return;
    }
    const QRect framed = frameGeometry();
    const QRect client = geometry();
    _placeOnScreen(QMargins(client.left() - framed.left(), client.top() - framed.top(),
                            framed.right() - client.right(), framed.bottom() - client.bottom()));
}

QList<QKeySequence> VarnelHux::quitKeys() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty()) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));  // the platform names none (Windows)
    }
    return keys;
}

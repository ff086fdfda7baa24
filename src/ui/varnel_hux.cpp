#include "ui/varnel_hux.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include "data/notification_choice.h"
#include "data/pending_sends.h"
#include "data/seams.h"
#include "ui/bundled_fonts.h"
#include "ui/dark_scheme.h"
#include "ui/frame_scheduler.h"
#include "ui/main_chat.h"
#include "ui/message_attention.h"
#include "ui/page_stack.h"
#include "ui/window_size.h"

namespace {

// Where the window may lie on screen: its available area, less room for
// panels on platforms that cannot tell them (Wayland).
QRect windowArea(const QScreen* screen) {
    const bool panelsUntold = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return areaForWindows(screen->geometry(), screen->availableGeometry(), panelsUntold);
}

}  // namespace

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
    window.showWhenPlaced();
    return app.exec();
}

VarnelHux::VarnelHux(QWidget* parent)
    : QMainWindow(parent),
      _pages(new PageStack(this)),
      _frames(new FrameScheduler(this)),
      _mainChat(new MainChat(_pages, _frames)),
      _quitAction(new QAction(tr("Quit"), this)),
      _attention(new MessageAttention(*this, seams().notifier)) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setCentralWidget(_pages);
    _pages->push(_mainChat);

    // The desktop's frame is known only once the window is shown, on some
    // desktops a while after: until then a typical one is assumed, and the
    // place is checked again as the frame becomes known.
    _placeOnScreen(kAssumedFrame);
    _frames->runAfterNextFrame([this] { _placeWithFrame(); });
    for (const int ms : {250, 1000}) {
        QTimer::singleShot(ms, this, [this] { _placeWithFrame(); });
    }

    // Moves and resizes come in bursts (a drag): one write after the last.
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(400);
    connect(&_saveTimer, &QTimer::timeout, this, &VarnelHux::_save);
    NotificationChoice::_instance().subscribe(this, [this] { _saveSoon(); });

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

void VarnelHux::showWhenPlaced() {
    const std::shared_ptr<WindowSettings> settings = seams().windowSettings;
    if (!settings) {
        _showOnce();
        return;
    }
    settings->load(this, [this](const WindowSettings::Loaded& loaded) {
        _applyLoaded(loaded);
        _showOnce();
    });
    // A config folder on a slow disk or a network must not keep the window
    // away: it opens where it would without a kept place.
    QTimer::singleShot(1500, this, [this] { _showOnce(); });
}

void VarnelHux::_showOnce() {
    if (_shown) {
        return;
    }
    _shown = true;
    show();
}

void VarnelHux::_applyLoaded(const WindowSettings::Loaded& loaded) {
    _record = loaded.record;
    NotificationChoice::_instance().setNotify(NotificationChoice::fromText(_record.notifyOn));
    if (_shown) {
        return;  // too late to move it: the user may be using it already
    }
    QList<QRect> areas;
    for (const QScreen* each : QGuiApplication::screens()) {
        areas.append(windowArea(each));
    }
    QRect client = geometry();
    if (const std::optional<QRect> kept =
            restoredWindowGeometry(_record.geometry, _record.frameGeometry, areas)) {
        client = *kept;
    }
    if (loaded.anotherWindowOpen) {
        const QScreen* where = QGuiApplication::screenAt(client.center());
        client = secondWindowGeometry(
            client, where != nullptr ? windowArea(where) : _availableArea(), kAssumedFrame);
    }
    if (client != geometry()) {
        setGeometry(client);
        _placedSize = size();
        _centredFor.reset();
    }
    if (_record.maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void VarnelHux::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    _placeWithFrame();
}

void VarnelHux::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    _saveSoon();
}

void VarnelHux::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    _saveSoon();
}

void VarnelHux::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        _saveSoon();
    }
}

void VarnelHux::_saveSoon() {
    if (_shown && seams().windowSettings) {
        _saveTimer.start();
    }
}

void VarnelHux::_save() {
    const std::shared_ptr<WindowSettings> settings = seams().windowSettings;
    if (!settings || !isVisible()) {
        return;
    }
    _record.maximized = isMaximized();
    if (!isMaximized() && !isFullScreen()) {
        _record.geometry = geometry();
        _record.frameGeometry = frameGeometry();
    }  // else the place it had before stays kept, to return to
    _record.notifyOn = NotificationChoice::toText(NotificationChoice::_instance().notify());
    settings->save(_record);
}

QMargins VarnelHux::_frame() const {
    const QRect framed = frameGeometry();
    const QRect client = geometry();
    const QMargins drawn(client.left() - framed.left(), client.top() - framed.top(),
                         framed.right() - client.right(), framed.bottom() - client.bottom());
    return drawn.isNull() ? kAssumedFrame : drawn;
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
    return screen() != nullptr ? windowArea(screen()) : QRect();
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
    _centredFor = frame;
}

void VarnelHux::_placeWithFrame() {
    // Only the size this window chose is corrected, never one someone gave
    // it since. (Desktops may move the client area to make room for the
    // frame, so the position tells nothing.)
    const QRect available = _availableArea();
    if (!isVisible() || isMaximized() || isFullScreen() || size() != _placedSize ||
        available.isEmpty()) {
        return;
    }
    const QMargins frame = _frame();
    const bool sticksOut = !available.contains(frameGeometry());
    if (_centredFor && (sticksOut || *_centredFor != frame)) {
        _placeOnScreen(frame);
    } else if (!_centredFor && sticksOut) {
        // A kept or offset place, worked out for the assumed frame: moved
        // in as little as the frame drawn needs.
        setGeometry(fittedWindowGeometry(geometry(), available, frame));
        _placedSize = size();
    }
}

QList<QKeySequence> VarnelHux::quitKeys() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty()) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));  // the platform names none (Windows)
    }
    return keys;
}

#include "ui/main_chat.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>

#include "data/settings_handler.h"
#include "ui/chat_list.h"
#include "ui/input_field.h"
#include "ui/main_chat_context.h"
#include "ui/server_panel.h"
#include "ui/side_drawer.h"
#include "ui/user_panel.h"
#include "ui/varnel_bar.h"
#include "ui/varnel_drawer.h"

namespace {

// A region whose view is not built yet: an empty area that takes exactly the
// share of the row its weight gives it.
QWidget* makeRegion(const QString& name, QWidget* parent) {
    auto* region = new QWidget(parent);
    region->setObjectName(name);
    region->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return region;
}

QWidget* makeMessageArea(QWidget* parent) {
    auto* area = makeRegion(QStringLiteral("messageArea"), parent);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignBottom);
    // The message list above the composer (and its typing line).
    auto* list = new ChatList(area);
    list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    column->addWidget(list, 1);
    column->addWidget(new InputField(area));
    return area;
}

bool isTextField(const QWidget* widget) {
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool isPrintable(const QKeyEvent& key) {
    // Shortcuts are not text, whatever character they carry.
    const Qt::KeyboardModifiers chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !key.text().isEmpty() && key.text().at(0).isPrint() && !(key.modifiers() & chords);
}

}  // namespace

MainChat::MainChat(PageStack* pages, FrameScheduler* frames, QWidget* parent)
    : QWidget(parent),
      _context(new MainChatContext(pages, frames, this)),
      _body(new QHBoxLayout),
      _messageArea(makeMessageArea(this)),
      _userPanel(makeRegion(QStringLiteral("userPanelRegion"), this)),
      _drawer(new SideDrawer(this)) {
    setObjectName(QStringLiteral("mainChat"));
    _composer = _messageArea->findChild<InputField*>();
    // A picture dropped anywhere on the screen goes to the composer.
    _composer->acceptPictureDropsOn(this);
    // Clicks land on the rows and buttons themselves, which know nothing of
    // the composer; they are seen here on their way.
    qApp->installEventFilter(this);
    initState();  // the toggles exist before the bar that calls them

    _bar = new VarnelBar(_toggleCallbacks, this);
    _menuButton = _bar->menuButton();

    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    _body->addWidget(_messageArea, kMessageAreaWeight);
    _body->addWidget(_userPanel, kPanelWeight);
    auto* userColumn = new QVBoxLayout(_userPanel);
    userColumn->setContentsMargins(0, 0, 0, 0);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(_bar);
    page->addLayout(_body, 1);

    _drawerContent = new VarnelDrawer(*_context, _drawer);
    _drawer->setContent(_drawerContent);
    connect(_bar, &VarnelBar::menuRequested, this, [this] {
        _drawerContent->compose();  // before opening: the drawer takes its width
        _drawer->openDrawer();
    });
    connect(_drawer, &SideDrawer::drawerChanged, this, &MainChat::_onDrawerChanged);

    build();
}

void MainChat::initState() {
    // Not awaited: the first frame shows the stores' defaults, the stored
    // values arrive when secure storage answers.
    SettingsHandler()._initSettings(*_context);
    _toggleCallbacks.push_back([this] { _toggleServers(); });
    _toggleCallbacks.push_back([this] { _toggleUsers(); });
}

bool MainChat::_hideMainChat(const QSize& windowSize) const {
    if (windowSize.width() >= windowSize.height()) {
        return false;  // landscape or square: always room for the messages
    }
    return _panelFlags[kServerPanel] || _panelFlags[kUserPanel];
}

void MainChat::build() {
    if (_panelFlags[kServerPanel] && !_serverPanel) {
        _serverPanel = _makeServerPanel();
    }
    if (_serverPanel) {
        _showPanelView(_serverPanel, _panelFlags[kServerPanel],
                       [this] { return new ServerPanel(*_context, _serverPanel); });
    }
    _messageArea->setVisible(!_hideMainChat(window()->size()));
    _showPanelView(_userPanel, _panelFlags[kUserPanel],
                   [this] { return new UserPanel(_userPanel); });
}

void MainChat::_showPanelView(QWidget* region, bool shown,
                              const std::function<QWidget*()>& makeView) {
    // A hidden panel keeps nothing: its views go (and with them their
    // subscriptions) and are made anew from the stores when it is shown.
    QLayout* column = region->layout();
    QWidget* view = column->count() > 0 ? column->itemAt(0)->widget() : nullptr;
    if (shown && view == nullptr) {
        column->addWidget(makeView());
    } else if (!shown && view != nullptr) {
        column->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    region->setVisible(shown);
}

QWidget* MainChat::_makeServerPanel() {
    QWidget* panel = makeRegion(QStringLiteral("serverPanelRegion"), this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    _body->insertWidget(0, panel, kPanelWeight);
    return panel;
}

void MainChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    build();
}

void MainChat::_toggleServers() {
    _panelFlags[kServerPanel] = !_panelFlags[kServerPanel];
    build();
}

void MainChat::_toggleUsers() {
    _panelFlags[kUserPanel] = !_panelFlags[kUserPanel];
    build();
}

void MainChat::_onDrawerChanged(bool isOpened) {
    if (isOpened) {
        _drawerContent->compose();  // from the stores as they are now
        _drawer->fitToContent();
        return;
    }
    // Every closing saves, changed or not: the drawer is where settings
    // change.
    SettingsHandler().saveSettings();
}

bool MainChat::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
        _inBarOrPanels(static_cast<QWidget*>(watched))) {
        // After the click has done what it does (it may open a dialog that
        // takes the focus).
        QMetaObject::invokeMethod(this, &MainChat::_returnFocusToComposer, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

bool MainChat::_inBarOrPanels(const QWidget* widget) const {
    for (const QWidget* region :
         {static_cast<const QWidget*>(_bar), static_cast<const QWidget*>(_serverPanel.data()),
          static_cast<const QWidget*>(_userPanel)}) {
        if (region != nullptr && (region == widget || region->isAncestorOf(widget))) {
            return true;
        }
    }
    return false;
}

void MainChat::_returnFocusToComposer() {
    if (!_composer->isVisible() || _drawer->isOpen()) {
        return;
    }
    const QWidget* focused = window()->focusWidget();
    if (focused == nullptr || _inBarOrPanels(focused)) {
        _composer->field()->setFocus(Qt::OtherFocusReason);
    }
}

bool MainChat::typeIntoComposer(const QKeyEvent& key) {
    if (!isPrintable(key) || !_composer->isVisible() || _drawer->isOpen()) {
        return false;
    }
    const QWidget* focused = window()->focusWidget();
    // Keys from a dialog over the window or a text field are theirs.
    if (focused != nullptr && (!isAncestorOf(focused) || isTextField(focused))) {
        return false;
    }
    QTextEdit* field = _composer->field();
    field->setFocus(Qt::OtherFocusReason);
    QKeyEvent typed(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                    key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                    key.count());
    QCoreApplication::sendEvent(field, &typed);
    return true;
}

#include "ui/main_chat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/settings_handler.h"
#include "ui/chat_list.h"
#include "ui/main_chat_context.h"
#include "ui/side_drawer.h"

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
    column->addWidget(makeRegion(QStringLiteral("inputField"), area));
    return area;
}

}  // namespace

MainChat::MainChat(PageStack* pages, FrameScheduler* frames, QWidget* parent)
    : QWidget(parent),
      _context(new MainChatContext(pages, frames, this)),
      _body(new QHBoxLayout),
      _messageArea(makeMessageArea(this)),
      _userPanel(makeRegion(QStringLiteral("userPanel"), this)),
      _menuButton(new QToolButton(this)),
      _drawer(new SideDrawer(this)) {
    setObjectName(QStringLiteral("mainChat"));

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("varnelBar"));
    auto* barRow = new QHBoxLayout(topBar);
    barRow->setContentsMargins(8, 4, 8, 4);
    _menuButton->setObjectName(QStringLiteral("menuButton"));
    _menuButton->setText(QStringLiteral("\u2630"));
    _menuButton->setToolTip(tr("Open navigation menu"));
    _menuButton->setAutoRaise(true);
    barRow->addWidget(_menuButton);
    barRow->addStretch();

    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    _body->addWidget(_messageArea, kMessageAreaWeight);
    _body->addWidget(_userPanel, kPanelWeight);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(topBar);
    page->addLayout(_body, 1);

    _drawer->setContent(makeRegion(QStringLiteral("varnelDrawer"), _drawer));
    connect(_menuButton, &QToolButton::clicked, _drawer, &SideDrawer::openDrawer);
    connect(_drawer, &SideDrawer::drawerChanged, this, &MainChat::_onDrawerChanged);

    initState();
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
        _serverPanel->setVisible(_panelFlags[kServerPanel]);
    }
    _messageArea->setVisible(!_hideMainChat(window()->size()));
    _userPanel->setVisible(_panelFlags[kUserPanel]);
}

QWidget* MainChat::_makeServerPanel() {
    QWidget* panel = makeRegion(QStringLiteral("serverPanel"), this);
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
    // Every closing saves, changed or not: the drawer is where settings
    // change.
    if (!isOpened) {
        SettingsHandler().saveSettings();
    }
}

#include "ui/varnel_drawer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "data/new_client_calls.h"
#include "data/server_handler.h"
#include "data/socket_handler.h"
#include "data/text_style_handler.h"
#include "ui/call_settings_slot.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/filled_combo_box.h"
#include "ui/icons.h"
#include "ui/styled_font.h"
#include "ui/surface_colors.h"

namespace {

constexpr int kRowGap = 15;
constexpr int kWideRowGap = 25;
constexpr int kButtonGap = 10;

QLabel* makeLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Names come from the server and the user: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

FilledButton* makeButton(const QString& name, QWidget* parent) {
    auto* button = new FilledButton(parent);
    button->setObjectName(name);
    button->setFill(accentColor(), amberColor());
    button->setMinimumWidth(VarnelDrawer::kMinimumButtonWidth);
    return button;
}

FilledButton* makeIconButton(const QString& name, VarnelIcon icon, const QString& accessibleName,
                             QWidget* parent) {
    FilledButton* button = makeButton(name, parent);
    button->setIcon(varnelIcon(icon));
    button->setIconSize(QSize(VarnelDrawer::kIconSize, VarnelDrawer::kIconSize));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    return button;
}

FilledButton* makeTextButton(const QString& name, const QString& text, QWidget* parent) {
    FilledButton* button = makeButton(name, parent);
    button->setText(text);
    button->setAccessibleName(text);
    return button;
}

QComboBox* makeCombo(const QString& name, const QString& accessibleName, QWidget* parent) {
    auto* combo = new FilledComboBox(parent);
    combo->setObjectName(name);
    // The accent of the drawer's buttons, flat: white text on it reads.
    combo->setFill(accentColor());
    combo->setAccessibleName(accessibleName);
    // Long server addresses must not push the drawer wider than it is.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(6);
    combo->setFocusPolicy(Qt::StrongFocus);
    return combo;
}

QHBoxLayout* makeRow(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row);
    return row;
}

// The whole size, floored: 22.7 shows as 22.
QString wholeSize(double size) {
    return QString::number(std::floor(size), 'f', 0);
}

}  // namespace

VarnelDrawer::VarnelDrawer(ScreenContext& context, QWidget* parent)
    : QWidget(parent),
      _context(&context),
      _title(makeLabel(QStringLiteral("drawerTitle"), this)),
      _fontSizeLabel(makeLabel(QStringLiteral("fontSizeLabel"), this)),
      _decrease(makeIconButton(QStringLiteral("decreaseFontSize"), VarnelIcon::TextDecrease,
                               tr("Decrease font size"), this)),
      _increase(makeIconButton(QStringLiteral("increaseFontSize"), VarnelIcon::TextIncrease,
                               tr("Increase font size"), this)),
      _fontLabel(makeLabel(QStringLiteral("fontLabel"), this)),
      _fontCombo(makeCombo(QStringLiteral("fontCombo"), tr("Font"), this)),
      _userNameLabel(makeLabel(QStringLiteral("userNameLabel"), this)),
      _changeUserName(makeTextButton(QStringLiteral("changeUserName"), tr("Change"), this)),
      _serversLabel(makeLabel(QStringLiteral("serversLabel"), this)),
      _serverCombo(makeCombo(QStringLiteral("serverCombo"), tr("Server"), this)),
      _changeServer(makeTextButton(QStringLiteral("changeServerAddress"),
                                   tr("Change Server Address"), this)) {
    setObjectName(QStringLiteral("varnelDrawer"));
    _title->setText(tr("Settings"));
    _fontLabel->setText(tr("Font:"));
    _serversLabel->setText(tr("Servers:"));
    for (const FontChoice& choice : kFontChoices) {
        _fontCombo->addItem(QString::fromUtf8(choice.shown), QString::fromUtf8(choice.value));
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(_title);
    column->addSpacing(kRowGap);
    QHBoxLayout* sizeRow = makeRow(column);
    sizeRow->addWidget(_fontSizeLabel);
    sizeRow->addStretch();
    sizeRow->addWidget(_decrease);
    sizeRow->addSpacing(kButtonGap);
    sizeRow->addWidget(_increase);
    column->addSpacing(kRowGap);
    QHBoxLayout* fontRow = makeRow(column);
    fontRow->addWidget(_fontLabel);
    fontRow->addStretch();
    fontRow->addWidget(_fontCombo);
    column->addSpacing(kRowGap);
    QHBoxLayout* userRow = makeRow(column);
    userRow->addWidget(_userNameLabel);
    userRow->addStretch();
    userRow->addWidget(_changeUserName);
    column->addSpacing(kWideRowGap);
    QHBoxLayout* serverRow = makeRow(column);
    serverRow->addWidget(_serversLabel);
    serverRow->addStretch();
    serverRow->addWidget(_serverCombo);
    column->addSpacing(kWideRowGap);
    column->addWidget(_changeServer, 0, Qt::AlignHCenter);
    // The call's devices and voice processing, from the voice-call part.
    if (QWidget* callSettings = makeCallSettings(this)) {
        column->addSpacing(kWideRowGap);
        column->addWidget(callSettings);
    }
    column->addStretch();

    connect(_decrease, &FilledButton::clicked, this,
            [] { TextStyleHandler::_instance().decreaseFontSize(); });
    connect(_increase, &FilledButton::clicked, this,
            [] { TextStyleHandler::_instance().increaseFontSize(); });
    connect(_fontCombo, &QComboBox::activated, this, &VarnelDrawer::_onFontChosen);
    connect(_changeUserName, &FilledButton::clicked, this, [this] {
        if (_context) {
            NewClientCalls::changeUserName(*_context);
        }
    });
    connect(_serverCombo, &QComboBox::activated, this, &VarnelDrawer::_onServerChosen);
    connect(_changeServer, &FilledButton::clicked, this, [this] {
        if (_context) {
            NewClientCalls::changeServerAddress(*_context);
        }
    });

    TextStyleHandler::_instance().subscribe(this, [this] { _composeStyledRows(); });
    compose();
}

void VarnelDrawer::compose() {
    _composeStyledRows();
    _composeServerRow();
}

void VarnelDrawer::_composeStyledRows() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont text = styledFont(style.font, kTextSize);
    _title->setFont(styledFont(style.font, TextStyleHandler::kInitialFontSize * kTitleScale));
    _fontSizeLabel->setText(tr("Font Size: ") + wholeSize(style.fontSize) + QStringLiteral("   "));
    _userNameLabel->setText(tr("Username: ") + SocketHandler::_instance().username +
                            QStringLiteral("  "));
    for (QWidget* widget :
         {static_cast<QWidget*>(_fontSizeLabel), static_cast<QWidget*>(_fontLabel),
          static_cast<QWidget*>(_fontCombo), static_cast<QWidget*>(_userNameLabel),
          static_cast<QWidget*>(_changeUserName)}) {
        widget->setFont(text);
    }

    int selected = -1;
    for (int i = 0; i < _fontCombo->count(); ++i) {
        if (_fontCombo->itemData(i).toString() == style.font) {
            selected = i;
            break;
        }
    }
    _fontCombo->setCurrentIndex(selected);
}

void VarnelDrawer::_composeServerRow() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont text = styledFont(style.font, kTextSize);
    _serversLabel->setFont(text);
    _serverCombo->setFont(text);
    _changeServer->setFont(text);

    const QString current = SocketHandler::_instance().uri();
    _serverCombo->clear();
    int selected = -1;
    for (const ServerHandler::ServerItem& item : ServerHandler::_instance().serverItemList) {
        if (selected < 0 && item.value == current) {
            selected = _serverCombo->count();
        }
        _serverCombo->addItem(item.label, item.value);
    }
    _serverCombo->setCurrentIndex(selected);
    _serverCombo->setEnabled(_serverCombo->count() > 0);
}

void VarnelDrawer::_onFontChosen(int index) {
    if (index >= 0) {
        TextStyleHandler::_instance().changeFont(_fontCombo->itemData(index).toString());
    }
}

void VarnelDrawer::_onServerChosen(int index) {
    if (index >= 0) {
        SocketHandler::_instance().changeServer(_serverCombo->itemData(index).toString());
    }
}

void VarnelDrawer::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), cardColor(palette()));
}

/*
 * Builds the settings drawer and keeps its rows in step with the stores behind them. The
 * constructor makes and lays out the controls, connects them, subscribes to the stores, composes
 * once and then fixes the row heights. The font controls write to TextStyleHandler and leave the
 * labels alone; its subscription brings the new value back through _composeStyledRows(). The
 * _compose methods set texts and fonts on the existing widgets, while the width helpers measure
 * the same texts in the fonts of kFontChoices for sizeHint(). Those helpers take a button's chrome
 * from the font it has at that moment, so fonts must be set before anything is measured.
 */
#include "ui/varnel_drawer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "data/identity_keeper.h"
#include "data/new_client_calls.h"
#include "data/notification_choice.h"
#include "data/server_handler.h"
#include "data/settings_keeper.h"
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
    // A floor for narrow buttons; _holdRowHeights() later replaces it on the two text buttons with
    // a width measured from their text.
    button->setMinimumWidth(VarnelDrawer::kMinimumButtonWidth);
    return button;
}

FilledButton* makeIconButton(const QString& name, VarnelIcon icon, const QString& accessibleName,
                             QWidget* parent) {
    FilledButton* button = makeButton(name, parent);
    button->setIcon(varnelIcon(icon));
    button->setIconSize(QSize(VarnelDrawer::kIconSize, VarnelDrawer::kIconSize));
    // The button has no text of its own, so this name is what a screen reader and the tooltip have
    // to go by.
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

FilledComboBox* makeCombo(const QString& name, const QString& accessibleName, QWidget* parent) {
    auto* combo = new FilledComboBox(parent);
    combo->setObjectName(name);
    // The accent of the drawer's buttons, flat: white text on it reads.
    combo->setFill(accentColor());
    combo->setAccessibleName(accessibleName);
    // In a window too narrow for a long address, the chooser gives way down
    // to this many characters, elided in the middle.
    combo->setMinimumContentsLength(6);
    // Takes focus by click and Tab but not by the wheel, which a QComboBox would accept by
    // default.
    combo->setFocusPolicy(Qt::StrongFocus);
    return combo;
}

// Adds an empty row to the column, which takes ownership of it. Margins and spacing are zero, so
// the gaps inside a row are those the caller adds.
QHBoxLayout* makeRow(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row);
    return row;
}

// The whole size, floored: 22.7 shows as 22.
QString wholeSize(double size) {
    // Floored before formatting because 'f' with no decimals rounds: 22.7 would otherwise come out
    // as 23.
    return QString::number(std::floor(size), 'f', 0);
}

// The trailing spaces keep the number off the buttons and count in the measured width. As a free
// function it borrows the drawer's tr(), so the text is translated in that class's context.
QString fontSizeText(const QString& size) {
    return VarnelDrawer::tr("Font Size: ") + size + QStringLiteral("   ");
}

// Labels may draw a pixel or two beyond their advance (bearings).
constexpr int kLabelSlack = 2;

// The room a label of text takes in metrics.
int labelWidth(const QFontMetrics& metrics, const QString& text) {
    return metrics.horizontalAdvance(text) + kLabelSlack;
}

// The widest a font size label gets up to three digits and a sign in
// metrics, or with size when that is longer.
int widestSizeLabel(const QFontMetrics& metrics, const QString& size) {
    // Digits may differ in width in a proportional font, so the widest one stands for all three
    // places. If "Font Size: -" with its spaces and slack takes 140 and the widest digit 12, then
    // 140 + 3 * 12 = 176 is reserved.
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c) {
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    }
    const int reserved = labelWidth(metrics, fontSizeText(QStringLiteral("-"))) + 3 * digit;
    return std::max(reserved, labelWidth(metrics, fontSizeText(size)));
}

// What a button adds around its text.
int buttonChrome(const FilledButton* button) {
    // Both terms must use the same font, so call this only after the button's font is set. A hint
    // of 110 around a text 80 wide gives 30, which can then be added to the text's width in
    // another font.
    return button->sizeHint().width() -
           QFontMetrics(button->font()).horizontalAdvance(button->text());
}

}  // namespace

// The initialiser list makes the controls in the order in which they stand in the drawer, and Qt's
// default Tab order follows creation. A control moved in the layout should move here and in the
// member list as well.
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
      _nameRefusedLabel(makeLabel(QStringLiteral("nameRefusedLabel"), this)),
      _identityLabel(makeLabel(QStringLiteral("identityLabel"), this)),
      _serversLabel(makeLabel(QStringLiteral("serversLabel"), this)),
      _serverCombo(makeCombo(QStringLiteral("serverCombo"), tr("Server"), this)),
      _changeServer(
          makeTextButton(QStringLiteral("changeServerAddress"), tr("Change Server Address"), this)),
      _notifyLabel(makeLabel(QStringLiteral("notifyLabel"), this)),
      _notifyCombo(makeCombo(QStringLiteral("notifyCombo"), tr("Notifications"), this)),
      _savingLabel(makeLabel(QStringLiteral("savingLabel"), this)) {
    setObjectName(QStringLiteral("varnelDrawer"));
    _title->setText(tr("Settings"));
    _fontLabel->setText(tr("Font:"));
    _serversLabel->setText(tr("Servers:"));
    // The shown name is only a label; the family goes in as item data, which _composeStyledRows()
    // matches against the style and _onFontChosen() hands back to it.
    for (const FontChoice& choice : kFontChoices) {
        _fontCombo->addItem(QString::fromUtf8(choice.shown), QString::fromUtf8(choice.value));
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // The column adds no spacing of its own because the gaps differ: the lines about the name sit
    // directly under their row, while other rows are set apart by kRowGap or kWideRowGap.
    column->setSpacing(0);
    column->addWidget(_title);
    column->addSpacing(kRowGap);
    QHBoxLayout* sizeRow = makeRow(column);
    sizeRow->addWidget(_fontSizeLabel);
    // The stretch takes the spare width, so the label stays at the left and the controls at the
    // right edge.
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
    // Small lines about the name, wrapped to the drawer's width.
    for (QLabel* line : {_nameRefusedLabel, _identityLabel}) {
        line->setWordWrap(true);
        // Ignored keeps the text's own width out of the layout's hint, so a long refusal or
        // fingerprint wraps instead of widening the drawer.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(line);
    }
    column->addSpacing(kWideRowGap);
    QHBoxLayout* serverRow = makeRow(column);
    serverRow->addWidget(_serversLabel);
    serverRow->addStretch();
    serverRow->addWidget(_serverCombo);
    column->addSpacing(kWideRowGap);
    column->addWidget(_changeServer, 0, Qt::AlignHCenter);
    column->addSpacing(kWideRowGap);
    _notifyLabel->setText(tr("Notify:"));
    // The enum value travels as an int in the item data; _composeNotifyRow() finds the entry by it
    // and the activated handler casts it back, so the order of the entries is free.
    _notifyCombo->addItem(tr("All messages"), int(NotificationChoice::Notify::All));
    _notifyCombo->addItem(tr("Only mentions"), int(NotificationChoice::Notify::Mentions));
    _notifyCombo->addItem(tr("None"), int(NotificationChoice::Notify::None));
    QHBoxLayout* notifyRow = makeRow(column);
    notifyRow->addWidget(_notifyLabel);
    notifyRow->addStretch();
    notifyRow->addWidget(_notifyCombo);
    column->addSpacing(kWideRowGap);
    // Wrapped to the drawer's width; the reason never makes the drawer wider.
    _savingLabel->setWordWrap(true);
    _savingLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_savingLabel);
    // The call's devices and voice processing, from the voice-call part.
    if (QWidget* callSettings = makeCallSettings(this)) {
        // The gap is added only along with the widget, so a null result leaves no empty space
        // behind.
        column->addSpacing(kWideRowGap);
        column->addWidget(callSettings);
    }
    // Spare height collects below the last row, so the rows stay together at the top.
    column->addStretch();

    connect(_decrease, &FilledButton::clicked, this,
            [] { TextStyleHandler::_instance().decreaseFontSize(); });
    connect(_increase, &FilledButton::clicked, this,
            [] { TextStyleHandler::_instance().increaseFontSize(); });
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so composing
    // the rows does not write back into the stores. With currentIndexChanged it would.
    connect(_fontCombo, &QComboBox::activated, this, &VarnelDrawer::_onFontChosen);
    connect(_changeUserName, &FilledButton::clicked, this, [this] {
        // The context is held by a QPointer, which becomes null when the context is destroyed; a
        // click after that does nothing.
        if (_context) {
            NewClientCalls::changeUserName(*_context);
        }
    });
    connect(_serverCombo, &QComboBox::activated, this, &VarnelDrawer::_onServerChosen);
    connect(_notifyCombo, &QComboBox::activated, this, [this](int index) {
        NotificationChoice::_instance().setNotify(
            static_cast<NotificationChoice::Notify>(_notifyCombo->itemData(index).toInt()));
    });
    connect(_changeServer, &FilledButton::clicked, this, [this] {
        if (_context) {
            NewClientCalls::changeServerAddress(*_context);
        }
    });

    TextStyleHandler::_instance().subscribe(this, [this] { _composeStyledRows(); });
    // A save runs when the drawer closes, and a keyring may answer while it
    // is open: the line follows at once.
    SettingsKeeper::_instance().subscribe(this, [this] { _composeSavingLine(); });
    // A refusal or the key may come while the drawer is open.
    SocketHandler::_instance().subscribeConnection(this, [this] { _composeNameLines(); });
    IdentityKeeper::_instance().subscribe(this, [this] { _composeNameLines(); });
    compose();
    // Must follow compose(): it subtracts each widget's font height from its size hint, which
    // gives the right chrome only once the drawer's fonts are set.
    _holdRowHeights();
}

// The styled rows come first and reserve chooser widths for the server entries present so far;
// _composeServerRow() refills that list and reserves again, so the final widths fit the new
// entries.
void VarnelDrawer::compose() {
    _composeStyledRows();
    _composeServerRow();
    _composeNotifyRow();
    _composeSavingLine();
    _composeNameLines();
}

void VarnelDrawer::_composeNameLines() {
    const QFont small = styledFont(TextStyleHandler::_instance().font, kSmallTextSize);
    const QString refused = SocketHandler::_instance().refusedName();
    _nameRefusedLabel->setText(refused.isEmpty() ? QString()
                                                 : SocketHandler::nameRefusedText(refused));
    // A hidden label takes no room in the layout, so without a refusal the next line moves up.
    _nameRefusedLabel->setVisible(!refused.isEmpty());

    const IdentityKeeper& identity = IdentityKeeper::_instance();
    // The reason for having no protection is the starting value and gives way to the fingerprint
    // as soon as key() returns one. If there is no key and the reason is empty too, the line is
    // hidden.
    QString identityText = identity.unprotectedText();
    if (const IdentityKey* key = identity.key()) {
        identityText = tr("Identity key: ") + key->fingerprint();
    }
    _identityLabel->setText(identityText);
    _identityLabel->setVisible(!identityText.isEmpty());
    for (QLabel* line : {_nameRefusedLabel, _identityLabel}) {
        line->setFont(small);
    }
}

void VarnelDrawer::_composeNotifyRow() {
    const QFont text = styledFont(TextStyleHandler::_instance().font, kTextSize);
    _notifyLabel->setFont(text);
    _notifyCombo->setFont(text);
    // findData() gives -1 for a value without an entry, and the chooser then shows no choice
    // instead of a wrong one.
    _notifyCombo->setCurrentIndex(
        _notifyCombo->findData(int(NotificationChoice::_instance().notify())));
}

void VarnelDrawer::_composeSavingLine() {
    const QString text = SettingsKeeper::_instance().notSavingText();
    _savingLabel->setText(text);
    _savingLabel->setFont(styledFont(TextStyleHandler::_instance().font, kTextSize));
    _savingLabel->setVisible(!text.isEmpty());
}

void VarnelDrawer::_composeStyledRows() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont text = styledFont(style.font, kTextSize);
    // Scaled from the fixed initial size, not from style.fontSize, so the size buttons change the
    // number in the label but not the height of the title.
    _title->setFont(styledFont(style.font, TextStyleHandler::kInitialFontSize * kTitleScale));
    _fontSizeLabel->setText(fontSizeText(wholeSize(style.fontSize)));
    _userNameLabel->setText(tr("Username: ") + SocketHandler::_instance().username +
                            QStringLiteral("  "));
    for (QWidget* widget :
         {static_cast<QWidget*>(_fontSizeLabel), static_cast<QWidget*>(_fontLabel),
          static_cast<QWidget*>(_fontCombo), static_cast<QWidget*>(_userNameLabel),
          static_cast<QWidget*>(_changeUserName)}) {
        widget->setFont(text);
    }

    // Stays -1 when the style's family is none of the choices, which leaves the chooser blank. For
    // "Helvetica" the loop stops at index 2.
    int selected = -1;
    for (int i = 0; i < _fontCombo->count(); ++i) {
        if (_fontCombo->itemData(i).toString() == style.font) {
            selected = i;
            break;
        }
    }
    _fontCombo->setCurrentIndex(selected);
    _reserveChooserWidths();
}

// Takes the tallest line over all font choices, once for the text size and once for the title
// size, and makes it a minimum height.
void VarnelDrawer::_holdRowHeights() {
    int text = 0;
    int title = 0;
    for (const FontChoice& choice : kFontChoices) {
        const QString family = QString::fromUtf8(choice.value);
        text = std::max(text, QFontMetrics(styledFont(family, kTextSize)).height());
        title = std::max(title, QFontMetrics(styledFont(family, TextStyleHandler::kInitialFontSize *
                                                                    kTitleScale))
                                    .height());
    }
    // What each widget adds around a line of its font stays; the line is
    // the tallest of the choices, with the slack of a rounding or two. The
    // sizes do not change (the drawer's texts keep their size), so once is
    // enough.
    const auto hold = [](QWidget* widget, int line) {
        // With a hint of 44 in a font 28 high the chrome is 16; if the tallest choice is 33 high,
        // the minimum becomes 16 + 33 + 2 = 51.
        const int chrome = widget->sizeHint().height() - QFontMetrics(widget->font()).height();
        widget->setMinimumHeight(chrome + line + kLabelSlack);
    };
    // The text buttons as wide as their widest choice: one that is right
    // aligned or centred would move with its width.
    for (FilledButton* button : {_changeUserName, _changeServer}) {
        int widest = 0;
        for (const FontChoice& choice : kFontChoices) {
            const QFontMetrics metrics(styledFont(QString::fromUtf8(choice.value), kTextSize));
            widest = std::max(widest, metrics.horizontalAdvance(button->text()));
        }
        button->setMinimumWidth(buttonChrome(button) + widest + kLabelSlack);
    }
    hold(_title, title);
    for (QWidget* widget :
         {static_cast<QWidget*>(_fontSizeLabel), static_cast<QWidget*>(_fontLabel),
          static_cast<QWidget*>(_fontCombo), static_cast<QWidget*>(_userNameLabel),
          static_cast<QWidget*>(_changeUserName)}) {
        hold(widget, text);
    }
}

void VarnelDrawer::_composeServerRow() {
    const TextStyleHandler& style = TextStyleHandler::_instance();
    const QFont text = styledFont(style.font, kTextSize);
    _serversLabel->setFont(text);
    _serverCombo->setFont(text);
    _changeServer->setFont(text);

    // The chooser shows the address the socket handler has now, so a compose() also drops a choice
    // that did not become the current address.
    const QString current = SocketHandler::_instance().uri();
    _serverCombo->clear();
    int selected = -1;
    for (const ServerHandler::ServerItem& item : ServerHandler::_instance().serverItemList) {
        if (selected < 0 && item.value == current) {
            // Taken before addItem(), so the count is the index this item is about to get. The
            // first match wins when an address is listed twice.
            selected = _serverCombo->count();
        }
        _serverCombo->addItem(item.label, item.value);
    }
    // Needed even for -1: adding the first item to an empty combo box makes it current, which
    // would show a server that is not in use.
    _serverCombo->setCurrentIndex(selected);
    _serverCombo->setEnabled(_serverCombo->count() > 0);
    _reserveChooserWidths();
}

// Measures the entries in every font choice, not just the current one, so the widths asked for
// stay the same when the font changes. Call it again whenever the entries change.
void VarnelDrawer::_reserveChooserWidths() {
    int fonts = 0;
    int servers = 0;
    for (const FontChoice& choice : kFontChoices) {
        const QFontMetrics metrics(styledFont(QString::fromUtf8(choice.value), kTextSize));
        fonts = std::max(fonts, _fontCombo->widestEntry(metrics));
        servers = std::max(servers, _serverCombo->widestEntry(metrics));
    }
    _fontCombo->setReservedTextWidth(fonts);
    _serverCombo->setReservedTextWidth(servers);
}

int VarnelDrawer::_widthIn(const QString& family) const {
    const QFontMetrics text(styledFont(family, kTextSize));
    const QFontMetrics title(styledFont(family, TextStyleHandler::kInitialFontSize * kTitleScale));
    const int sizeRow = widestSizeLabel(text, wholeSize(TextStyleHandler::_instance().fontSize)) +
                        _decrease->sizeHint().width() + kButtonGap + _increase->sizeHint().width();
    // The choosers' hints already hold their widest entry in any choice.
    const int fontRow = labelWidth(text, _fontLabel->text()) + _fontCombo->sizeHint().width();
    // The button is measured as chrome plus text because its own hint reflects the font it has
    // now, not the family asked about.
    const int userRow = labelWidth(text, _userNameLabel->text()) + buttonChrome(_changeUserName) +
                        text.horizontalAdvance(_changeUserName->text());
    const int serverRow =
        labelWidth(text, _serversLabel->text()) + _serverCombo->sizeHint().width();
    const int changeServer =
        buttonChrome(_changeServer) + text.horizontalAdvance(_changeServer->text());
    // The widest row decides, with a margin on both sides: 400 gives 400 + 2 * 16 = 432.
    return std::max({labelWidth(title, _title->text()), sizeRow, fontRow, userRow, serverRow,
                     changeServer}) +
           2 * kMargin;
}

QSize VarnelDrawer::sizeHint() const {
    // The layout's hint is the lower bound and brings in rows that _widthIn() does not measure,
    // such as the call settings. If it says 380 and the widest font choice needs 431, the hint is
    // 431.
    const QSize laidOut = QWidget::sizeHint();
    int width = laidOut.width();
    for (const FontChoice& choice : kFontChoices) {
        width = std::max(width, _widthIn(QString::fromUtf8(choice.value)));
    }
    return {width, laidOut.height()};
}

void VarnelDrawer::_onFontChosen(int index) {
    // An index of -1 means no entry, and its empty data must not be taken for a chosen family.
    if (index >= 0) {
        TextStyleHandler::_instance().changeFont(_fontCombo->itemData(index).toString());
    }
}

void VarnelDrawer::_onServerChosen(int index) {
    if (index >= 0) {
        // Sends the address from the item data, not the label shown. The row is not composed again
        // here.
        SocketHandler::_instance().changeServer(_serverCombo->itemData(index).toString());
    }
}

// A plain QWidget subclass paints no background by itself. The colour is read from the palette at
// each paint, so a palette change needs no handler here.
void VarnelDrawer::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), cardColor(palette()));
}

#include "ui/varnel_bar.h"

#include <QEvent>
#include <algorithm>

#include "data/seams.h"
#include "ui/call_indicator_slot.h"
#include "ui/connection_line.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/icons.h"
#include "ui/surface_colors.h"

namespace {

FilledButton* makePanelButton(const QString& name, const QString& accessibleName, VarnelIcon icon,
                              QWidget* parent) {
    auto* button = new FilledButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setIcon(varnelIcon(icon));
    button->setIconSize(QSize(VarnelBar::kPanelIconSize, VarnelBar::kPanelIconSize));
    button->setPadding(0, 0);
    return button;
}

}  // namespace

VarnelBar::VarnelBar(const std::vector<std::function<void()>>& toggleCallbacks, QWidget* parent)
    : QWidget(parent),
      _toggleCallbacks(toggleCallbacks),
      // Made back to front: later siblings lie on top of earlier ones.
      _channelButton(
          makePanelButton(QStringLiteral("channelButton"), tr("Channels"), VarnelIcon::Tag, this)),
      _userButton(makePanelButton(QStringLiteral("userButton"), tr("Connected users"),
                                  VarnelIcon::People, this)),
      _connectionLine(new ConnectionLine(this)),
      _greyStrip(new QWidget(this)),
      _menuButton(new FilledButton(this)) {
    setObjectName(QStringLiteral("varnelBar"));
    setFixedHeight(kHeight);
    setMinimumWidth(kStripWidth);

    _greyStrip->setObjectName(QStringLiteral("greyStrip"));
    _greyStrip->setAutoFillBackground(true);
    // The strip takes the clicks that land on it and does nothing with them:
    // neither the button beneath nor the bar sees them.
    _greyStrip->setAttribute(Qt::WA_NoMousePropagation);

    _menuButton->setObjectName(QStringLiteral("menuButton"));
    _menuButton->setAccessibleName(tr("Open navigation menu"));
    _menuButton->setToolTip(tr("Open navigation menu"));
    _menuButton->setIcon(varnelIcon(VarnelIcon::Menu));
    _menuButton->setIconSize(QSize(24, 24));
    _menuButton->setPadding(0, 0);
    connect(_menuButton, &FilledButton::clicked, this, &VarnelBar::menuRequested);

    // Each press reads the callback at that moment; a missing one does nothing.
    const auto toggle = [this](std::size_t index) {
        if (index < _toggleCallbacks.size() && _toggleCallbacks[index]) {
            _toggleCallbacks[index]();
        }
    };
    connect(_channelButton, &FilledButton::clicked, this, [toggle] { toggle(0); });
    connect(_userButton, &FilledButton::clicked, this, [toggle] { toggle(1); });

    // It shows itself only while the channel panel (and the call panel in it)
    // is hidden, so the channel button's toggle opens it.
    _callIndicator = makeCallIndicator(this, [toggle] { toggle(0); });
    if (_callIndicator != nullptr) {
        _callIndicator->installEventFilter(this);
        installEventFilter(this);  // its new size asks the bar for a new layout
    }

    setTabOrder(_menuButton, _channelButton);
    setTabOrder(_channelButton, _userButton);

    _applyPalette();
    _placeControls();
}

void VarnelBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeControls();
}

void VarnelBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        _applyPalette();
    }
}

bool VarnelBar::eventFilter(QObject* watched, QEvent* event) {
    const bool shownOrHidden = event->type() == QEvent::Show || event->type() == QEvent::Hide;
    if ((watched == _callIndicator && shownOrHidden) ||
        (watched == this && event->type() == QEvent::LayoutRequest)) {
        _placeControls();
    }
    return QWidget::eventFilter(watched, event);
}

void VarnelBar::_applyPalette() {
    const QColor card = cardColor(palette());
    _channelButton->setFill(accentColor(), card);
    _userButton->setFill(accentColor(), card);
    // Flat on the strip until the pointer rests on it; drawn by hand, as the
    // style's raised look is lighter than the accent and its focus frame
    // too dark to see on the strip.
    _menuButton->setFill(Qt::transparent, accentColor());
    QPalette strip = _greyStrip->palette();
    strip.setColor(QPalette::Window, QColor::fromRgba(kStripRgb));
    _greyStrip->setPalette(strip);
}

void VarnelBar::_placeControls() {
    const bool android = seams().operatingSystem == OperatingSystem::Android;
    const int channelWidth = qRound(width() * (android ? kAndroidChannelShare : kButtonShare));
    const int userWidth = qRound(width() * kButtonShare);
    _channelButton->setGeometry(0, 0, channelWidth, height());
    _userButton->setGeometry(width() - userWidth, 0, userWidth, height());
    // Between the controls, whichever reaches further in at each end (the
    // strip and the menu control cover the channel button's start).
    const int lineLeft = std::max(channelWidth, kStripWidth) + kLineMargin;
    int lineRight = width() - userWidth - kLineMargin;
    if (_callIndicator != nullptr && !_callIndicator->isHidden()) {
        const QSize hint = _callIndicator->sizeHint();
        const int indicatorWidth = std::min(hint.width(), std::max(0, lineRight - lineLeft));
        _callIndicator->setGeometry(lineRight - indicatorWidth, (height() - hint.height()) / 2,
                                    indicatorWidth, hint.height());
        lineRight -= indicatorWidth + kLineMargin;
    }
    _connectionLine->setGeometry(lineLeft, 0, std::max(0, lineRight - lineLeft), height());
    _greyStrip->setGeometry(0, 0, kStripWidth, height());
    _menuButton->setGeometry(kMenuButtonInset, (height() - kMenuButtonSize) / 2, kMenuButtonSize,
                             kMenuButtonSize);
}

#include "ui/side_drawer.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

SideDrawer::SideDrawer(QWidget* parent)
    : QWidget(parent),
      _panel(new QWidget(this)),
      _slider(new QPropertyAnimation(_panel, "pos", this)) {
    _slider->setDuration(kSlideMs);
    _slider->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slider, &QPropertyAnimation::finished, this, [this] {
        if (!_open) {
            hide();
        }
    });
    setObjectName(QStringLiteral("sideDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("drawerPanel"));
    _panel->setAutoFillBackground(true);
    _panel->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    parent->installEventFilter(this);
    hide();
    fitToContent();
}

void SideDrawer::setContent(QWidget* content) {
    auto* column = static_cast<QVBoxLayout*>(_panel->layout());
    while (QLayoutItem* old = column->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    content->setParent(_panel);
    column->addWidget(content);
}

void SideDrawer::openDrawer() {
    if (_open) {
        return;
    }
    _open = true;
    // Escape closes the drawer wherever the focus is in the window: it may
    // lie beneath the drawer (given back there after a prompt, or when the
    // window is activated again), where the key never reaches the drawer.
    qApp->installEventFilter(this);
    fitToContent();
    show();
    raise();
    setFocus();
    _slide(true);
    emit drawerChanged(true);
}

void SideDrawer::closeDrawer() {
    if (!_open) {
        return;
    }
    _open = false;
    qApp->removeEventFilter(this);
    _slide(false);
    emit drawerChanged(false);
}

void SideDrawer::_slide(bool in) {
    // Purely visual: the drawer counts as open or closed from the start of
    // its slide.
    const bool reversing = _slider->state() == QAbstractAnimation::Running;
    _slider->stop();
    // From where it is when turning back mid-slide, else from the far side.
    _slider->setStartValue(reversing ? _panel->pos() : QPoint(in ? -_panel->width() : 0, 0));
    _slider->setEndValue(QPoint(in ? 0 : -_panel->width(), 0));
    _slider->start();
}

bool SideDrawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        _place();
    }
    if (_open && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        // Not in another window: an open drop-down's list (a window of its
        // own) takes Escape to close itself.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            closeDrawer();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SideDrawer::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) {
        closeDrawer();
    }
}

void SideDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SideDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));  // the dimmed screen beside the drawer
}

void SideDrawer::fitToContent() {
    // The content may have changed just now: a layout recomputes its size
    // only once told.
    _panel->layout()->invalidate();
    // As wide as its content needs, at least kWidth.
    _wantedWidth = std::max(kWidth, _panel->sizeHint().width());
    _place();
}

void SideDrawer::_place() {
    const auto* owner = parentWidget();
    setGeometry(owner->rect());
    // Never so wide that no dimmed strip is left to tap.
    const int width = std::max(0, std::min(_wantedWidth, owner->width() - kMinimumDimmedStrip));
    const bool sliding = _slider->state() == QAbstractAnimation::Running;
    _panel->setGeometry(sliding ? _panel->x() : 0, 0, width, owner->height());
}

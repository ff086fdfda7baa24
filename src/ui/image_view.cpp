/*
 * Shows one encoded picture over a window, under a bar for leaving and saving. The constructor
 * lays out the bar and starts the decode; the decode's callback stores _picture and asks for a
 * repaint, and until then pictureRect() is null and paintEvent() adds nothing to the plain
 * overlay. Painting and clicks both build on clickArea(), which follows the bar's current
 * geometry. Saving takes the original bytes, so it does not depend on the decode.
 */
#include "ui/image_view.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/picture_decoder.h"
#include "ui/icons.h"
#include "ui/picture_saving.h"
#include "ui/varnel_hux.h"

ImageView* ImageView::_pushImage(QWidget* window, const QByteArray& bytes) {
    // Made here, owned by window as its child.
    auto* view = new ImageView(window, bytes);
    view->present();
    view->setFocus(Qt::OtherFocusReason);
    return view;
}

ImageView::ImageView(QWidget* window, const QByteArray& bytes)
    : ModalOverlay(window),
      _bytes(bytes),
      _backButton(new QToolButton(this)),
      _saveButton(new QToolButton(this)),
      _title(new QLabel(QString::fromUtf8(VarnelHux::kTitle), this)),
      _topBar(new QWidget(this)) {
    setObjectName(QStringLiteral("imageView"));

    _backButton->setObjectName(QStringLiteral("imageViewBack"));
    _backButton->setIcon(varnelIcon(VarnelIcon::Back));
    _backButton->setIconSize(QSize(24, 24));
    _backButton->setToolTip(tr("Back"));
    _backButton->setAutoRaise(true);
    connect(_backButton, &QToolButton::clicked, this, &ImageView::closeOverlay);

    _saveButton->setObjectName(QStringLiteral("imageViewSave"));
    _saveButton->setText(tr("Save picture as…"));
    _saveButton->setAutoRaise(true);
    connect(_saveButton, &QToolButton::clicked, this, &ImageView::savePicture);

    _title->setObjectName(QStringLiteral("imageViewTitle"));
    QFont titleFont = _title->font();
    titleFont.setPixelSize(20);
    _title->setFont(titleFont);

    _topBar->setObjectName(QStringLiteral("imageViewTopBar"));
    auto* row = new QHBoxLayout(_topBar);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(_backButton);
    row->addWidget(_title);
    // Beside the title: the bar's far end stays a place where a click does
    // nothing.
    row->addSpacing(16);
    row->addWidget(_saveButton);
    row->addStretch();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(_topBar);
    // The stretch takes all the height below the bar, which keeps the bar at the top; the picture
    // is painted there and is no widget.
    page->addStretch();

    // _drawn is reset with each new picture because paintEvent() compares sizes only and would
    // keep an old pixmap of the same size. A null image is stored too, and the signal then carries
    // false.
    decodePictureAsync(bytes, kDecodeBound, this, [this](QImage picture) {
        _picture = std::move(picture);
        _drawn = QPixmap();
        update();
        emit pictureDecoded(!_picture.isNull());
    });
}

void ImageView::savePicture() {
    savePictureAs(this, _bytes);
}

void ImageView::contextMenuEvent(QContextMenuEvent* event) {
    // Not exec(): the view may close while the menu is open, and nothing
    // waits in a loop of its own.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Save picture as…"), this, &ImageView::savePicture);
    menu->popup(event->globalPos());
    event->accept();
}

QString ImageView::title() const {
    return _title->text();
}

QRect ImageView::clickArea() const {
    QRect area = rect();
    // QRect::bottom() is the last row inside the rectangle: a bar 40 high at y 0 has bottom 39, so
    // the area starts at 40.
    area.setTop(_topBar->geometry().bottom() + 1);
    return area;
}

QRect ImageView::pictureRect() const {
    const QRect space = clickArea().adjusted(0, kTopSpace, 0, -kBottomSpace);
    if (_picture.isNull() || space.isEmpty()) {
        return {};
    }
    QSize size = _picture.size();
    // Only shrinks, so a small picture keeps its size. 4000x2000 in a space of 1000x800 becomes
    // 1000x500 and starts 150 down. A 4096x1 strip would scale to height 0 and not be drawn at
    // all, hence the minimum of one pixel.
    if (size.width() > space.width() || size.height() > space.height()) {
        size = size.scaled(space.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    const QPoint topLeft(space.x() + (space.width() - size.width()) / 2,
                         space.y() + (space.height() - size.height()) / 2);
    return {topLeft, size};
}

void ImageView::paintEvent(QPaintEvent* event) {
    ModalOverlay::paintEvent(event);
    QPainter painter(this);
    const QRect target = pictureRect();
    if (target.isEmpty()) {
        return;
    }
    // Scaled once per size, not on every frame.
    if (_drawn.size() != target.size()) {
        // The target already has the picture's proportions. Keeping the ratio again here could
        // round a side differently, and the size test above would then rescale on every paint.
        _drawn = QPixmap::fromImage(
            _picture.size() == target.size()
                ? _picture
                : _picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawPixmap(target.topLeft(), _drawn);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    // Press and release must both fall in the area, so a drag that starts or ends on the bar does
    // not close the view.
    _pressedInArea =
        event->button() == Qt::LeftButton && clickArea().contains(event->position().toPoint());
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && _pressedInArea &&
        clickArea().contains(event->position().toPoint())) {
        closeOverlay();
    }
    _pressedInArea = false;
}

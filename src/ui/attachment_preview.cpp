/*
 * Shows the attached picture shrunk to its bounds, with the cancel button at its top-right corner.
 * A new picture or new bounds change pictureSize(), from which the size hint, the button's place
 * and the painted pixmap all follow.
 */
#include "ui/attachment_preview.h"

#include <QPainter>
#include <algorithm>

#include "ui/filled_button.h"
#include "ui/icons.h"

AttachmentPreview::AttachmentPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("attachmentPreview"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* cancel = new FilledButton(this);
    cancel->setObjectName(QStringLiteral("cancelAttachment"));
    cancel->setIcon(varnelIcon(VarnelIcon::CancelRed));
    cancel->setIconSize(QSize(kCancelSize, kCancelSize));
    cancel->setPadding(0, 0);
    cancel->setFill(Qt::transparent);
    cancel->setCornerRadius(kCancelSize / 2);
    cancel->setFixedSize(kCancelSize, kCancelSize);
    cancel->setToolTip(tr("Remove the picture"));
    cancel->setAccessibleName(tr("Remove the picture"));
    connect(cancel, &QAbstractButton::clicked, this, &AttachmentPreview::cancelled);
    _cancel = cancel;
}

void AttachmentPreview::setPicture(const QImage& picture, QSize natural) {
    _picture = picture;
    _natural = natural.isValid() ? natural : picture.size();
    // Dropped here because paintEvent() compares sizes only: a new picture of the same size would
    // otherwise be drawn as the old one.
    _scaled = {};
    _placeCancel();
    updateGeometry();
    update();
}

void AttachmentPreview::setBounds(QSize bounds) {
    if (bounds != _bounds) {
        _bounds = bounds;
        _placeCancel();
        updateGeometry();
        update();
    }
}

QSize AttachmentPreview::pictureSize() const {
    if (_natural.isEmpty()) {
        return {0, 0};
    }
    QSize size = _natural;
    if (size.width() > _bounds.width() || size.height() > _bounds.height()) {
        // 800 × 600 within 400 × 400 becomes 400 × 300. Bounds not yet set are -1 × -1 and are
        // raised to 1 × 1 before scaling.
        size.scale(_bounds.expandedTo({1, 1}), Qt::KeepAspectRatio);
    }
    return size;
}

QSize AttachmentPreview::sizeHint() const {
    // At least as large as its cancel control, which sits on the picture.
    return pictureSize().expandedTo({kCancelSize, kCancelSize});
}

void AttachmentPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeCancel();
}

void AttachmentPreview::_placeCancel() {
    // A picture 300 wide puts the button at x = 260; one narrower than the button keeps it at 0.
    _cancel->move(std::max(0, pictureSize().width() - kCancelSize), 0);
}

void AttachmentPreview::paintEvent(QPaintEvent*) {
    const QSize size = pictureSize();
    if (size.isEmpty() || _picture.isNull()) {
        return;
    }
    // Smooth scaling is costly, so it runs only when the size has changed or setPicture() cleared
    // the pixmap.
    if (_scaled.size() != size) {
        _scaled = QPixmap::fromImage(
            _picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QPainter(this).drawPixmap(0, 0, _scaled);
}

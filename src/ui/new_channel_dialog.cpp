#include "ui/new_channel_dialog.h"

#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "data/chat_handler.h"
#include "ui/input_prompt.h"

namespace {

constexpr int kWindowMargin = 16;

}  // namespace

NewChannelDialog* NewChannelDialog::open(QWidget* window) {
    auto* dialog = new NewChannelDialog(window);
    dialog->present();
    // Ready to type at once; Escape still reaches the prompt from the field.
    dialog->_prompt->controller()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// A character outside the basic plane, such as most emoji, counts as two units, so eight of them
// fill the limit of 16.
bool NewChannelDialog::isAcceptedName(const QString& name) {
    // QString counts UTF-16 code units, as the server does.
    return !name.isEmpty() && name.size() <= kMaxNameLength;
}

NewChannelDialog::NewChannelDialog(QWidget* window)
    : ModalOverlay(window), _box(new QWidget(this)) {
    setObjectName(QStringLiteral("newChannelDialog"));

    _box->setObjectName(QStringLiteral("newChannelBox"));
    _prompt = new InputPrompt(
        tr("New Channel"),
        [](PromptPage& page) {
            // The text as typed: no trimming.
            const QString name = page.text();
            if (!isAcceptedName(name)) {
                return;  // stays open, as it is
            }
            ChatHandler::_instance().initNewChannel(name);
            page.closePage();
        },
        _box);
    // The dialog's box is the one card: the prompt's own card lies flat on
    // it, without a surface or shadow of its own.
    if (auto* card = _prompt->findChild<QFrame*>(QStringLiteral("promptCard"))) {
        card->setGraphicsEffect(nullptr);
        card->setStyleSheet(QStringLiteral("QFrame#promptCard { background: transparent; }"));
    }
    auto* column = new QVBoxLayout(_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_prompt);
    connect(_prompt, &InputPrompt::pageClosed, this, &NewChannelDialog::closeOverlay);
}

// Centres the box and keeps the margin on each side: a 300 x 500 window leaves 268 x 468, so the
// box is 268 x 380 at (16, 60). In a window narrower than the two margins the available width is
// negative, and the lower bound of 1 keeps the geometry valid.
void NewChannelDialog::_placeBox() {
    const QSize available = size() - QSize(2 * kWindowMargin, 2 * kWindowMargin);
    const QSize boxSize = kBoxSize.boundedTo(available).expandedTo(QSize(1, 1));
    _box->setGeometry(
        QRect(QPoint((width() - boxSize.width()) / 2, (height() - boxSize.height()) / 2), boxSize));
}

void NewChannelDialog::paintEvent(QPaintEvent* event) {
    ModalOverlay::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(_box->geometry()), kBoxRadius, kBoxRadius);
    // The surface the prompt's card has on a page of its own.
    painter.fillPath(box, palette().color(QPalette::Base));
}

void NewChannelDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeBox();
}

void NewChannelDialog::dismiss() {
    _prompt->closePage();
}

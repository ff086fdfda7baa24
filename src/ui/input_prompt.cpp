#include "ui/input_prompt.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/surface_colors.h"

namespace {

QWidget* makeTopBar(FilledButton* backButton, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("promptTopBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(backButton);
    row->addStretch();
    return bar;
}

QFrame* makeCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("promptCard"));
    card->setFixedSize(InputPrompt::kCardSize, InputPrompt::kCardSize);
    card->setStyleSheet(QStringLiteral("QFrame#promptCard { background-color: palette(base); "
                                       "border-radius: %1px; }")
                            .arg(InputPrompt::kCardRadius));
    // A raised card: a soft shadow a little below it.
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 160));
    card->setGraphicsEffect(shadow);
    return card;
}

}  // namespace

InputPrompt::InputPrompt(const QString& label, ScreenContext::SubmitAction onSubmit,
                         QWidget* parent)
    : QWidget(parent),
      _label(label),
      _onSubmit(std::move(onSubmit)),
      _backButton(new FilledButton(this)),
      _controller(new QLineEdit(this)),
      _submitButton(new FilledButton(this)) {
    setObjectName(QStringLiteral("inputPrompt"));
    // The field takes the page's focus: the user types the answer at once,
    // and Escape, which the field leaves alone, still reaches the page.
    setFocusPolicy(Qt::StrongFocus);

    // Drawn in the text colour: the style's own arrow icon is coloured.
    _backButton->setText(QStringLiteral("\u2190"));
    QFont arrowFont = _backButton->font();
    arrowFont.setPixelSize(24);
    _backButton->setFont(arrowFont);
    _backButton->setToolTip(tr("Back"));
    _backButton->setAccessibleName(tr("Back"));
    // Flat until the pointer rests on it, as a raised-on-hover tool button.
    _backButton->setFill(Qt::transparent, cardColor(palette()));
    _backButton->setCornerRadius(kButtonRadius);
    connect(_backButton, &FilledButton::clicked, this, &InputPrompt::closePage);

    QFrame* card = makeCard(this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    auto* question = new QLabel(QStringLiteral("Enter ") + label + QLatin1Char(':'), card);
    question->setWordWrap(true);
    column->addWidget(question);
    _controller->setParent(card);
    _controller->setAlignment(Qt::AlignCenter);
    _controller->setPlaceholderText(QStringLiteral("Type here..."));
    _controller->setPalette(withVisibleFocusFrame(_controller->palette()));
    column->addWidget(_controller);
    column->addStretch();
    // Painted by hand in the accent: the style draws its buttons lighter
    // than the palette's colour, too light for white text.
    _submitButton->setText(tr("Submit"));
    _submitButton->setAccessibleName(tr("Submit"));
    _submitButton->setFill(accentColor());
    _submitButton->setCornerRadius(kButtonRadius);
    _submitButton->setParent(card);
    column->addWidget(_submitButton);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(makeTopBar(_backButton, this));
    page->addStretch();
    page->addWidget(card, 0, Qt::AlignHCenter);
    page->addStretch();

    setFocusProxy(_controller);

    connect(_submitButton, &FilledButton::clicked, this, &InputPrompt::_submit);
    connect(_controller, &QLineEdit::returnPressed, this, &InputPrompt::_submit);
}

QString InputPrompt::text() const {
    return _controller->text();
}

void InputPrompt::setText(const QString& text) {
    _controller->setText(text);
}

void InputPrompt::setProblem(const QString& text) {
    if (!_problemLabel) {
        if (text.isEmpty()) {
            return;
        }
        // Made on the first problem: most prompts never have one.
        QWidget* card = _controller->parentWidget();
        _problemLabel = new QLabel(card);
        _problemLabel->setObjectName(QStringLiteral("promptProblem"));
        // It may quote what the user typed: never read as markup.
        _problemLabel->setTextFormat(Qt::PlainText);
        _problemLabel->setWordWrap(true);
        _problemLabel->setAlignment(Qt::AlignCenter);
        auto* column = static_cast<QVBoxLayout*>(card->layout());
        column->insertWidget(column->indexOf(_controller) + 1, _problemLabel);
    }
    _problemLabel->setText(text);
    _problemLabel->setVisible(!text.isEmpty());
}

void InputPrompt::closePage() {
    if (_closed) {
        return;
    }
    _closed = true;
    emit pageClosed();
}

void InputPrompt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also when the page comes back into view from beneath another prompt.
    _controller->setFocus(Qt::OtherFocusReason);
}

void InputPrompt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        closePage();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InputPrompt::_submit() {
    // A page already closed (twice Enter before it is gone) acts no more.
    if (!_closed && _onSubmit) {
        _onSubmit(*this);
    }
}

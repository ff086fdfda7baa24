#include "ui/user_list.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "data/text_style_handler.h"
#include "data/user_handler.h"
#include "ui/panel_frame.h"

UserList::UserList(QWidget* parent)
    : QScrollArea(parent), _rowsHost(new QWidget), _column(new QVBoxLayout(_rowsHost)) {
    setObjectName(QStringLiteral("userList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    _rowsHost->setAutoFillBackground(false);
    _column->setContentsMargins(kInnerMargin, kInnerMargin, kInnerMargin, kInnerMargin);
    _column->setSpacing(0);
    _column->addStretch();
    setWidget(_rowsHost);

    UserHandler::_instance().subscribe(this, [this] { _refresh(); });
    TextStyleHandler::_instance().subscribe(this, [this] { _refresh(); });
    _refresh();
}

QList<QLabel*> UserList::rows() const {
    return {_rows.begin(), _rows.end()};
}

void UserList::_refresh() {
    Shown shown{UserHandler::_instance().users(), TextStyleHandler::_instance().font,
                TextStyleHandler::_instance().fontSize};
    if (_shown == shown) {
        return;  // the store tells of every call, also when nothing changed
    }
    // Rows are kept and changed in place; only the count follows the names.
    while (_rows.size() < std::size_t(shown.users.size())) {
        _addRow();
    }
    while (_rows.size() > std::size_t(shown.users.size())) {
        _removeLastRow();
    }
    const QFont font = panelRowFont();
    for (qsizetype i = 0; i < shown.users.size(); ++i) {
        QLabel* row = _rows[std::size_t(i)];
        row->setText(shown.users[i]);
        row->setFont(font);
        _alignRow(row);
    }
    _shown = std::move(shown);
}

void UserList::_addRow() {
    const int beforeStretch = _column->count() - 1;
    if (!_rows.empty()) {
        auto* divider = new QWidget(_rowsHost);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette colours = divider->palette();
        QColor line = colours.color(QPalette::WindowText);
        line.setAlpha(60);
        colours.setColor(QPalette::Window, line);
        divider->setPalette(colours);
        _column->insertWidget(beforeStretch, divider);
        _dividers.push_back(divider);
    }
    auto* row = new QLabel(_rowsHost);
    row->setTextFormat(Qt::PlainText);
    row->setWordWrap(false);
    row->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setFocusPolicy(Qt::NoFocus);
    row->setTextInteractionFlags(Qt::NoTextInteraction);
    // Its width is the list's, never the name's.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->installEventFilter(this);
    _column->insertWidget(_column->count() - 1, row);
    _rows.push_back(row);
}

void UserList::_removeLastRow() {
    // The rows take no input, so none is inside a handler of its own here.
    delete _rows.back();
    _rows.pop_back();
    if (!_dividers.empty()) {
        delete _dividers.back();
        _dividers.pop_back();
    }
}

void UserList::_alignRow(QLabel* row) {
    // Centred text wider than its row would be cut at both ends; a name that
    // does not fit keeps its start and is cut at the right edge.
    const bool fits =
        row->fontMetrics().horizontalAdvance(row->text()) <= row->contentsRect().width();
    row->setAlignment(fits ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

bool UserList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
        if (auto* row = qobject_cast<QLabel*>(watched)) {
            _alignRow(row);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

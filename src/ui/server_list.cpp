#include "ui/server_list.h"

#include <QVBoxLayout>

#include "data/chat_handler.h"
#include "data/text_style_handler.h"
#include "ui/dark_scheme.h"
#include "ui/filled_button.h"
#include "ui/icons.h"
#include "ui/new_channel_dialog.h"
#include "ui/panel_frame.h"

namespace {

const QString kUnseenMark = QStringLiteral(" \u2022");

}  // namespace

ServerList::ServerList(ScreenContext& /*context*/, QWidget* parent)
    : QScrollArea(parent), _rowsHost(new QWidget), _column(new QVBoxLayout(_rowsHost)) {
    setObjectName(QStringLiteral("serverList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Rows take the list's width; a long name is cut, never scrolled to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stops at the rows, and the list scrolls to the focused one.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    _rowsHost->setAutoFillBackground(false);
    _column->setContentsMargins(kInnerMargin, kInnerMargin, kInnerMargin, kInnerMargin);
    _column->setSpacing(kRowSpacing);
    // The stretch stays the last item: rows are inserted before it and so pack against the top.
    _column->addStretch();
    setWidget(_rowsHost);

    ChatHandler::_instance().subscribe(this, [this] { _refresh(); });
    TextStyleHandler::_instance().subscribe(this, [this] { _refresh(); });
    _refresh();
}

QList<FilledButton*> ServerList::rows() const {
    return {_rows.begin(), _rows.end()};
}

ServerList::Shown ServerList::currentlyShown() {
    const ChatHandler& chat = ChatHandler::_instance();
    const TextStyleHandler& style = TextStyleHandler::_instance();
    Shown shown;
    shown.labels = chat.getChannels();
    // The current channel is listed even while the store holds nothing of it
    // (after a reconnection, until the server's backlog comes): where the
    // store puts a channel it sees next, so its row stays put when it does.
    if (!shown.labels.contains(chat.currentChannel())) {
        shown.labels.append(chat.currentChannel());
    }
    for (const QString& channel : std::as_const(shown.labels)) {
        shown.marked.append(chat.hasNewMessage(channel));
    }
    shown.labels.append(kNewChannelLabel);
    shown.marked.append(false);
    shown.current = chat.currentChannel();
    shown.family = style.font;
    shown.fontSize = style.fontSize;
    return shown;
}

void ServerList::_refresh() {
    Shown shown = currentlyShown();
    // Before the first refresh _shown is empty and equals no snapshot, so the rows get built.
    if (_shown == shown) {
        return;  // a message in a channel that was already marked or current
    }
    ++_rowUpdates;

    while (_rows.size() < std::size_t(shown.labels.size())) {
        auto* row = new FilledButton(_rowsHost);
        row->setIcon(varnelIcon(VarnelIcon::Tag));
        row->setContentAlignment(Qt::AlignLeft);
        row->setIconSpacing(kIconSpacing);
        row->setCornerRadius(kRowRadius);
        row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The index stays right for the row's whole life, since rows come and go only at the end.
        // It is also the row's place in the layout, ahead of the stretch.
        const std::size_t index = _rows.size();
        connect(row, &FilledButton::clicked, this, [this, index] { _onRowPressed(index); });
        _column->insertWidget(int(index), row);
        if (!_rows.empty()) {
            // Tab goes down the rows in order, also through rows made later.
            setTabOrder(_rows.back(), row);
        }
        _rows.push_back(row);
    }
    while (_rows.size() > std::size_t(shown.labels.size())) {
        // Maybe the row being pressed: it goes once its press is handled.
        FilledButton* row = _rows.back();
        _rows.pop_back();
        _column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }

    const qsizetype channels = shown.labels.size() - 1;
    const QFont rowFont = panelRowFont();
    const int iconSize = QFontMetrics(rowFont).height();
    for (qsizetype i = 0; i < shown.labels.size(); ++i) {
        FilledButton* row = _rows[std::size_t(i)];
        const QString& label = shown.labels[i];
        const bool marked = shown.marked[i];
        QFont font = rowFont;
        font.setWeight(marked ? QFont::Black : QFont::Normal);
        row->setFont(font);
        row->setIconSize(QSize(iconSize, iconSize));
        row->setText(label + QLatin1Char(' ') + (marked ? kUnseenMark : QString()));
        row->setAccessibleName(label);
        // The bound keeps the last row unfilled even when a channel is named like its label.
        const bool current = i < channels && label == shown.current;
        row->setFill(current ? accentColor() : QColor(Qt::transparent));
    }
    _shown = std::move(shown);
}

void ServerList::_onRowPressed(std::size_t index) {
    if (!_shown || index >= std::size_t(_shown->labels.size())) {
        return;
    }
    // The last label is the new-channel row: with three channels there are four labels, and index
    // 3 opens the dialog.
    if (index + 1 == std::size_t(_shown->labels.size())) {
        _addChannel();
        return;
    }
    // A copy: the change redraws the rows, and _shown with them.
    const QString channel = _shown->labels[qsizetype(index)];
    ChatHandler::_instance().changeChannel(channel);
}

NewChannelDialog* ServerList::_addChannel() {
    return NewChannelDialog::open(window());
}

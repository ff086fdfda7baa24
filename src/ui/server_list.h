#pragma once

#include <QList>
#include <QScrollArea>
#include <QStringList>
#include <optional>
#include <vector>

class FilledButton;
class NewChannelDialog;
class QVBoxLayout;
class ScreenContext;

// The channels of the chat server, in the store's order (the current channel
// after them while the store holds none of its items), and a last row that
// creates a channel. A channel row shows the tag icon and the name, with a
// " •" and heavy type while the channel holds unseen messages; the current
// channel's row is filled with the accent colour. Pressing a row makes its
// channel current. Scrolls when the rows do not fit.
//
// Follows the message store and the text style. The store tells of every
// message; the rows change only when what they show changed, and are changed
// in place (a row may be the one whose press caused the change).
class ServerList : public QScrollArea {
    Q_OBJECT
  public:
    static inline const QString kNewChannelLabel = QStringLiteral("+ New Channel");
    static constexpr int kInnerMargin = 8;
    static constexpr int kRowSpacing = 5;
    static constexpr int kRowRadius = 8;
    static constexpr int kIconSpacing = 5;

    ServerList(ScreenContext& context, QWidget* parent);

    // Every row, top to bottom: the channels, then the new-channel row.
    QList<FilledButton*> rows() const;
    // How often the rows were changed (for tests of the cheap path).
    int rowUpdates() const { return _rowUpdates; }

    // Opens the dialog that names a new channel, over the whole window.
    NewChannelDialog* _addChannel();

  private:
    // What the rows show; they change only when this does.
    struct Shown {
        QStringList labels;  // the channels, then the new-channel row
        QList<bool> marked;
        QString current;
        QString family;
        double fontSize = 0;
        bool operator==(const Shown&) const = default;
    };

    static Shown currentlyShown();
    void _refresh();
    void _onRowPressed(std::size_t index);

    QWidget* _rowsHost;
    QVBoxLayout* _column;
    std::vector<FilledButton*> _rows;
    std::optional<Shown> _shown;
    int _rowUpdates = 0;
};

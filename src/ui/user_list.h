#pragma once

#include <QScrollArea>
#include <QStringList>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

// The names of the users connected to the chat server, one per row in the
// store's order, with thin lines between rows. Each name stays on one line,
// centred while it fits and otherwise cut off at the row's right edge (no
// wrapping, no ellipsis). The rows take no input. Scrolls when they do not
// fit. Follows the user store and the text style.
class UserList : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int kInnerMargin = 8;
    static constexpr int kRowPadding = 4;

    explicit UserList(QWidget* parent);

    QList<QLabel*> rows() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Shown {
        QStringList users;
        QString family;
        double fontSize = 0;
        bool operator==(const Shown&) const = default;
    };

    void _refresh();
    void _addRow();
    void _removeLastRow();
    static void _alignRow(QLabel* row);

    QWidget* _rowsHost;
    QVBoxLayout* _column;
    std::vector<QLabel*> _rows;
    std::vector<QWidget*> _dividers;
    std::optional<Shown> _shown;
};

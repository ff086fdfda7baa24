#pragma once

#include <QSize>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "ui/chat_list.h"

// A shown window that is all message list, for the list's tests.
struct ChatListWindow {
    QWidget window;
    ChatList* list = new ChatList(&window);

    explicit ChatListWindow(QSize size = {800, 600}) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        window.resize(size);
        window.show();
        list->applyPendingChanges();
    }

    void settle() { list->applyPendingChanges(); }

    // The items of the rows, top to bottom.
    std::vector<qint64> rowIndices() const {
        std::vector<qint64> indices;
        for (int row = 0; row < list->state().rowCount(); ++row) {
            indices.push_back(list->state().row(row).index);
        }
        return indices;
    }
};

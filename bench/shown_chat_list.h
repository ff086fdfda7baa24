#pragma once

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "ui/chat_list.h"

// The main window's middle for the benchmarks: a message list of the size it
// has in a 1000×700 window, shown and exposed, so that it paints.
struct ShownChatList {
    QWidget window;
    ChatList* list = new ChatList(&window);

    ShownChatList() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
        window.resize(1000, 700);
        window.show();
        // Painting starts once the window system shows the window.
        while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
};

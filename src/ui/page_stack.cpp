/*
 * Keeps the page with the highest index current: push appends, and remove returns to the last page
 * left, even when a lower one was taken out.
 */
#include "ui/page_stack.h"

void PageStack::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
}

void PageStack::remove(QWidget* page) {
    if (indexOf(page) < 0) {
        return;
    }
    removeWidget(page);
    page->hide();
    // Usually called from the page's own button handler.
    page->deleteLater();
    if (count() > 0) {
        setCurrentIndex(count() - 1);
    }
}

QWidget* PageStack::top() const {
    return count() > 0 ? widget(count() - 1) : nullptr;
}

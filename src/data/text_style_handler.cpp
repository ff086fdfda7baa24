/*
 * Stores each font or size change before notifying, so listeners read the new value.
 */
#include "data/text_style_handler.h"

void TextStyleHandler::changeFont(const QString& family) {
    font = family;
    _notifier.notify();
}

void TextStyleHandler::increaseFontSize() {
    fontSize += 1.0;
    _notifier.notify();
}

void TextStyleHandler::decreaseFontSize() {
    fontSize -= 1.0;
    _notifier.notify();
}

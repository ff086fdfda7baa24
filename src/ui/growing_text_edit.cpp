#include "ui/growing_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

GrowingTextEdit::GrowingTextEdit(int maxLines, QWidget* parent)
    : QTextEdit(parent), _maxLines(std::max(1, maxLines)) {
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] {
                if (fitToText()) {
                    emit heightFitted();
                }
            });
}

bool GrowingTextEdit::fitToText() {
    // As tall as the laid-out text (so no scroll bar shows while it fits),
    // at least one line and at most _maxLines of them.
    const QTextDocument* text = document();
    // A line as the document lays it out (a pixel or so more than the font's
    // line spacing).
    qreal line = QFontMetricsF(font()).lineSpacing();
    const QTextLayout* first = text->firstBlock().layout();
    if (first != nullptr && first->lineCount() > 0) {
        line = first->lineAt(0).height();
    }
    const int margins = 2 * int(std::ceil(text->documentMargin()));
    const int textHeight = int(std::ceil(text->size().height())) - margins;
    const int content =
        std::clamp(textHeight, int(std::ceil(line)), int(std::ceil(_maxLines * line)));
    const int height = content + margins + 2 * frameWidth();
    if (minimumHeight() == height && maximumHeight() == height) {
        return false;
    }
    setFixedHeight(height);
    return true;
}

#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QWidget>

// The thin line under the composer's field telling who else is writing in
// the channel: "user1 is typing... l user2 is typing...", in the order they
// started. When the entries are wider than the line it scrolls sideways
// (wheel or drag). It keeps its height when nobody types, so nothing around
// it moves.
//
// The line's box is 0.36 of the shared font size tall, its text 0.55: the
// text is taller than the box and reaches up into the room above it (the
// space under the field), which belongs to this widget so nothing cuts the
// letters off.
class TypingStatus : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kLineHeightFactor = 0.36;
    static constexpr double kTextSizeFactor = 0.55;
    static constexpr int kIndent = 15;
    // The space between the field and the line.
    static constexpr int kRoomAbove = 10;
    // A blue of the accent's family (CIE hue -70°, chroma 41, as 0xFF1E3776)
    // at L* 54: 4.7:1 on the window's surface, where darker tones of that
    // hue are unreadable.
    static constexpr QRgb kSeparatorRgb = 0xFF707CC4;
    static inline const QString kTyping = QStringLiteral(" is typing...");
    static inline const QString kSeparator = QStringLiteral(" l ");

    // One piece of the line: an entry (a name and kTyping) or a separator.
    struct Run {
        QString text;
        bool separator = false;
        bool operator==(const Run&) const = default;
    };
    static QList<Run> runsFor(const QStringList& typingUsers);

    explicit TypingStatus(int width, QWidget* parent = nullptr);

    // The width the composer gives the line.
    void setLineWidth(int width);
    // The line's box within the widget, and its pieces as drawn.
    QRect lineBox() const;
    const QList<Run>& runs() const { return _runs; }
    QFont entryFont() const;
    QFont separatorFont() const;
    // How far the drawn letters reach below the baseline, by their glyphs.
    int inkDescent() const;
    // How far the entries are scrolled to the left, and how wide they are.
    int scrollOffset() const { return _offset; }
    int contentWidth() const { return _contentWidth; }
    void scrollTo(int offset);

    QSize sizeHint() const override;
    // Its width comes from the composer: it never holds the composer wide.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void _refresh();
    int _textSize() const;
    int _roomAbove() const;

    int _lineWidth;
    QList<Run> _runs;
    int _contentWidth = 0;
    int _offset = 0;
    int _dragFrom = 0;
};

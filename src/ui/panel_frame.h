#pragma once

#include <QWidget>

// The frame shared by the side panels: a line in the accent colour along the
// inside of the panel's edges, square corners, and the panel's content kept
// clear of it by an inner margin (a smaller one in a narrow panel).
class PanelFrame : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBorderWidth = 5;
    static constexpr int kInnerMargin = 8;
    static constexpr int kNarrowInnerMargin = 3;
    // Panels narrower than this keep the smaller margin.
    static constexpr int kNarrowWidth = 120;

    explicit PanelFrame(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _fitMargins();
};

class QLabel;

// Panel headers are 0.73 of the chat's font size, panel rows 0.64, both in
// the chat's family (TextStyleHandler).
inline constexpr double kPanelHeaderScale = 0.73;
inline constexpr double kPanelRowScale = 0.64;

QFont panelRowFont();
// A panel's header (panel_header.h): plain text, centred and underlined.
QLabel* makePanelHeader(const QString& text, QWidget* parent);
// Gives the header the chat's current family and size.
void stylePanelHeader(QLabel* header);

#pragma once

#include <QLabel>
#include <QStringList>

// A side panel's header: its text centred, wrapped at spaces onto as many
// lines as the panel's width needs, and a word wider than the panel cut
// short with an ellipsis, so nothing of it is drawn outside the panel. Its
// width never holds the panel wide; its height follows its lines.
class PanelHeader : public QLabel {
    Q_OBJECT
  public:
    PanelHeader(const QString& text, QWidget* parent);

    // The lines drawn in the width given.
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include <QColor>
#include <QWidget>

// A small dot in front of a participant: filled with the accent colour while
// they speak, an outline otherwise.
class SpeakingIndicator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSize = 10;

    SpeakingIndicator(QColor accent, QWidget* parent = nullptr);

    void setSpeaking(bool speaking);
    bool speaking() const { return _speaking; }

    QSize sizeHint() const override { return {kSize, kSize}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QColor _accent;
    bool _speaking = false;
};

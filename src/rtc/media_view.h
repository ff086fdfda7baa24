#pragma once

#include <QWidget>

class MediaRenderer;

// Where a renderer's picture would be shown (scaled to fit, proportions
// kept). Calls carry sound only, so it shows nothing; it names the renderer
// it stands for by the participant's id (-1 for the local one), never by a
// pointer kept across redraws.
class MediaView : public QWidget {
    Q_OBJECT
  public:
    MediaView(qint64 participant, QWidget* parent = nullptr)
        : QWidget(parent), _participant(participant) {}

    qint64 participant() const { return _participant; }

  private:
    qint64 _participant;
};

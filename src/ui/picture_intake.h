#pragma once

#include <QObject>
#include <QPointer>

class InputFieldState;
class QWidget;

// Pictures that reach the composer other than through its attach button:
// the paste keys (Ctrl+V, Shift+Insert) in its field and drops on the
// window. They take the attach paths of InputFieldState, with the same
// checks and limits; what is not a picture stays with the widget it was
// meant for (text pastes and text drops go on as Qt does them).
class PictureIntake : public QObject {
    Q_OBJECT
  public:
    PictureIntake(InputFieldState& state, QObject* parent);

    // The paste keys in field: with text on the clipboard the field pastes
    // it at the caret itself; otherwise the clipboard's picture, or the one
    // picture file copied onto it, is attached.
    void watchPasteKeys(QWidget* field);
    // A picture dragged over area is accepted, and attached when dropped.
    void watchDrops(QWidget* area);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    InputFieldState& _state;
    QPointer<QWidget> _pasteField;
};

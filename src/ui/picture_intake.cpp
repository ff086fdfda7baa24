/*
 * Routes pasted and dropped pictures to the input field's state by filtering the events of the
 * watched widgets. Events it takes return true and go no further; everything else reaches the
 * widget as usual.
 */
#include "ui/picture_intake.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QWidget>

#include "data/seams.h"
#include "ui/input_field_state.h"

PictureIntake::PictureIntake(InputFieldState& state, QObject* parent)
    : QObject(parent), _state(state) {}

void PictureIntake::watchPasteKeys(QWidget* field) {
    _pasteField = field;
    field->installEventFilter(this);
}

void PictureIntake::watchDrops(QWidget* area) {
    // Qt sends drag and drop events only to widgets that accept drops.
    area->setAcceptDrops(true);
    area->installEventFilter(this);
}

bool PictureIntake::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Drop areas share this filter, hence the check for the field. Any text on the
            // clipboard leaves the paste to the field itself.
            if (watched == _pasteField && key->matches(QKeySequence::Paste) &&
                seams().clipboard->text().isEmpty()) {
                _state.attachFromClipboard();
                return true;
            }
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (InputFieldState::carriesPicture(drag->mimeData())) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (InputFieldState::carriesPicture(drop->mimeData())) {
                _state.attachDropped(drop->mimeData());
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

#pragma once

// What the inline editor is doing, without its widgets: writing the new
// text, or asking whether to delete the message. Deleting always takes two
// steps, the delete control and then the question's own confirm; the
// editor's widgets only show the step and carry out the outcome.
class EditingChatState {
  public:
    enum class Step {
        Writing,
        AskingToDelete,  // "Delete this message?" with its confirm and cancel
    };
    // What the editor must do after a step.
    enum class Outcome {
        Nothing,
        SubmitEdit,  // send the new text, end editing
        Delete,      // ask the server to delete the message, end editing
        EndEditing,  // leave the message as it is
    };

    Step step() const { return _step; }

    // The delete control: only asks.
    Outcome requestDelete();
    // The confirm control or Ctrl+Enter: the new text, or, while asking, the
    // deletion.
    Outcome confirm();
    // The question's own confirm; does nothing unless it is being asked.
    Outcome confirmDelete();
    // The cancel control or Escape: a question is withdrawn, back to
    // writing; otherwise editing ends.
    Outcome cancel();

  private:
    Step _step = Step::Writing;
};

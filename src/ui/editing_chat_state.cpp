/*
 * Each control's effect depends on the current step: confirm and cancel answer the delete question
 * while it is open, and otherwise act on the edit.
 */
#include "ui/editing_chat_state.h"

EditingChatState::Outcome EditingChatState::requestDelete() {
    _step = Step::AskingToDelete;
    return Outcome::Nothing;
}

EditingChatState::Outcome EditingChatState::confirm() {
    if (_step == Step::AskingToDelete) {
        return confirmDelete();
    }
    return Outcome::SubmitEdit;
}

EditingChatState::Outcome EditingChatState::confirmDelete() {
    if (_step != Step::AskingToDelete) {
        return Outcome::Nothing;
    }
    // Back to writing before returning, so a repeated call yields Nothing, not a second Delete.
    _step = Step::Writing;
    return Outcome::Delete;
}

EditingChatState::Outcome EditingChatState::cancel() {
    if (_step == Step::AskingToDelete) {
        _step = Step::Writing;
        return Outcome::Nothing;
    }
    return Outcome::EndEditing;
}

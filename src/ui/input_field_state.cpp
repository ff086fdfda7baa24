/*
 * Holds the composer's attached picture and decides what a send, paste, drop or pick amounts to.
 * Clipboard images, dropped data and files all end in _attachBytes(), which checks the size, has
 * the picture decoded and only then replaces the attachment and emits attachmentChanged. The
 * results arrive through callbacks, so the calls that start them return before anything need be
 * attached. send() passes on the picture first, then the text.
 */
#include "ui/input_field_state.h"

#include <QMimeData>
#include <QUrl>

#include "data/seams.h"
#include "data/socket_handler.h"
#include "platform/file_reader.h"
#include "platform/mime_picture.h"
#include "platform/picture_decoder.h"
#include "ui/chat_item_test.h"

InputFieldState::InputFieldState(QObject* parent) : QObject(parent) {}

bool InputFieldState::_isStaticImage(const QString& path) {
    // The same endings, compared the same way, as a message naming a picture.
    return ChatItemTest::_isImageFile(path);
}

bool InputFieldState::keySends(int key, Qt::KeyboardModifiers modifiers, const QString& fieldText) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        return false;  // a line break inside the message
    }
    // Empty text counts as sendable, so Enter in an empty field still sends an attached picture;
    // send() itself skips the empty text.
    return fieldText != QStringLiteral("\n\r");
}

void InputFieldState::send(const QString& text) {
    SocketHandler& socket = SocketHandler::_instance();
    if (_imageAttached) {
        socket.sendImageBytes(_imageBytes);
        _imageAttached = false;
        emit attachmentChanged();
    }
    // A text that names a picture file is sent as that file. One that starts with "http" goes out
    // as an ordinary message, even with a picture's ending.
    if (!text.startsWith(QStringLiteral("http")) && ChatItemTest::_isImageFile(text)) {
        socket.sendImageFile(text, this, [this, text] { emit textReturned(text); });
        return;
    }
    if (!text.isEmpty()) {
        socket.sendMessage(text);
    }
}

void InputFieldState::cancelAttachment() {
    // Only the flag is cleared. The bytes and the preview stay until the next attachment replaces
    // them, so they count only while _imageAttached is true.
    if (_imageAttached) {
        _imageAttached = false;
        emit attachmentChanged();
    }
}

void InputFieldState::pasteFromClipboard() {
    // Text wins: a clipboard that offers both text and an image pastes the text, and the image is
    // not looked at.
    const QString text = seams().clipboard->text();
    if (!text.isEmpty()) {
        emit textPasted(text);
        return;
    }
    attachFromClipboard();
}

void InputFieldState::attachFromClipboard() {
    seams().clipboard->readImage(this, [this](std::optional<QByteArray> image) {
        if (image) {
            _attachBytes(*image);
            return;
        }
        const QStringList files = seams().clipboard->filePaths();
        // Files are the fallback when there is no image data, and only a single picture file is
        // taken; with two nothing is attached.
        if (files.size() == 1 && _isStaticImage(files.first())) {
            _attachFile(files.first());
        }
    });
}

namespace {

// The one local picture file a drop carries, if that is what it carries.
std::optional<QString> droppedPictureFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.first().toLocalFile();
    if (!InputFieldState::_isStaticImage(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

// Tests the same two sources that attachDropped() reads, the file first and then picture data.
// Keep the two in step, or a drop could be accepted that attaches nothing.
bool InputFieldState::carriesPicture(const QMimeData* data) {
    return droppedPictureFile(data).has_value() || carriesPictureData(data);
}

void InputFieldState::attachDropped(const QMimeData* data) {
    if (const std::optional<QString> file = droppedPictureFile(data)) {
        _attachFile(*file);
        return;
    }
    readPictureData(data, this, [this](std::optional<QByteArray> bytes) {
        if (bytes) {
            _attachBytes(*bytes);
        }
    });
}

void InputFieldState::pickImage() {
    seams().imagePicker->pickImage(this, [this](std::optional<QString> path) {
        if (path) {
            _attachFile(*path);
        }
    });
}

void InputFieldState::_attachFile(const QString& path) {
    // The limit goes along with the read, so an oversized file is reported as TooLarge without
    // reaching _attachBytes(). An unreadable file leaves the present attachment alone and shows no
    // notice.
    readFileAsync(path, SocketHandler::kMaxPictureBytes, this, [this](FileRead read) {
        switch (read.outcome) {
            case FileRead::Outcome::Read:
                _attachBytes(read.bytes);
                break;
            case FileRead::Outcome::TooLarge:
                SocketHandler::_instance().noticePictureTooLarge();
                break;
            case FileRead::Outcome::Unreadable:
                break;
        }
    });
}

void InputFieldState::_attachBytes(const QByteArray& bytes) {
    // A picture of exactly kMaxPictureBytes still passes.
    if (bytes.size() > SocketHandler::kMaxPictureBytes) {
        // It could never be sent; say so now rather than at the send.
        SocketHandler::_instance().noticePictureTooLarge();
        return;
    }
    // Whatever the clipboard or the file holds is read on a worker, and only
    // as the formats a chat picture is.
    decodePictureAsync(bytes, _previewBound, this, {},
                       [this, bytes](QImage preview, const PictureHeader& header) {
                           if (preview.isNull()) {
                               return;  // not a picture: nothing to preview, nothing to send
                           }
                           // Reached only after a successful decode, so a failed one keeps the
                           // earlier attachment. All fields are set before the signal, since its
                           // receivers read them at once. The original bytes are kept for sending;
                           // the decoded image serves as preview only, and the natural size comes
                           // from the header because the preview may be smaller.
                           _imageBytes = bytes;
                           _preview = std::move(preview);
                           _naturalSize = header.size;
                           _imageAttached = true;
                           emit attachmentChanged();
                       });
}

#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class QMimeData;

// What the composer holds besides its text, without widgets: the attached
// picture (its bytes, kept after a send or a cancel, and whether they count),
// and the send itself.
//
// Attach actions complete later; each picture that arrives replaces the one
// attached. Bytes that do not decode as a PNG, JPEG or GIF picture (told by
// their own signature, read on a worker) are never attached.
class InputFieldState : public QObject {
    Q_OBJECT
  public:
    explicit InputFieldState(QObject* parent = nullptr);

    // A path names a picture file the attach button takes from the
    // clipboard: it ends with ".png", ".jpg" or ".jpeg" (lower case only).
    static bool _isStaticImage(const QString& path);
    // The key handler: Enter (or the keypad's) without Shift sends, unless
    // the field holds exactly a line feed and a carriage return.
    static bool keySends(int key, Qt::KeyboardModifiers modifiers, const QString& fieldText);
    // The field is emptied when an edit leaves exactly one line feed in it.
    static bool isLoneLineFeed(const QString& text) { return text == QStringLiteral("\n"); }

    bool imageAttached() const { return _imageAttached; }
    const QByteArray& imageBytes() const { return _imageBytes; }
    // The attached picture decoded for the preview, and its natural size.
    const QImage& preview() const { return _preview; }
    QSize naturalSize() const { return _naturalSize; }
    // The largest a preview is decoded (the screen's size).
    void setPreviewBound(QSize bound) { _previewBound = bound; }

    // The send action, once the composer has taken the field's text and
    // emptied the field: the attached picture first, then the text. A local
    // picture path (not beginning with "http") sends the file's bytes, and
    // comes back through textReturned when the file cannot be read; any
    // other non-empty text goes out exactly as written.
    void send(const QString& text);
    // The preview's cancel control.
    void cancelAttachment();
    // A picture handed back from a send that did not arrive ("Edit").
    void attachReturned(const QByteArray& bytes) { _attachBytes(bytes); }

    // The attach button's press: text on the clipboard is handed back
    // through textPasted; otherwise a picture on it, or the one picture file
    // copied onto it, is attached.
    void pasteFromClipboard();
    // The picture on the clipboard, or the one picture file copied onto it,
    // is attached; its text is left alone (the paste keys in the field).
    void attachFromClipboard();
    // A drop: the one picture file it carries (the same names the clipboard's
    // files must have), else the picture data in it, is attached. Reads data
    // at once: a drop's data is gone after the drop.
    void attachDropped(const QMimeData* data);
    // Whether a drag carries what attachDropped takes.
    static bool carriesPicture(const QMimeData* data);
    // The attach button's long press: the picture the user picks.
    void pickImage();

  signals:
    // A picture was attached, or the attached one was sent or dropped.
    void attachmentChanged();
    // Clipboard text for the end of the field.
    void textPasted(const QString& text);
    // A sent text that could not be sent after all (a path naming no
    // readable picture), for the field again.
    void textReturned(const QString& text);

  private:
    void _attachFile(const QString& path);
    void _attachBytes(const QByteArray& bytes);

    QByteArray _imageBytes;
    QImage _preview;
    QSize _naturalSize;
    bool _imageAttached = false;
    QSize _previewBound{1920, 1080};
};

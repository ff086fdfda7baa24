#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class AttachmentPreview;
class FilledButton;
class GrowingTextEdit;
class InputFieldState;
class PictureIntake;
class QAbstractButton;
class QLabel;
class QTextEdit;
class TypingStatus;

// The composer under the message list: a round attach button (press: paste
// from the clipboard; long press or right click: choose a picture; the paste
// keys and drops attach pictures too), a column
// of the attached picture's preview, the text field and the typing line, and
// a round send button. Enter sends what was typed, Shift+Enter writes a line
// break (on Android Enter always writes a line break and only the button
// sends). Up in an empty field edits the user's newest text message. Every edit the user makes
// announces typing, at most about once a second on the wire.
class InputField : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kButtonSize = 50;
    // The round buttons' distance from the composer's sides, and from the
    // field between them (W - 130 in all with the field's own inset).
    static constexpr int kButtonMargin = 8;
    static constexpr int kButtonGap = 5;
    // The round buttons' least distance from the composer's top and bottom.
    static constexpr int kButtonClearance = 4;
    static constexpr int kFieldInset = 130;
    static constexpr int kAndroidFieldInset = 150;
    static constexpr int kFieldLeft = 5;
    static constexpr int kMaxLines = 20;
    // The preview is at most this share of the window's height.
    static constexpr double kPreviewHeightShare = 0.3;

    explicit InputField(QWidget* parent = nullptr);

    // The send action: the attached picture, then the field's text.
    void _testMessage();
    // The attach button's press and long press.
    void _pasteImage();
    void _selectImage();
    static bool _isStaticImage(const QString& path);

    InputFieldState& state() const { return *_state; }
    QTextEdit* field() const;
    QAbstractButton* attachButton() const;
    QAbstractButton* sendButton() const;
    AttachmentPreview* preview() const { return _preview; }
    TypingStatus* typingStatus() const { return _typing; }
    // The line above the field with the client's own notice (a picture too
    // large, a path naming no picture); hidden when there is none.
    QLabel* noticeLine() const { return _notice; }
    // Pictures dropped anywhere on area (the window's main screen) are
    // attached, as those dropped on the field are.
    void acceptPictureDropsOn(QWidget* area);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void _onTextChanged();
    void _setFieldText(const QString& text);
    void _appendToField(const QString& text);
    void _showAttachment();
    void _fitWidths();
    void _applyTextStyle();
    void _onAttachPressed();
    void _onAttachClicked();
    void _showNotice();
    // Puts a text that did not go out back into the field: alone when the
    // field is empty, else before what was written since.
    void _returnText(const QString& text);
    void _takeReturnedSend();

    InputFieldState* _state;
    FilledButton* _attach;
    QLabel* _notice;
    AttachmentPreview* _preview;
    GrowingTextEdit* _field;
    TypingStatus* _typing;
    FilledButton* _send;
    PictureIntake* _intake;
    QTimer _longPress;
    bool _longPressed = false;
    bool _shownOnce = false;
    QPointer<QWidget> _watchedWindow;
    // The text as the composer last saw it: an edit is a change of it.
    QString _lastText;
};

#pragma once

#include <QPointer>
#include <QWidget>

#include "data/screen_context.h"
#include "ui/filled_combo_box.h"

class FilledButton;
class QComboBox;
class QLabel;

// The settings drawer's content, top to bottom: the title, the font size
// with its two buttons, the font chooser, the user name with "Change" and,
// under it, small lines about the name (a refusal by this server; the
// identity key's fingerprint, or why the name cannot be protected), the
// server chooser and "Change Server Address", and, while the settings cannot
// be saved, a line saying why. Every control acts at once; none saves (the
// main screen saves when the drawer closes).
//
// compose() reads every row from the stores again (call it each time the
// drawer opens). Between compositions, a text style change redraws the
// first four rows; the server row stays as it is, so a server just chosen
// keeps showing until the next composition.
//
// Its width hint is the widest it needs with any of the font choices (and
// room for a font size of three digits), so that choosing a font or a size
// while it is open moves none of its controls; the choosers ask for their
// widest entry in any of those fonts.
class VarnelDrawer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMargin = 16;
    // Every text but the title has this size, whatever the chat's font size.
    static constexpr double kTextSize = 22.0;
    // The lines about the name under its row.
    static constexpr double kSmallTextSize = 14.0;
    static constexpr double kTitleScale = 1.75;
    static constexpr int kMinimumButtonWidth = 25;
    static constexpr int kIconSize = 24;

    // One entry of the font chooser: what it shows and the family it sets
    // (empty: the application's default family).
    struct FontChoice {
        const char* shown;
        const char* value;
    };
    static constexpr FontChoice kFontChoices[] = {{"Roboto", ""},
                                                  {"CenturyGothic", "CenturyGothic"},
                                                  {"Helvetica", "Helvetica"},
                                                  {"ComicSans", "ComicSans"},
                                                  {"Impact", "Impact"}};

    VarnelDrawer(ScreenContext& context, QWidget* parent);

    void compose();

    QSize sizeHint() const override;

    QLabel* title() const { return _title; }
    QLabel* fontSizeLabel() const { return _fontSizeLabel; }
    FilledButton* decreaseButton() const { return _decrease; }
    FilledButton* increaseButton() const { return _increase; }
    QLabel* fontLabel() const { return _fontLabel; }
    FilledComboBox* fontCombo() const { return _fontCombo; }
    QLabel* userNameLabel() const { return _userNameLabel; }
    FilledButton* changeUserNameButton() const { return _changeUserName; }
    QLabel* serversLabel() const { return _serversLabel; }
    FilledComboBox* serverCombo() const { return _serverCombo; }
    FilledButton* changeServerButton() const { return _changeServer; }
    // Which messages raise a desktop notification (NotificationChoice).
    QLabel* notifyLabel() const { return _notifyLabel; }
    QComboBox* notifyCombo() const { return _notifyCombo; }
    // Under the name row: "The name ‘X’ belongs to someone else on this
    // server." while this server refuses a name of this client.
    QLabel* nameRefusedLabel() const { return _nameRefusedLabel; }
    // Under that: "Your name cannot be protected: ..." while there is no
    // identity key, the key's fingerprint once there is one.
    QLabel* identityLabel() const { return _identityLabel; }
    // "Settings are not being saved: ...", shown only while that is so.
    QLabel* savingLabel() const { return _savingLabel; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Rows one to four, from the text style and the user name. Changes the
    // widgets in place: this runs inside the handlers of its own controls.
    void _composeStyledRows();
    void _composeServerRow();
    void _composeSavingLine();
    void _composeNameLines();
    void _onFontChosen(int index);
    void _onServerChosen(int index);
    void _composeNotifyRow();
    // The width the rows need in font family (at the drawer's text size).
    int _widthIn(const QString& family) const;
    // The widest the choosers' entries are in any of the font choices.
    void _reserveChooserWidths();
    // Every row as tall, and every text button as wide, as its largest font
    // choice makes it, so that a font chosen while open moves nothing.
    void _holdRowHeights();

    QPointer<ScreenContext> _context;
    QLabel* _title;
    QLabel* _fontSizeLabel;
    FilledButton* _decrease;
    FilledButton* _increase;
    QLabel* _fontLabel;
    FilledComboBox* _fontCombo;
    QLabel* _userNameLabel;
    FilledButton* _changeUserName;
    QLabel* _nameRefusedLabel;
    QLabel* _identityLabel;
    QLabel* _serversLabel;
    FilledComboBox* _serverCombo;
    FilledButton* _changeServer;
    QLabel* _notifyLabel;
    QComboBox* _notifyCombo;
    QLabel* _savingLabel;
};

#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class ConnectionLine;
class FilledButton;

// The top bar of the main screen. Back to front: the channel panel's button
// at the left end, the user panel's button at the right end, the connection
// line between them, a grey strip at
// the left end that swallows clicks, and over the strip the menu control
// that asks for the settings drawer.
//
// The strip hides the first kStripWidth units of the channel button: in a
// bar 300 wide or narrower (on a desktop) the button lies wholly beneath it
// and the channel panel cannot be toggled from the bar.
class VarnelBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 56;
    static constexpr int kStripWidth = 60;
    static constexpr int kPanelIconSize = 40;
    static constexpr int kMenuButtonSize = 40;
    static constexpr int kMenuButtonInset = 8;
    // Shares of the bar's width taken by the panel buttons; on Android the
    // channel button takes half.
    static constexpr double kButtonShare = 0.2;
    static constexpr double kAndroidChannelShare = 0.5;
    static constexpr QRgb kStripRgb = 0xFF757575;
    // Space between the connection line and the controls beside it.
    static constexpr int kLineMargin = 8;

    // toggleCallbacks[0] toggles the channel panel, [1] the user panel.
    VarnelBar(const std::vector<std::function<void()>>& toggleCallbacks, QWidget* parent);

    FilledButton* menuButton() const { return _menuButton; }
    FilledButton* channelButton() const { return _channelButton; }
    FilledButton* userButton() const { return _userButton; }
    QWidget* greyStrip() const { return _greyStrip; }
    ConnectionLine* connectionLine() const { return _connectionLine; }
    // The call's sign beside the user panel's button (see
    // call_indicator_slot.h); null when the program gave none.
    QWidget* callIndicator() const { return _callIndicator; }

  signals:
    void menuRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _placeControls();
    void _applyPalette();

    std::vector<std::function<void()>> _toggleCallbacks;
    FilledButton* _channelButton;
    FilledButton* _userButton;
    ConnectionLine* _connectionLine;
    QWidget* _greyStrip;
    FilledButton* _menuButton;
    QWidget* _callIndicator = nullptr;
};

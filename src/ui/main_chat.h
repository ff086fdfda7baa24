#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class FrameScheduler;
class InputField;
class QKeyEvent;
class MainChatContext;
class PageStack;
class QHBoxLayout;
class FilledButton;
class SideDrawer;
class VarnelBar;
class VarnelDrawer;

// The one main screen: the top bar, the settings drawer, and a row of the
// channel panel, the message area and the user panel (weights 4 : 16 : 4).
// Starts the settings restore and owns the two panel toggles of the top bar.
//
// The composer is where the user's keys belong: after a click on the top
// bar or a panel (a channel, a user, a panel button) the focus goes back to
// it, and a printable key pressed while no text field has the focus is typed
// there.
class MainChat : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPanelWeight = 4;
    static constexpr int kMessageAreaWeight = 16;
    // Indexes into _panelFlags and _toggleCallbacks.
    static constexpr int kServerPanel = 0;
    static constexpr int kUserPanel = 1;

    MainChat(PageStack* pages, FrameScheduler* frames, QWidget* parent = nullptr);

    // The top bar calls these by index: 0 toggles the channel panel, 1 the
    // user panel.
    const std::vector<std::function<void()>>& toggleCallbacks() const { return _toggleCallbacks; }
    const std::array<bool, 2>& panelFlags() const { return _panelFlags; }

    // Whether the message area gives way to the panels: only in a portrait
    // window (taller than wide) with a panel shown.
    bool _hideMainChat(const QSize& windowSize) const;

    // Regions, for the views that fill them and for tests. The channel panel
    // does not exist before it is first shown.
    QWidget* serverPanel() const { return _serverPanel; }
    QWidget* userPanel() const { return _userPanel; }
    QWidget* messageArea() const { return _messageArea; }
    SideDrawer* drawer() const { return _drawer; }
    VarnelBar* bar() const { return _bar; }
    VarnelDrawer* drawerContent() const { return _drawerContent; }
    FilledButton* menuButton() const { return _menuButton; }
    MainChatContext* context() const { return _context; }
    InputField* composer() const { return _composer; }

    // Types key into the composer and gives it the focus, when key is a
    // printable character and nothing else here wants it: no text field has
    // the focus and the drawer is closed. Whether it was taken.
    bool typeIntoComposer(const QKeyEvent& key);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void initState();
    // Shows and hides the regions for the current flags and window shape.
    void build();
    void _toggleServers();
    void _toggleUsers();
    void _onDrawerChanged(bool isOpened);
    // Whether widget lies in the top bar or a side panel.
    bool _inBarOrPanels(const QWidget* widget) const;
    // After a click there: unless the click moved the focus elsewhere (a
    // dialog, the drawer), the composer takes it.
    void _returnFocusToComposer();
    QWidget* _makeServerPanel();
    void _showPanelView(QWidget* region, bool shown, const std::function<QWidget*()>& makeView);

    MainChatContext* _context;
    std::array<bool, 2> _panelFlags{false, false};
    std::vector<std::function<void()>> _toggleCallbacks;
    QHBoxLayout* _body;
    QPointer<QWidget> _serverPanel;
    QWidget* _messageArea;
    InputField* _composer = nullptr;
    QWidget* _userPanel;
    SideDrawer* _drawer;
    VarnelBar* _bar = nullptr;
    FilledButton* _menuButton = nullptr;
    VarnelDrawer* _drawerContent = nullptr;
};

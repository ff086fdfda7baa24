#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

// The window's first size: as large as a laptop screen shows comfortably,
// never larger than the part of the screen that windows may use.
inline constexpr QSize kPreferredWindowSize{1280, 800};

// Below this size the main screen stops making sense. Width: the channel
// button of the top bar, a fifth of the width, must show at least 40 units
// (a finger's width) right of the 60-unit grey strip that covers its start:
// 5 × 100 = 500; the settings drawer (304, with a 56-unit strip beside it to
// tap it closed) needs only 360. Height: the settings drawer's content at
// its fixed text size is 310 tall, a prompt page 46 for its back control
// and 256 for its card, the main screen 56 for the top bar and about 60 for
// the composer and typing line, which leaves the message list room for
// three two-line messages at 360. The side panels take a sixth of the width
// each and are cramped in a narrow window whatever the minimum: they can be
// hidden.
inline constexpr QSize kMinimumWindowSize{500, 360};

// The size to open the window at, given the screen's available geometry
// (the screen without panels and docks): the preferred size, cut down to
// what is available. An empty or unknown area leaves the preferred size.
QSize firstWindowSize(QSize available);

// Where to open the window: its client area (without the frame the desktop
// draws around it) of the first size for the room the frame leaves, the
// whole framed window centred in the available area.
QRect firstWindowGeometry(const QRect& available, const QMargins& frame);

// The smallest size the window can be made: kMinimumWindowSize, but never
// more than the screen has room for.
QSize minimumWindowSize(QSize available);

// The frame a desktop is assumed to draw until it says which: a title bar
// and thin borders. Guessing none would put a title bar above the screen's
// top edge, where it cannot be grabbed, on desktops that tell the frame only
// after the window is shown.
inline constexpr QMargins kAssumedFrame{4, 32, 4, 4};

// On Wayland a client learns nothing of the desktop's panels (Qt's wayland
// platform reports the whole output as available, and the compositor places
// the window below its panel): room is kept for panels as tall as the
// common desktops' (weston's and GNOME's top bar 32, KDE's panel 44).
inline constexpr int kUntoldPanelsHeight = 48;

// The part of a screen the window may fill: the available area the platform
// reports, less kUntoldPanelsHeight when the platform cannot tell the
// desktop's panels (panelsUntold) and reports the whole screen.
QRect areaForWindows(const QRect& screen, const QRect& available, bool panelsUntold);

// How far a second window of the program opens from the first's place.
inline constexpr QPoint kSecondWindowOffset{40, 40};

// Where to reopen a window whose client area and framed area were kept from
// an earlier run: there, when it is at least the minimum size and, with its
// frame, lies wholly in the available area of one of the screens; none
// otherwise (a screen that went away, a smaller one, a changed layout).
std::optional<QRect> restoredWindowGeometry(const QRect& kept, const QRect& keptFrame,
                                            const QList<QRect>& availableAreas);

// A second window's client area: the first's moved by kSecondWindowOffset
// down and right, made smaller where it would otherwise stick out of the
// available area (never below the minimum size), so the two never stack
// exactly.
QRect secondWindowGeometry(const QRect& client, const QRect& available, const QMargins& frame);

// A client area moved, and made smaller if need be, so that with its frame
// it lies wholly in the available area; one that does already stays.
QRect fittedWindowGeometry(const QRect& client, const QRect& available, const QMargins& frame);

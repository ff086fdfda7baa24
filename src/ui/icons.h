#pragma once

#include <QIcon>

// The client's own icons, bundled with it (assets/icons, with their
// licence), so it looks the same on every desktop whatever its theme.
enum class VarnelIcon {
    List,    // a bulleted list
    People,  // the user panel
    Menu,    // the drawer
    TextDecrease,
    TextIncrease,
    Tag,  // a hash sign: a channel, and the channel panel
    Plus,
    Send,
    Cancel,     // a cross in a circle
    CancelRed,  // the same in red: dropping an attached picture
    Delete,     // a waste bin
    Check,
    Back,  // an arrow pointing left
};

QIcon varnelIcon(VarnelIcon which);

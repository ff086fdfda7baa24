#pragma once

#include <QString>

// Whether a message's text names the user: the name as a word of its own,
// bare or after "@", in any case ("ann", "@Ann," and "hi ANN!" name ann;
// "anna", "joann" and "ann_b" do not). A name is a word when the characters
// on both sides are not letters, digits or "_" (or there are none). An empty
// name is named by nothing.
bool namesUser(QStringView text, QStringView name);

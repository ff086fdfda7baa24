#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Which words of a message open in the browser when clicked: only complete
// web addresses (http or https, with a host). Anything else -- a local file,
// a share, a script, a word that merely contains "http" -- gives nothing and
// a click on it does nothing.
std::optional<QUrl> openableLinkAddress(const QString& word);

// Which web picture addresses are loaded: the same rule, so a message can
// never make the client read a local file or speak another protocol.
std::optional<QUrl> loadableWebImageAddress(const QString& text);

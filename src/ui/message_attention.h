#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

#include "data/notification_choice.h"

class ChatItem;
class DesktopNotifier;
class QWidget;

// Draws the user back to the window when others write while it is in the
// background: the window's urgency hint (the task bar flashes) and a desktop
// notification per channel, "<user> in #<channel>" with the message's start.
// While the window stays inactive, a channel's later messages update its one
// notification instead of adding more; clicking one raises the window on
// that channel. Backlog pages and the user's own messages never count, and
// the NotificationChoice decides which others' do.
class MessageAttention : public QObject {
    Q_OBJECT
  public:
    // The longest start of a message a notification shows.
    static constexpr int kBodyLength = 120;

    // notifier may be null: then only the urgency hint is set.
    MessageAttention(QWidget& window, std::shared_ptr<DesktopNotifier> notifier);

    static QString summaryFor(const ChatItem& item);
    // The message's first kBodyLength characters, "sent a picture" for one;
    // later messages of a group add how many there were.
    static QString bodyFor(const ChatItem& item, int messagesInGroup = 1);
    // Whether an item someone else sent asks for attention under the choice,
    // me being the user's name.
    static bool wantsAttention(const ChatItem& item, const QString& me,
                               NotificationChoice::Notify choice);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A channel's notification while the window is inactive. One call to
    // the desktop at a time: what arrives meanwhile waits as the newest
    // text, so a flood costs one call per answer, and every update carries
    // the id of the first.
    struct Group {
        quint32 id = 0;
        bool asking = false;
        bool waiting = false;
        int messages = 0;
        QString summary;
        QString body;
    };

    void _onLiveItem(const ChatItem& item);
    void _send(const QString& channel);
    void _onActivated(quint32 id);

    QPointer<QWidget> _window;
    std::shared_ptr<DesktopNotifier> _notifier;
    std::map<QString, Group> _groups;       // cleared when the window is active again
    std::map<quint32, QString> _channelOf;  // every notification shown, for its click
    bool _alerted = false;
};

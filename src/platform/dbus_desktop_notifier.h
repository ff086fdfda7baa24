#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

#include "platform/desktop_notifier.h"

// Notifications through the freedesktop service on the session bus
// (org.freedesktop.Notifications): every call is asynchronous, so a desktop
// without the service, or one slow to answer, never holds the UI thread.
class DBusDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    explicit DBusDesktopNotifier(QObject* parent = nullptr);

    void notify(quint32 replacesId, const QString& summary, const QString& body,
                const QObject* context, Shown shown) override;
    void onActivated(const QObject* context, Activated activated) override;

  private slots:
    void _actionInvoked(quint32 id, const QString& action);

  private:
    struct Listener {
        QPointer<const QObject> context;
        Activated activated;
    };
    void _askCapabilities();

    bool _connected = false;
    // Servers that read markup in the body get it escaped; until their
    // answer comes, it is escaped anyway (a stray "&lt;" beats a link).
    std::optional<bool> _bodyMarkup;
    std::vector<Listener> _listeners;
};

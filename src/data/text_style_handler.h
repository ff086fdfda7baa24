#pragma once

#include <QString>

#include "data/change_notifier.h"
#include "data/process_singleton.h"

// The font family and base size of every styled text in the window. Views
// scale fontSize by factors of their own and redraw on each notification.
class TextStyleHandler {
  public:
    static constexpr double kInitialFontSize = 22.0;

    static TextStyleHandler& _instance() { return ProcessSingleton<TextStyleHandler>::get(); }

    // Any name is kept as given; the empty name stands for the application's
    // default family.
    void changeFont(const QString& family);
    // One unit up or down per call. No bound here: whoever draws text keeps
    // the size positive.
    void increaseFontSize();
    void decreaseFontSize();

    // Read by every view that draws styled text. The settings restore sets
    // them directly, without notifying: views pick them up on their next
    // redraw.
    QString font;
    double fontSize = kInitialFontSize;

    // Calls listener after every change, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject* context, ChangeNotifier::Listener listener) {
        return _notifier.subscribe(context, std::move(listener));
    }

  private:
    friend class ProcessSingleton<TextStyleHandler>;
    TextStyleHandler() = default;

    ChangeNotifier _notifier;
};

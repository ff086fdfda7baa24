#pragma once

#include "ui/panel_frame.h"

class QLabel;
class ScreenContext;
class ServerList;

// The channel panel: a header, the channel list (six parts of the height)
// and beneath it a region kept for the call's controls (one part, or the
// height those controls need when that is more).
class ServerPanel : public PanelFrame {
    Q_OBJECT
  public:
    static constexpr int kListWeight = 6;
    static constexpr int kCallWeight = 1;

    ServerPanel(ScreenContext& context, QWidget* parent);

    QLabel* header() const { return _header; }
    ServerList* serverList() const { return _list; }
    QWidget* callRegion() const { return _callRegion; }

  private:
    QLabel* _header;
    ServerList* _list;
    QWidget* _callRegion;
};

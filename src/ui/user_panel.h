#pragma once

#include "ui/panel_frame.h"

class QLabel;
class UserList;

// The user panel: a header "Connected Users" between gaps, and the list of
// connected users filling the rest.
class UserPanel : public PanelFrame {
    Q_OBJECT
  public:
    static constexpr int kHeaderGap = 15;

    explicit UserPanel(QWidget* parent);

    QLabel* header() const { return _header; }
    UserList* userList() const { return _list; }

  private:
    QLabel* _header;
    UserList* _list;
};

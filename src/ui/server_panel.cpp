#include "ui/server_panel.h"

#include <QScrollArea>

#include <QLabel>
#include <QVBoxLayout>

#include "data/text_style_handler.h"
#include "ui/call_panel_slot.h"
#include "ui/server_list.h"

ServerPanel::ServerPanel(ScreenContext& context, QWidget* parent)
    : PanelFrame(parent),
      _header(makePanelHeader(QStringLiteral("Server Name? IDK"), this)),
      _list(new ServerList(context, this)),
      _callRegion(new QWidget(this)) {
    setObjectName(QStringLiteral("serverPanel"));
    _header->setObjectName(QStringLiteral("serverPanelHeader"));
    _callRegion->setObjectName(QStringLiteral("callRegion"));
    // The call's controls keep at least the height they need (the list gives
    // way first); with room to spare the list and the region share it six to
    // one.
    _callRegion->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);  // the frame keeps its own margins
    column->setSpacing(0);
    column->addWidget(_header);
    // A short window squeezes the list before the call's controls: its
    // rows then scroll rather than being cut off.
    auto* listScroller = new QScrollArea(this);
    listScroller->setObjectName(QStringLiteral("serverListScroller"));
    listScroller->setWidget(_list);
    listScroller->setWidgetResizable(true);
    listScroller->setFrameShape(QFrame::NoFrame);
    listScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroller->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    listScroller->viewport()->setAutoFillBackground(false);
    _list->setAutoFillBackground(false);
    _list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    column->addWidget(listScroller, kListWeight);
    column->addWidget(_callRegion, kCallWeight);
    if (QWidget* call = makeCallPanel(_callRegion)) {
        auto* region = new QVBoxLayout(_callRegion);
        region->setContentsMargins(0, 0, 0, 0);
        region->addWidget(call);
    }

    TextStyleHandler::_instance().subscribe(this, [this] { stylePanelHeader(_header); });
}

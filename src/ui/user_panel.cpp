/*
 * Stacks a header, with equal gaps above and below it, over the list of connected users. The
 * header is restyled here on each text style notification, while the list follows the style
 * through its own subscription.
 */
#include "ui/user_panel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "data/text_style_handler.h"
#include "ui/user_list.h"

UserPanel::UserPanel(QWidget* parent)
    : PanelFrame(parent),
      _header(makePanelHeader(QStringLiteral("Connected Users"), this)),
      _list(new UserList(this)) {
    setObjectName(QStringLiteral("userPanel"));
    _header->setObjectName(QStringLiteral("userPanelHeader"));
    // The list's height hint is ignored, so its stretch gives it whatever the header and gaps
    // leave.
    _list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);  // the frame keeps its own margins
    column->setSpacing(0);
    column->addSpacing(kHeaderGap);
    column->addWidget(_header);
    column->addSpacing(kHeaderGap);
    column->addWidget(_list, 1);

    TextStyleHandler::_instance().subscribe(this, [this] { stylePanelHeader(_header); });
}

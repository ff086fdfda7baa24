/*
 * Turns an icon's enum value into a QIcon read from the application's Qt resources, choosing the
 * SVG's file stem in one switch.
 */
#include "ui/icons.h"

#include <QString>

namespace {

QString fileName(VarnelIcon which) {
    switch (which) {
        case VarnelIcon::List:
            return QStringLiteral("list");
        case VarnelIcon::People:
            return QStringLiteral("people");
        case VarnelIcon::Menu:
            return QStringLiteral("menu");
        case VarnelIcon::TextDecrease:
            return QStringLiteral("text-decrease");
        case VarnelIcon::TextIncrease:
            return QStringLiteral("text-increase");
        case VarnelIcon::Tag:
            return QStringLiteral("tag");
        case VarnelIcon::Plus:
            return QStringLiteral("plus");
        case VarnelIcon::Send:
            return QStringLiteral("send");
        case VarnelIcon::Cancel:
            return QStringLiteral("cancel");
        case VarnelIcon::CancelRed:
            return QStringLiteral("cancel-red");
        case VarnelIcon::Delete:
            return QStringLiteral("delete");
        case VarnelIcon::Check:
            return QStringLiteral("check");
        case VarnelIcon::Back:
            return QStringLiteral("back");
    }
    // Reached only by a value outside the enumerators; the empty stem then makes the path
    // ":/icons/.svg".
    return {};
}

}  // namespace

// TextDecrease, for example, gives ":/icons/text-decrease.svg". A new enumerator needs both a case
// in fileName and an SVG with that stem among the resources.
QIcon varnelIcon(VarnelIcon which) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(fileName(which)));
}

#include "ui/bundled_fonts.h"

#include <QApplication>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>
#include <QtDebug>

namespace {

struct LookAlike {
    QLatin1String offered;
    QLatin1String bundled;
};

// Anton stands in for Impact; TeX Gyre Heros is a Helvetica clone (from the
// same URW design as Nimbus Sans), closer in shape than the Arial-shaped
// Liberation Sans, and shares its package and licence with TeX Gyre Adventor.
constexpr std::array kLookAlikes{
    LookAlike{QLatin1String{"CenturyGothic"}, QLatin1String{"TeX Gyre Adventor"}},
    LookAlike{QLatin1String{"Helvetica"}, QLatin1String{"TeX Gyre Heros"}},
    LookAlike{QLatin1String{"ComicSans"}, QLatin1String{"Comic Neue"}},
    LookAlike{QLatin1String{"Impact"}, QLatin1String{"Anton"}},
};
static_assert(kLookAlikes.size() == kOfferedFontFamilies.size());

void addResourceFonts() {
    QDirIterator files(QStringLiteral(":/fonts"),
                       {QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QFontDatabase::addApplicationFont(path) < 0) {
            qWarning() << "bundled font not loaded:" << path;
        }
    }
}

}  // namespace

void registerBundledFonts() {
    // Font registrations live as long as the application object; a second
    // call for the same one would only load every file twice.
    static QPointer<QCoreApplication> registeredFor;
    if (registeredFor && registeredFor == QCoreApplication::instance()) {
        return;
    }
    registeredFor = QCoreApplication::instance();

    addResourceFonts();
    for (const LookAlike& font : kLookAlikes) {
        // Substitutes are tried only when the name itself is no installed
        // family, so a real Impact still wins where it exists.
        QFont::insertSubstitution(font.offered, font.bundled);
    }

    // A widget's font starts from the application font, so this is what every
    // text without a family of its own is drawn in.
    QFont font = QApplication::font();
    font.setFamily(kDefaultFontFamily);
    QApplication::setFont(font);
}

#include <QApplication>

#include "ui/varnel_hux.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel Hux"));
    return VarnelHux::run(app);
}

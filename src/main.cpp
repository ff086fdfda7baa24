#include <QApplication>

#include "app_seams.h"
#include "ui/varnel_hux.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnel Hux"));
    installRealSeams();
    return VarnelHux::run(app);
}

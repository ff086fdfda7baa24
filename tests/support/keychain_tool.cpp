// Reads or writes one entry of the client's secure storage, the way the
// client does, for scripts that prepare or inspect a keyring:
//   varnel_keychain_tool read KEY         prints the text (exit 1: none)
//   varnel_keychain_tool write KEY TEXT
#include <QCoreApplication>
#include <QTextStream>

#include "platform/keychain_secure_storage.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    KeychainSecureStorage storage;
    if (args.size() == 3 && args[1] == "read") {
        storage.read(args[2], nullptr, [](std::optional<QString> text) {
            if (text) {
                QTextStream(stdout) << *text << Qt::endl;
            }
            QCoreApplication::exit(text ? 0 : 1);
        });
    } else if (args.size() == 4 && args[1] == "write") {
        storage.write(args[2], args[3], nullptr,
                      [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    } else {
        QTextStream(stderr) << "usage: varnel_keychain_tool read KEY | write KEY TEXT" << Qt::endl;
        return 2;
    }
    return QCoreApplication::exec();
}

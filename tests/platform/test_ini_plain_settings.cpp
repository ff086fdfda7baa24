// The plain settings file: values survive a new store on the same file, a
// load sees the saves made before it, a null value removes its key, a load
// answers later and not for a context that is gone, and the default file
// lies in the application's configuration folder.
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/ini_plain_settings.h"

namespace {

std::optional<QVariantMap> loaded(PlainSettings& settings) {
    QObject context;
    std::optional<QVariantMap> values;
    settings.load(&context, [&](QVariantMap answer) { values = std::move(answer); });
    if (values) {
        return std::nullopt;  // answered inside the call
    }
    if (!QTest::qWaitFor([&] { return values.has_value(); }, 5000)) {
        return std::nullopt;
    }
    return values;
}

}  // namespace

class TestIniPlainSettings : public QObject {
    Q_OBJECT
  private slots:
    void valuesOutliveTheStore_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("a flag") << "call/voiceProcessing" << QVariant(false);
        QTest::newRow("a device") << "call/microphone" << QVariant("alsa_input.usb-Mic \"1\"");
        QTest::newRow("a volume by name") << "volumes/b%C3%A9a" << QVariant(150);
        QTest::newRow("geometry bytes")
            << "window/geometry" << QVariant(QByteArray("\x01\x00\xff", 3));
    }
    void valuesOutliveTheStore() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/settings.ini");
        {
            IniPlainSettings settings(path);
            settings.save(key, value);
            const std::optional<QVariantMap> values = loaded(settings);
            QVERIFY(values);
            QCOMPARE(values->value(key).toString(), value.toString());
        }
        IniPlainSettings again(path);
        const std::optional<QVariantMap> values = loaded(again);
        QVERIFY(values);
        QCOMPARE(values->value(key).toString(), value.toString());
        QCOMPARE(values->value(key).toByteArray(), value.toByteArray());

        again.save(key, QVariant());
        const std::optional<QVariantMap> removed = loaded(again);
        QVERIFY(removed);
        QVERIFY(!removed->contains(key));
    }

    void answerIsDroppedForAContextThatIsGone() {
        QTemporaryDir dir;
        IniPlainSettings settings(dir.filePath("settings.ini"));
        bool called = false;
        {
            QObject context;
            settings.load(&context, [&](const QVariantMap&) { called = true; });
        }
        // A later load answers: the earlier one had its turn before.
        QVERIFY(loaded(settings));
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void defaultFileIsInTheConfigurationFolder() {
        QCOMPARE(
            IniPlainSettings::defaultPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/settings.ini");
    }
};

QTEST_GUILESS_MAIN(TestIniPlainSettings)
#include "test_ini_plain_settings.moc"

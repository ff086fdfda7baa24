// The plain settings file: values survive a new store on the same file, a
// load sees the saves made before it, a null value removes its key, a load
// answers later and not for a context that is gone, and the file is the one
// the window's record is kept in.
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/ini_plain_settings.h"
#include "platform/ini_window_settings.h"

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

    // The window's record and the other plain settings live in one file,
    // and neither store's writes lose the other's keys.
    void oneFileWithTheWindowRecord() {
        const QString expected =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/varnel-hux/varnel-hux.ini";
        QCOMPARE(IniPlainSettings::defaultPath(), expected);
        QCOMPARE(IniWindowSettings::defaultFilePath(), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath("varnel-hux/varnel-hux.ini");
        {
            IniPlainSettings plain(path);
            IniWindowSettings window(path);
            plain.save("call/speaker", "alsa_output.pci");
            WindowRecord record;
            record.geometry = QRect(10, 20, 800, 600);
            record.frameGeometry = QRect(8, 0, 804, 624);
            record.notifyOn = "mentions";
            window.save(record);
            plain.save("call/voiceProcessing", false);
        }  // both have written when they are gone
        const QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("call/speaker").toString(), QString("alsa_output.pci"));
        QCOMPARE(file.value("call/voiceProcessing").toBool(), false);
        QCOMPARE(file.value("window/geometry").toRect(), QRect(10, 20, 800, 600));
        QCOMPARE(file.value("notifications/notify").toString(), QString("mentions"));
    }
};

QTEST_GUILESS_MAIN(TestIniPlainSettings)
#include "test_ini_plain_settings.moc"

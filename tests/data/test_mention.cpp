// When a message names the user.
#include <QTest>

#include "data/mention.h"

// The rows pin down one rule: a name counts in any letter case, but not where a letter, digit or
// underscore touches it.
class TestMention : public QObject {
    Q_OBJECT
  private slots:
    void namesUser_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("named");
        QTest::newRow("bare") << "ann"
                              << "ann" << true;
        QTest::newRow("at sign") << "@ann hi"
                                 << "ann" << true;
        QTest::newRow("other case") << "hi ANN!"
                                    << "ann" << true;
        QTest::newRow("after punctuation") << "(Ann)"
                                           << "ann" << true;
        // The hit inside joann is refused, yet the search must go on to the one after the comma.
        QTest::newRow("second occurrence is a word") << "joann, ann"
                                                     << "ann" << true;
        QTest::newRow("longer word") << "anna"
                                     << "ann" << false;
        QTest::newRow("inside a word") << "joann"
                                       << "ann" << false;
        QTest::newRow("underscore joins") << "ann_b"
                                          << "ann" << false;
        QTest::newRow("digit joins") << "ann2"
                                     << "ann" << false;
        // ë is a letter outside ASCII; an ASCII-only check would wrongly see ann as a whole word.
        QTest::newRow("accented neighbour") << "annë"
                                            << "ann" << false;
        QTest::newRow("nothing") << "hello"
                                 << "ann" << false;
        // An empty name would be found at every position, so it has to count as not named.
        QTest::newRow("empty name") << "hello"
                                    << "" << false;
        // A regular expression's \b would fail here, as there is no word boundary between a space
        // and a hyphen.
        QTest::newRow("name with punctuation") << "hey -x-!"
                                               << "-x-" << true;
        QTest::newRow("name with space") << "hi ann b"
                                         << "ann b" << true;
    }
    void namesUser() {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(bool, named);
        // Without the :: the call would find this slot, which takes no arguments.
        QCOMPARE(::namesUser(text, name), named);
    }
};

QTEST_GUILESS_MAIN(TestMention)
#include "test_mention.moc"

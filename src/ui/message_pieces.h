#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The pieces a text message shows as (text blocks and link words), found one
// after the other as ranges of the message, so that a message of megabytes
// is never split or copied as a whole: only as far as it is shown.
//
// The rules are ChatItemTest::splitText's: a text holding "http" anywhere is
// cut at single spaces into words; each word with "http" in it is a link,
// the words between two links form one text block, each followed by its
// space (the last block of the text gains one the text does not have); any
// other text is one text block.
class MessagePieces {
  public:
    struct Piece {
        bool link = false;
        qsizetype from = 0;  // [from, to) in the text
        qsizetype to = 0;
        bool addedSpace = false;  // the block ends with a space beyond the text's end
    };

    // Looks once through text for "http"; text must outlive the walk.
    explicit MessagePieces(QStringView text);

    bool hasLinks() const { return _links; }
    // The next piece, or nothing after the last.
    std::optional<Piece> next();

    // Italics: a block with two asterisks or more alternates upright and
    // italic at each one and shows none of them; with fewer it shows as
    // written (ChatItemTest::_italicise).
    static bool marksItalics(QStringView block);

  private:
    QStringView _text;
    bool _links = false;
    qsizetype _position = 0;  // where the next word starts
    bool _done = false;
};

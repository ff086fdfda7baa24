// How long the Socket.IO layer takes for the largest things it carries: a
// picture's record text going out (a 5 MB picture is about 18 million
// characters of decimal text), a picture coming in as a binary attachment,
// and a backlog page of 100 items.
#include <QCoreApplication>
#include <QRandomGenerator>

#include "bench_timer.h"
#include "net/binary_packet_assembler.h"
#include "net/socket_io_packet.h"

namespace {

// Appends one decimal number per byte from a fixed seed, so repeated runs encode the same text.
QString pictureRecordText(qsizetype bytes) {
    QString text =
        QStringLiteral(R"({itemIndex: -1, userName: "user7", channel: "Default", content: [)");
    // A byte takes at most five characters, three digits and a separator of two; uniform values
    // average about 4.6, which leaves room for the frame and avoids regrowing while filling.
    text.reserve(bytes * 5);
    QRandomGenerator random(7);
    for (qsizetype i = 0; i < bytes; ++i) {
        if (i > 0) {
            text += QStringLiteral(", ");
        }
        text += QString::number(random.bounded(256));
    }
    text += QStringLiteral("], type: i}");
    return text;
}

// The first arg() fills both places of %1 and the second fills %2, so item 8 has index 8, the name
// user1 and "message number 8". The escaped quotes and the non-ASCII letters make the parser do
// more than copy plain text.
QString backlogPage(int items) {
    QString page = QStringLiteral(R"(2["backlogFill",[)");
    for (int i = 0; i < items; ++i) {
        if (i > 0) {
            page += QLatin1Char(',');
        }
        page +=
            QStringLiteral(
                R"({"itemIndex":%1,"userName":"user%2","channel":"Default","content":"message number %1 with some text in it \"quoted\" and ünïcödé","type":"t"})")
                .arg(i)
                .arg(i % 7);
    }
    page += QStringLiteral("]]");
    return page;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const qsizetype pictureBytes = 5 * 1024 * 1024;
    const QString record = pictureRecordText(pictureBytes);
    std::printf("picture record text: %lld characters for %lld bytes\n",
                static_cast<long long>(record.size()), static_cast<long long>(pictureBytes));

    QString encoded;
    // The result is kept outside the lambda because the next measurement parses it.
    benchMedianMs("encode \"image\" event of a 5 MB picture", 7, [&] {
        encoded = encodeSocketIoEvent(QVariantList{QStringLiteral("image"), record});
    });
    benchMedianMs("parse the same event back", 7, [&] {
        const auto packet = parseSocketIoPacket(encoded);
        if (!packet) {
            std::abort();
        }
    });

    QByteArray picture(pictureBytes, '\x42');
    // Type 5 is a binary event, 1- announces one attachment, and 0 is the acknowledgement id. The
    // placeholder's num 0 refers to that first attachment.
    const QString header = QStringLiteral(
        R"(51-0["image",{"itemIndex":5,"userName":"u","channel":"Default","content":{"_placeholder":true,"num":0},"type":"i"}])");
    // Each round parses the header and starts a fresh assembler. One add() must complete the
    // packet, since one attachment was announced.
    benchMedianMs("receive a 5 MB picture as a binary attachment", 21, [&] {
        BinaryPacketAssembler assembler;
        assembler.start(*parseSocketIoPacket(header));
        const auto done = assembler.add(picture);
        if (!done) {
            std::abort();
        }
    });

    const QString page = backlogPage(100);
    benchMedianMs("parse a backlog page of 100 text items", 201, [&] {
        const auto packet = parseSocketIoPacket(page);
        if (!packet) {
            std::abort();
        }
    });
    return 0;
}

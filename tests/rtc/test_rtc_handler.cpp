// The call logic against a fake WebRTC stack, with the test playing the call
// server on a fake transport: the join steps, the routing of offers, answers
// and candidates, the messages on the wire, and the ends of connections.
#include <QTest>

#include "data/socket_handler.h"
#include "net/json_writer.h"
#include "rtc/call_roster.h"
#include "rtc/rtc_handler.h"
#include "rtc/rtc_panel_state.h"
#include "rtc/rtc_seams.h"
#include "rtc/signalling_address.h"
#include "support/fake_call_server.h"

namespace {

// Tests how the call handler behaves by reading what it leaves behind in fakes: the journal of
// WebRTC steps, the frames sent, the info lines logged and the map of remote connections. A test
// builds one fixture, joins, plays server messages and compares these records, mostly as exact
// ordered lists, so a changed order of steps fails as surely as a missing one. Joining comes
// before any server message, and settling comes before checks on work that is done later, such as
// disposing a connection. The log capture goes through this file-wide pointer because a Qt message
// handler is a plain function without state, so only one fixture can capture at a time.
QStringList* capturedLines = nullptr;

// Keeps info messages and swallows the other types without passing them on, so positions in the
// captured log, such as those skipped by log.mid(3), count info lines alone.
void captureCallLog(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtInfoMsg && capturedLines != nullptr) {
        capturedLines->append(message);
    }
}

// Expected frames are compared as whole strings, so the order of the JSON keys in the text matters
// as well as their values.
QString packet(const QString& event, const QString& text) {
    return callPacket(event, text);
}

// The call server played by the test, with the call's redraws counted and
// its diagnostic lines captured.
struct Call : FakeCallServer {
    QStringList log;
    int redraws = 0;
    // Held so that the destructor can put back the handler that was active before the fixture.
    QtMessageHandler previousHandler;

    // The base is already built when this body runs, so lines logged during its construction are
    // not captured. The pointer is set before the handler goes in, so that no line is lost between
    // the two steps.
    Call() {
        capturedLines = &log;
        previousHandler = qInstallMessageHandler(captureCallLog);
    }
    // Runs before the log member and the base are destroyed. Lines logged while the base is torn
    // down therefore go to the previous handler and cannot reach a dead list.
    ~Call() {
        qInstallMessageHandler(previousHandler);
        capturedLines = nullptr;
    }

    // The callback captures this fixture, and a redraw requested through it adds one to the
    // redraws counter.
    RTCHandler& rtc() {
        return RTCHandler::_instance([this] { ++redraws; });
    }

    // Joins and lets the call server accept the connection.
    void join() {
        // Entering comes first, because it opens the transport on which the server then accepts.
        rtc().enterCall();
        acceptConnection();
    }

    // Gives null for an index out of range and also for a connection already destroyed. Entries
    // stay in the list after destruction, so index 1 still means the second connection made when
    // the first is gone.
    FakePeerConnection* connection(int index) { return stack->connections.value(index).data(); }

    // Keeps the order in which the handler holds its connections, so comparisons with this list
    // check order as well as membership.
    QList<qint64> peers() {
        QList<qint64> ids;
        for (const auto& entry : rtc().remoteConnections()) {
            ids.append(entry.first);
        }
        return ids;
    }
};

// The host as splitting the address at every ':' and dropping the '/' of
// the second piece finds it.
QString hostBySplitting(const QString& address) {
    return address.split(QLatin1Char(':')).value(1).remove(QLatin1Char('/'));
}

}  // namespace

// QTest runs each private slot as a test of its own, and a slot ending in _data fills the table of
// rows for the slot it is named after. Tests share no fixture: each builds its own Call.
class TestRtcHandler : public QObject {
    Q_OBJECT
  private slots:
    void signallingAddressFromTheChatAddress_data() {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("expected");  // empty: no call server
        // True where plain splitting finds the same host as the expected address, which lets the
        // test hold the two methods against each other.
        QTest::addColumn<bool>("splitsAlike");
        QTest::newRow("with port") << "http://192.0.2.7:3000/"
                                   << "ws://192.0.2.7:27415/" << true;
        QTest::newRow("without port") << "http://192.0.2.7/"
                                      << "ws://192.0.2.7:27415/" << true;
        // The port and the path of the chat address are both dropped; only the host is carried
        // over.
        QTest::newRow("name and path") << "http://chat.example:3000/a/b"
                                       << "ws://chat.example:27415/" << true;
        QTest::newRow("https") << "https://chat.example/"
                               << "ws://chat.example:27415/" << true;
        QTest::newRow("localhost") << "http://localhost:3000/"
                                   << "ws://localhost:27415/" << true;
        QTest::newRow("IPv6") << "http://[::1]:3000/"
                              << "ws://[::1]:27415/" << false;
        // The colons inside the brackets must not be taken for the start of a port, and the
        // brackets stay in the result.
        QTest::newRow("IPv6 without port") << "http://[2001:db8::7]/"
                                           << "ws://[2001:db8::7]:27415/" << false;
        QTest::newRow("user part") << "http://ann@192.0.2.7:3000/"
                                   << "ws://192.0.2.7:27415/" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("no host") << "http:///"
                                 << "" << false;
        QTest::newRow("not an address") << "::"
                                        << "" << false;
    }
    void signallingAddressFromTheChatAddress() {
        QFETCH(QString, chat);
        QFETCH(QString, expected);
        QFETCH(bool, splitsAlike);
        const std::optional<QString> address = signallingAddress(chat);
        // A missing address is compared as an empty string, which is how the table writes it.
        QCOMPARE(address.value_or(QString()), expected);
        if (splitsAlike) {
            // Dereferencing is allowed here: rows with splitsAlike set expect a non-empty address,
            // and the comparison above returns from the test if there was none.
            QCOMPARE(*address, "ws://" + hostBySplitting(chat) + ":27415/");
        }
    }

    void joiningConnectsToTheCallServerOfTheChatHost() {
        Call call;
        call.join();
        // The socket.io path and query are appended to the signalling address, whose own port
        // replaces the one of the chat.
        QCOMPARE(call.core.callTransport()->opens.value(0).toString(),
                 "ws://192.0.2.7:27415/socket.io/?EIO=3&transport=websocket");
        QCOMPARE(call.log, QStringList{"Socket Connected"});
        QVERIFY(call.stack->renderers.value(0)->prepared);  // the local view first
    }

    void aloneInTheCall() {
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        QCOMPARE(call.log, (QStringList{"Socket Connected", "Client connected",
                                        "This client's id = 3", "Client is alone"}));
        QCOMPARE(call.rtc().clientId(), 3);
        // Only audio is captured, although the offers ask to receive video too.
        QCOMPARE(call.stack->lastConstraints, (QVariantMap{{"audio", true}, {"video", false}}));
        QCOMPARE(call.stack->renderers.value(0)->source(), call.stack->microphone);
        QCOMPARE(call.stack->connections.size(), 0);
        // With an empty ids list there is nobody to offer to, so joining alone puts no message on
        // the wire.
        QCOMPARE(call.takeSent(), QStringList{});
    }

    // The newcomer offers to everyone already there, one after the other.
    void joinStepsOfferToEachPeerInTurn() {
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        // The microphone is captured once, before any connection exists. Each track is added
        // before its offer is created, since an offer describes the tracks present at that time,
        // and the first peer's offer is finished before the second connection is made.
        QCOMPARE(*call.stack->journal,
                 (QStringList{"capture", "create pc1", "pc1 addTrack audio microphone",
                              "pc1 createOffer", "pc1 setLocal offer", "create pc2",
                              "pc2 addTrack audio microphone", "pc2 createOffer",
                              "pc2 setLocal offer"}));
        // In a sent message id is the peer addressed and fromID is this client, so the first offer
        // goes from 3 to 4.
        QCOMPARE(call.takeSent(),
                 (QStringList{packet("offer", R"({"id":4,"fromID":3,"sdp":"offer of pc1"})"),
                              packet("offer", R"({"id":9,"fromID":3,"sdp":"offer of pc2"})")}));
        QCOMPARE(call.peers(), (QList<qint64>{4, 9}));
        // Skips the three lines logged while connecting and receiving the id, which the test of
        // joining alone checks.
        QCOMPARE(call.log.mid(3), (QStringList{"Sending offer to id 4", "Sending offer to id 9"}));
        // Every offer asks to receive audio and video; five STUN servers.
        QCOMPARE(call.connection(0)->offerOptions,
                 (QVariantMap{{"mandatory", QVariantMap{{"OfferToReceiveAudio", true},
                                                        {"OfferToReceiveVideo", true}}},
                              {"optional", QVariantList{}}}));
        const QVariantList servers = call.stack->lastConfiguration.value("iceServers").toList();
        QCOMPARE(servers.size(), 5);
        for (const QVariant& server : servers) {
            QVERIFY(server.toMap().value("url").toString().startsWith("stun:"));
            QVERIFY(server.toMap().value("url").toString().endsWith(":19302"));
        }

        // The answer names 9, the second peer, so it must be routed by fromID to the second
        // connection although the first is still waiting for its own answer.
        call.serverSends("answer", R"({"fromID":9,"sdp":"answer of 9"})");
        QCOMPARE(call.connection(1)->calls.last(), "setRemote answer \"answer of 9\"");
        QCOMPARE(call.log.last(), "Answer recived from 9");
    }

    // Candidates from peers without a connection wait, and go to the
    // connection made for their peer, in arrival order, before its offer.
    void earlyCandidatesWaitForTheirConnection() {
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        // Two candidates of 7 surround one of 9, so the queue has to be filtered by peer without
        // losing the order. The last one has neither sdpMid nor sdpMlineIndex, which are optional.
        for (const char* text :
             {R"({"fromID":7,"candidate":{"candidate":"c7a","sdpMid":"0","sdpMlineIndex":0}})",
              R"({"fromID":9,"candidate":{"candidate":"c9","sdpMid":"0","sdpMlineIndex":0}})",
              R"({"fromID":7,"candidate":{"candidate":"c7b"}})"}) {
            call.serverSends("candidate", text);
        }
        QCOMPARE(call.rtc().pendingCandidates().size(), 3);
        call.serverSends("offer", R"({"fromID":7,"sdp":"offer of 7","id":3})");
        // Both waiting candidates of 7 are handed over after the track is added and before the
        // remote description is set.
        QCOMPARE(
            call.connection(0)->calls,
            (QStringList{"addTrack audio microphone", "candidate c7a", "candidate c7b",
                         "setRemote offer \"offer of 7\"", "createAnswer {}", "setLocal answer"}));
        // Only the candidates of 7 left the queue; the one of 9 goes on waiting for a connection
        // to 9.
        QCOMPARE(call.rtc().pendingCandidates().size(), 1);
        QCOMPARE(call.rtc().pendingCandidates().first().first, 9);
        QCOMPARE(call.takeSent(),
                 QStringList{packet("answer", R"({"id":7,"fromID":3,"sdp":"answer of pc1"})")});
        // Skips four lines: the two of connecting, the one with the id and "Client is alone".
        QCOMPARE(call.log.mid(4), (QStringList{"before", "after", "Offer recived from 7"}));

        // Later candidates of 7 go straight to its connection.
        call.serverSends("candidate", R"({"fromID":7,"candidate":{"candidate":"c7c"}})");
        QCOMPARE(call.connection(0)->calls.last(), "candidate c7c");
    }

    void localCandidatesGoToTheirPeer() {
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4]})");
        // Drains the offer to 4, so that the comparison below sees candidates alone.
        call.takeSent();
        FakePeerConnection& connection = *call.connection(0);
        connection.emitCandidate(
            IceCandidate{"candidate:1 1 UDP 1 127.0.0.1 5000 typ host", "0", 0});
        // Fields without a value are left out of the message, not sent as null.
        connection.emitCandidate(IceCandidate{"c2", std::nullopt, std::nullopt});
        connection.emitCandidate(std::nullopt);              // end of gathering
        connection.emitCandidate(IceCandidate{"", "0", 0});  // end of gathering
        // Four candidates were emitted and two are sent: neither form of the end of gathering, no
        // candidate or an empty one, reaches the peer.
        QCOMPARE(
            call.takeSent(),
            (QStringList{
                packet(
                    "candidate",
                    R"({"id":4,"fromID":3,"candidate":{"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMid":"0","sdpMlineIndex":0}})"),
                packet("candidate", R"({"id":4,"fromID":3,"candidate":{"candidate":"c2"}})")}));
    }

    // Messages of the wrong shape change nothing and send nothing.
    void malformedMessagesAreDropped_data() {
        QTest::addColumn<QString>("frame");
        // Builds the raw frame by hand, because some rows need arguments of a shape that a regular
        // message does not have. Both places are filled in one arg call, so a percent sign in an
        // argument is not taken for a further place.
        const auto row = [](const char* name, const QString& event, const QString& argumentJson) {
            QTest::newRow(name) << QStringLiteral("42[\"%1\",%2]").arg(event, argumentJson);
        };
        // A message's argument is JSON carried as a JSON text: {"id":3} has to arrive as
        // "{\"id\":3}". Rows that wrap their argument here are malformed inside that text, not in
        // the frame around it.
        const auto text = [](const QString& json) {
            QString out;
            appendJson(json, out);
            return out;
        };
        // Left unwrapped on purpose: the content would be acceptable, but it arrives as an object.
        row("response: an object, not a text", "serverResponse", R"({"id":3,"ids":[4]})");
        row("response: not JSON", "serverResponse", text("{id:3}"));
        row("response: an array", "serverResponse", text("[3,[4]]"));
        // The fraction is refused, not cut to 3, which the unchanged client id shows.
        row("response: id with a fraction", "serverResponse", text(R"({"id":3.5,"ids":[4]})"));
        // One bad entry drops the whole message, including the valid id beside it.
        row("response: an id in ids as text", "serverResponse", text(R"({"id":3,"ids":["4"]})"));
        // A missing list does not count as an empty one; the client does not take the id and go on
        // alone.
        row("response: no ids", "serverResponse", text(R"({"id":3})"));
        row("offer: no fromID", "offer", text(R"({"sdp":"x"})"));
        row("offer: fromID as text", "offer", text(R"({"fromID":"7","sdp":"x"})"));
        row("offer: sdp a number", "offer", text(R"({"fromID":7,"sdp":5})"));
        row("answer: for a peer without connection", "answer", text(R"({"fromID":5,"sdp":"x"})"));
        row("answer: fromID null", "answer", text(R"({"fromID":null,"sdp":"x"})"));
        row("candidate: not an object", "candidate", text(R"({"fromID":7,"candidate":"c"})"));
        row("candidate: sdpMid a number", "candidate",
            text(R"({"fromID":7,"candidate":{"candidate":"c","sdpMid":0}})"));
        row("candidate: line index with a fraction", "candidate",
            text(R"({"fromID":7,"candidate":{"candidate":"c","sdpMlineIndex":0.5}})"));
        row("candidate: negative line index", "candidate",
            text(R"({"fromID":7,"candidate":{"candidate":"c","sdpMlineIndex":-1}})"));
        // The first argument is valid by itself; the second one makes the message unacceptable.
        row("candidate: two arguments", "candidate",
            text(R"({"fromID":7,"candidate":{"candidate":"c"}})") + ",\"more\"");
    }
    void malformedMessagesAreDropped() {
        QFETCH(QString, frame);
        Call call;
        call.join();
        // Rows for other events first get a valid response, so the client has its id and the
        // message is dropped for its own shape. Rows for the response itself must find the client
        // without one.
        if (!frame.contains("serverResponse")) {
            call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        }
        // Taken after the join, so the steps of joining do not count as changes made by the bad
        // frame.
        const QStringList journal = *call.stack->journal;
        const qint64 id = call.rtc().clientId();
        call.core.callTransport()->serverText(frame);
        // Lets delayed work finish; otherwise a wrongly accepted message could show its effect
        // only after the checks.
        Call::settle();
        QCOMPARE(*call.stack->journal, journal);
        QCOMPARE(call.rtc().clientId(), id);
        // A malformed candidate must not be kept for later either.
        QCOMPARE(call.rtc().pendingCandidates().size(), 0);
        QCOMPARE(call.peers(), QList<qint64>{});
        QCOMPARE(call.takeSent(), QStringList{});
    }

    // Offers that come while the microphone is still starting (someone
    // joining in the same second, a device slow to open) are answered once
    // it has, in arrival order, each peer once; a leave meanwhile drops them.
    void offersWhileTheMicrophoneStartsAreAnsweredOnceItHas() {
        Call call;
        call.stack->holdCaptures = true;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        call.serverSends("offer", R"({"fromID":7,"sdp":"early"})");
        call.serverSends("offer", R"({"fromID":8,"sdp":"later"})");
        // Both offers have arrived, yet no connection is made, since an answer created now could
        // not include the microphone's track.
        QCOMPARE(call.stack->connections.size(), 0);
        call.stack->releaseCaptures();
        Call::settle();
        QCOMPARE(call.peers(), (QList<qint64>{7, 8}));
        QCOMPARE(call.takeSent(),
                 (QStringList{packet("answer", R"({"id":7,"fromID":3,"sdp":"answer of pc1"})"),
                              packet("answer", R"({"id":8,"fromID":3,"sdp":"answer of pc2"})")}));

        call.rtc().leaveCall();
        call.join();
        call.serverSends("serverResponse", R"({"id":4,"ids":[]})");
        // This offer belongs to the call in which the client has id 4. The next call, with id 5,
        // must end up without a connection to 9, even when captures still open are released during
        // it.
        call.serverSends("offer", R"({"fromID":9,"sdp":"before the leave"})");
        call.rtc().leaveCall();
        call.join();
        call.serverSends("serverResponse", R"({"id":5,"ids":[]})");
        call.stack->releaseCaptures();
        Call::settle();
        QCOMPARE(call.peers(), QList<qint64>{});
    }

    // No microphone: the join goes on to listen; the offers carry no track.
    void noMicrophoneJoinsToListen() {
        Call call;
        call.stack->microphoneFails = true;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4]})");
        QCOMPARE(call.rtc().clientId(), 3);
        QVERIFY(!call.rtc().localStream());
        // The calls begin with createOffer: no track is added, but the peer still gets an offer.
        QCOMPARE(call.connection(0)->calls, (QStringList{"createOffer", "setLocal offer"}));
        QCOMPARE(call.takeSent(),
                 QStringList{packet("offer", R"({"id":4,"fromID":3,"sdp":"offer of pc1"})")});
    }

    // Offers and answers carry the confirmed user name; a received one shows
    // a name of 1 to 16 UTF-16 code units, anything else the id, and extra
    // keys never make a message unacceptable.
    void namesTravelWithDescriptions() {
        Call call;
        call.core.connectToFakeServer();
        // The chat server confirms the name before the join, so both the offer and the answer
        // below can carry it. Without this event the messages have no name key, as the other tests
        // show.
        call.core.serverEvent("\"usernameSend\",\"ann\"");
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4]})");
        call.serverSends("offer", R"({"fromID":7,"sdp":"o7","id":3})");
        QCOMPARE(
            call.takeSent(),
            (QStringList{
                packet("offer", R"({"id":4,"fromID":3,"sdp":"offer of pc1","name":"ann"})"),
                packet("answer", R"({"id":7,"fromID":3,"sdp":"answer of pc2","name":"ann"})")}));
    }
    void receivedNames_data() {
        QTest::addColumn<QString>("name");  // as JSON, or empty for no key
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << ""
                              << "Participant 7";
        QTest::newRow("a name") << R"("Bea")"
                                << "Bea";
        QTest::newRow("16 units") << R"("abcdefghijklmnop")"
                                  << "abcdefghijklmnop";
        // One unit over the limit gives the fallback with the id; the name is not shortened to
        // fit.
        QTest::newRow("17 units") << R"("abcdefghijklmnopq")"
                                  << "Participant 7";
        QTest::newRow("empty") << R"("")"
                               << "Participant 7";
        QTest::newRow("a number") << "42"
                                  << "Participant 7";
        QTest::newRow("null") << "null"
                              << "Participant 7";
        QTest::newRow("an object") << R"({"n":"x"})"
                                   << "Participant 7";
        // Each escaped pair is one character of two UTF-16 units, so this name counts as 4 units,
        // and the pairs must arrive whole.
        QTest::newRow("surrogate pairs") << R"("\ud83d\ude00\ud83d\ude00")"
                                         << QString::fromUtf8("\xf0\x9f\x98\x80\xf0\x9f\x98\x80");
    }
    void receivedNames() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[]})");
        // The name column is JSON already and is inserted as it stands, which lets a row send a
        // number, null or an object. For "Bea" the message ends in ,"extra":[1],"name":"Bea"}, and
        // for the first row the key is absent.
        const QString extra = name.isEmpty() ? QString() : ",\"name\":" + name;
        call.serverSends("offer", R"({"fromID":7,"sdp":"o7","id":3,"extra":[1])" + extra + "}");
        // Checked for every row: an unusable name costs only the name, and the offer still leads
        // to a connection.
        QCOMPARE(call.peers(), QList<qint64>{7});
        QCOMPARE(_RTCPanelState::nameOf(7, CallRoster::_instance().peer(7).name), shown);
    }

    // A connection that ends (its state, or the user leaving) goes once:
    // closed once, out of the map, the panel redrawn.
    void connectionsEndOnce_data() {
        // The state travels as an int and is cast back in the test, so the enum need not be known
        // to Qt's type system.
        QTest::addColumn<int>("state");
        QTest::newRow("disconnected") << int(PeerConnectionState::Disconnected);
        QTest::newRow("failed") << int(PeerConnectionState::Failed);
        QTest::newRow("closed") << int(PeerConnectionState::Closed);
    }
    void connectionsEndOnce() {
        QFETCH(int, state);
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        auto remote = std::make_shared<FakeMediaStream>("far", QStringList{"audio"});
        call.connection(0)->emitRemoteStream(remote);
        QCOMPARE(call.rtc().remoteConnections().front().second->renderer().source(), remote);
        QVERIFY(call.log.contains("addStream: far"));

        call.connection(0)->emitState(PeerConnectionState::Connected);  // ignored
        call.connection(0)->emitState(PeerConnectionState(state));
        // Read after the state was emitted and before settling, so the increase checked below must
        // come from the work done later.
        const int redraws = call.redraws;
        Call::settle();
        QCOMPARE(call.peers(), QList<qint64>{9});
        QVERIFY(call.redraws > redraws);
        QCOMPARE(call.connection(0), nullptr);  // released with its connection

        // The other one ends by its state and, before it is closed, by the
        // user leaving: it goes once.
        call.connection(1)->emitState(PeerConnectionState(state));
        // Comes before settling, so the second connection is due to end for two reasons at once.
        call.rtc().leaveCall();
        Call::settle();
        QCOMPARE(call.peers(), QList<qint64>{});
        QCOMPARE(call.stack->connections.size(), 2);
        QCOMPARE(call.connection(1), nullptr);
        // The journal outlives the connections, so it can show that neither the second trigger nor
        // the leave closed anything again.
        QCOMPARE(call.stack->journal->count("pc1 close"), 1);
        QCOMPARE(call.stack->journal->count("pc2 close"), 1);
    }

    // Leaving while the call server's connection is still opening ends it:
    // no join follows.
    void leavingWhileJoining() {
        Call call;
        call.rtc().enterCall();
        Call::settle();
        FakeWebSocketTransport* transport = call.core.callTransport();
        // The transport is open, but the server has not accepted yet: acceptConnection was not
        // called.
        QVERIFY(transport->isOpen);
        call.rtc().leaveCall();
        QVERIFY(!transport->isOpen);
        QVERIFY(call.rtc().socket() == nullptr);

        // And while the offers go out: those not made yet are not made.
        call.join();
        // Set before the response arrives, so the offers to 4 and 9 are still waiting for the
        // microphone when the user leaves. Releasing the capture afterwards must not bring them
        // back.
        call.stack->holdCaptures = true;
        call.serverSends("serverResponse", R"({"id":3,"ids":[4,9]})");
        call.rtc().leaveCall();
        call.stack->releaseCaptures();
        Call::settle();
        QCOMPARE(call.stack->connections.size(), 0);
        QVERIFY(call.rtc().localStream() == nullptr);  // the microphone is let go
    }

    void rejoiningStartsAfresh() {
        Call call;
        call.join();
        call.serverSends("serverResponse", R"({"id":3,"ids":[4]})");
        call.rtc().leaveCall();
        Call::settle();
        // Leaving detaches the microphone's stream from the local renderer.
        QCOMPARE(call.stack->renderers.value(0)->source(), nullptr);

        call.join();
        QCOMPARE(call.core.callTransportsMade(), 2);
        // The new call gives another id and partly other peers; 4 is in both, so a leftover
        // connection from the first call would get in the way here.
        call.serverSends("serverResponse", R"({"id":12,"ids":[4,11]})");
        // The microphone is captured anew for each call, not kept from the first.
        QCOMPARE(call.stack->captures, 2);
        QCOMPARE(call.rtc().clientId(), 12);
        QCOMPARE(call.peers(), (QList<qint64>{4, 11}));
        // One offer each to 4 and 11.
        QCOMPARE(call.takeSent().size(), 2);
    }

    void noHostNoCall() {
        Call call;
        // Replaces the address under which the other tests reach their call server, so there is no
        // host to derive one from.
        SocketHandler::_instance().setUri(QString());
        call.rtc().enterCall();
        Call::settle();
        // Entering the call ends before a transport is even created, so nothing is opened that
        // would need closing.
        QCOMPARE(call.core.callTransportsMade(), 0);
    }
};

// Starts a core application without a GUI, so no display is needed. The generated moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRtcHandler)
#include "test_rtc_handler.moc"

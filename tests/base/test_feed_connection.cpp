// The feed connection against peers made here on loopback: the opening
// request, frames to dispatches, texts to the server, and the thread's life.
#include "feed_test_support.h"

#include "pf/clock.h"
#include "pf/lzo.h"
#include "server/FeedConnection.h"
#include "server/ServerAccess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_feed_connection {

namespace {

using namespace feedtest;

// Builds one inbound feed frame: '^', the flag character, the message length as four zero-padded
// digits, the message, then '$'. For example, frame("ab") gives "^00002ab$", and frame(x, '9')
// marks a packed frame. The head buffer has room for lengths up to 9999 only.
std::string frame(std::string_view msg, char flag = '0')
{
    // Seven characters ('^', the flag and four digits) plus the terminating NUL.
    char head[8];
    std::snprintf(head, sizeof head, "^%c%04zu", flag, msg.size());
    return head + std::string(msg) + "$";
}

// The feed server's side of a TCP connection.
class FeedPeer {
public:
    // Binds to loopback with port zero from the value-initialised address, so the kernel picks a
    // free port. getsockname then reads back which port was chosen.
    FeedPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        // getsockname fills in the port in network byte order, which is converted here for
        // Settings::port.
        m_port = ntohs(a.sin_port);
    }
    ~FeedPeer()
    {
        closeClient();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Waits up to 10 s for a pending connection and keeps one client at a time. Any earlier client
    // is closed, and bytes buffered from it are dropped so that they cannot satisfy reads on the
    // new connection.
    bool accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        // poll gives 1 when the listener is readable, 0 on timeout and -1 on error. Only the first
        // of these counts as success.
        if (::poll(&p, 1, 10000) != 1)
            return false;
        closeClient();
        m_client = ::accept(m_listen, nullptr, nullptr);
        m_in.clear();
        return m_client >= 0;
    }
    // Reads until `text` has arrived; returns everything up to and including it.
    std::string readUntil(const std::string& text)
    {
        // Each pass calls readSome, which waits up to 10 s. A peer that falls silent or closes
        // ends the loop with an empty result rather than a hang.
        for (int i = 0; i < 1000; ++i) {
            const size_t at = m_in.find(text);
            if (at != std::string::npos) {
                // Bytes after the match stay in m_in for the next read. For example, with m_in
                // "AB\r\nCD" and text "\r\n", the call returns "AB\r\n" and keeps "CD".
                std::string out = m_in.substr(0, at + text.size());
                m_in.erase(0, at + text.size());
                return out;
            }
            if (!readSome())
                break;
        }
        return {};
    }
    // Returns at most n bytes, and fewer if the client goes quiet or closes first. A test's
    // equality check then fails instead of blocking; surplus bytes are kept for later reads.
    std::string readExactly(size_t n)
    {
        for (int i = 0; i < 1000 && m_in.size() < n; ++i)
            if (!readSome())
                break;
        std::string out = m_in.substr(0, n);
        m_in.erase(0, std::min(n, m_in.size()));
        return out;
    }
    // True when the client closed its side (a read gives 0).
    bool clientClosed()
    {
        // A readable socket that gives 0 from recv has been shut down in order. A byte that is
        // still arriving, or a 10 s timeout, gives false.
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return false;
        char c;
        return ::recv(m_client, &c, 1, 0) == 0;
    }
    // MSG_NOSIGNAL turns a send to a client that has already closed into an error return instead
    // of a SIGPIPE that would end the test process.
    void send(const std::string& bytes) { ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Resetting to -1 lets accept and the destructor call this repeatedly without closing a
    // descriptor twice.
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }

private:
    // One recv of up to 4096 bytes is appended to m_in. Timeout, error and end of stream all give
    // false.
    bool readSome()
    {
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_in.append(buf, static_cast<size_t>(n));
        return true;
    }
    // The listening socket is bound in the constructor and closed in the destructor.
    int m_listen = -1;
    // The accepted connection, or -1 when there is none.
    int m_client = -1;
    int m_port = 0;
    // Bytes received but not yet handed out by readUntil or readExactly.
    std::string m_in;
};

// Keeps every message text and connect status passed to the UI, in call order. shown and
// connectStatuses return copies taken under the lock, so a test can compare them while the
// connection may still be appending.
class RecordingUi : public FeedUi {
public:
    // Only the first string is recorded; the second is ignored.
    void showMessage(const std::string& text, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        messages.push_back(text);
    }
    void updateConnectStatus(int connected) override
    {
        std::lock_guard lock(m_mutex);
        statuses.push_back(connected);
    }
    std::vector<std::string> shown()
    {
        std::lock_guard lock(m_mutex);
        return messages;
    }
    std::vector<int> connectStatuses()
    {
        std::lock_guard lock(m_mutex);
        return statuses;
    }
    std::mutex m_mutex;
    std::vector<std::string> messages;
    std::vector<int> statuses;
};

// Records each requestServer call as "encrypt/code:text" and answers every call with reply. For
// example, requestServer(0, 13, "Token=2,1,3,") is recorded as "0/13:Token=2,1,3,".
class FakeServer : public ServerAccess {
public:
    ServerReply downLoadFile(const std::string&, int, const std::string&) override { return {}; }
    ServerReply requestServer(int encrypt, int code, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        requests.push_back(std::to_string(encrypt) + "/" + std::to_string(code) + ":" + text);
        return reply;
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(m_mutex);
        return requests;
    }
    std::mutex m_mutex;
    // The default answer is status 200 with an empty body. Tests that need a body or an error
    // status set it before starting the connection.
    ServerReply reply{200, ""};
    std::vector<std::string> requests;
};

// SetUp resets the feed globals, publishes a ten-row table, installs the manual clock and opens a
// market watch over rows 0 and 1. It then routes subscription requests to the connection. Every
// test therefore starts with the tokens of those two rows.
class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFeedGlobals();
        m_table = publishTable(10);
        pf::setClock(&m_clock);
        auto w = std::make_shared<RecordingWindow>(std::vector<int>{0, 1});
        m_window = w;
        openWindow(FeedSubscriptions::instance(), w, kWindowMarketWatch);
        FeedSubscriptions::instance().Update_Feeds_Token();
        // The callback points FeedSubscriptions at this fixture's connection, so a token rebuild
        // reaches requestSubscription.
        FeedSubscriptions::instance().setSubscriptionRequest(
            [this](int which) { m_connection.requestSubscription(which); });
    }
    void TearDown() override
    {
        // The connection's thread is stopped and joined first, so that nothing writes into the
        // dispatcher or the singletons while they are drained and reset.
        m_connection.stopAndWait();
        m_dispatcher.drain();
        FeedSubscriptions::instance().reset();
        SetLoggedIn(false);
        SecurityTable::publish(nullptr);
        pf::setClock(nullptr);
    }
    // Type 3 is the TCP feed aimed at m_peer. The local address, user, session, user type and
    // segment come back inside the opening request and later texts.
    FeedConnection::Settings tcpSettings()
    {
        FeedConnection::Settings s;
        s.feedsType = 3;
        s.host = "127.0.0.1";
        s.port = m_peer.port();
        s.localAddress = "10.0.0.5";
        s.userId = "U1";
        s.sessionId = "S1";
        s.userType = 'C';
        s.segmentAccess = '4';
        return s;
    }
    // The opening request, as the peer reads it.
    std::string acceptOpening()
    {
        EXPECT_TRUE(m_peer.accept());
        const std::string head = m_peer.readUntil("\r\n\r\n");
        return head + m_peer.readUntil("\r\n");
    }

    // The clock moves only when a test advances it, so heartbeat, watchdog and packet times are
    // exact.
    pf::ManualClock m_clock{1'700'000'000'000};
    std::shared_ptr<SecurityTable> m_table;
    std::shared_ptr<RecordingWindow> m_window;
    RecordingConsumers m_consumers;
    MemoryIndexRows m_indices;
    FeedDispatcher m_dispatcher{m_consumers, FeedSubscriptions::instance(), m_indices,
                                FeedDispatcher::Options{2, false, {}}};
    FeedPeer m_peer;
    RecordingUi m_ui;
    FakeServer m_server;
    // Declared after the dispatcher, peer, UI and server because it holds references to them.
    // Members are built in declaration order and destroyed in reverse, so this one goes first.
    FeedConnection m_connection{m_dispatcher, FeedSubscriptions::instance(), m_server, m_ui, nullptr};
};

TEST_F(Connection, TcpOpeningRequestFramesAndTextsToTheServer)
{
    ASSERT_TRUE(m_connection.start(tcpSettings()));
    EXPECT_EQ(acceptOpening(), "POST /cgi-bin/Glenvarro/pfeeds.exe HTTP/1.1\r\n"
                               "User-Agent: Vortanex\r\nHost: 10.0.0.5\r\n"
                               "Content-Length: 26\r\nConnection: Keep-Alive\r\n"
                               "Cache-Control: no-cache\r\nVortanex-Session: S1\r\n\r\n"
                               "200|10.0.0.5|U1|C|4|2|1,3,\r\n");

    // The slot, then a frame split across two sends, then a packed frame.
    m_peer.send(frame("250,6,,feedhost,7001"));
    // Splitting the frame after 10 bytes checks that a frame is put back together across reads.
    const std::string q = frame(quote101(0, 500));
    m_peer.send(q.substr(0, 10));
    m_peer.send(q.substr(10));
    std::string inner;
    // Three quotes for row 1, with values 100, 101 and 102, are packed together. The inner frames
    // carry a '^0' head but no '$'. Only the last value, 102, remains in the row.
    for (int i = 0; i < 3; ++i) {
        const std::string m = quote101(1, 100 + i);
        char head[8];
        std::snprintf(head, sizeof head, "^0%04zu", m.size());
        inner += head + m;
    }
    const auto packed = pf::lzo::compress(reinterpret_cast<const unsigned char*>(inner.data()), inner.size());
    m_peer.send(frame(std::string(packed.begin(), packed.end()), '9'));
    // Four quotes are expected: one from the split frame for row 0 and three from the packed frame
    // for row 1.
    ASSERT_TRUE(eventually([&] { return m_window->quotesSeen().size() == 4; }));
    EXPECT_EQ(m_window->quotesSeen(), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(m_table->row(0).quote().quote[0], 500);
    EXPECT_EQ(m_table->row(1).quote().quote[0], 102);
    EXPECT_EQ(FeedState::instance().slot(), 6);
    EXPECT_TRUE(m_connection.hasSocket());
    EXPECT_EQ(m_ui.connectStatuses(), (std::vector<int>{1})) << "the status bar shows the open connection";

    // A new subscription goes out framed, byte for byte.
    m_window->m_securities = {2};
    // Row 2 alone is new, so one 201 text goes out with count 1 and token 5. Outgoing texts carry
    // a five-digit length instead of '^'/'$' framing: "00036" is the 36 bytes of the text.
    FeedSubscriptions::instance().Update_Feeds_Token();
    const std::string text = "201|10.0.0.5|feedhost|7001|U1|6|1|5,";
    EXPECT_EQ(m_peer.readExactly(5 + text.size()), "00036" + text);

    // The heartbeat 30 s after it.
    m_connection.onTimer();
    m_clock.advanceSeconds(30);
    m_connection.onTimer();
    const std::string beat = "900|10.0.0.5|feedhost|U1|6";
    EXPECT_EQ(m_peer.readExactly(5 + beat.size()), "00026" + beat);

    // The server closes: the feed ends at once, not at the watchdog.
    m_peer.closeClient();
    // The thread must end after the close itself, well before any watchdog time, since the clock
    // is not advanced.
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_EQ(FeedState::instance().running(), 0);
    EXPECT_EQ(FeedState::instance().slot(), -1);
    EXPECT_FALSE(m_connection.hasSocket());
    EXPECT_EQ(m_ui.shown(), (std::vector<std::string>{"Feed got Disconnected."}));
    EXPECT_EQ(m_ui.connectStatuses(), (std::vector<int>{1, 0}));
    // No heartbeat after the end.
    m_clock.advanceSeconds(60);
    m_connection.onTimer();
    m_connection.drainSender();
    EXPECT_TRUE(m_server.seen().empty());
}

TEST_F(Connection, TcpMessage999EndsTheFeed)
{
    ASSERT_TRUE(m_connection.start(tcpSettings()));
    acceptOpening();
    // The quote shares a send with the 999 frame but comes after it, so it must never be applied.
    m_peer.send(frame("999,Invalid user") + frame(quote101(0, 1)));
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_TRUE(m_window->quotesSeen().empty());
    EXPECT_TRUE(m_peer.clientClosed());
}

TEST_F(Connection, ConnectWhileRunningStartsNothingAndReconnectLeavesOneThread)
{
    ASSERT_TRUE(m_connection.start(tcpSettings()));
    acceptOpening();
    // A start while the feed runs returns false and opens no second connection.
    EXPECT_FALSE(m_connection.start(tcpSettings()));

    m_connection.stop();
    // A start after stop waits for the first thread to end. The peer then sees the old socket
    // closed before the new connection's opening request.
    ASSERT_TRUE(m_connection.start(tcpSettings())); // joins the first thread
    EXPECT_TRUE(m_peer.clientClosed());             // the first connection is gone
    acceptOpening();
    EXPECT_EQ(m_connection.connectionCount(), 2);
    EXPECT_TRUE(m_connection.threadAlive());
    m_peer.send(frame(quote101(0, 9)));
    ASSERT_TRUE(eventually([&] { return m_window->quotesSeen().size() == 1; }));
}

TEST_F(Connection, WatchdogEndsASilentFeed)
{
    ASSERT_TRUE(m_connection.start(tcpSettings()));
    acceptOpening();
    // After 74 s of silence since the opening, the feed keeps running. One more second makes
    // onTimer end it and close the socket.
    m_clock.advanceSeconds(74);
    m_connection.onTimer();
    EXPECT_TRUE(m_connection.threadAlive());
    m_clock.advanceSeconds(1);
    m_connection.onTimer();
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_TRUE(m_peer.clientClosed());
}

TEST_F(Connection, UnreachableServerIsReported)
{
    FeedConnection::Settings s = tcpSettings();
    {
        FeedPeer gone;
        s.port = gone.port(); // nobody listens there once it is closed
    }
    ASSERT_TRUE(m_connection.start(s));
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    // The connect failure is shown once, and no connected status is ever sent.
    EXPECT_EQ(m_ui.shown(), (std::vector<std::string>{"Unable to connect to Feeds."}));
    EXPECT_TRUE(m_ui.connectStatuses().empty()) << "never connected, never shown as connected";
}

TEST_F(Connection, UdpFramesAcrossDatagramsAnd999EndsTheSocket)
{
    const int port = freeUdpPort();
    ASSERT_NE(port, 0);
    FeedConnection::Settings s;
    // Type 4 listens for UDP datagrams on mcastPort and needs no host or peer.
    s.feedsType = 4;
    s.mcastPort = port;
    ASSERT_TRUE(m_connection.start(s));

    const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const std::string m = quote101(0, 42);
    char head[8];
    std::snprintf(head, sizeof head, "|%05zu", m.size());
    // Datagram layout: '|', five-digit length, ',', message. The first 9 bytes go in one datagram
    // and the rest in another, to check that frames are rebuilt across datagrams.
    const std::string udp = head + std::string(",") + m;
    // The port is bound by the feed thread: repeat the first part until the
    // quote arrives (datagrams sent before the bind are lost).
    ASSERT_TRUE(eventually([&] {
        ::sendto(out, udp.data(), 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::sendto(out, udp.data() + 9, udp.size() - 9, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return !m_window->quotesSeen().empty();
    }));
    EXPECT_EQ(m_table->row(0).quote().quote[0], 42);
    EXPECT_EQ(m_ui.connectStatuses(), (std::vector<int>{1}));
    // The length 7 covers "999,bye". A 999 message ends the UDP feed just as it ends TCP.
    const std::string bye = "|00007,999,bye";
    ::sendto(out, bye.data(), bye.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_EQ(m_ui.connectStatuses(), (std::vector<int>{1, 0}));
    ::close(out);
}

TEST_F(Connection, PollingAppliesRecordsAndCountsAsAPacket)
{
    // The body is four '*'-separated fields h0 to h3, then two quote records with their first four
    // characters dropped, one padded with spaces. Both records must reach the rows.
    m_server.reply = {200, "h0*h1*h2*h3*" + quote101(0, 77).substr(4) + "* " + quote101(1, 88).substr(4) + " *"};
    FeedConnection::Settings s;
    s.feedsType = 1;
    s.pollIntervalMs = 10;
    ASSERT_TRUE(m_connection.start(s));
    ASSERT_TRUE(eventually([&] { return m_window->quotesSeen().size() >= 2; }));
    m_connection.stop();
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_EQ(m_table->row(0).quote().quote[0], 77);
    EXPECT_EQ(m_table->row(1).quote().quote[0], 88);
    // The first poll asks with code 13 for count 2 and tokens 1 and 3, the two rows of the watch.
    EXPECT_EQ(m_server.seen().front(), "0/13:Token=2,1,3,");
    // The clock never moves in this test, so a poll that counts as a packet stamps exactly the
    // current second.
    EXPECT_EQ(FeedState::instance().lastPacketTime(), m_clock.nowSeconds());
}

TEST_F(Connection, PollingErrorsAreShownOnceWhileTheyRepeat)
{
    m_server.reply = {500, ""};
    FeedConnection::Settings s;
    s.feedsType = 1;
    s.pollIntervalMs = 5;
    ASSERT_TRUE(m_connection.start(s));
    // Waiting for five failed polls checks that the repeated error is not shown again each time.
    ASSERT_TRUE(eventually([&] { return m_server.seen().size() >= 5; }));
    m_connection.stopAndWait();
    const auto shown = m_ui.shown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(),
                         "Internet Connectivity Error [500]. Pls contact System Administrator"),
              1);
}

// "Feed got Disconnected." is for a feed lost unexpectedly: a Disconnect the
// user asked for says nothing on any transport, the watchdog's end does.
TEST_F(Connection, OnlyAnUnaskedEndPopsTheDisconnectedBox)
{
    const int udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    // The same connection is started and stopped once per transport, so this also checks that it
    // can start again after a stop.
    for (int type : {1, 3, 4}) {
        SCOPED_TRACE("Feeds_Type " + std::to_string(type));
        FeedConnection::Settings s = tcpSettings();
        s.feedsType = type;
        s.mcastPort = udpPort;
        s.pollIntervalMs = 10;
        ASSERT_TRUE(m_connection.start(s));
        if (type == 3)
            acceptOpening();
        if (type == 1) {
            // Polling is stopped only after its first request, so the stop cannot come before the
            // thread has done any work.
            ASSERT_TRUE(eventually([&] { return !m_server.seen().empty(); }));
        }
        m_connection.stop();
        ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
        EXPECT_TRUE(m_ui.shown().empty()) << ::testing::PrintToString(m_ui.shown());
    }
    ASSERT_TRUE(m_connection.start(tcpSettings()));
    acceptOpening();
    // kWatchdogSeconds of silence is enough for the watchdog to end the feed. That unasked end is
    // the only one that shows the box.
    m_clock.advanceSeconds(FeedConnection::kWatchdogSeconds);
    m_connection.onTimer();
    ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
    EXPECT_EQ(m_ui.shown(), (std::vector<std::string>{"Feed got Disconnected."}));
}

// The market watch's snapshot with no feed running: applied to the rows and
// the windows told; one in flight at the exit is ended, not waited for.
TEST_F(Connection, SnapshotWithoutAFeedAppliesItsQuotes)
{
    m_server.reply = {200, "h0*h1*h2*h3*" + quote101(1, 66).substr(4) + "*"};
    // Even with no feed running, the snapshot goes out as code 13 and its quote reaches row 1 and
    // the window.
    m_connection.requestSnapshot("Token=1,3,");
    m_connection.drainSender();
    EXPECT_EQ(m_server.seen(), (std::vector<std::string>{"0/13:Token=1,3,"}));
    EXPECT_EQ(m_table->row(1).quote().quote[0], 66);
    EXPECT_EQ(m_window->quotesSeen(), (std::vector<int>{1}));
    m_connection.stopAndWait();
    // After stopAndWait, a snapshot request sends nothing to the server.
    m_connection.requestSnapshot("Token=1,3,");
    m_connection.drainSender();
    EXPECT_EQ(m_server.seen().size(), 1u) << "no snapshot after the exit";
}

TEST_F(Connection, StreamLogoutGoesByHttpWithoutASocket)
{
    // The stream's logout when it has no socket of its own: code 11.
    FeedState::instance().setSlot(3);
    FeedState::instance().setServer("fh", 80);
    FeedConnection::Settings s;
    s.feedsType = 2; // no HTTP session: the thread ends at once
    ASSERT_TRUE(m_connection.start(s));
    // Running and slot 3 are set after start, so the stop below finds a running stream with a
    // slot. Its logout then goes by HTTP as code 11.
    FeedState::instance().setRunning(1);
    FeedState::instance().setSlot(3);
    m_connection.stop();
    m_connection.drainSender();
    const auto seen = m_server.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "0/11:202|10.0.0.5|fh|80|U1|3");
}

// requestSubscription on each transport: the framed text on the TCP socket;
// the bare text by HTTP (code 11) for the stream, which has no socket of its
// own; nothing on the other transports, while the feed is stopped, on the
// stream without a slot, or for an unknown request. A request the running
// feed takes puts off the heartbeat.
TEST_F(Connection, SubscriptionRequestsGoOutOnTheTransportInUse)
{
    FeedSubscriptions& subs = FeedSubscriptions::instance();
    FeedState& fs = FeedState::instance();
    const int udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    // Each switch stops and joins the previous thread, then starts the new transport. The 60 s
    // poll interval keeps polling quiet during the cases.
    auto useTransport = [&](int type) {
        m_connection.stopAndWait();
        FeedConnection::Settings s = tcpSettings();
        s.feedsType = type;
        s.mcastPort = udpPort;
        s.pollIntervalMs = 60000;
        ASSERT_TRUE(m_connection.start(s));
        if (type == 3)
            acceptOpening();
        if (type == 2) { // no HTTP session: the thread ends at once
            ASSERT_TRUE(eventually([&] { return !m_connection.threadAlive(); }));
        }
    };
    useTransport(3);
    fs.setServer("feedhost", 7001);
    fs.setSlot(6);
    // A depth window on row 4 adds token 9 after the watch's tokens. Update_MDepth_Token makes it
    // part of the depth list.
    openWindow(subs, std::make_shared<RecordingWindow>(), kWindowMarketDepth, 4);
    subs.Update_MDepth_Token(0);
    // Sent after each TCP case: what the case sent, and nothing else, comes before it.
    const std::string marker = "00036203|10.0.0.5|feedhost|7001|U1|6|1|9,";

    // One 201 per change of the list: a rebuild that changes nothing sends none.
    // The depth window's security (token 9) is listed after the watch's rows.
    m_window->m_securities = {0, 1, 2};
    subs.Update_Feeds_Token();
    // The second rebuild changes nothing, so only one 201 and then the marker must reach the peer.
    subs.Update_Feeds_Token();
    m_connection.requestSubscription(2);
    m_connection.drainSender();
    // Count 4 with tokens 1, 3, 5 and 9 makes a 42-byte text.
    const std::string three = "00042201|10.0.0.5|feedhost|7001|U1|6|4|1,3,5,9,";
    EXPECT_EQ(m_peer.readExactly(three.size() + marker.size()), three + marker);
    // Dropping row 2 sends a 201 with three tokens.
    m_window->m_securities = {0, 1};
    subs.Update_Feeds_Token();
    m_connection.drainSender();
    const std::string two = "00040201|10.0.0.5|feedhost|7001|U1|6|3|1,3,9,";
    EXPECT_EQ(m_peer.readExactly(two.size()), two);

    struct Case {
        const char* name;
        int feedsType;
        bool running;
        int slot;
        int which;
        std::string onSocket; // what the TCP peer receives
        std::string byHttp;   // what goes to the request function as code 11
    };
    const Case cases[] = {
        {"tcp feeds", 3, true, 6, 1, two, ""},
        {"tcp depth", 3, true, 6, 2, marker, ""},
        {"tcp stopped", 3, false, 6, 1, "", ""},
        {"tcp unknown 0", 3, true, 6, 0, "", ""},
        {"tcp unknown 3", 3, true, 6, 3, "", ""},
        {"stream feeds", 2, true, 3, 1, "", "0/11:201|10.0.0.5|feedhost|7001|U1|3|3|1,3,9,"},
        {"stream depth", 2, true, 3, 2, "", "0/11:203|10.0.0.5|feedhost|7001|U1|3|1|9,"},
        {"stream without slot", 2, true, -1, 1, "", ""},
        {"stream stopped", 2, false, 3, 1, "", ""},
        {"stream unknown", 2, true, 3, 7, "", ""},
        {"polling", 1, true, 3, 1, "", ""},
        {"udp", 4, true, 3, 1, "", ""},
    };
    // Starts at 3 because useTransport(3) above left the TCP feed running.
    int transport = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.feedsType != transport) {
            useTransport(c.feedsType);
            transport = c.feedsType;
        }
        fs.setSlot(c.slot);
        fs.setRunning(c.running ? 1 : 0);
        // Zeroing the heartbeat time lets a taken request show up as the current second.
        fs.setLastHeartbeatTime(0);
        const size_t before = m_server.seen().size();
        m_connection.requestSubscription(c.which);
        m_connection.drainSender();
        // A request is taken when the feed runs and it asks for feeds (1) or depth (2). The
        // heartbeat is put off on every transport, including those that send nothing.
        const bool taken = c.running && (c.which == 1 || c.which == 2);
        EXPECT_EQ(fs.lastHeartbeatTime(), taken ? m_clock.nowSeconds() : 0);
        std::vector<std::string> http;
        const auto seen = m_server.seen();
        // Only code 11 texts count here; other requests to the server are ignored.
        for (size_t i = before; i < seen.size(); ++i)
            if (seen[i].rfind("0/11:", 0) == 0)
                http.push_back(seen[i]);
        EXPECT_EQ(http, c.byHttp.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.byHttp});
        // For TCP, a tick right after a taken request must send no heartbeat. Running and slot 6
        // are then restored and the marker is sent, so the peer must read exactly the case's bytes
        // followed by the marker.
        if (c.feedsType == 3) {
            if (taken)
                m_connection.onTimer(); // no heartbeat right after a subscription
            fs.setRunning(1);
            fs.setSlot(6);
            m_connection.requestSubscription(2);
            m_connection.drainSender();
            EXPECT_EQ(m_peer.readExactly(c.onSocket.size() + marker.size()), c.onSocket + marker);
        }
    }
}

} // namespace

} // namespace test_feed_connection

// Session exchanges, start-up look-ups, downloads and the control interface
// over loopback HTTP.
#include "RawClient.h"

#include "Lzo.h"
#include "RequestDecoder.h"
#include "TestBroker.h"
#include "TsloDesk.h"
#include "pf/clock.h"

#include <openssl/ssl.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_broker_session {

namespace {

using tbtest::postText;
using tbtest::splitText;

const char kDigest[] = "+SWRbidU5eA/dd1YpXMyUQ=="; // Base64 of the MD5 of "Test@123"

std::string loginText(const std::string& digest = kDigest, const std::string& secDate = "0")
{
    return "LoginData=3000|U1|" + digest + "|4|127.0.0.1|242||MRT382QJ|1|VX_1234_maker&SecDate=" + secDate;
}

class BrokerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        tb::BrokerOptions o;
        o.year = 2026;
        o.month = 12;
        o.day = 8;
        o.keepAliveMs = 0;
        o.keyDir = TB_KEYS_DIR;
        m_broker = std::make_unique<tb::TestBroker>(o);
        std::string error;
        ASSERT_TRUE(m_broker->start(&error)) << error;
        m_port = m_broker->httpPort();
        s1 = m_broker->logIn("U1");
        ASSERT_FALSE(s1.empty());
    }
    std::unique_ptr<tb::TestBroker> m_broker;
    uint16_t m_port = 0;
    std::string s1; // U1's session, as its login handed it out
};

// Epoch seconds of a local date and time.
int64_t localEpoch(int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

// The trades of an intraday chart text: time and price.
std::vector<std::pair<int64_t, double>> chartTrades(uint16_t port, int wtoken, int flag)
{
    std::vector<std::pair<int64_t, double>> trades;
    const tbtest::HttpResult r = tbtest::httpRequest(
        port, "GET", "/qtrade/feeds.exe?ctoken=" + std::to_string(wtoken) + "|" + std::to_string(flag));
    EXPECT_EQ(r.status, 200);
    const std::optional<std::string> text = tb::lzoDecompress(r.body, 8 << 20);
    if (!text)
        return trades;
    const std::vector<std::string> records = tbtest::splitText(*text, '~');
    for (size_t i = 1; i < records.size(); ++i)
        if (!records[i].empty()) {
            const std::vector<std::string> f = tbtest::splitText(records[i]);
            trades.push_back({std::atoll(f.at(2).c_str()), std::atof(f.at(0).c_str())});
        }
    return trades;
}

// Pins the process clock for one test. The clock itself lives for the whole
// run: the demo market's timer thread may still be reading the clock it
// fetched just after the test lets it go.
struct PinnedClock {
    explicit PinnedClock(int64_t seconds)
    {
        shared().setMillis(seconds * 1000);
        pf::setClock(&shared());
    }
    ~PinnedClock() { pf::setClock(nullptr); }
    static pf::ManualClock& shared()
    {
        static pf::ManualClock clock;
        return clock;
    }
};

// Before the open and on a Saturday or Sunday a chart shows the last
// weekday's whole session, 09:00 to 15:30, ending at the previous close.
TEST_F(BrokerSession, BeforeTheOpenOrOnAWeekendTheIntradayChartIsTheLastSession)
{
    const tb::Security* s = nullptr;
    for (const tb::Security& c : m_broker->universe().securities())
        if (!c.isIndex() && !s)
            s = &c;
    ASSERT_NE(s, nullptr);
    const struct {
        const char* name;
        int64_t now, open;
    } cases[] = {
        {"Tuesday 08:00", localEpoch(2026, 12, 8, 8, 0), localEpoch(2026, 12, 7, 9, 0)},
        {"Monday 08:59", localEpoch(2026, 12, 7, 8, 59), localEpoch(2026, 12, 4, 9, 0)},
        {"Saturday 11:00", localEpoch(2026, 12, 12, 11, 0), localEpoch(2026, 12, 11, 9, 0)},
        {"Sunday 16:00", localEpoch(2026, 12, 13, 16, 0), localEpoch(2026, 12, 11, 9, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PinnedClock pinned(c.now);
        const std::vector<std::pair<int64_t, double>> trades = chartTrades(m_port, s->wtoken, 0);
        ASSERT_EQ(trades.size(), 391u); // 09:00 .. 15:30, a trade a minute
        EXPECT_EQ(trades.front().first, c.open);
        EXPECT_EQ(trades.back().first, c.open + (6 * 60 + 30) * 60);
        const tb::Quote q = m_broker->quote(s->wtoken);
        EXPECT_NEAR(trades.back().second, double(q.close > 0 ? q.close : s->price) / 100.0, 0.005);
    }
    // In a session: today's trades from 09:00.
    PinnedClock pinned(localEpoch(2026, 12, 8, 11, 0));
    const std::vector<std::pair<int64_t, double>> trades = chartTrades(m_port, s->wtoken, 0);
    ASSERT_EQ(trades.size(), 120u);
    EXPECT_EQ(trades.front().first, localEpoch(2026, 12, 8, 9, 0));
}

// An index's intraday chart is the day its quote tells: it opens at the
// day's open, ends at the last value and never leaves the day's low and high.
TEST_F(BrokerSession, AnIndexIntradayChartAgreesWithTheDaysFigures)
{
    PinnedClock pinned(localEpoch(2026, 12, 8, 11, 0));
    for (int step = 0; step < 200; ++step)
        m_broker->marketStep();
    int checked = 0;
    for (const tb::Security* s : m_broker->universe().indices()) {
        const tb::Quote q = m_broker->quote(s->wtoken);
        const tbtest::HttpResult r
            = tbtest::httpRequest(m_port, "GET", "/qtrade/feeds.exe?ctoken=" + std::to_string(s->wtoken) + "|1");
        ASSERT_EQ(r.status, 200) << s->name;
        const std::optional<std::string> text = tb::lzoDecompress(r.body, 8 << 20);
        ASSERT_TRUE(text) << s->name;
        const std::vector<std::string> records = tbtest::splitText(*text, '~');
        ASSERT_GT(records.size(), 2u) << s->name;
        std::vector<double> prices;
        for (size_t i = 1; i < records.size(); ++i)
            if (!records[i].empty())
                prices.push_back(std::atof(tbtest::splitText(records[i])[0].c_str()));
        ASSERT_FALSE(prices.empty()) << s->name;
        EXPECT_NEAR(prices.front(), q.open / 100.0, 0.005) << s->name;
        EXPECT_NEAR(prices.back(), q.last / 100.0, 0.005) << s->name;
        for (double p : prices) {
            EXPECT_GE(p, q.low / 100.0 - 0.005) << s->name;
            EXPECT_LE(p, q.high / 100.0 + 0.005) << s->name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(BrokerSession, EncryptionDetailsArriveBase64AndNameTheTradeServer)
{
    m_broker->setEncryption(1);
    const std::string text = "ED=19|4|MRT382QJ|127.0.0.1|U1|1|host|Linux|x";
    const auto r = postText(m_port, "/qtrade/qencdet.exe", tb::base64Encode(text));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0|OK||1|||127.0.0.1|" + std::to_string(m_port) + "|a|b|0|0");
    const auto seen = m_broker->waitForKey("ED=19", 1000);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->decoded.encryption, 1);
    EXPECT_EQ(seen->decoded.text, text);
}

TEST_F(BrokerSession, LoginAnswersEveryScriptedStatus)
{
    for (int status : {0, 2, 3, 4, 5, 109, 110, 6002, 60041}) {
        m_broker->scriptLogin(status);
        const auto r = postText(m_port, "/qtrade/qlogin.exe", loginText());
        const auto f = splitText(r.body);
        ASSERT_EQ(f.size(), 37u) << status;
        EXPECT_EQ(f[0], "3000");
        EXPECT_EQ(f[1], std::to_string(status));
        EXPECT_FALSE(f[2].empty());
        EXPECT_EQ(f[6], "U1");
        // The limits columns and "Additional Margin" on, trading (12) off.
        std::string flags(128, '0');
        for (size_t i : {0, 1, 8, 10, 13, 52, 53, 59})
            flags[i] = '1';
        EXPECT_EQ(f[18], flags);
    }
    // Without a script the credentials decide.
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body)[1], "0");
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText("AAAAAAAAAAAAAAAAAAAAAA==")).body)[1], "109");
}

// Each user is an account of its own, as at a broker: a user added without a
// client code gets one every client box of the terminal takes (5 letters
// and digits, never another user's), a user given one has it, U1 stays
// ABC12, and every added account starts with the broker's usual total, of
// which it uses nothing (U1's seeded book uses 120000). The login reply
// names it (field 10).
TEST_F(BrokerSession, EachAddedUserIsAnAccountOfItsOwn)
{
    m_broker->addUser("U2", "Test@123");
    m_broker->addUser("U3", "Test@123", "Test User", "XYZ99");
    m_broker->addUser("U2000", "Test@123"); // its id is U2's code: it gets another
    m_broker->addUser("dealer.one", "Test@123");
    const struct {
        const char* user;
        const char* client;
    } rows[] = {{"U1", "ABC12"}, {"U2", "U2000"}, {"U3", "XYZ99"}, {"U2000", "CL001"}, {"dealer.one", "DEALE"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.user);
        std::string text = loginText();
        text.replace(text.find("|U1|"), 4, std::string("|") + r.user + "|");
        const std::vector<std::string> f = splitText(postText(m_port, "/qtrade/qlogin.exe", text).body);
        ASSERT_GT(f.size(), 10u);
        EXPECT_EQ(f[1], "0");
        EXPECT_EQ(f[9], r.client);
        EXPECT_TRUE(tb::clientCodeRefusal(f[9]).empty()) << f[9];
        // The seed's total, 6350000; what its book's carried rows use is used:
        // 10 ADANIPORTS delivery at 1328.05 whole (13280.50), 5 AMBUJACEM
        // intraday short at 559.10 a fifth (559.10), 20 ASIANPAINT intraday
        // at 2352.85 a fifth (9411.40), the BANKNIFTY legs of 35 at 59819.60
        // and 60105.30 15 % each (314052.90 and 315552.82), 2 USDINR lots of
        // 1000 at 88.49 15 % (26547.00) and a COPPER lot worth 2505625.00
        // 15 % (375843.75): 1055247.47. A new account uses nothing.
        const bool seeded = std::string(r.client) == "ABC12";
        const std::vector<std::string> limits = splitText(
            splitText(postText(m_port, "/qtrade/qrms.exe",
                               "RiskData=411|" + f[5] + "|" + r.user + "|" + r.client + "|" + r.client + "|4")
                          .body,
                      '~')
                .back());
        ASSERT_GT(limits.size(), 53u);
        EXPECT_EQ(limits[14], "6350000.00");
        EXPECT_EQ(limits[15], seeded ? "1055247.47" : "0.00");
        EXPECT_EQ(splitText(limits[53], ',')[0], seeded ? "5294752.53" : "6350000.00");
        EXPECT_EQ(limits[31], seeded ? "25000" : "0") << "a new account's funding used";
    }
}

// Every request that belongs to a login is judged by the session it
// carries: served for that session's user, refused with its reason (and
// nothing moved) from another user's session with the user written in,
// with no session, with one no login handed out, and after the logout. The
// account rule then holds for the session's user. A feed opens the same way.
TEST_F(BrokerSession, EveryRequestIsJudgedByTheLoginItsSessionBelongsTo)
{
    m_broker->addUser("U2", "Test@123", "Other User", "XYZ99");
    const std::string s2 = m_broker->logIn("U2");
    ASSERT_FALSE(s2.empty());
    ASSERT_NE(s1, s2);
    int token = 0;
    for (const tb::Security& s : m_broker->universe().securities())
        if (!token && s.exchange == "NN" && s.inst == "EQ")
            token = s.token;
    const std::string t = std::to_string(token);
    // {S} the session, {U} the user, {C} the account.
    const struct Kind {
        const char* path;
        std::string text;
    } kinds[] = {
        {"/qtrade/qtrade.exe", "NoOfOrders=1&OrderData1=101|{S}|N|00:00:00:00|" + t
                                   + "|NN|B|1|0.00|{U}|{C}|{C}|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1&AClient=N&OrdReqNo=1"},
        {"/qtrade/qtrade.exe", "NoOfOrders=1&OrderData1=121|{S}|{U}|{C}|{C}|4|N|" + t
                                   + "|NN|B|1|-1|0|-1|S|2.0000|-1|-1|-1|1|info|GFD||4|0"},
        {"/qtrade/qtrade.exe", "NoOfOrders=1&OrderData1=110|{S}|{U}|{C}|{C}|" + t + "|NN|B|1||4|info"},
        {"/qtrade/qbasket.exe", "OrdReqNo=1&DDSId=0&NoOfOrders=1&TransCode=301&UserId={U}&ClientId={C}&ClientGrp={C}"
                                "&SessionId={S}&TPassword=&OrderData1=0|N|00:00:00:00|" + t
                                    + "|NN|B|1|0.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|VX_1"},
        {"/qtrade/qrms.exe", "RiskData=411|{S}|{U}|{C}|{C}&AClient=N"},
        {"/qtrade/qrms.exe", "RiskData=412|{S}|{U}|{C}|{C}|4&AClient=N"},
        {"/qtrade/qreport.exe", "ReportData=600|{S}|{U}|4|{C}|0|1|0|0&AClient=N"},
        {"/qtrade/qreport.exe", "ReportData=610|{S}|{U}|4|{C}|0|1|0|0&AClient=N"},
        {"/qtrade/qreport.exe", "ReportData=640|{S}|{U}|4|{C}|0"},
        {"/qtrade/Glenvarro.exe", "WD=100|{S}|{U}|4"},
        {"/qtrade/qlogin.exe", "LoginData=1010|{U}|{S}|4"},
    };
    const auto fill = [](std::string text, const std::string& session, const std::string& user, const std::string& client) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{S}", session}, {"{U}", user}, {"{C}", client}})
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
                text.replace(at, key.size(), value);
        return text;
    };
    const struct Party {
        std::string session;
        const char* user;
        const char* client;
        const char* refusal; // empty: served
    } parties[] = {
        {s2, "U1", "ABC12", "User U1 is not the user of this session"},
        {"", "U1", "ABC12", "Session not given. Please login again"},
        {"5e55104a9e0c7d1f2b3a4c6d", "U1", "ABC12", "Session expired or not known. Please login again"},
        {s1, "U1", "XYZ99", "Client XYZ99 is not an account of user U1"},
        {s1, "U1", "ABC12", ""},
    };
    for (const Kind& k : kinds) {
        for (const Party& p : parties) {
            const std::string text = fill(k.text, p.session, p.user, p.client);
            SCOPED_TRACE(text);
            const size_t orders = m_broker->orderDesk().orders().size();
            const auto r = postText(m_port, k.path, text);
            if (*p.refusal == '\0') {
                EXPECT_EQ(r.body.find("session"), std::string::npos) << r.body;
                continue;
            }
            // The account rule is the desks': kinds that name no account are served.
            const bool namesAccount = k.text.find("{C}") != std::string::npos;
            if (std::string(p.refusal).rfind("Client ", 0) == 0 && !namesAccount)
                continue;
            EXPECT_NE(r.body.find(p.refusal), std::string::npos) << r.body;
            EXPECT_EQ(m_broker->orderDesk().orders().size(), orders);
        }
    }
    EXPECT_TRUE(m_broker->tsloDesk().orders().empty());
    // A broker page opened with another's session shows the reason, not the page.
    const auto page = tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?LoginData=1002|U1|" + s2 + "|7");
    EXPECT_NE(page.body.find("User U1 is not the user of this session"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("Vortanex link"), std::string::npos) << page.body;
    EXPECT_NE(tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?LoginData=1002|U1|" + s1 + "|7").body.find("Vortanex link 7"),
              std::string::npos);

    // The feed: opened for its session's user alone.
    std::vector<std::unique_ptr<tbtest::RawClient>> held; // every opening's connection stays open
    const auto openFeed = [&](const std::string& session) {
        tbtest::RawClient& c = *held.emplace_back(std::make_unique<tbtest::RawClient>());
        EXPECT_TRUE(c.connect(m_broker->feedPort()));
        EXPECT_TRUE(c.send("POST /cgi-bin/Glenvarro/pfeeds.exe HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                           "Vortanex-Session: " + session + "\r\n\r\n200|127.0.0.1|U1|C|0|0|\r\n"));
        EXPECT_NE(c.readUntil("\r\n\r\n"), "");
        return c.readUntil("$");
    };
    EXPECT_NE(openFeed(s2).find("250,-1,User U1 is not the user of this session"), std::string::npos);
    EXPECT_NE(openFeed("").find("250,-1,Session not given"), std::string::npos);
    EXPECT_TRUE(m_broker->feedClients().empty());
    EXPECT_EQ(openFeed(s1).find("250,-1,"), std::string::npos);
    EXPECT_TRUE(m_broker->waitForFeedClient("U1", 10000));

    // After the logout the session is gone.
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", "LoginData=1001|U1|" + s1 + "|4").body.substr(0, 7), "1001|0|");
    EXPECT_NE(postText(m_port, "/qtrade/qrms.exe", "RiskData=411|" + s1 + "|U1|ABC12|ABC12&AClient=N")
                  .body.find("Session expired or not known"),
              std::string::npos);
}

// An account is its user's: a client user orders and reads its own account
// alone, a dealer also those the broker lists for it. An order naming
// another's account, or from a user the broker does not know, is refused
// with its reason and books nothing; another account's books and risk
// reports are refused, and "all clients" are the user's own.
TEST_F(BrokerSession, AnAccountIsItsUsersAlone)
{
    m_broker->addUser("U3", "Test@123", "Test User", "XYZ99");
    m_broker->addUser("D1", "Test@123", "Dealer", "DLR01", 'D');
    m_broker->listClients("D1", {"XYZ99"});
    int token = 0;
    for (const tb::Security& s : m_broker->universe().securities())
        if (!token && s.exchange == "NN" && s.inst == "EQ")
            token = s.token;
    const auto order = [&](const std::string& user, const std::string& client) {
        return postText(m_port, "/qtrade/qtrade.exe",
                        "NoOfOrders=1&OrderData1=101|" + m_broker->logIn(user) + "|N|00:00:00:00|" + std::to_string(token) + "|NN|B|1|0.00|" + user
                            + "|" + client + "|" + client + "|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1&AClient=N&OrdReqNo=1")
            .body;
    };
    const struct {
        const char* user;
        const char* client;
        const char* refusal; // empty: taken
    } orders[] = {
        {"U1", "XYZ99", "Client XYZ99 is not an account of user U1"},
        {"U9", "ABC12", "Session not given. Please login again"},
        {"U3", "ABC12", "Client ABC12 is not an account of user U3"},
        {"D1", "ABC12", "Client ABC12 is not an account of user D1"},
        {"U3", "XYZ99", ""},
        {"D1", "XYZ99", ""},
        {"D1", "DLR01", ""},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(std::string(o.user) + " for " + o.client);
        const size_t before = m_broker->orderDesk().orders().size();
        const std::string reply = order(o.user, o.client);
        if (*o.refusal) {
            EXPECT_EQ(reply, std::string("101|1|0|1|") + o.refusal); // a rejection the form shows
            EXPECT_EQ(m_broker->orderDesk().orders().size(), before);
        } else {
            EXPECT_NE(reply.find("Order Placed Successfully"), std::string::npos) << reply;
            EXPECT_EQ(m_broker->orderDesk().orders().back().clientCode, o.client);
        }
    }
    // The books and reports of another's account are refused; U1's "all
    // clients" order report holds its own orders only (it has none).
    const struct {
        const char* path;
        std::string text;
        const char* start;
    } reads[] = {
        {"/qtrade/qreport.exe", "ReportData=600|" + s1 + "|U1|4|XYZ99|0|1|0|0", "600|1|Client XYZ99 is not an account of user U1"},
        {"/qtrade/qreport.exe", "ReportData=610|" + s1 + "|U1|4|XYZ99|0|1|0|0", "611|1|Client XYZ99"},
        {"/qtrade/qreport.exe", "ReportData=640|" + s1 + "|U1|4|XYZ99|0", "641|1|Client XYZ99"},
        {"/qtrade/qreport.exe", "ReportData=505|" + s1 + "|U1|XYZ99|XYZ99|4&OrderData=1000005-N", "505|1|Client XYZ99"},
        {"/qtrade/qrms.exe", "RiskData=412|" + s1 + "|U1|XYZ99|XYZ99|4", "412|1|Client XYZ99"},
        {"/qtrade/qrms.exe", "RiskData=411|" + s1 + "|U9|ABC12|ABC12|4", "411|1|User U9 is not the user of this session"},
        {"/qtrade/qreport.exe", "ReportData=600|" + s1 + "|U1|4|ABC12|1|0|0|0", "600|0|Order Report|0~"},
        {"/qtrade/qreport.exe", "ReportData=600|" + m_broker->logIn("D1") + "|D1|4|DLR01|1|0|0|0", "600|0|Order Report|3~"},
        {"/qtrade/qreport.exe", "ReportData=600|" + m_broker->logIn("U3") + "|U3|4|XYZ99|0|1|0|0", "600|0|Order Report|2~"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        const std::string body = postText(m_port, r.path, r.text).body;
        EXPECT_EQ(body.rfind(r.start, 0), 0u) << body;
    }
}

// A session is known to the login it was handed to alone: whoever reads an
// account's books (the user who placed an order, a dealer listed for the
// account, a second user of its client code) finds no session in any reply
// but the one it sent, and the books write the account's client code where
// the wire has a client id.
TEST_F(BrokerSession, NoReplyCarriesAnotherLoginsSession)
{
    m_broker->addUser("U2", "Test@456", "Co-user", "ABC12");
    m_broker->addUser("D1", "Test@789", "Dealer", "DLR01", 'D');
    m_broker->listClients("D1", {"ABC12"});
    const std::map<std::string, std::string> sessions = {
        {"U1", s1}, {"U2", m_broker->logIn("U2")}, {"D1", m_broker->logIn("D1")}};
    int token = 0;
    for (const tb::Security& s : m_broker->universe().securities())
        if (!token && s.exchange == "NN" && s.inst == "EQ")
            token = s.token;
    for (const auto& [user, session] : sessions) {
        ASSERT_FALSE(session.empty()) << user;
        const std::string reply = postText(m_port, "/qtrade/qtrade.exe",
                                           "NoOfOrders=1&OrderData1=101|" + session + "|N|00:00:00:00|" + std::to_string(token)
                                               + "|NN|B|1|0.00|" + user + "|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1"
                                                 "&AClient=N&OrdReqNo=1")
                                      .body;
        ASSERT_NE(reply.find("Order Placed Successfully"), std::string::npos) << user << ": " << reply;
    }
    const std::string orderNo = std::to_string(m_broker->orderDesk().orders().front().orderNo);
    for (const auto& [reader, own] : sessions) {
        const std::string pre = own + "|" + reader;
        const struct {
            const char* method;
            std::string path;
            std::string text;
        } reads[] = {
            {"POST", "/qtrade/qreport.exe", "ReportData=600|" + pre + "|4|ABC12|0|1|0|0"},
            {"POST", "/qtrade/qreport.exe", "ReportData=610|" + pre + "|4|ABC12|0|1|0|0"},
            {"POST", "/qtrade/qreport.exe", "ReportData=640|" + pre + "|4|ABC12|0"},
            {"POST", "/qtrade/qreport.exe", "ReportData=505|" + pre + "|ABC12|ABC12|4&OrderData=" + orderNo + "-N"},
            {"POST", "/qtrade/qreport.exe", "ReportData=650|" + pre + "|4|ABC12|1"},
            {"GET", "/qtrade/qlogin.exe?LoginData=1002|" + reader + "|" + own + "|7", ""},
            {"GET", "/qtrade/qlogin.exe?LoginData=1002|" + reader + "|" + own + "|392&ClientUserId=ABC12", ""},
        };
        for (const auto& r : reads) {
            SCOPED_TRACE(reader + ": " + (*r.method == 'G' ? r.path : r.text));
            const std::string body = *r.method == 'G' ? tbtest::httpRequest(m_port, "GET", r.path).body
                                                      : postText(m_port, r.path, r.text).body;
            EXPECT_EQ(body.find("not"), std::string::npos) << "served, not refused: " << body;
            for (const auto& [other, session] : sessions)
                EXPECT_EQ(body.find(session), std::string::npos) << other << "'s session in " << body;
        }
        // The order book: every order of the account, each row naming the account.
        const std::string book = postText(m_port, "/qtrade/qreport.exe", "ReportData=600|" + pre + "|4|ABC12|1|0|0|0").body;
        ASSERT_EQ(book.rfind("600|0|Order Report|3~", 0), 0u) << book;
        for (const std::string& row : splitText(book.substr(book.find('~') + 1), '^'))
            EXPECT_EQ(splitText(row)[1], "ABC12") << row;
    }
}

// The two pages whose request names the client code where the others carry
// the session (the web links and the watch's GTC order) are served while
// their user is logged in and the code is one of its accounts; a page names
// the client, never a session.
TEST_F(BrokerSession, APageNamingItsAccountIsServedToThatAccountsLiveUser)
{
    m_broker->addUser("U3", "Test@123", "Test User", "XYZ99");
    m_broker->addUser("D1", "Test@789", "Dealer", "DLR01", 'D');
    m_broker->listClients("D1", {"ABC12"});
    ASSERT_FALSE(m_broker->logIn("D1").empty());
    const auto page = [&](const std::string& text) {
        return tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?" + text).body;
    };
    const struct {
        std::string text;
        const char* shows; // the page's client line, or the refusal
    } pages[] = {
        {"LoginData=1002|U1|ABC12|7", "Client ABC12</p>"},
        {"LoginData=1002|U1|ABC12|-2|2885,NN,Buy,0,RELIANCE,1", "Client ABC12</p>"},
        {"LoginData=1002|U1|" + s1 + "|392", "Client ABC12</p>"},
        {"LoginData=1002|D1|DLR01|7&ClientUserId=ABC12", "Client DLR01 for ABC12</p>"},
        {"LoginData=1002|U1|XYZ99|7", "Client XYZ99 is not an account of user U1"},
        {"LoginData=1002|U3|XYZ99|7", "Session expired or not known"},
        {"LoginData=1002|D1|DLR01|7&ClientUserId=XYZ99", "Client XYZ99 is not an account of user D1"},
        {"LoginData=1002|U1|QQQ99|7", "Client QQQ99 is not an account of user U1"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.text);
        const std::string body = page(p.text);
        EXPECT_NE(body.find(p.shows), std::string::npos) << body;
        EXPECT_EQ(body.find(s1), std::string::npos) << body;
    }
    // Once its user has logged out, the page is refused.
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", "LoginData=1001|U1|" + s1 + "|4").body.substr(0, 7), "1001|0|");
    EXPECT_NE(page("LoginData=1002|U1|ABC12|7").find("Session expired or not known"), std::string::npos);
}

// A logout ends what its session opened; a login that does not go on (a
// form in the browser first) gets a session for that page alone; a refused
// login hands out none.
TEST_F(BrokerSession, ASessionServesWhatItsLoginMayDoAndEndsWithIt)
{
    tbtest::RawClient feed;
    ASSERT_TRUE(feed.connect(m_broker->feedPort()));
    ASSERT_TRUE(feed.send("POST /cgi-bin/Glenvarro/pfeeds.exe HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                          "Vortanex-Session: " + s1 + "\r\n\r\n200|127.0.0.1|U1|C|0|0|\r\n"));
    ASSERT_NE(feed.readUntil("\r\n\r\n"), "");
    ASSERT_TRUE(m_broker->waitForFeedClient("U1", 5000));
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", "LoginData=1001|U1|" + s1 + "|4").body.substr(0, 7), "1001|0|");
    EXPECT_TRUE(feed.waitClosed(5000)) << "the feed opened with the session outlives its logout";

    m_broker->scriptLogin(3, "Please complete the form");
    const std::string s3 = splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body)[5];
    ASSERT_FALSE(s3.empty());
    EXPECT_NE(tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?LoginData=1002|U1|" + s3 + "|408").body.find("Vortanex link 408"),
              std::string::npos);
    EXPECT_NE(postText(m_port, "/qtrade/qrms.exe", "RiskData=411|" + s3 + "|U1|ABC12|ABC12|4").body.find("complete the form"),
              std::string::npos);

    m_broker->scriptLogin(1, "Invalid password");
    const auto refused = splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body);
    ASSERT_GE(refused.size(), 6u);
    EXPECT_EQ(refused[1], "1");
    EXPECT_EQ(refused[5], "");
}

// The door fails closed: a kind its table does not name is refused, on a
// path that judges its requests and on one that serves anyone alike; the
// kinds served to anyone pass without a session.
TEST_F(BrokerSession, AKindTheDoorDoesNotNameIsRefused)
{
    const struct {
        const char* path;
        const char* text;
        bool served;
    } kinds[] = {
        {"/qtrade/qrms.exe", "Margin=411|x", false},
        {"/qtrade/qreport.exe", "Books=600|x", false},
        {"/qtrade/qtrade.exe", "Orders=1&OrderData1=101|x", false},
        {"/qtrade/Glenvarro.exe", "List=104|x", false},
        {"/qtrade/qnews.exe", "Deals=1000|NN", false},
        {"/qtrade/qencdet.exe", "Keys=19", false},
        {"/qtrade/qnothing.exe", "ReportData=1000|NN", false},
        {"/qtrade/qencdet.exe", "ED=19", true},
        {"/qtrade/qnews.exe", "ReportData=1000|NN", true},
        {"/zqvdata/mktdata.exe", "data=1002|NN||0", true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(std::string(k.path) + " " + k.text);
        const size_t before = m_broker->doorRefusals().size();
        const std::string body = postText(m_port, k.path, k.text).body;
        EXPECT_EQ(body.find("Unknown request") == std::string::npos, k.served) << body;
        // Refused at the door, before any desk: never served unjudged.
        const std::vector<std::string> refusals = m_broker->doorRefusals();
        EXPECT_EQ(refusals.size(), before + (k.served ? 0 : 1));
        if (!k.served && refusals.size() > before) {
            EXPECT_NE(refusals.back().find(": Unknown request"), std::string::npos) << refusals.back();
        }
    }
}

TEST_F(BrokerSession, LoginFieldsCanBeScriptedAndTheNomineeReplyCarriesTheFlags)
{
    std::string flags(128, '0');
    flags[62] = 'N';
    m_broker->setLoginField(19, flags);
    m_broker->setLoginField(25, "1");
    const auto f = splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body);
    ASSERT_EQ(f.size(), 37u);
    EXPECT_EQ(f[18], flags);
    EXPECT_EQ(f[24], "1");
    const auto nominee = splitText(postText(m_port, "/qtrade/qlogin.exe", "LoginData=3015|U1|" + s1 + "|4").body);
    ASSERT_EQ(nominee.size(), 5u);
    EXPECT_EQ(nominee[4], flags);
    m_broker->setLoginField(25, {}, true);
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body)[24], "0");
    // The browser page of statuses 3 and 4 and of the nominee notice.
    const auto page = tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?LoginData=1002|U1|" + s1 + "|408");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("LoginData=1002"), std::string::npos);
    // A page request's percent-encoded text is read decoded.
    const auto advisory = tbtest::httpRequest(m_port, "GET", "/qtrade/qlogin.exe?LoginData=1002|U1|" + s1 + "|-1|REF%201%262");
    EXPECT_EQ(advisory.status, 200);
    EXPECT_TRUE(m_broker->waitForRequest(
        [this](const tb::RecordedRequest& r) { return r.decoded.text == "LoginData=1002|U1|" + s1 + "|-1|REF 1&2"; }, 2000));
    // The market-data site's company page names the scrip asked for.
    const auto profile = tbtest::httpRequest(m_port, "GET", "/zqvdata/mktdata.exe?action=company_profile&param=M%26M");
    EXPECT_EQ(profile.status, 200);
    EXPECT_NE(profile.body.find("<p>M&amp;M</p>"), std::string::npos) << profile.body;
    // The logout page names the client, as text.
    const auto logout = tbtest::httpRequest(m_port, "GET", "/qtrade/qlogout.exe?AB%3Ci%3E12");
    EXPECT_EQ(logout.status, 200);
    EXPECT_NE(logout.body.find("<p id=\"client\">AB&lt;i&gt;12</p>"), std::string::npos) << logout.body;
}

TEST_F(BrokerSession, LoginStampStatesTheExactSizeOfTheFileDue)
{
    const auto full = tbtest::httpRequest(m_port, "GET", "/security/security.lzo");
    ASSERT_EQ(full.status, 200);
    const std::string size = std::to_string(full.body.size());

    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body)[21], "0-3000-" + size + "-" + size);
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText(kDigest, "08122026")).body)[21],
              "0-0-0-" + size);
    m_broker->setIncrementalDue(3);
    const auto incr = tbtest::httpRequest(m_port, "GET", "/security/security_3.lzo");
    ASSERT_EQ(incr.status, 200);
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText(kDigest, "08122026")).body)[21],
              "3-0-" + std::to_string(incr.body.size()) + "-" + size);
    EXPECT_EQ(tbtest::httpRequest(m_port, "GET", "/security/nothing.lzo").status, 404);
}

TEST_F(BrokerSession, AccountExchangesAndStartUpLookUps)
{
    struct Case {
        const char* path;
        std::string text;
        const char* replyStart;
    };
    const Case cases[] = {
        {"/qtrade/qlogin.exe", "LoginData=1006|U1|" + s1 + "|4|+SWRbidU5eA/dd1YpXMyUQ==|", "1006|0|"},
        {"/qtrade/qlogin.exe", "LoginData=1006|U1|" + s1 + "|4|wrong|", "1006|1|"},
        {"/qtrade/qlogin.exe", "LoginData=1008|U1|x|4|1|1", "1058|0|"},
        {"/qtrade/qlogin.exe", "LoginData=1009|U1|98XXXXXX21|4|1|1", "1059|0|"},
        {"/qtrade/qlogin.exe", "LoginData=1011|U1|x|4|127.0.0.1|1", "1061|0|U1|"},
        {"/qtrade/qlogin.exe", "LoginData=1010|U1|" + s1 + "|4", "1010|0||0"},
        {"/qtrade/qlogin.exe", "LoginData=3015|U1|" + s1 + "|4", "3015|0|"},
        {"/qtrade/qlogin.exe", "LoginData=3010|a~b~c~d~e~1~f~1024x768~g~h~i~j~k", "3010|0|"},
        {"/qtrade/qlogin.exe", "LoginData=1013|" + s1 + "|U1|ABC12|1|4|127.0.0.1|7|0", "1013|0|"},
        {"/qtrade/qphone.exe", "ReportData=1007|U1|4|127.0.0.1|1|1", "1007|1|"},
        {"/qtrade/qphone.exe", "ReportData=1110||U1||4|1|1^Blue|127.0.0.1", "1110|0|"},
        {"/qtrade/qphone.exe", "ReportData=1114|U1|4|127.0.0.1|1", "1114|0|"},
        {"/qtrade/qphone.exe", "ReportData=1116|U1|4|127.0.0.1|1", "1116|0|"},
        {"/qtrade/qreport.exe", "ReportData=920|" + s1 + "|U1|ABC12|ABC12|4", "921|0|0|2|2~1|1^2|2"},
        {"/qtrade/qreport.exe", "ReportData=810|U1|" + s1 + "|4|2.3.0.20|5|info|Good|Y", "811|0|"},
        {"/qtrade/qreport.exe", "ReportData=900|" + s1 + "|U1|1", "901|0|||"},
        {"/qtrade/qreport.exe", "ReportData=930|" + s1 + "|U1|4", "931|0||4~9000"},
        {"/qtrade/Glenvarro.exe", "WD=115|" + s1 + "|ALL|4", "115|0|OK^NN|Open^BN|Open^CN|Open^CB|Open^MC|Open"},
        {"/qtrade/Glenvarro.exe", "WD=111|" + s1 + "|ALL|4", "111|0|OK^"},
        {"/qtrade/Glenvarro.exe", "WD=100|" + s1 + "|U1|4", "100|0|OK"},
        {"/qtrade/Glenvarro.exe", "WD=121|" + s1 + "|U1|-1|4", "121|0|OK^"},
        {"/qtrade/Glenvarro.exe", "WD=117|" + s1 + "|26000|NN|4", "167|0|OK^"},
        {"/qtrade/Glenvarro.exe", "WD=104|" + s1 + "|U1|-501|4", "154|0|OK^"},
        {"/qtrade/feeds.exe", "action=L&token=2819", "S*0,"},
        {"/qtrade/qlogin.exe", "LoginData=1001|U1|" + m_broker->logIn("U1") + "|4", "1001|0|"}, // a second login's
    };
    for (const Case& c : cases) {
        const auto r = postText(m_port, c.path, c.text);
        EXPECT_EQ(r.status, 200) << c.text;
        EXPECT_EQ(r.body.substr(0, std::string(c.replyStart).size()), c.replyStart) << c.text << " -> " << r.body;
        EXPECT_EQ(r.body.find('\0'), std::string::npos) << c.text;
    }
    // The index row's feed code is the index's watch token in the master.
    const auto indices = splitText(postText(m_port, "/qtrade/Glenvarro.exe", "WD=111|" + s1 + "|ALL|4").body, '^');
    bool nifty = false;
    for (const std::string& row : indices) {
        const auto f = splitText(row);
        if (f[0] == "26000") {
            ASSERT_EQ(f.size(), 13u);
            EXPECT_EQ(f[12], "51999");
            nifty = true;
        }
    }
    EXPECT_TRUE(nifty);
    // A server category lists its members, as the market scanner loads them.
    const auto it = postText(m_port, "/qtrade/Glenvarro.exe", "WD=104|" + s1 + "|U1|-503|4").body;
    EXPECT_NE(it.find("~1949|TCS|NN"), std::string::npos) << it;
    EXPECT_EQ(splitText(it, '~').size(), 5u) << it;
}

TEST_F(BrokerSession, PasswordChangeTakesEffectAtTheNextLogin)
{
    const std::string newDigest = "Zm9vYmFyYmF6cXV4cXV1eA==";
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", "LoginData=1005|U1|wrong|" + newDigest + "|4|127.0.0.1").body.substr(0, 7),
              "1005|1|");
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe",
                       std::string("LoginData=1005|U1|") + kDigest + "|" + newDigest + "|4|127.0.0.1")
                  .body,
              "1005|0|Password changed successfully");
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText()).body)[1], "109");
    EXPECT_EQ(splitText(postText(m_port, "/qtrade/qlogin.exe", loginText(newDigest)).body)[1], "0");
}

TEST_F(BrokerSession, WatchListSavedThenListedWithItsRows)
{
    const auto saved = splitText(postText(m_port, "/qtrade/Glenvarro.exe",
                                       "WD=107|" + s1 + "|U1|MyList1|2^1410|NSE|0~2885|BSE|0~|4")
                                  .body);
    ASSERT_GE(saved.size(), 5u);
    EXPECT_EQ(saved[1], "0");
    EXPECT_EQ(postText(m_port, "/qtrade/Glenvarro.exe", "WD=100|" + s1 + "|U1|4").body, "100|0|OK^" + saved[4] + "|MyList1");
    EXPECT_EQ(postText(m_port, "/qtrade/Glenvarro.exe", "WD=104|" + s1 + "|U1|" + saved[4] + "|4").body,
              "154|0|OK^1410|SBIN|NN~2885|-|BN");
}

TEST_F(BrokerSession, ChunkedBodyAfterContinueOnAKeptAliveConnection)
{
    tbtest::RawClient c;
    ASSERT_TRUE(c.connect(m_port));
    ASSERT_TRUE(c.send("POST /qtrade/qlogin.exe HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                       "Expect: 100-continue\r\n\r\n"));
    EXPECT_EQ(c.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    const std::string text = "LoginData=1001|U1|" + s1 + "|4";
    ASSERT_TRUE(c.send("a\r\n" + text.substr(0, 10) + "\r\n"));
    char rest[8];
    std::snprintf(rest, sizeof rest, "%zx", text.size() - 10 + 1);
    ASSERT_TRUE(c.send(rest + std::string("\r\n") + text.substr(10) + std::string(1, '\0') + "\r\n0\r\n\r\n"));
    const std::string head = c.readUntil("\r\n\r\n");
    EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(c.read(17), "1001|0|Logged out");
    // The same connection serves the next request.
    ASSERT_TRUE(c.send("GET /alert.wav HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(c.readUntil("\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
    const auto seen = m_broker->waitForKey("LoginData=1001", 1000);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->decoded.text, text);
}

TEST_F(BrokerSession, RsaRequestIsDecodedAndRecorded)
{
    const std::string text = "LoginData=1001|U1|" + s1 + "|4";
    const auto r = postText(m_port, "/qtrade/qlogin.exe", tbtest::rsaBody(text, TB_KEYS_DIR "/rsa1_public.pem"));
    EXPECT_EQ(r.body.substr(0, 7), "1001|0|");
    const auto seen = m_broker->waitForKey("LoginData=1001", 1000);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->decoded.encryption, 2);
    EXPECT_EQ(seen->decoded.text, text);
    EXPECT_EQ(seen->request.fields.size(), 4u);
}

TEST_F(BrokerSession, FaultsAndOverridesApplyToTheArmedRequestsOnly)
{
    tb::HttpFault proxy;
    proxy.status = 407;
    proxy.times = 2;
    m_broker->armFault("/qtrade/qlogin.exe", proxy);
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", loginText()).status, 407);
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", loginText()).status, 407);
    EXPECT_EQ(postText(m_port, "/qtrade/qlogin.exe", loginText()).status, 200);

    tb::HttpFault empty;
    empty.emptyBody = true;
    empty.delayMs = 20;
    m_broker->armFault("/qtrade/qencdet.exe", empty);
    const auto e = postText(m_port, "/qtrade/qencdet.exe", "ED=19|4|MRT382QJ|127.0.0.1|U1|1|m");
    EXPECT_EQ(e.status, 200);
    EXPECT_EQ(e.body, "");

    tb::HttpFault drop;
    drop.drop = true;
    m_broker->armFault("/qtrade/qreport.exe", drop);
    EXPECT_EQ(postText(m_port, "/qtrade/qreport.exe", "ReportData=920|" + s1 + "|U1|A|A|4").status, 0);

    m_broker->setReply("ReportData=920", "921|0|1|Service message|0", 1);
    EXPECT_EQ(postText(m_port, "/qtrade/qreport.exe", "ReportData=920|" + s1 + "|U1|A|A|4").body, "921|0|1|Service message|0");
    EXPECT_EQ(postText(m_port, "/qtrade/qreport.exe", "ReportData=920|" + s1 + "|U1|A|A|4").body, "921|0|0|2|2~1|1^2|2");
    EXPECT_EQ(postText(m_port, "/qtrade/qreport.exe", "ReportData=777|" + s1 + "|U1").status, 404);
}

// Every fill of the demo market is one trade: a bracket buy's two legs, its
// entry at the market and its exit at the book-profit price, are in the
// trade book and today's positions as an order's fills are (a closed
// position of 10 bought at 820.00 and sold at 830.00).
TEST_F(BrokerSession, TheLegsOfABracketOrderAreTradesInTheTradeBookAndThePositions)
{
    const tb::Security* eq = nullptr;
    int n = 0;
    for (const tb::Security& s : m_broker->universe().securities())
        if (s.exchange == "NN" && s.inst == "EQ" && n++ == 9)
            eq = &s;
    ASSERT_NE(eq, nullptr);
    m_broker->tsloDesk().setMatching(true);
    m_broker->setLastPrice(eq->wtoken, 82000);
    const auto placed = postText(m_port, "/qtrade/qtrade.exe",
                                 "NoOfOrders=1&OrderData1=121|" + s1 + "|U1|ABC12|ABC12|4|N|" + std::to_string(eq->token)
                                     + "|NN|B|10|0.00|0|0.00|S|5.0000|-1.00|83000.00|-1|1|INFO|GFD||4|1");
    ASSERT_EQ(placed.body.rfind("171|0|", 0), 0u) << placed.body;
    m_broker->tsloDesk().matchMarket(); // the entry trades at the market
    m_broker->setLastPrice(eq->wtoken, 83000);
    m_broker->tsloDesk().matchMarket(); // the exit at the book-profit price
    const std::string token = std::to_string(eq->token);
    const auto trades = splitText(postText(m_port, "/qtrade/qreport.exe", "ReportData=610|" + s1 + "|U1|4|ABC12|0|0|1").body, '~');
    ASSERT_EQ(trades.size(), 2u);
    std::vector<std::string> legs;
    for (const std::string& row : splitText(trades[1], '^')) {
        const auto f = splitText(row);
        if (f.size() > 9 && f[2] == token)
            legs.push_back(f[7] + " " + f[8] + " @ " + f[9]);
    }
    EXPECT_EQ(legs, (std::vector<std::string>{"Buy 10 @ 820.00", "Sell 10 @ 830.00"}));
    const auto todays = splitText(postText(m_port, "/qtrade/qrms.exe", "RiskData=415|" + s1 + "|U1|ABC12|ABC12|4").body, '~');
    ASSERT_EQ(todays.size(), 2u);
    bool found = false;
    for (const std::string& row : splitText(todays[1], '^')) {
        const auto f = splitText(row);
        if (f.size() > 13 && f[0] == token) {
            found = true;
            EXPECT_EQ(f[3], "10");        // bought
            EXPECT_EQ(f[5], "10");        // sold
            EXPECT_EQ(f[13], "10000");    // 10 x 10.00 realised, in paise
        }
    }
    EXPECT_TRUE(found) << todays[1];
}

TEST(BrokerTls, ServesTheSamePathsOverHttpsWithTheGeneratedCa)
{
    char dir[] = "/tmp/tb-tls-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tb::BrokerOptions o;
    o.tls = true;
    o.tlsDir = dir;
    o.keepAliveMs = 0;
    o.keyDir = TB_KEYS_DIR;
    tb::TestBroker broker(o);
    std::string error;
    ASSERT_TRUE(broker.start(&error)) << error;
    EXPECT_NE(broker.connectToMap().find(":443:127.0.0.1:" + std::to_string(broker.httpsPort())), std::string::npos);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_load_verify_locations(ctx, broker.caCertPath().c_str(), nullptr), 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(broker.httpsPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "127.0.0.1");
    ASSERT_EQ(SSL_connect(ssl), 1);
    EXPECT_EQ(SSL_get_verify_result(ssl), X509_V_OK);
    const std::string req = "GET /alert.wav HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, req.data(), static_cast<int>(req.size()));
    std::string reply;
    char buf[4096];
    int n = 0;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(reply.find("\r\n\r\nRIFF"), std::string::npos);
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    broker.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace test_broker_session

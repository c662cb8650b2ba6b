// The day's band: one figure per security, by its kind, that the quote
// carries, the circuit report publishes, the walk keeps to and every desk
// refuses an order outside of; wide enough for a cheap option to move.
#include "RawClient.h"

#include "BrokerText.h"
#include "DayBand.h"
#include "OrderDesk.h"
#include "TestBroker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace test_broker_band {

namespace {

tb::Security contract(const char* inst, const char* exchange, int token, int64_t pricePaise, int tick)
{
    tb::Security s;
    s.inst = inst;
    s.exchange = exchange;
    s.token = token;
    s.price = pricePaise;
    s.tick = tick;
    return s;
}

// Each kind's band around a reference, written out by hand: a share's 5, 10
// or 20 % by its token (at least five ticks), a future's 10 %, an option's
// operating range down to one tick and up by its premium again (at least 20
// ticks); on the tick and inside the range.
TEST(DayBand, EachKindsBand)
{
    const struct {
        const char* name;
        tb::Security s;
        int64_t lower, upper;
    } cases[] = {
        {"share of 20 %", contract("EQ", "NN", 3, 100000, 500), 80000, 120000},
        {"share of 10 % at 1190.62", contract("EQ", "NN", 1, 119062, 500), 107160, 130965},
        {"share of 5 %", contract("A", "BN", 2, 10000, 500), 9500, 10500},
        {"share of 5 % at 1.00: five ticks", contract("EQ", "NN", 2, 100, 500), 75, 125},
        {"stock future", contract("FS", "NN", 7, 250000, 500), 225000, 275000},
        {"option at 0.05", contract("OS", "NN", 8, 5, 500), 5, 105},
        {"option at 0.45", contract("OS", "NN", 8, 45, 500), 5, 145},
        {"option at 2.70", contract("OS", "NN", 8, 270, 500), 5, 540},
        {"option at 150.00", contract("OI", "NN", 8, 15000, 500), 5, 30000},
        {"currency future", contract("FC", "CN", 9, 8325, 25), 7493, 9157},
        {"currency option at 0.25", contract("OC", "CN", 9, 25, 25), 1, 50},
        {"commodity future", contract("CF", "MC", 9, 6500000, 100), 5850000, 7150000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tb::DayBand b = tb::dayBand(c.s, c.s.price);
        EXPECT_EQ(b.lower, c.lower);
        EXPECT_EQ(b.upper, c.upper);
    }
}

class BrokerBand : public ::testing::Test {
protected:
    void SetUp() override
    {
        tb::BrokerOptions o;
        o.keepAliveMs = 0;
        o.demo = true; // the market judges orders; it does not step in the test
        o.demoTickMs = 600000;
        o.broadcastEveryTicks = 0;
        o.keyDir = TB_KEYS_DIR;
        broker = std::make_unique<tb::TestBroker>(o);
        std::string error;
        ASSERT_TRUE(broker->start(&error)) << error;
    }
    const tb::Security* first(const char* exchange, const char* inst) const
    {
        for (const tb::Security& s : broker->universe().securities())
            if (s.exchange == exchange && s.inst == inst)
                return &s;
        return nullptr;
    }
    // A limit buy of one lot at a price in paise, as the terminal writes it.
    std::string buy(const tb::Security& s, int64_t paise)
    {
        const bool cash = s.inst == "EQ" || s.inst == "A";
        const std::string qty = std::to_string(s.exchange == "CN" ? 1 : s.lot);
        return tbtest::postText(broker->httpPort(), "/qtrade/qtrade.exe",
                                std::string("NoOfOrders=1&OrderData1=") + (cash ? "101" : "201") + "|" + broker->logIn("U1") + "|N|00:00:00:00|"
                                    + std::to_string(s.token) + "|" + s.exchange + "|B|" + qty + "|"
                                    + std::to_string(paise) + ".00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1"
                                    + "&AClient=N&OrdReqNo=1")
            .body;
    }
    std::unique_ptr<tb::TestBroker> broker;
};

// The band the quote carries is the kind's band around the previous close,
// and it is the one the desks apply: a buy a tick above it is refused with
// that band named, one at it is taken. An option that closed at 0.05 has a
// range it can rise in: a buy a few ticks above is taken.
TEST_F(BrokerBand, TheQuotesBandIsTheOneTheDesksApply)
{
    // The demo's cheapest option: its previous close is 0.05.
    const tb::Security* option = nullptr;
    for (const tb::Security& s : broker->universe().securities())
        if ((s.inst == "OS" || s.inst == "OI") && (!option || s.price < option->price))
            option = &s;
    ASSERT_NE(option, nullptr);
    ASSERT_EQ(option->price, 5);
    for (const tb::Security* s : {first("NN", "EQ"), first("BN", "A"), first("NN", "FS"), first("NN", "OI"), option,
                                  first("CN", "FC"), first("CN", "OC"), first("MC", "CF")}) {
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE(s->symbol + " " + s->inst);
        const tb::Quote q = broker->quote(s->wtoken);
        const tb::DayBand band = tb::dayBand(*s, s->price);
        EXPECT_EQ(q.lowerBand, band.lower);
        EXPECT_EQ(q.upperBand, band.upper);
        const int64_t tick = tb::detail::tickPaise(s);
        const std::string refused = buy(*s, q.upperBand + tick);
        EXPECT_NE(refused.find("Order Rejected"), std::string::npos) << refused;
        EXPECT_NE(refused.find("is outside the day's price band " + tb::detail::rupeesText(static_cast<double>(q.lowerBand), s->exchange)
                               + " - " + tb::detail::rupeesText(static_cast<double>(q.upperBand), s->exchange)),
                  std::string::npos)
            << refused;
        const std::string taken = buy(*s, q.upperBand);
        EXPECT_NE(taken.find("Order Placed Successfully"), std::string::npos) << taken;
    }
    const std::string cheap = buy(*option, 20);
    EXPECT_NE(cheap.find("Order Placed Successfully"), std::string::npos) << cheap;
}

// The circuit report publishes each listed share's band: the quote's.
TEST_F(BrokerBand, TheCircuitReportPublishesTheQuotesBand)
{
    int checked = 0;
    for (const char* list : {"0", "1"}) {
        const std::string body = tbtest::postText(broker->httpPort(), "/zqvdata/mktdata.exe",
                                                  std::string("data=1001|NSE||") + list).body;
        const std::vector<std::string> records = tb::detail::split(body, '^');
        ASSERT_GT(records.size(), 1u) << body;
        for (size_t i = 1; i < records.size(); ++i) {
            const std::vector<std::string> f = tb::detail::split(records[i], '|');
            ASSERT_GE(f.size(), 10u) << records[i];
            const tb::Security* s = broker->universe().byToken("NN", std::stoi(f[1]));
            ASSERT_NE(s, nullptr);
            const tb::Quote q = broker->quote(s->wtoken);
            EXPECT_EQ(f[6], std::to_string(tb::dayBand(*s, s->price).percent)) << records[i];
            EXPECT_EQ(f[8], tb::detail::rupeesText(static_cast<double>(q.upperBand), "NN")) << records[i];
            EXPECT_EQ(f[9], tb::detail::rupeesText(static_cast<double>(q.lowerBand), "NN")) << records[i];
            ++checked;
        }
    }
    EXPECT_GT(checked, 4);
}

} // namespace

} // namespace test_broker_band

// The broker's risk service as the terminal's readers meet it: the seeded
// book, the order desk's fills, refusals and the pledge flip.
#include "BrokerText.h"
#include "ConversionDesk.h"
#include "OrderDesk.h"
#include "OrderReport.h"
#include "RequestDecoder.h"
#include "RiskDesk.h"
#include "TradeReport.h"
#include "TsloDesk.h"
#include "Universe.h"

#include "app/base/SessionRecord.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderReportRequest.h"
#include "orders/TradeReport.h"
#include "orders/TsloOrderBook.h"
#include "positions/PositionMath.h"
#include "positions/RiskReplies.h"
#include "pf/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The broker's universe as the terminal's security table: index = position.
class UniverseSecurities final : public RiskSecurities {
public:
    explicit UniverseSecurities(const tb::Universe& u) : m_u(u) {}
    int find(int token, std::string_view exchange) const override
    {
        const auto& all = m_u.securities();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].token == token && all[i].exchange == exchange)
                return static_cast<int>(i);
        return -1;
    }
    RiskSecurityFacts facts(int index) const override
    {
        const tb::Security& s = m_u.securities()[static_cast<size_t>(index)];
        RiskSecurityFacts f;
        f.lot = s.lot;
        f.derivative = s.inst != "EQ" && s.inst != "IN" && s.exchange != "MC";
        f.currency = s.exchange == "CN" || s.exchange == "CB";
        f.commodity = s.exchange == "MC";
        f.price_multiplier = s.multiplier;
        f.price_divisor = 1;
        f.last_paise = static_cast<double>(s.price);
        f.series = s.inst;
        return f;
    }

private:
    const tb::Universe& m_u;
};

class RiskDeskTest : public ::testing::Test {
protected:
    RiskDeskTest()
        : orders([](const std::string&, const std::string&) {},
                 [this](const std::string& exchange, int token) -> int64_t {
                     if (lastPaise > 0)
                         return lastPaise;
                     const tb::Security* s = universe.byToken(exchange, token);
                     return s ? s->price : 0;
                 }),
          risk(universe, [this](const std::string& client) { return orders.ordersOf({client}); }), securities(universe)
    {
        context.securities = &securities;
        context.segment_ids = {0, 1, 2, 4, 5, 7, 12};
        // The broker's risk check, as the test broker wires it.
        orders.setMarginCheck([this](const std::string& client, const std::string& exchange, int token, int mark,
                                     char side, long quantity, double paise) {
            return risk.marginRefusal(client, exchange, token, mark, side, quantity, paise);
        });
    }
    // Whatever a test did, the figures of every report tie up: the limits'
    // total less used is available, used is what the open positions'
    // "Utilization" adds up to, the limits' realised line is the positions'
    // realised, and no segment's available is below zero.
    void TearDown() override
    {
        const std::vector<std::string> limits = tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|');
        ASSERT_GT(limits.size(), 53u);
        const auto money = [](const std::string& text) { return pf::c_strtod(text.c_str(), nullptr); };
        const std::vector<std::string> available = tb::detail::split(limits[53], ',');
        EXPECT_NEAR(money(available[0]), money(limits[14]) - money(limits[15]), 0.005);
        double utilisation = 0, realised = 0;
        for (const PositionRecord& p : read(kRiskPositions).positions)
            if (p.margin_type != "P") {
                utilisation += p.utilization;
                realised += p.actual_pl;
            }
        EXPECT_NEAR(money(limits[15]), utilisation, 0.01);
        EXPECT_NEAR(money(limits[20]), realised, 0.01);
        for (size_t k = 1; k < available.size(); ++k)
            EXPECT_GE(money(available[k]), 0) << "segment cell " << k << " of " << limits[53];
    }
    std::string ask(int type, const std::string& client = "ABC12")
    {
        return risk.reply(tb::splitRequest("RiskData=" + std::to_string(type) + "|0091|U1|" + client + "|" + client
                                           + "|4&AClient=N"));
    }
    RiskOutcome read(int type) { return ParseRiskReply(type, ask(type), "ABC12", "ABC12", context); }
    void buyAtMarket(const tb::Security& s, int qty, int mark, char side = 'B')
    {
        const std::string record = "101|CID01|N|00:00:00:00|" + std::to_string(s.token) + "|" + s.exchange + "|"
            + std::string(1, side) + "|"
            + std::to_string(qty) + "|0.00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|" + std::to_string(mark)
            + "|N||0|4|VX_1";
        orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + record + "&AClient=N&OrdReqNo=1"), {});
    }

    // A conversion to delivery of `qty` of a short Maxivane position.
    std::string convertShort(const tb::Security& s, int qty)
    {
        return tb::conversionReply(tb::splitRequest("NoOfOrders=1&OrderData1=110|0091|U1|ABC12|ABC12|"
                                                    + std::to_string(s.token) + "|NN|S|" + std::to_string(qty)
                                                    + "||4|INFO"),
                                   risk);
    }
    // The client holds `qty` shares for delivery (type 1): what a short sale
    // converted to delivery delivers.
    void holdShares(const tb::Security& s, int qty)
    {
        std::vector<std::string> h(tb::RiskDesk::kHoldingFields, "0");
        h[0] = std::to_string(s.token);
        h[1] = s.exchange;
        h[8] = std::to_string(qty);
        h[10] = "1";
        risk.editBook("ABC12", [&](tb::RiskBook& b) { b.holdings.push_back(h); });
    }
    // The NSE equity of that place (from 0) in the universe.
    const tb::Security* nthEquity(int place) const
    {
        int n = 0;
        for (const tb::Security& s : universe.securities())
            if (s.exchange == "NN" && s.inst == "EQ" && n++ == place)
                return &s;
        return nullptr;
    }
    // The tenth NSE equity: one the seeded book does not hold.
    const tb::Security* tenthEquity() const { return nthEquity(9); }
    // The second: the seeded book holds a Maxivane short 5 of it.
    const tb::Security* secondEquity() const { return nthEquity(1); }

    int64_t lastPaise = 0; // the price market orders trade at; 0: the universe's
    tb::Universe universe{1, 400, 2026, 12, 10};
    tb::OrderDesk orders;
    tb::RiskDesk risk;
    UniverseSecurities securities;
    RiskParseContext context;
};

TEST_F(RiskDeskTest, SeededBookReadsBack)
{
    const RiskOutcome limits = read(kRiskLimits);
    ASSERT_NE(limits.limits, nullptr);
    EXPECT_EQ(limits.count, 5);
    EXPECT_EQ(limits.limits->client_code, "ABC12");
    // The total, less what the carried rows use (their kind's share of
    // their cost, by hand from the seed: 13280.50 + 559.10 + 9411.40 +
    // 314052.90 + 315552.82 + 26547.00 + 375843.75 = 1055247.47).
    EXPECT_DOUBLE_EQ(limits.limits->at(26), 6350000);
    EXPECT_DOUBLE_EQ(limits.limits->at(27), 1055247.47);
    EXPECT_DOUBLE_EQ(limits.limits->at(90), 5294752.53);
    EXPECT_EQ(limits.mis_cutoff_text, "15:15:00");

    const RiskOutcome open = read(kRiskPositions);
    ASSERT_GE(open.positions.size(), 8u);
    std::set<int> products;
    std::string marginTypes;
    for (const PositionRecord& p : open.positions) {
        EXPECT_GE(p.sec_index, 0) << p.token << " " << p.exchange;
        products.insert(p.product_code);
        marginTypes += p.margin_type;
        EXPECT_EQ(p.product_class, 1);
    }
    EXPECT_EQ(products, (std::set<int>{0, 5, 12}));
    EXPECT_NE(marginTypes.find("PSR"), std::string::npos);
    bool currency = false, commodity = false;
    for (const PositionRecord& p : open.positions) {
        currency = currency || p.exchange == "CN";
        commodity = commodity || p.exchange == "MC";
    }
    EXPECT_TRUE(currency && commodity);

    const RiskOutcome holdings = read(kRiskHoldings);
    std::vector<int> types;
    for (const PositionRecord& h : holdings.positions)
        types.push_back(h.product_code);
    // The second holding of the first security is under margin funding:
    // type 9, the type the pledge command reads as margin funding.
    EXPECT_EQ(types, (std::vector<int>{1, 9, 1, 9, 9}));
    EXPECT_EQ(holdings.positions[0].token, holdings.positions[1].token); // one security, two marks

    const RiskOutcome unbilled = read(kRiskUnbilled);
    EXPECT_EQ(unbilled.unbilled.size(), 3u);
    EXPECT_EQ(unbilled.unbilled_total_text, "600000.00");

    const RiskOutcome todays = read(kRiskTodays);
    ASSERT_EQ(todays.todays.size(), 2u);
    EXPECT_EQ(todays.todays[1].buy_traded_qty, 0); // the zero-quantity record is still stored

    // Another client's book starts empty.
    EXPECT_EQ(ParseRiskReply(kRiskPositions, ask(kRiskPositions, "ZZZ99"), "ZZZ99", "", context).positions.size(),
              0u);
}

TEST_F(RiskDeskTest, OrderDeskFillsJoinOpenAndTodaysPositions)
{
    orders.setMatching(true);
    const size_t seeded = read(kRiskPositions).positions.size();
    // A security the book does not hold (the tenth equity) and one it holds.
    const tb::Security* fresh = tenthEquity();
    ASSERT_NE(fresh, nullptr);
    buyAtMarket(*fresh, 7, 0);
    const RiskOutcome open = read(kRiskPositions);
    ASSERT_EQ(open.positions.size(), seeded + 1);
    EXPECT_EQ(open.positions.back().token, fresh->token);
    EXPECT_EQ(open.positions.back().net_qty, 7);
    EXPECT_NEAR(open.positions.back().avg_price, static_cast<double>(fresh->price) / 100, 0.01);

    const int firstNet = open.positions[0].net_qty;
    buyAtMarket(*universe.byToken("NN", open.positions[0].token), 3, 0);
    EXPECT_EQ(read(kRiskPositions).positions[0].net_qty, firstNet + 3);

    // The book's two rows of today and the fresh equity's: the 3 bought of
    // the first equity join that equity's row of today.
    const RiskOutcome todays = read(kRiskTodays);
    ASSERT_EQ(todays.todays.size(), 3u);
    for (const TodaysPositionRecord& r : todays.todays)
        if (r.token == open.positions[0].token) {
            EXPECT_EQ(r.buy_traded_qty, 3);
        }
    bool found = false;
    for (const TodaysPositionRecord& r : todays.todays)
        if (r.token == fresh->token) {
            found = true;
            EXPECT_EQ(r.buy_traded_qty, 7);
            EXPECT_NEAR(r.buy_traded_value, 7.0 * static_cast<double>(fresh->price) / 100, 0.01);
        }
    EXPECT_TRUE(found);
}

// Bought 5 at 298.40 and sold back at 299.10: the closed position keeps its
// traded figures and realises 5 x 0.70 = 3.50.
TEST_F(RiskDeskTest, ASquaredOffPositionKeepsItsRealisedProfit)
{
    orders.setMatching(true);
    const tb::Security* eq = tenthEquity();
    ASSERT_NE(eq, nullptr);
    lastPaise = 29840;
    buyAtMarket(*eq, 5, 0);
    lastPaise = 29910;
    buyAtMarket(*eq, 5, 0, 'S');
    const RiskOutcome todays = read(kRiskTodays);
    const TodaysPositionRecord* r = nullptr;
    for (const TodaysPositionRecord& t : todays.todays)
        if (t.token == eq->token)
            r = &t;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->buy_traded_qty, 5);
    EXPECT_DOUBLE_EQ(r->buy_traded_value, 1492.00);
    EXPECT_EQ(r->sell_traded_qty, 5);
    EXPECT_DOUBLE_EQ(r->sell_traded_value, 1495.50);
    EXPECT_EQ(r->net_qty, 0);
    EXPECT_DOUBLE_EQ(r->realised_pl, 3.50);
}

// The book's own one lot of an option, sold back today at 2.00 above its
// buy: the trades join its row, which nets to zero lots and realises the
// lot's units times 2.00.
TEST_F(RiskDeskTest, ASquareOffOfAPositionHeldTodayJoinsItsRow)
{
    orders.setMatching(true);
    const RiskOutcome before = read(kRiskTodays);
    const TodaysPositionRecord* option = nullptr;
    for (const TodaysPositionRecord& r : before.todays)
        if (r.buy_traded_qty == 1)
            option = &r;
    ASSERT_NE(option, nullptr);
    const tb::Security* s = universe.byToken(option->exchange, option->token);
    ASSERT_NE(s, nullptr);
    ASSERT_GT(s->lot, 1);
    lastPaise = s->price + 200;
    buyAtMarket(*s, s->lot, 0, 'S'); // one lot, in units
    const RiskOutcome after = read(kRiskTodays);
    EXPECT_EQ(after.todays.size(), before.todays.size());
    int rows = 0;
    for (const TodaysPositionRecord& r : after.todays) {
        if (r.token != option->token || r.exchange != option->exchange)
            continue;
        ++rows;
        EXPECT_EQ(r.buy_traded_qty, 1);
        EXPECT_EQ(r.sell_traded_qty, 1);
        EXPECT_EQ(r.net_qty, 0);
        EXPECT_DOUBLE_EQ(r.realised_pl, 2.00 * s->lot);
    }
    EXPECT_EQ(rows, 1);
}

TEST_F(RiskDeskTest, RefusalsAndPledge)
{
    risk.refuseNext(kRiskPositions, 1205, "Session expired");
    EXPECT_EQ(read(kRiskPositions).note, kRiskNoteSession);
    EXPECT_EQ(read(kRiskPositions).note, kRiskPositions); // used up
    risk.refuseNext(kRiskPledge, 1, "Rejected");
    const std::vector<std::pair<int, std::string>> names;
    EXPECT_EQ(ParsePledgeReply(200, risk.reply(tb::splitRequest("RiskData=419|0091|U1|ABC12|0|4|1~1|NN|1~")), names)
                  .text,
              "Rejected");

    const std::vector<PositionRecord> before = read(kRiskHoldings).positions;
    const PositionRecord& nn = before[0]; // type 1 on NN, 100 held
    const PositionRecord& bn = before[2]; // type 1 on BN, 60 held
    RiskClient client{"ABC12", "0091", false};
    const std::string request = PledgeRequestText(
        client, "U1", 0, {{nn.token, nn.exchange, 10}, {bn.token, bn.exchange, 61}});
    const PledgeResult result = ParsePledgeReply(200, risk.reply(tb::splitRequest(request)), {});
    EXPECT_EQ(result.note, 0);
    EXPECT_NE(result.text.find("1 -Marked to margin funding"), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("2 -Quantity exceeds the stock balance"), std::string::npos) << result.text;
    // 10 of the 100 moved to margin funding, joining the 40 held there; 90
    // stay delivery; the refused BSE item is as it was.
    const auto held = [&](const PositionRecord& of, int type) {
        long qty = -1;
        for (const PositionRecord& p : read(kRiskHoldings).positions)
            if (p.token == of.token && std::string(p.exchange) == std::string(of.exchange) && p.product_code == type)
                qty = p.prev_stock_qty;
        return qty;
    };
    EXPECT_EQ(held(nn, 1), 90);
    EXPECT_EQ(held(nn, 9), 50);
    EXPECT_EQ(held(bn, 1), 60);
    EXPECT_EQ(held(bn, 9), -1);
}

// "Mark to MTF" marks delivery holdings to margin funding and never back:
// marked twice, the second finds the rest of the delivery holding; "Mark to
// Delivery" moves margin funding back, for the quantity it names. A kind
// whose holding there is not is refused. The security holds 100 delivery
// and 40 under margin funding at the start; what moves joins the other.
TEST_F(RiskDeskTest, APledgeDoesWhatItsKindNamesForItsQuantity)
{
    const std::vector<PositionRecord> before = read(kRiskHoldings).positions;
    const PositionRecord& nn = before[0]; // type 1 on NN, 100 held
    RiskClient client{"ABC12", "0091", false};
    const auto mark = [&](int kind, long qty) {
        return ParsePledgeReply(200, risk.reply(tb::splitRequest(PledgeRequestText(client, "U1", kind, {{nn.token, nn.exchange, qty}}))), {}).text;
    };
    const auto held = [&](int type) {
        long qty = 0;
        for (const PositionRecord& p : read(kRiskHoldings).positions)
            if (p.token == nn.token && std::string(p.exchange) == std::string(nn.exchange) && p.product_code == type)
                qty += p.prev_stock_qty;
        return qty;
    };
    EXPECT_NE(mark(0, 40).find("-Marked to margin funding"), std::string::npos);
    EXPECT_EQ(held(1), 60);
    EXPECT_EQ(held(9), 80);
    EXPECT_NE(mark(0, 40).find("-Marked to margin funding"), std::string::npos) << "the second marks 40 more";
    EXPECT_EQ(held(1), 20);
    EXPECT_EQ(held(9), 120);
    EXPECT_NE(mark(0, 21).find("-Quantity exceeds the stock balance"), std::string::npos);
    EXPECT_NE(mark(1, 30).find("-Marked to delivery"), std::string::npos);
    EXPECT_EQ(held(1), 50);
    EXPECT_EQ(held(9), 90);
    EXPECT_NE(mark(0, 50).find("-Marked to margin funding"), std::string::npos);
    EXPECT_EQ(held(1), 0);
    EXPECT_EQ(held(9), 140);
    EXPECT_NE(mark(0, 1).find("-No delivery holding to mark to margin funding"), std::string::npos);
}

// A conversion moves the quantity it names: 5 SBIN bought as Maxivane, 3 of
// them converted to delivery, then 2 more bought as Maxivane: today's tab
// holds delivery 3 and Maxivane 4, each its own row, and selling the 4
// Maxivane back leaves the delivery 3.
TEST_F(RiskDeskTest, AConversionMovesItsQuantityAndLaterFillsKeepTheirProduct)
{
    orders.setMatching(true);
    const tb::Security* eq = tenthEquity();
    ASSERT_NE(eq, nullptr);
    lastPaise = 82000;
    buyAtMarket(*eq, 5, 5);
    const std::string convert = "NoOfOrders=1&OrderData1=110|0091|U1|ABC12|ABC12|" + std::to_string(eq->token)
        + "|NN|B|3||4|INFO";
    EXPECT_EQ(tb::conversionReply(tb::splitRequest(convert), risk).rfind("160|0|", 0), 0u);
    lastPaise = 83000; // the later fill at a price of its own
    buyAtMarket(*eq, 2, 5);
    const auto rowsOf = [&](int type) {
        std::map<int, int> net; // product -> net quantity
        const RiskOutcome r = read(type);
        if (type == kRiskTodays) {
            for (const TodaysPositionRecord& t : r.todays)
                if (t.token == eq->token)
                    net[t.product_code] += t.net_qty;
        } else {
            for (const PositionRecord& p : r.positions)
                if (p.token == eq->token)
                    net[p.product_code] += p.net_qty;
        }
        return net;
    };
    EXPECT_EQ(rowsOf(kRiskTodays), (std::map<int, int>{{1, 3}, {5, 4}}));
    EXPECT_EQ(rowsOf(kRiskPositions), (std::map<int, int>{{1, 3}, {5, 4}}));
    // What the conversion form offers as its most: the Maxivane 4, nothing
    // of the delivery row.
    for (const PositionRecord& p : read(kRiskPositions).positions)
        if (p.token == eq->token) {
            EXPECT_EQ(p.int_37, p.product_code == 5 ? 4 : 0) << "product " << p.product_code;
        }
    // Today's delivery row carries the 3 at the price they were bought at,
    // 3 x 820.00; the Maxivane row the other 2 of them and the later 2 at
    // 830.00: 1640.00 + 1660.00.
    for (const TodaysPositionRecord& t : read(kRiskTodays).todays)
        if (t.token == eq->token) {
            EXPECT_DOUBLE_EQ(t.buy_traded_value, t.product_code == 1 ? 2460.00 : 3300.00) << t.product_code;
        }
    // More than the Maxivane position holds is refused; the square-off of
    // the Maxivane 4 leaves the delivery 3.
    const std::string tooMany = "NoOfOrders=1&OrderData1=110|0091|U1|ABC12|ABC12|" + std::to_string(eq->token)
        + "|NN|B|5||4|INFO";
    EXPECT_EQ(tb::conversionReply(tb::splitRequest(tooMany), risk).rfind("160|1|", 0), 0u);
    buyAtMarket(*eq, 4, 5, 'S');
    EXPECT_EQ(rowsOf(kRiskTodays), (std::map<int, int>{{1, 3}, {5, 0}}));
}

// What a conversion allows of a position (412 field 37) is what it holds as
// Maxivane now: the book's own short 5 of the second equity, 2 of them
// converted, allows 3; a Maxivane sale of 4 more joining the row allows 7;
// all 7 converted, the row is delivery and allows nothing.
TEST_F(RiskDeskTest, TheAllowableQuantityFollowsWhatIsHeld)
{
    const tb::Security* eq2 = secondEquity();
    ASSERT_NE(eq2, nullptr);
    const auto allowable = [&] {
        std::map<int, std::pair<int, int>> byProduct; // product -> net, allowable
        for (const PositionRecord& p : read(kRiskPositions).positions)
            if (p.token == eq2->token)
                byProduct[p.product_code] = {p.net_qty, p.int_37};
        return byProduct;
    };
    ASSERT_EQ(allowable(), (std::map<int, std::pair<int, int>>{{5, {-5, 5}}}));
    holdShares(*eq2, 20);
    const auto convert = [&](int qty) { return convertShort(*eq2, qty); };
    EXPECT_EQ(convert(2).rfind("160|0|", 0), 0u);
    EXPECT_EQ(allowable(), (std::map<int, std::pair<int, int>>{{1, {-2, 0}}, {5, {-3, 3}}}));
    EXPECT_EQ(convert(5).rfind("160|1|", 0), 0u) << "more than is held";
    orders.setMatching(true);
    buyAtMarket(*eq2, 4, 5, 'S');
    EXPECT_EQ(allowable(), (std::map<int, std::pair<int, int>>{{1, {-2, 0}}, {5, {-7, 7}}}));
    EXPECT_EQ(convert(7).rfind("160|0|", 0), 0u);
    const auto after = allowable();
    int maxivane = 0;
    for (const auto& [product, figures] : after)
        if (product == 5)
            maxivane += figures.second;
    EXPECT_EQ(maxivane, 0);
}

// A day of mixed fills, written out by hand. Of the eleventh equity (for
// delivery): bought 10 at 820.00, sold 10 at 822.50, bought 2 at 823.00 and
// 1 at 823.15: open 3 worth 2444.15, its average 814.72 (the net value over
// the net quantity); its realised profit 10 x (8225.00 / 10 - 10669.15 / 13)
// = 17.96. Of the twelfth: bought 11 for 9045.15 and sold 11 for 9038.50,
// flat, realised -6.65 (from the values: averages rounded to the paisa
// would give -6.71). Of the thirteenth, intraday (mark 5): bought 10 at
// 100.00. An order resting below the market moves nothing. The limits:
// 1055247.47 used by the carried rows (SeededBookReadsBack), then the
// delivery holding's 2462.11 and a fifth of the intraday 1000.00:
// 1057909.58 used. The day realised 17.96 - 6.65 = 11.31, its own line
// (field 20) of the total: 6350011.31, less what is used, 5292101.73
// available. Shares move no segment's pair: each pair is its column's total
// less what the carried derivatives use (the BANKNIFTY legs 629605.72 of
// 3000000, USDINR 26547.00 of 500000, COPPER 375843.75 of 3000000), and the
// segment columns' one utilised figure is their sum, 1031996.47.
TEST_F(RiskDeskTest, ADayOfMixedFillsAddsUp)
{
    orders.setMatching(true);
    const tb::Security* held = nthEquity(10);
    const tb::Security* flat = nthEquity(11);
    const tb::Security* intraday = nthEquity(12);
    ASSERT_TRUE(held && flat && intraday);
    const auto fill = [&](const tb::Security& s, int qty, int64_t paise, char side, int mark = 0) {
        lastPaise = paise;
        buyAtMarket(s, qty, mark, side);
    };
    fill(*held, 10, 82000, 'B');
    fill(*held, 10, 82250, 'S');
    fill(*held, 2, 82300, 'B');
    fill(*held, 1, 82315, 'B');
    fill(*flat, 10, 82225, 'B');
    fill(*flat, 1, 82265, 'B');
    fill(*flat, 10, 82170, 'S');
    fill(*flat, 1, 82150, 'S');
    fill(*intraday, 10, 10000, 'B', 5);
    // A limit buy resting far below the market: no trade.
    lastPaise = 10000;
    orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|" + std::to_string(intraday->token)
                                  + "|NN|B|50|100.00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1&OrdReqNo=2"),
                 {});
    ASSERT_EQ(orders.orders().back().status, "OPN");

    const RiskOutcome open = read(kRiskPositions);
    bool seen = false;
    for (const PositionRecord& p : open.positions)
        if (p.token == held->token) {
            seen = true;
            // Long 3 at its buys' average: 13 bought for 10669.15, so
            // 820.7038...; the net value is that average times 3, and the
            // 10 sold realised 10 x (822.50 - 820.7038) = 17.96.
            EXPECT_EQ(p.net_qty, 3);
            EXPECT_NEAR(p.net_value, 2462.11, 0.001); // whole paise
            EXPECT_NEAR(p.avg_price, 820.70, 0.001);
            EXPECT_NEAR(p.actual_pl, 17.96, 0.001);
        }
    EXPECT_TRUE(seen);

    std::map<int, double> realised;
    for (const TodaysPositionRecord& r : read(kRiskTodays).todays)
        realised[r.token] = r.realised_pl;
    EXPECT_NEAR(realised[held->token], 17.96, 0.001);
    EXPECT_NEAR(realised[flat->token], -6.65, 0.001);

    const std::vector<std::string> limits = tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|');
    ASSERT_GT(limits.size(), 53u);
    EXPECT_EQ(limits[14], "6350011.31");
    EXPECT_EQ(limits[20], "11.31");
    EXPECT_EQ(limits[15], "1057909.58");
    EXPECT_EQ(limits[53],
              "5292101.73,2370394.28,500000.00,473453.00,100000.00,25000.00,4000.00,2624156.25,500000.00,0,0");
    EXPECT_EQ(limits[47], "1031996.47");
}

// Each trade moves its own segment's pair of the available list (1 equity
// derivatives, 2 currency, 4 commodity; the futures-and-option-sell column,
// or the options-bought one) by what it uses, and the whole figures and the
// segment columns' utilised figure by the same: total - used = available. A future bought 1 lot at 100.00 uses 15 %
// of its value, an option bought its whole premium, one sold 15 %.
TEST_F(RiskDeskTest, EachTradeMovesItsOwnSegmentsAvailable)
{
    orders.setMatching(true);
    // The place-th (from 0) security of the exchange of one of these kinds.
    const auto nth = [this](const char* exchange, std::initializer_list<const char*> insts,
                            int place = 0) -> const tb::Security* {
        for (const tb::Security& s : universe.securities())
            for (const char* inst : insts)
                if (s.exchange == exchange && s.inst == inst && place-- == 0)
                    return &s;
        return nullptr;
    };
    const auto limits = [this] {
        return tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|');
    };
    const auto money = [](const std::string& text) { return pf::c_strtod(text.c_str(), nullptr); };
    const struct Case {
        const char* name;
        const tb::Security* security;
        char side;
        size_t column;   // of the available list that moves
        double perLot;   // used per lot at 100.00, by hand; 0: not reckoned here
    } cases[] = {
        {"future bought", nth("NN", {"FS", "FI"}), 'B', 1, 100 * 0.15},
        {"option bought", nth("NN", {"OS", "OI"}), 'B', 2, 100},
        {"option sold", nth("NN", {"OS", "OI"}, 1), 'S', 1, 100 * 0.15},
        {"currency future", nth("CN", {"FC", "FI", "FS"}), 'B', 3, 0},
        {"commodity future", nth("MC", {"CF"}), 'B', 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.security, nullptr);
        const std::vector<std::string> before = limits();
        lastPaise = 10000;
        const bool units = c.security->exchange == "NN";
        buyAtMarket(*c.security, units ? c.security->lot : 1, 0, c.side);
        const std::vector<std::string> after = limits();
        const double used = money(after[15]) - money(before[15]);
        EXPECT_GT(used, 0);
        if (c.perLot > 0) {
            EXPECT_NEAR(used, c.perLot * c.security->lot, 0.01);
        }
        const std::vector<std::string> was = tb::detail::split(before[53], ','), now = tb::detail::split(after[53], ',');
        ASSERT_EQ(was.size(), now.size());
        for (size_t k = 1; k < now.size(); ++k)
            EXPECT_NEAR(money(now[k]), money(was[k]) - (k == c.column ? used : 0), 0.005) << "column " << k;
        EXPECT_NEAR(money(now[0]), money(after[14]) - money(after[15]), 0.005);
        // The segment columns' one utilised figure: what the derivative
        // segments use together.
        EXPECT_NEAR(money(after[47]) - money(before[47]), used, 0.005);
        EXPECT_EQ(risk.availableMargin("ABC12"), now[0]);
    }
}

// One costing reaches both tabs: for each kind and each day (a partial
// close, a flip at a profit and at a loss bigger than the new side, a round
// trip then a new entry), at three last prices, the realised profit plus
// the unrealised one the terminal reckons from the open positions' row is
// the day's cash result (what was sold less what was bought, plus what is
// held at the last price), and so it is from today's row. The expected
// result is reckoned here from the fills alone.
TEST_F(RiskDeskTest, RealisedAndUnrealisedAddUpToTheDaysCashInBothTabs)
{
    orders.setMatching(true);
    struct Fill {
        char side;
        int qty;
        double rupees;
    };
    struct Day {
        const char* name;
        std::vector<Fill> fills;
    };
    const std::vector<Day> days = {
        {"a partial close", {{'B', 10, 100.00}, {'S', 4, 104.50}}},
        {"a flip at a profit", {{'B', 10, 100.00}, {'S', 15, 106.00}}},
        {"a flip at a loss bigger than the new side", {{'B', 100, 759.60}, {'S', 105, 714.00}}},
        {"a round trip, then a new entry", {{'B', 10, 100.00}, {'S', 10, 110.00}, {'B', 3, 100.00}}},
        {"a short covered in part", {{'S', 8, 250.00}, {'B', 3, 240.00}, {'S', 2, 255.00}}},
    };
    struct Kind {
        const char* name;
        int mark;
        int place; // the NSE equity of that place, or -1 for the first stock future
    };
    const Kind kinds[] = {{"delivery shares", 0, 20}, {"intraday shares", 5, 20}, {"a future", 0, -1}};
    int placeOffset = 0;
    for (const Kind& k : kinds)
        for (const Day& d : days) {
            SCOPED_TRACE(std::string(k.name) + ", " + d.name);
            const tb::Security* s = nullptr;
            if (k.place >= 0) {
                s = nthEquity(k.place + placeOffset++);
            } else {
                int n = 0;
                for (const tb::Security& f : universe.securities())
                    if (f.exchange == "NN" && f.inst == "FS" && n++ == placeOffset)
                        s = &f;
                ++placeOffset;
            }
            ASSERT_NE(s, nullptr);
            const int lot = k.place >= 0 ? 1 : s->lot; // a future's quantities are its lots' units
            double cash = 0;
            long held = 0;
            for (const Fill& f : d.fills) {
                lastPaise = static_cast<int64_t>(std::llround(f.rupees * 100));
                buyAtMarket(*s, f.qty * lot, k.mark, f.side);
                ASSERT_EQ(orders.orders().back().status, "TRAD");
                cash += (f.side == 'S' ? 1 : -1) * f.rupees * f.qty * lot;
                held += (f.side == 'B' ? 1 : -1) * f.qty * lot;
            }
            const RiskOutcome open = read(kRiskPositions);
            const RiskOutcome today = read(kRiskTodays);
            for (const double last : {d.fills.back().rupees, d.fills.front().rupees * 0.9, d.fills.front().rupees * 1.13}) {
                SCOPED_TRACE("at " + std::to_string(last));
                const double expected = cash + static_cast<double>(held) * last;
                RiskSecurityFacts facts = securities.facts(securities.find(s->token, "NN"));
                facts.last_paise = last * 100;
                bool seenOpen = false, seenToday = false;
                for (const PositionRecord& p : open.positions)
                    if (p.token == s->token && p.product_code == k.mark) {
                        seenOpen = true;
                        EXPECT_NEAR(p.actual_pl + PositionMath::OpenPositionPl(p, facts, last), expected, 0.05);
                    }
                for (TodaysPositionRecord r : today.todays)
                    if (r.token == s->token && r.product_code == k.mark) {
                        seenToday = true;
                        PositionMath::ApplyTodaysTick(r, facts, last);
                        EXPECT_NEAR(r.realised_pl + r.unrealised_pl, expected, 0.05);
                    }
                EXPECT_TRUE(seenOpen);
                EXPECT_TRUE(seenToday);
            }
        }
}

// Shares sold for delivery out of the holdings use nothing of the margin
// (they are delivered from them); sold beyond them, the rest is a short of
// its whole value. The conversion query names the limits' available margin.
TEST_F(RiskDeskTest, ASaleAgainstHoldingsUsesNothingAndTheConversionQueryNamesTheLimitsAvailable)
{
    orders.setMatching(true);
    const tb::Security* held = nthEquity(15);
    ASSERT_NE(held, nullptr);
    holdShares(*held, 10);
    const auto usedAndAvailable = [this] {
        const std::vector<std::string> limits = tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|');
        return std::make_pair(limits.at(15), tb::detail::split(limits.at(53), ',')[0]);
    };
    const auto before = usedAndAvailable();
    lastPaise = 50000;
    buyAtMarket(*held, 10, 0, 'S'); // 10 held, sold at 500.00
    EXPECT_EQ(usedAndAvailable(), before) << "a sale of shares held used margin";
    buyAtMarket(*held, 2, 0, 'S'); // 2 beyond them: 1000.00 whole
    const auto after = usedAndAvailable();
    // The carried rows' 1055247.47 and the 2 beyond the holdings.
    EXPECT_EQ(after.first, "1056247.47");
    EXPECT_EQ(after.second, "5293752.53");
    EXPECT_EQ(risk.availableMargin("ABC12"), after.second);
    // The open positions' "Utilization" is what the limits took of it.
    bool seen = false;
    for (const PositionRecord& p : read(kRiskPositions).positions)
        if (p.token == held->token) {
            seen = true;
            EXPECT_NEAR(p.utilization, 1000.00, 0.001);
        }
    EXPECT_TRUE(seen);
}

// A position converted to delivery must not leave its cover stop behind:
// once the stop traded it would close an intraday position that is gone and
// open one the other way. A short sale of shares goes into delivery only
// against shares held to deliver; a long one needs none.
TEST_F(RiskDeskTest, ACoverStopWaitingOrAShortWithoutSharesIsNotConverted)
{
    orders.setMatching(true);
    const tb::Security* s = nthEquity(10);
    ASSERT_NE(s, nullptr);
    lastPaise = s->price;
    // A mark-5 sell of 8 with its cover stop 2 % above: the entry trades, the
    // stop waits as a buy of 8.
    const std::string stop = std::to_string(s->price * 102 / 100) + ".00";
    orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|" + std::to_string(s->token)
                                  + "|NN|S|8|0.00|U1|ABC12|ABC12|00-00-0000|0|" + stop + "|0|GFD|C|5|N||0|4|VX_1&OrdReqNo=3"),
                 {});
    ASSERT_EQ(orders.orders().back().status, "SLO");
    ASSERT_NE(orders.orders().back().coverOf, 0);
    const auto positions = [&] { return risk.openPositions("ABC12"); };
    const auto before = positions();
    const std::string refused = convertShort(*s, 8);
    EXPECT_EQ(refused.rfind("160|1|Position has a pending cover order", 0), 0u) << refused;
    EXPECT_EQ(positions(), before);

    // Without a stop, a short of shares not held is refused; held, it goes.
    const tb::Security* other = nthEquity(11);
    ASSERT_NE(other, nullptr);
    lastPaise = other->price;
    buyAtMarket(*other, 4, 5, 'S');
    const auto shortBefore = positions();
    EXPECT_EQ(convertShort(*other, 4), "160|1|Short position can be converted to delivery only against holdings: 0 held to deliver||");
    EXPECT_EQ(positions(), shortBefore);
    holdShares(*other, 4);
    EXPECT_EQ(convertShort(*other, 4).rfind("160|0|", 0), 0u);

    // A long intraday position converts without holdings.
    const tb::Security* bought = nthEquity(12);
    ASSERT_NE(bought, nullptr);
    lastPaise = bought->price;
    buyAtMarket(*bought, 6, 5);
    const std::string converted = tb::conversionReply(
        tb::splitRequest("NoOfOrders=1&OrderData1=110|0091|U1|ABC12|ABC12|" + std::to_string(bought->token)
                         + "|NN|B|6||4|INFO"),
        risk);
    EXPECT_EQ(converted.rfind("160|0|", 0), 0u) << converted;
}

// Converting again joins the one delivery row: the book's short 5 of the
// second equity converted 2 and then 3, then a Maxivane sale of 4 more
// converted too, leave one delivery row of -2 - 3 - 4 = -9 and no Maxivane.
TEST_F(RiskDeskTest, ConvertingAgainJoinsTheOneDeliveryRow)
{
    const tb::Security* eq2 = secondEquity();
    ASSERT_NE(eq2, nullptr);
    const auto rows = [&] {
        std::vector<std::pair<int, int>> out; // product, net
        for (const PositionRecord& p : read(kRiskPositions).positions)
            if (p.token == eq2->token && p.net_qty != 0)
                out.emplace_back(p.product_code, p.net_qty);
        return out;
    };
    holdShares(*eq2, 20);
    const auto convert = [&](int qty) { return convertShort(*eq2, qty); };
    EXPECT_EQ(convert(2).rfind("160|0|", 0), 0u);
    EXPECT_EQ(convert(3).rfind("160|0|", 0), 0u);
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{{1, -5}}));
    orders.setMatching(true);
    buyAtMarket(*eq2, 4, 5, 'S');
    EXPECT_EQ(convert(4).rfind("160|0|", 0), 0u);
    EXPECT_EQ(rows(), (std::vector<std::pair<int, int>>{{1, -9}}));
}

// Every figure the broker writes keeps the decimals of its security's kind,
// four for a currency and two for the rest, as the terminal reads it back in
// the order, trade and trailing books and the positions. Each kind's buy
// rests at a limit with the kind's full decimals and trades at it when the
// market comes down to it.
TEST_F(RiskDeskTest, EveryKindsPriceKeepsItsDecimalsThroughTheBooksAndThePositions)
{
    orders.setMatching(true);
    tb::TsloDesk tslo([this](const std::string&, int) -> int64_t { return lastPaise; });
    tslo.setMatching(true);
    const struct Kind {
        const char* name;
        const char* exchange;
        const char* inst;
        double paise;       // the limit, in paise
        const char* sent;   // as the order request carries it
        double rupees;      // as the books read it
        const char* shown;  // as the books show it
    } kinds[] = {
        {"share", "NN", "EQ", 250055, "250055.00", 2500.55, "2500.55"},
        {"stock future", "NN", "FS", 251035, "251035.00", 2510.35, "2510.35"},
        {"stock option", "NN", "OS", 12345, "12345.00", 123.45, "123.45"},
        {"currency future", "CN", "FC", 8800.25, "8800.2500", 88.0025, "88.0025"},
        {"commodity future", "MC", "CF", 6123450, "6123450.00", 61234.50, "61234.50"},
    };
    // The commodity's price here is far above its market's (a COPPER lot of
    // 2500 units at 61234.50): room enough that no margin refuses it.
    risk.editBook("ABC12", [](tb::RiskBook& b) {
        b.limits[14] = "1000000000";
        b.limits[48] = "3000000,0,500000,25000,1000000000";
    });
    ClientInfo client;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // One the seeded book does not hold: the third of its kind.
        const tb::Security* s = nullptr;
        int seen = 0;
        for (const tb::Security& x : universe.securities())
            if (!s && x.exchange == k.exchange && x.inst == k.inst && seen++ == 2)
                s = &x;
        ASSERT_NE(s, nullptr);
        // A lot: the order counts a currency in lots, the rest in units; the
        // open position a commodity in lots.
        const int qty = std::string(k.exchange) == "CN" ? 1 : std::max(1, s->lot);
        const int fillQty = std::string(k.exchange) == "MC" ? 1 : qty;
        lastPaise = static_cast<int64_t>(k.paise) + 1000;
        orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|" + std::to_string(s->token) + "|"
                                      + k.exchange + "|B|" + std::to_string(qty) + "|" + k.sent
                                      + "|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1&AClient=N&OrdReqNo=1"),
                     {});
        orders.matchMarket(); // above the limit: it rests
        ASSERT_EQ(orders.orders().back().status, "OPN");
        lastPaise = static_cast<int64_t>(k.paise) - 500;
        orders.matchMarket(); // the market comes down through it: it trades at its limit
        ASSERT_EQ(orders.orders().back().status, "TRAD");

        // The order book.
        const std::string book = tb::orderReportBody(orders.orders(), universe, {"600", "CID01", "U1", "4", "ABC12", "", "1"});
        const OrderReportOutcome report = ReadOrderReportReply(200, book, static_cast<long>(book.size()));
        FillOrderReport(&client, 1, report.count, report.rows, nullptr);
        OrderInfo rec;
        ASSERT_TRUE(ReadStoredOrder(&client, StoredOrderCount(&client) - 1, rec));
        EXPECT_DOUBLE_EQ(rec.price, k.rupees);
        EXPECT_EQ(FormatOrderRow(rec, std::string(k.exchange) == "CN").price, k.shown);

        // The trade book.
        const std::string traded = tb::tradeReportBody(orders.orders(), universe, {"610", "CID01", "U1", "4", "ABC12"});
        const TradeReportOutcome trades = ReadTradeReportReply(200, traded, "ABC12", nullptr);
        ASSERT_FALSE(trades.trades.empty());
        EXPECT_DOUBLE_EQ(trades.trades.back().price, k.rupees);

        // The open position: its average (the fills joining a row the book
        // held keep that row's average of both).
        double avg = -1;
        for (const PositionRecord& p : read(kRiskPositions).positions)
            if (p.token == s->token && p.exchange == k.exchange && p.product_code == 0 && p.net_qty == fillQty)
                avg = p.avg_price;
        EXPECT_DOUBLE_EQ(avg, k.rupees);

        // The trailing book: a bracket buy at the same limit.
        lastPaise = static_cast<int64_t>(k.paise) + 1000;
        tslo.reply(tb::splitRequest("NoOfOrders=1&OrderData1=121|CID01|U1|ABC12|ABC12|3|N|" + std::to_string(s->token) + "|"
                                    + k.exchange + "|B|" + std::to_string(qty) + "|" + k.sent
                                    + "|0|0.00|S|2.0000|-1.00|-1.00|-1|1|INFO|GFD||4|1"));
        const TsloReport book2 = ReadTsloReport(
            tslo.report(tb::splitRequest("ReportData=640|CID01|U1|4|ABC12")), "ABC12");
        ASSERT_FALSE(book2.records.empty());
        EXPECT_DOUBLE_EQ(book2.records[book2.records.size() - 2].price, k.rupees);
    }
    // A currency's day and its open position: one lot of 1000 units at
    // 88.0025 is worth 88002.50 in both, and today's multiplier is a rate,
    // not the lot's size.
    const std::vector<TodaysPositionRecord> todays = read(kRiskTodays).todays;
    const auto day = std::find_if(todays.begin(), todays.end(),
                                  [](const TodaysPositionRecord& r) { return r.exchange == "CN" && r.buy_traded_qty == 1; });
    ASSERT_NE(day, todays.end());
    EXPECT_DOUBLE_EQ(day->buy_traded_value, 88002.50);
    EXPECT_DOUBLE_EQ(day->multiplier, 1);
    const std::vector<PositionRecord> open = read(kRiskPositions).positions;
    const auto held = std::find_if(open.begin(), open.end(), [&](const PositionRecord& p) {
        return p.exchange == "CN" && p.token == day->token && p.product_code == 0;
    });
    ASSERT_NE(held, open.end());
    EXPECT_EQ(held->net_qty, 1);
    EXPECT_DOUBLE_EQ(held->net_value, 88002.50);
}

} // namespace

namespace {

// Only a trade moves a report: orders of one security in every way an order
// can end or wait (refused for a passed trigger, a cover stop on the wrong
// side or a price outside the band; cancelled; resting; a stop-loss waiting;
// after the market) beside one traded order of 2. The open and today's
// positions and the trade book hold the 2 traded alone, whatever the other
// orders' quantities.
TEST_F(RiskDeskTest, OnlyATradeMovesAReportWhateverTheOrdersStatus)
{
    orders.setMatching(true);
    const tb::Security* s = tenthEquity();
    ASSERT_NE(s, nullptr);
    const int64_t p = s->price; // the last price, paise
    orders.setPriceBand([p](const std::string&, int) { return std::pair<int64_t, int64_t>(p * 9 / 10, p * 11 / 10); });
    const auto paise = [](int64_t v) { return std::to_string(v) + ".00"; };
    const auto send = [&](char side, int qty, int64_t price, int64_t trigger, int mark, char amo = 'N') {
        const std::string record = "101|CID01|N|00:00:00:00|" + std::to_string(s->token) + "|NN|" + std::string(1, side)
            + "|" + std::to_string(qty) + "|" + paise(price) + "|U1|ABC12|ABC12|00-00-0000|0|" + paise(trigger)
            + "|0|GFD|C|" + std::to_string(mark) + "|" + std::string(1, amo) + "||0|4|VX_1";
        orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + record + "&AClient=N&OrdReqNo=1"), {});
        return orders.orders().back();
    };
    const struct {
        const char* name;
        char side;
        int qty;
        int64_t price;
        int64_t trigger;
        int mark;
        char amo;
        const char* status;
    } rows[] = {
        {"traded at the market", 'B', 2, 0, 0, 0, 'N', "TRAD"},
        {"refused: a sell stop-loss above the market", 'S', 40, p - 100, p + 100, 0, 'N', "REJ"},
        {"refused: a cover stop above a buy", 'B', 30, 0, p + 100, 5, 'N', "REJ"},
        {"refused: a price outside the band", 'B', 20, p * 2, 0, 0, 'N', "REJ"},
        {"cancelled", 'B', 11, p - 500, 0, 0, 'N', "CAN"},
        {"resting below the market", 'B', 12, p - 500, 0, 0, 'N', "OPN"},
        {"a stop-loss waiting", 'S', 13, p - 600, p - 500, 0, 'N', "SLO"},
        {"after the market", 'B', 14, 0, 0, 0, 'Y', "AMO"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        tb::DeskOrder o = send(r.side, r.qty, r.price, r.trigger, r.mark, r.amo);
        if (std::string(r.status) == "CAN") {
            orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=103|CID01|" + std::to_string(o.orderNo) + "|"
                                          + std::to_string(s->token) + "|NN|U1|ABC12|ABC12||4|VX_1&AClient=N"),
                         {});
            o = orders.orders().back();
        }
        EXPECT_EQ(o.status, r.status);
        EXPECT_EQ(tb::tradedQuantity(o), std::string(r.status) == "TRAD" ? r.qty : 0);
    }
    int net = 0;
    for (const auto& row : read(kRiskPositions).positions)
        if (row.token == s->token)
            net += row.net_qty;
    EXPECT_EQ(net, 2);
    int bought = 0, sold = 0;
    for (const TodaysPositionRecord& r : read(kRiskTodays).todays)
        if (r.token == s->token) {
            bought += r.buy_traded_qty;
            sold += r.sell_traded_qty;
        }
    EXPECT_EQ(bought, 2);
    EXPECT_EQ(sold, 0);
    const TradeReportOutcome trades = ReadTradeReportReply(
        200, tb::tradeReportBody(orders.orders(), universe, {"610", "CID01", "U1", "4", "ABC12"}), "ABC12", nullptr);
    int tradedUnits = 0; // what the trade book holds
    for (const TradeInfo& t : trades.trades)
        tradedUnits += t.token == s->token ? t.quantity : 0;
    EXPECT_EQ(tradedUnits, 2);
}

// Days that close what the account carries: each closes a seeded row (its
// product) at a price set by hand above or below the row's own, and the
// ledger holds one position per security and product, so the close takes
// the row to nothing, frees what it used and realises its profit, in the
// open positions and the limits alike. The rows, by hand from the seed:
// 10 ADANIPORTS delivery at 1328.05 (13280.50 used) sold 10.00 higher,
// +100.00; 5 AMBUJACEM intraday short at 559.10 (a fifth, 559.10) bought
// back 2.00 lower, +10.00; 2 USDINR lots of 1000 at 88.4900 (15 %, 26547.00)
// sold a paisa higher, +20.00; a COPPER lot of 2500 priced units at 1002.25
// (15 %, 375843.75) sold 1.00 higher, +2500.00.
TEST_F(RiskDeskTest, ClosingWhatTheAccountCarriesFreesItsMarginAndRealisesItsProfit)
{
    orders.setMatching(true);
    const auto find = [this](const char* exchange, const char* inst, const char* symbol = nullptr) -> const tb::Security* {
        for (const tb::Security& s : universe.securities())
            if (s.exchange == exchange && s.inst == inst && (!symbol || s.symbol == symbol))
                return &s;
        return nullptr;
    };
    const auto limits = [this] { return tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|'); };
    const auto money = [](const std::string& text) { return pf::c_strtod(text.c_str(), nullptr); };
    const struct {
        const char* name;
        const tb::Security* security;
        int product;
        char side;
        int quantity;     // as the order sends it (a currency in lots)
        int64_t byPaise;  // the closing price less the row's
        double used;      // what the carried row used
        double realised;  // what the close realises
        int pair;         // the segment pair whose available it frees; 0 none
    } days[] = {
        {"delivery share", nthEquity(0), 0, 'S', 10, 1000, 13280.50, 100.00, 0},
        {"intraday short", nthEquity(1), 5, 'B', 5, -200, 559.10, 10.00, 0},
        {"currency future", find("CN", "FC", "USDINR"), 0, 'S', 2, 1, 26547.00, 20.00, 2},
        {"commodity lot", find("MC", "CF"), 0, 'S', 0, 100, 375843.75, 2500.00, 4},
    };
    for (const auto& d : days) {
        SCOPED_TRACE(d.name);
        ASSERT_NE(d.security, nullptr);
        const std::vector<std::string> before = limits();
        lastPaise = d.security->price + d.byPaise;
        buyAtMarket(*d.security, d.quantity > 0 ? d.quantity : static_cast<int>(d.security->lot), d.product, d.side);
        ASSERT_EQ(orders.orders().back().status, "TRAD") << orders.orders().back().rejectReason;
        bool seen = false;
        for (const PositionRecord& p : read(kRiskPositions).positions)
            if (p.token == d.security->token && p.product_code == d.product) {
                seen = true;
                EXPECT_EQ(p.net_qty, 0);
                EXPECT_EQ(p.utilization, 0);
                EXPECT_NEAR(p.actual_pl, d.realised, 0.005);
            }
        EXPECT_TRUE(seen);
        const std::vector<std::string> after = limits();
        EXPECT_NEAR(money(before[15]) - money(after[15]), d.used, 0.005) << "what the close freed";
        EXPECT_NEAR(money(after[20]) - money(before[20]), d.realised, 0.005) << "the limits' realised line";
        EXPECT_NEAR(money(after[14]) - money(before[14]), d.realised, 0.005) << "the total";
        if (d.pair > 0) {
            const size_t futures = static_cast<size_t>(2 * d.pair - 1);
            EXPECT_NEAR(money(tb::detail::split(after[53], ',')[futures]) - money(tb::detail::split(before[53], ',')[futures]),
                        d.used, 0.005);
            EXPECT_NEAR(money(before[47]) - money(after[47]), d.used, 0.005);
        }
    }
}

// One free holding per security, across marks: shares sold today under
// the normal mark and under the delivery mark come out of the same holding
// once; what they sell beyond it is a short of its whole value. The
// holdings report takes the sales out (traded quantity, so the stock
// balance), and a pledge above what is left is refused with its reason.
TEST_F(RiskDeskTest, ADaysSalesUnderEveryMarkComeOutOfOneFreeHolding)
{
    orders.setMatching(true);
    const tb::Security* held = nthEquity(16);
    ASSERT_NE(held, nullptr);
    holdShares(*held, 15);
    const auto used = [this] {
        return pf::c_strtod(tb::detail::split(tb::detail::split(ask(kRiskLimits), '~').back(), '|').at(15).c_str(), nullptr);
    };
    const double before = used();
    lastPaise = 50000;
    buyAtMarket(*held, 10, 0, 'S'); // 10 of the 15 held
    buyAtMarket(*held, 10, 1, 'S'); // the other 5 held, and 5 short: 2500.00 whole
    EXPECT_NEAR(used() - before, 2500.00, 0.005);
    const RiskOutcome holdings = read(kRiskHoldings);
    bool seen = false;
    for (const PositionRecord& h : holdings.positions)
        if (h.token == held->token) {
            seen = true;
            EXPECT_EQ(h.net_qty, 15) << "the traded quantity of the holding";
            EXPECT_NEAR(h.net_value, 15 * 500.00, 0.005) << "what the 15 delivered were sold for";
            EXPECT_EQ(h.prev_stock_qty - h.hold_stock - h.sell_open_qty - h.net_qty, 0) << "its stock balance";
        }
    EXPECT_TRUE(seen);
    const auto pledge = [this](const tb::Security& s, int qty) {
        return risk.reply(tb::splitRequest("RiskData=419|CID01|U1|ABC12|0|4|1~" + std::to_string(s.token) + "|NN|"
                                           + std::to_string(qty) + "~"));
    };
    EXPECT_NE(pledge(*held, 1).find("Quantity exceeds the stock balance (0 free)"), std::string::npos);

    // The seeded delivery holding of 100: 10 sold today leave 90 to pledge.
    const tb::Security* seeded = nthEquity(3);
    buyAtMarket(*seeded, 10, 1, 'S');
    EXPECT_NE(pledge(*seeded, 91).find("Quantity exceeds the stock balance (90 free)"), std::string::npos);
    EXPECT_NE(pledge(*seeded, 90).find("Marked to margin funding"), std::string::npos);
}

// The broker's risk check: an order the account cannot cover is refused as
// a broker refuses it, with what it needs and what is left, and books
// nothing; a segment's available never goes below zero, and an order that
// closes a position needs nothing.
TEST_F(RiskDeskTest, AnOrderTheAccountCannotCoverIsRefusedAndMovesNothing)
{
    orders.setMatching(true);
    const tb::Security* option = nullptr;
    for (const tb::Security& s : universe.securities())
        if (!option && s.exchange == "NN" && (s.inst == "OS" || s.inst == "OI"))
            option = &s;
    ASSERT_NE(option, nullptr);
    // The options-bought total of the equity derivatives: 1000.00.
    risk.editBook("ABC12", [](tb::RiskBook& b) { b.limits[11] = "1000,2000,100000,4000,500000"; });
    // One lot at 100.00: its premium, lot x 100.00, is more than 1000.00.
    lastPaise = 10000;
    const size_t booked = orders.orders().size();
    const std::string reply = orders.reply(
        tb::splitRequest("NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|" + std::to_string(option->token) + "|NN|B|"
                         + std::to_string(option->lot) + "|0.00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1"
                         + "&AClient=N&OrdReqNo=1"),
        {});
    const std::string required = pf::c_fixed(100.0 * static_cast<double>(option->lot), 2);
    EXPECT_EQ(reply, "101|1|0|1|Insufficient margin: required " + required + ", available 1000.00");
    EXPECT_EQ(orders.orders().size(), booked) << "a refused order was booked";

    // A position the account holds is closed whatever is left: the seeded
    // intraday short of 5 is bought back with the options column empty.
    risk.editBook("ABC12", [](tb::RiskBook& b) { b.limits[14] = "0"; });
    lastPaise = 0;
    buyAtMarket(*nthEquity(1), 5, 5, 'B');
    EXPECT_EQ(orders.orders().back().status, "TRAD");
}

} // namespace

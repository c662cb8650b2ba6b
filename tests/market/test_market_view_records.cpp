// The market views' records and formats without a window: the depth record
// and its ladder, the gauge scales, the picker keys, the scrip-details reply,
// the option prices and checks, the index formats and the indices file, and
// the feed side's token check and tick boxes.
#include "feed_test_support.h"

#include "market/DepthFeed.h"
#include "app/base/AppSettings.h"
#include "market/IndexDisplay.h"
#include "market/MarketDepthRecord.h"
#include "market/MarketFeed.h"
#include "market/OptionPricing.h"
#include "market/ScripDetailsData.h"
#include "server/SecurityRecord.h"
#include "server/SecurityTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// "104,<token>,<ltp>,5 bids,5 asks,<tb>,<ts>" payload (without the code).
std::string depthRecord(int token, const std::vector<long long>& f)
{
    // The payload starts at the token, so callers pass only what follows it; for example,
    // depthRecord(41, {1, 2}) gives "41,1,2".
    std::string s = std::to_string(token);
    for (long long v : f)
        s += "," + std::to_string(v);
    return s;
}

// Builds the 33 fields of a whole record in order: last price 10050, then five bid levels of
// price, quantity and orders, then five ask levels, then total buy 5000 and total sell 7000. Bid k
// is priced 10000 - 5k with quantity 100(k + 1) and k + 1 orders, except level 0, whose quantity
// is qty0. Ask k is priced 10100 + 5k with quantity 200(k + 1) and k + 2 orders. Prices are in
// hundredths, so 10050 shows as 100.50.
std::vector<long long> fullLadder(long long qty0)
{
    std::vector<long long> f = {10050};
    for (int k = 0; k < 5; ++k)
        f.insert(f.end(), {10000 - 5 * k, k == 0 ? qty0 : 100 * (k + 1), k + 1});
    for (int k = 0; k < 5; ++k)
        f.insert(f.end(), {10100 + 5 * k, 200 * (k + 1), k + 2});
    f.insert(f.end(), {5000, 7000});
    return f;
}

// The record carries token 43 while the facts name 41, so nothing is matched and every cell stays
// unset. DepthRecordToken reads only the leading field: letters give no token, and spaces around
// digits are accepted.
TEST(DepthRecord, AnotherTokenChangesNothing)
{
    DepthSecurityFacts facts{41, false, 1, false};
    const MarketDepthLadder l = ParseMarketDepthRecord(depthRecord(43, fullLadder(10)), facts);
    EXPECT_FALSE(l.matched);
    EXPECT_FALSE(l.lastPrice);
    for (const auto& row : l.cells)
        for (const auto& c : row)
            EXPECT_FALSE(c);
    EXPECT_FALSE(DepthRecordToken("abc,1,2"));
    EXPECT_EQ(DepthRecordToken(" 41 ,1"), 41);
}

// Level 0 has quantity 0. Its price, quantity and orders cells show blank, but bidPrice[0] still
// keeps 100.00. The other checks fix the cell columns: 1 to 3 are bid price, quantity and orders,
// 4 and 5 are ask price and quantity, and row 5 holds the totals. For example, ask level 4 is
// priced 10120 and shows "101.20".
TEST(DepthRecord, ZeroQuantityLevelIsBlankButKeepsItsPrice)
{
    DepthSecurityFacts facts{41, false, 1, false};
    const MarketDepthLadder l = ParseMarketDepthRecord(depthRecord(41, fullLadder(0)), facts);
    ASSERT_TRUE(l.matched);
    EXPECT_DOUBLE_EQ(*l.lastPrice, 100.50);
    EXPECT_EQ(l.cells[0][1], "");
    EXPECT_EQ(l.cells[0][2], "");
    EXPECT_EQ(l.cells[0][3], "");
    EXPECT_DOUBLE_EQ(*l.bidPrice[0], 100.00);
    EXPECT_EQ(l.cells[1][1], "99.95");
    EXPECT_EQ(l.cells[1][2], "200");
    EXPECT_EQ(l.cells[1][3], "2");
    EXPECT_EQ(l.cells[4][4], "101.20");
    EXPECT_EQ(l.cells[4][5], "1000");
    EXPECT_DOUBLE_EQ(*l.askPrice[4], 101.20);
    EXPECT_EQ(l.cells[5][2], "5000");
    EXPECT_EQ(l.cells[5][5], "7000");
}

// One row of the quantity table. Commodity, lot and currency go into DepthSecurityFacts, and the
// three strings are what level 1 and the total buy cell must show.
struct QuantityCase {
    const char* name;
    bool commodity;
    int lot;
    bool currency;
    const char* qty;   // level 1 bid quantity as shown
    const char* price; // level 1 bid price as shown
    const char* totalBuy;
};

class DepthQuantities : public ::testing::TestWithParam<QuantityCase> {};

// Level 1 quantity and total buy are both 2500, so any scaling by lot shows in both cells. With a
// commodity lot of 100, 2500 becomes "25". A lot of 0 leaves units as they are. A currency keeps
// the raw 2500 even with lot 1000, and shows its price to four decimals.
TEST_P(DepthQuantities, ShowAsTheSecurityKeepsThem)
{
    const QuantityCase& c = GetParam();
    DepthSecurityFacts facts{7, c.commodity, c.lot, c.currency};
    std::vector<long long> f = fullLadder(2500);
    // The second field from the end is the total buy; the last is the total sell.
    f[f.size() - 2] = 2500; // total buy
    const MarketDepthLadder l = ParseMarketDepthRecord(depthRecord(7, f), facts);
    ASSERT_TRUE(l.matched);
    EXPECT_EQ(l.cells[0][2], c.qty);
    EXPECT_EQ(l.cells[0][1], c.price);
    EXPECT_EQ(l.cells[5][2], c.totalBuy);
}

// The lambda names each instance after the case's name field, so every name must be a valid test
// name and unique.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DepthQuantities,
    ::testing::Values(QuantityCase{"Equity", false, 1, false, "2500", "100.00", "2500"},
                      QuantityCase{"CommodityInLots", true, 100, false, "25", "100.00", "25"},
                      QuantityCase{"CommodityLotZeroShowsUnits", true, 0, false, "2500", "100.00", "2500"},
                      QuantityCase{"CurrencyRawAndFourDecimals", false, 1000, true, "2500", "100.0000", "2500"}),
    [](const auto& info) { return std::string(info.param.name); });

// The record is token 9, then the same text as last price and as level 1 bid price, then quantity
// 10 and 1 order. Each of these texts must read as price 0 and show as "0.00", not as a huge or
// non-numeric cell.
TEST(DepthRecord, ValuesThatAreNoPriceReadAsNone)
{
    DepthSecurityFacts facts{9, false, 1, false};
    for (const char* value : {"123E3115", "inf", "nan", "-1e300", "9000000000000001"}) {
        const MarketDepthLadder l = ParseMarketDepthRecord(std::string("9,") + value + "," + value + ",10,1", facts);
        ASSERT_TRUE(l.matched) << value;
        EXPECT_EQ(*l.lastPrice, 0) << value;
        EXPECT_EQ(*l.bidPrice[0], 0) << value;
        EXPECT_EQ(l.cells[0][1], "0.00") << value;
    }
}

// The last field, 12295, is only the price of bid level 2. A partial level is left wholly unset,
// its price included, and with no totals present the totals cells stay unset too.
TEST(DepthRecord, ShortRecordFillsWhatItHas)
{
    DepthSecurityFacts facts{9, false, 1, false};
    // Last price, one whole bid level and half of the second.
    const MarketDepthLadder l = ParseMarketDepthRecord("9,12345,12300,10,1,12295", facts);
    ASSERT_TRUE(l.matched);
    EXPECT_DOUBLE_EQ(*l.lastPrice, 123.45);
    EXPECT_EQ(l.cells[0][1], "123.00");
    EXPECT_FALSE(l.cells[1][1]);
    EXPECT_FALSE(l.bidPrice[1]);
    EXPECT_FALSE(l.cells[5][2]);
    // A currency record shows zero totals as received.
    const MarketDepthLadder cur = ParseMarketDepthRecord(depthRecord(9, [] {
                                                             auto f = fullLadder(1);
                                                             f[f.size() - 1] = 0;
                                                             return f;
                                                         }()),
                                                         DepthSecurityFacts{9, false, 1, true});
    EXPECT_EQ(cur.cells[5][5], "0");
}

// Setting TZ and calling tzset fixes the local time zone for the whole process, so the date and
// time labels come out the same on any machine. Prices are divided by 100: 123450 shows as
// "1234.50", and quote[9] = 12000 shows as the open "120.00". The commodity lot of 100 turns 2500
// into a total quantity of "25".
TEST(DepthLabelsTest, FromTheLiveQuote)
{
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    QuoteData q;
    q.quote[4] = 123450;
    q.quote[9] = 12000;
    q.quote[8] = 11900;
    q.quote[10] = 350;
    q.quote[13] = 2500;
    q.quote[15] = 98765;
    q.quote[17] = 1700000000; // 15-11-2023 03:43:20 in Kolkata
    DepthLabels l = MakeDepthLabels(q, DepthSecurityFacts{1, true, 100, false});
    EXPECT_EQ(l.lastPrice, "1234.50");
    EXPECT_EQ(l.open, "120.00");
    EXPECT_EQ(l.totalQuantity, "25");
    EXPECT_EQ(l.totalValue, "987.65");
    EXPECT_EQ(l.percentChange, "(3.50)");
    EXPECT_EQ(l.lastTradeDate, "15-11-2023");
    EXPECT_EQ(l.lastTradeTime, "03:43:20");
    // A zero trade time gives the fixed zero date and time texts. The currency facts then switch
    // the last price to four decimals.
    q.quote[17] = 0;
    l = MakeDepthLabels(q, DepthSecurityFacts{1, false, 0, true});
    EXPECT_EQ(l.lastTradeDate, "00-00-00");
    EXPECT_EQ(l.lastTradeTime, "00:00:00");
    EXPECT_EQ(l.lastPrice, "1234.5000");
}

// Every pair here, 0 to 100 included, yields the placeholder scale: fixed at 0 to 100, with the
// label "  0.00" and no pointer at all. A currency placeholder labels "0.0000" instead.
TEST(DepthGauge, PlaceholderAndPointerRange)
{
    for (auto [start, finish] : {std::pair{0.0, 100.0}, {-5.0, 10.0}, {50.0, 50.0}, {10.0, 0.0}}) {
        const GaugeScale s = MakeGaugeScale(start, finish, false);
        EXPECT_TRUE(s.placeholder) << start << " " << finish;
        EXPECT_EQ(s.start, 0);
        EXPECT_EQ(s.finish, 100);
        EXPECT_EQ(s.placeholderLabel, "  0.00");
        EXPECT_FALSE(GaugePointer(s, 50));
    }
    EXPECT_EQ(MakeGaugeScale(0, 0, true).placeholderLabel, "0.0000");
    // For 90 to 110, the step is the whole span of 20 and the middle is 100. The pointer is given
    // only from 90 to 110 inclusive; 89.99 and 110.01 give none.
    const GaugeScale s = MakeGaugeScale(90, 110, true);
    ASSERT_FALSE(s.placeholder);
    EXPECT_EQ(s.step, 20);
    EXPECT_EQ(s.middle, 100);
    EXPECT_EQ(s.labelFormat, "%.4f");
    EXPECT_EQ(GaugePointer(s, 90), 90);
    EXPECT_EQ(GaugePointer(s, 110), 110);
    EXPECT_FALSE(GaugePointer(s, 89.99));
    EXPECT_FALSE(GaugePointer(s, 110.01));
    EXPECT_FALSE(GaugePointer(MakeGaugeScale(-10, 10, false), 0));
}

// An EQ key keeps only symbol and series. An FI key adds the expiry, and an OI key adds expiry,
// strike and option type. StripOrderKeys drops every '+' and '-'. DepthCaption names the exchange
// for NN, but gives an empty caption for NC.
TEST(DepthPickers, DisplayKeysAndOrderKeys)
{
    EXPECT_EQ(PickerDisplayKey("SYM", "EQ", "26DEC26", "1.00", "CE"), "SYM~EQ");
    EXPECT_EQ(PickerDisplayKey("SYM", "FI", "26DEC26", "", ""), "SYM~FI~26DEC26");
    EXPECT_EQ(PickerDisplayKey("NIFTY", "OI", "26DEC26", "24000.00", "CE"), "NIFTY~OI~26DEC26~24000.00~CE");
    EXPECT_EQ(StripOrderKeys("S+Y-M-"), "SYM");
    EXPECT_EQ(DepthCaption("SYM~EQ", "NN"), "SYM~EQ~NSE - Market Depth");
    EXPECT_EQ(DepthCaption("SYM~EQ", "NC"), "");
}

// Records for another token are ignored, and newer records of the kept token replace older ones,
// so one drain yields only "41,200,2". Switching the token drops the pending record. After
// setClosing, even records of the current token are not kept.
TEST(DepthFeedSide, KeepsOnlyTheLatestRecordOfItsToken)
{
    DepthFeed feed;
    feed.setToken(41);
    feed.depthUpdated("43,1,2", false);
    feed.depthUpdated("41,100,2", false);
    feed.depthUpdated("41,200,2", false);
    std::vector<std::string> seen;
    feed.records().drain([&](int key, std::string& text) {
        EXPECT_EQ(key, 41);
        seen.push_back(text);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"41,200,2"}));
    feed.depthUpdated("41,300,2", false);
    feed.setToken(43); // a switch drops what was kept for the old token
    EXPECT_EQ(feed.records().pending(), 0u);
    feed.setClosing();
    feed.depthUpdated("43,1,2", false);
    EXPECT_EQ(feed.records().pending(), 0u);
}

// One thread writes 2000 records while this thread drains 200 times. After the join, a last drain
// must find the final record, "5,1999". Whatever was taken in between, the newest record is never
// lost.
TEST(DepthFeedSide, FeedThreadsAndTheTimerMeetOnlyInTheBox)
{
    DepthFeed feed;
    feed.setToken(5);
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            feed.depthUpdated("5," + std::to_string(i), false);
    });
    std::string last;
    for (int i = 0; i < 200; ++i)
        feed.records().drain([&](int, std::string& t) { last = t; });
    writer.join();
    feed.records().drain([&](int, std::string& t) { last = t; });
    EXPECT_EQ(last, "5,1999");
}

// --- scrip details ---

std::string reply(const std::map<int, std::string>& fields, int count = 51)
{
    // Builds count pipe-separated fields, 51 by default. The given indices are filled and all
    // other fields are left empty, after a status-0 header ending in '^'. For example, reply({{1,
    // "x"}}, 3) gives "112|0|OK^|x|".
    std::string rec;
    for (int i = 0; i < count; ++i) {
        if (i)
            rec += "|";
        const auto it = fields.find(i);
        if (it != fields.end())
            rec += it->second;
    }
    return "112|0|OK^" + rec;
}

// A commodity layout has 20 rows and others have 15; the currency flag changes some labels. The
// request joins WD=112, session, token and exchange code, then ends with 4. BN gains the exchange
// name BSE, while NC is kept as sent.
TEST(ScripDetails, LayoutsAndRequest)
{
    EXPECT_EQ(ScripDetailsLayout({true, false}).size(), 20u);
    const auto other = ScripDetailsLayout({false, false});
    ASSERT_EQ(other.size(), 15u);
    EXPECT_EQ(other[5][0], "ND Start Date");
    EXPECT_EQ(ScripDetailsLayout({false, true})[6][2], "Lifetime Low");
    EXPECT_EQ(ScripDetailsRequest("SESS0001", 1410, "NN"), "WD=112|SESS0001|1410|NN|4");
    EXPECT_EQ(ScripDetailsName("SYM~EQ", "BN"), "SYM~EQ~BSE");
    EXPECT_EQ(ScripDetailsName("SYM~EQ", "NC"), "SYM~EQ~NC");
}

// A non-zero status takes its text from the third header field and clears value columns 1 and 3 of
// every row. A reply of only spaces is reported as empty.
TEST(ScripDetails, StatusNotZeroShowsItsTextAndNoValues)
{
    auto rows = ScripDetailsLayout({false, false});
    const ScripDetailsResult r = ApplyScripDetailsReply("112|1|Security not found^1|2|3", {false, false}, rows);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Security not found");
    for (const auto& row : rows) {
        EXPECT_EQ(row[1], "");
        EXPECT_EQ(row[3], "");
    }
    EXPECT_TRUE(ApplyScripDetailsReply("  ", {false, false}, rows).empty);
}

// Field 3 is 105 and field 6 is 100, so the change is 5 and the percent is 5 / 100 × 100 = 5, both
// shown as "5.00". Field 3 itself appears in row 0 as sent. A currency shows all of these to four
// decimals, with field 25 as the spot price in row 10. A zero field 3 shows 0.00 for both, not the
// fall from 100.
TEST(ScripDetails, ChangeAndPercentByKind)
{
    auto rows = ScripDetailsLayout({false, false});
    ApplyScripDetailsReply(reply({{3, "105"}, {6, "100"}, {0, "102.5"}}), {false, false}, rows);
    EXPECT_EQ(rows[3][1], "5.00");
    EXPECT_EQ(rows[3][3], "5.00");
    EXPECT_EQ(rows[0][1], "105"); // as the server sends it
    auto cur = ScripDetailsLayout({false, true});
    ApplyScripDetailsReply(reply({{3, "105"}, {6, "100"}, {25, "83.1"}}), {false, true}, cur);
    EXPECT_EQ(cur[3][1], "5.0000");
    EXPECT_EQ(cur[3][3], "5.0000");
    EXPECT_EQ(cur[0][1], "105.0000");
    EXPECT_EQ(cur[10][2], "Spot Price");
    EXPECT_EQ(cur[10][3], "83.1000");
    auto zero = ScripDetailsLayout({false, false});
    ApplyScripDetailsReply(reply({{3, "0"}, {6, "100"}}), {false, false}, zero);
    EXPECT_EQ(zero[3][1], "0.00");
    EXPECT_EQ(zero[3][3], "0.00");
}

// For a commodity, field 37 fills row 8, field 45 fills row 14 column 3, and field 44 fills row 14
// column 1 with two decimals. The remark in field 14 is cut to its first 15 characters. The tick
// 500 shows as 0.05 for equities, 5.00 for commodities, and 25 as 0.0025 for currencies.
TEST(ScripDetails, CommodityFieldsTickAndRemark)
{
    auto rows = ScripDetailsLayout({true, false});
    ApplyScripDetailsReply(reply({{17, "1200"}, {37, "1300"}, {45, "100"}, {44, "1"},
                                  {14, "Delivery at the exchange's warehouses only"}}),
                           {true, false}, rows);
    EXPECT_EQ(rows[8][1], "1300");
    EXPECT_EQ(rows[14][3], "100");
    EXPECT_EQ(rows[14][1], "1.00");
    EXPECT_EQ(rows[19][1], "Delivery at the");
    EXPECT_EQ(ScripDetailsTick(500, {false, false}), "0.05");
    EXPECT_EQ(ScripDetailsTick(500, {true, false}), "5.00");
    EXPECT_EQ(ScripDetailsTick(25, {false, true}), "0.0025");
    // Field 45 beyond an int shows the int's bound, never a garbage cell.
    for (const auto& [sent, shown] : {std::pair{"1e20", "2147483647"}, std::pair{"-9e15", "-2147483648"}}) {
        // Field 45 is read as a number and held to the int range, so 1e20 shows as 2147483647.
        auto beyond = ScripDetailsLayout({true, false});
        ApplyScripDetailsReply(reply({{45, sent}}), {true, false}, beyond);
        EXPECT_EQ(beyond[14][3], shown) << sent;
    }
}

// --- option calculator ---

TEST(OptionCalculator, PricesOfTheWorkedExample)
{
    // The inputs are price 100, strike 100, 29 days, rate 10 and volatility 20. The days gain one
    // day, so T is 30/365, and rate and volatility are percents. The worked call is 2.71 and the
    // put is 1.89. With 0 days, T is 1/365, so T is never zero.
    const OptionCheck c = CheckOptionInputs({"100", "100", "29", "10", "20"});
    ASSERT_TRUE(c.ok);
    EXPECT_DOUBLE_EQ(c.T, 30.0 / 365);
    double call = 0, put = 0;
    BlackScholes('c', c.T, c.r, c.sigma, call, c.S, c.K);
    BlackScholes('p', c.T, c.r, c.sigma, put, c.S, c.K);
    EXPECT_EQ(OptionPriceText(call), "2.71");
    EXPECT_EQ(OptionPriceText(put), "1.89");
    EXPECT_DOUBLE_EQ(CheckOptionInputs({"1", "1", "0", "1", "1"}).T, 1.0 / 365);
    // The distribution function against the exact one.
    for (double x : {-3.0, -1.0, -0.1, 0.0, 0.5, 2.0})
        EXPECT_NEAR(NormalCdf(x), 0.5 * std::erfc(-x / std::sqrt(2.0)), 1e-6) << x;
}

// Each case carries the message and the focus control id expected when that field fails. The
// price, strike, days, rate and volatility boxes are checked in that order, so the first bad box
// decides.
TEST(OptionCalculator, ChecksInOrder)
{
    struct Case {
        OptionInputs in;
        const char* message;
        int focus;
    };
    // A strike of only spaces gets the "Underline Strike Price" message. A strike with an inner
    // space gets the "Strike Price" one.
    const Case cases[] = {
        {{"", "100", "1", "1", "1"}, "Please enter Valid Underline Security LTP", 1032},
        {{"100", "  ", "1", "1", "1"}, "Please enter Valid Underline Strike Price", 1052},
        {{"100", "10 0", "1", "1", "1"}, "Please enter Valid Strike Price", 1052},
        {{"100", "100", "A", "1", "1"}, "Please enter Valid Days from Expiry", 1048},
        {{"100", "100", "1", "1%", "1"}, "Please enter Valid Interest Rate", 1049},
        {{"100", "100", "1", "1", "-20"}, "Please enter Valid Volatility", 1050},
        // Each box's text is one number, or refused with its own message.
        {{"2.001.50", "100", "1", "1", "1"}, "Please enter Valid Underline Security LTP", 1032},
        {{"abc", "100", "1", "1", "1"}, "Please enter Valid Underline Security LTP", 1032},
        {{"100", "1.0.0", "1", "1", "1"}, "Please enter Valid Strike Price", 1052},
        {{"100", "100", "1.1.", "1", "1"}, "Please enter Valid Days from Expiry", 1048},
        {{"100", "100", "1", "6..5", "1"}, "Please enter Valid Interest Rate", 1049},
        {{"100", "100", "1", "1", "20.5x"}, "Please enter Valid Volatility", 1050},
        // A figure typed with a comma for its decimals says which mark to type.
        {{"819,50", "100", "1", "1", "1"},
         "Please enter Valid Underline Security LTP\nPlease type the decimals after a full stop (for example 819.50).",
         1032},
        {{"100", "100", "1", "1", "20,5"},
         "Please enter Valid Volatility\nPlease type the decimals after a full stop (for example 819.50).", 1050},
    };
    for (const Case& c : cases) {
        const OptionCheck r = CheckOptionInputs(c.in);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
    // Spaces around a number are accepted, so " 0 " gives a price of 0. Volatility 20.5 becomes
    // 0.205.
    const OptionCheck ok = CheckOptionInputs({" 0 ", "100", "1", "1", "20.5"});
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.S, 0);
    EXPECT_DOUBLE_EQ(ok.sigma, 0.205);
}

TEST(OptionCalculator, NoFiniteValueShowsADash)
{
    // A price of 0 or a strike of 0 still passes the checks. The shown value must then be "-" or a
    // finite number.
    for (const OptionInputs& in : {OptionInputs{"0", "100", "29", "10", "20"},
                                   OptionInputs{"100", "0", "29", "10", "20"}}) {
        const OptionCheck c = CheckOptionInputs(in);
        ASSERT_TRUE(c.ok);
        double price = 0;
        BlackScholes('c', c.T, c.r, c.sigma, price, c.S, c.K);
        const std::string shown = OptionPriceText(price);
        EXPECT_TRUE(shown == "-" || std::isfinite(std::atof(shown.c_str()))) << shown;
        EXPECT_EQ(shown.find("nan"), std::string::npos);
        EXPECT_EQ(shown.find("inf"), std::string::npos);
    }
}

TEST(OptionCalculator, WithoutVolatilityTheValueIsWhatIsInTheMoney)
{
    // 29 days (T = 30/365): the strike discounted at the rate, the option
    // worth what the price is beyond it, never less than 0.
    const struct {
        const char* name;
        OptionInputs in;
        char kind;
        const char* shown;
    } cases[] = {
        {"at the money, no rate", {"100", "100", "29", "0", "0"}, 'c', "0.00"},
        {"at the money, no rate, put", {"100", "100", "29", "0", "0"}, 'p', "0.00"},
        {"at the money, 10%: 100 - 100e^(-0.1x30/365)", {"100", "100", "29", "10", "0"}, 'c', "0.82"},
        {"put out of the money", {"100", "100", "29", "10", "0"}, 'p', "0.00"},
        {"put in the money: 100e^(-0.1x30/365) - 90", {"90", "100", "29", "10", "0"}, 'p', "9.18"},
    };
    for (const auto& c : cases) {
        const OptionCheck check = CheckOptionInputs(c.in);
        ASSERT_TRUE(check.ok) << c.name;
        // The price starts at -1, not any expected value, so each case relies on BlackScholes
        // writing it.
        double price = -1;
        BlackScholes(c.kind, check.T, check.r, check.sigma, price, check.S, check.K);
        EXPECT_EQ(OptionPriceText(price), c.shown) << c.name;
    }
}

// --- indices ---

IndexRecord index(const char* name, const char* exch, int feedCode, double value = 0)
{
    // Copies name and exchange, cut to one short of each buffer, and sets the feed code and first
    // value; every other field keeps what IndexRecord starts with.
    IndexRecord r;
    std::strncpy(r.name, name, sizeof r.name - 1);
    std::strncpy(r.exchange, exch, sizeof r.exchange - 1);
    r.feedCode = feedCode;
    r.values[0] = value;
    return r;
}

TEST(IndexFormats, ValuesHighlightsAndIcons)
{
    // Values are in hundredths: 2412345 shows as 24123.45. The exchanges CN, CB and CM show four
    // decimals.
    EXPECT_EQ(IndexValueText(0, "NN"), "0.00");
    for (const char* four : {"CN", "CB", "CM"})
        EXPECT_EQ(IndexValueText(0, four), "0.0000");
    EXPECT_EQ(IndexValueText(2412345, "NN"), "24123.45");
    EXPECT_EQ(IndexExchangeName("CM"), "MCX-SX");
    EXPECT_EQ(GainLossMark(500, 0, 0), GainLoss::None);
    EXPECT_EQ(GainLossMark(500, 400, 0), GainLoss::Gain);
    EXPECT_EQ(GainLossMark(-500, 400, -400), GainLoss::Loss);
    EXPECT_EQ(GainLossMark(100, 50, 200), GainLoss::Loss); // the loss test wins
    EXPECT_EQ(IndexDirectionIcon(2), 90);
    EXPECT_EQ(IndexDirectionIcon(3), 10);
    EXPECT_EQ(IndexDirectionIcon(1), 45);
}

TEST(IndexFormats, ButtonTexts)
{
    // values[0], [5] and [6] become value, change and percent, each divided by 100: 12345 shows as
    // (123.45), and 51 as 0.51 %. The horizontal text joins them with spaces, the vertical one
    // with line breaks. Currency values are divided by 100 too, but shown to four decimals.
    IndexRecord r = index("NIFTY 50", "NN", 51999, 2412345);
    r.values[5] = 12345;
    r.values[6] = 51;
    EXPECT_EQ(IndexButtonText(r, true), "NIFTY 50 24123.45(123.45) 0.51 %");
    EXPECT_EQ(IndexButtonText(r, false), "NIFTY 50\n24123.45\n(123.45)\n0.51 %");
    IndexRecord usd = index("USDINR-NSE-FX", "CN", 7, 8312);
    EXPECT_EQ(IndexButtonText(usd, true), "USDINR-NSE-FX 83.1200(0.0000) 0.0000 %");
    // A fall too small to show reads as no change, never "-0.00 %".
    IndexRecord flat = index("NIFTY 50", "NN", 51999, 2412345);
    // -0.4 and -0.2 become -0.004 and -0.002, which round to zero, so both read 0.00.
    flat.values[5] = -0.4;
    flat.values[6] = -0.2;
    EXPECT_EQ(IndexButtonText(flat, true), "NIFTY 50 24123.45(0.00) 0.00 %");
    usd.values[6] = -0.004;
    EXPECT_EQ(IndexButtonText(usd, true), "USDINR-NSE-FX 83.1200(0.0000) 0.0000 %");
    // The image is 252 when the two values are equal, 253 when the first is above the second, and
    // 254 when it is below.
    EXPECT_EQ(IndexButtonImage(5, 5), 252);
    EXPECT_EQ(IndexButtonImage(5, 4), 253);
    EXPECT_EQ(IndexButtonImage(5, 6), 254);
}

TEST(IndicesFile, LineRoundTripAndChoice)
{
    // Only the positive entries are written, each followed by '~'. Reading back accepts a trailing
    // newline.
    EXPECT_EQ(IndicesLine({5, 7, -1, 0}), "5~7~");
    EXPECT_EQ(ReadIndicesLine("5~7~"), (std::vector<int>{5, 7}));
    EXPECT_EQ(ReadIndicesLine("11~12~13~14~\n"), (std::vector<int>{11, 12, 13, 14}));
    // The table's feed codes are 3, 5, 7, 9 and 11, and row 3 alone carries watch token 11721.
    // When no file is given, the defaults come in the row order 3, 0, 1, 2.
    const std::vector<IndexRecord> table = {index("A", "NN", 3), index("B", "NN", 5), index("C", "BN", 7),
                                            index("D", "NN", 9), index("E", "NN", 11)};
    const std::vector<int> watch = {0, 0, 0, 11721, 0};
    // A short line keeps its two choices; the rest take defaults and the file is rewritten.
    BarChoice c = ChooseBarIndices(table, watch, ReadIndicesLine("5~7~"));
    EXPECT_EQ(c.indexNumbers, (std::array<int, 4>{1, 2, 3, 0}));
    EXPECT_TRUE(c.rewrite);
    // An older file's watch token is accepted; an unknown entry is replaced and logged.
    c = ChooseBarIndices(table, watch, std::vector<int>{11721, 99, 3, 11});
    EXPECT_EQ(c.indexNumbers, (std::array<int, 4>{3, 1, 0, 4}));
    EXPECT_TRUE(c.rewrite);
    ASSERT_EQ(c.notFound.size(), 1u);
    EXPECT_EQ(c.notFound[0], "Index Wtoken [99] not Found at 1.");
    c = ChooseBarIndices(table, watch, std::vector<int>{3, 5, 7, 9});
    EXPECT_EQ(c.indexNumbers, (std::array<int, 4>{0, 1, 2, 3}));
    EXPECT_FALSE(c.rewrite);
    c = ChooseBarIndices(table, watch, std::nullopt);
    EXPECT_EQ(c.indexNumbers, (std::array<int, 4>{3, 0, 1, 2}));
    EXPECT_TRUE(c.rewrite);
}

// --- the feed's tick boxes for the index and last-trade windows ---

TEST(MarketFeedBoxes, IndexAndTradeUpdatesReachRegisteredBoxesOnly)
{
    // Two updates of index number 2 leave one pending entry, holding the later value of 200. Once
    // the sink is unset, updates no longer reach the old box.
    auto bar = std::make_shared<IndexTicks>();
    MarketFeed::setIndexSink(MarketFeed::IndicesBar, bar);
    IndexRecord r = index("A", "NN", 3, 100);
    r.number = 2;
    MarketFeed::indexUpdated(r);
    r.values[0] = 200;
    MarketFeed::indexUpdated(r);
    double seen = 0;
    EXPECT_EQ(bar->drain([&](int n, IndexRecord& v) {
        EXPECT_EQ(n, 2);
        seen = v.values[0];
    }),
              1u);
    EXPECT_EQ(seen, 200);
    MarketFeed::setIndexSink(MarketFeed::IndicesBar, nullptr);
    MarketFeed::indexUpdated(r);
    EXPECT_EQ(bar->pending(), 0u);

    // Builds and publishes a two-row table as the current one, then gives row 1 a last price, a
    // quantity in quote[16] and a trade time.
    SecurityRows rows(2);
    for (int i = 0; i < 2; ++i) {
        rows[static_cast<size_t>(i)].token = i + 1;
        rows[static_cast<size_t>(i)].market_exchange.assign("NN");
        rows[static_cast<size_t>(i)].symbol.assign("S" + std::to_string(i));
    }
    auto table = std::make_shared<SecurityTable>();
    table->build(std::move(rows), SecurityTable::Build::Full, true);
    SecurityTable::publish(table);
    table->row(1).updateQuote([](QuoteData& q) {
        q.quote[4] = 123450;
        q.quote[16] = 10;
        q.quote[17] = 1700000000;
    });
    MarketFeed::lastTradesUpdated(1); // no window: nothing kept
    auto trades = std::make_shared<TradeTicks>();
    MarketFeed::setLastTradesSink(trades);
    // Securities 1 and 0 are kept in call order, with rising sequence numbers. Number 7 is past
    // the table and is ignored.
    MarketFeed::lastTradesUpdated(1);
    MarketFeed::lastTradesUpdated(0);
    MarketFeed::lastTradesUpdated(7); // not a security
    std::vector<std::pair<int, LastTradeTick>> got;
    trades->drain([&](int s, LastTradeTick& t) { got.emplace_back(s, t); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_EQ(got[0].second.lastPrice, 123450);
    EXPECT_EQ(got[0].second.quantity, 10);
    EXPECT_LT(got[0].second.sequence, got[1].second.sequence);
    // The sink and the published table are process-wide, so both are cleared for the tests that
    // follow.
    MarketFeed::setLastTradesSink(nullptr);
    SecurityTable::publish(nullptr);
}

// --- the index lists of the subscription ---

TEST(IndexSubscription, ListsOfTheIndexViewsAndCharts)
{
    // Feed globals are reset first, and the callback records which list each request sends.
    // UpdateTokensThread sends nothing until the feed is running. It then sends lists 1 and 2, but
    // not 7.
    feedtest::resetFeedGlobals();
    std::vector<int> sent;
    FeedSubscriptions& subs = FeedSubscriptions::instance();
    subs.setSubscriptionRequest([&](int which) { sent.push_back(which); });
    subs.SetIndexTokenList("51999,0,", 2);
    UpdateTokensThread(1); // no feed yet: nothing is sent
    EXPECT_TRUE(sent.empty());
    FeedState::instance().setRunning(1);
    FeedState::instance().setSlot(3);
    FeedState::instance().setServer("feeds.example", 8001);
    UpdateTokensThread(1);
    UpdateTokensThread(2);
    UpdateTokensThread(7);
    EXPECT_EQ(sent, (std::vector<int>{1, 2}));
    const std::string text = subs.subscriptionText(1);
    // The text for list 1 ends with the count 2 and the list given to SetIndexTokenList.
    EXPECT_EQ(text.substr(text.size() - std::string("|2|51999,0,").size()), "|2|51999,0,");
    // Chart indices: listed once, removed whole (never the tail of a longer token).
    subs.AddChartIndexToken(11);
    subs.AddChartIndexToken(111);
    subs.AddChartIndexToken(11);
    EXPECT_EQ(subs.chartIndexTokenList(), "11,111,");
    subs.RemoveChartIndexToken(11);
    EXPECT_EQ(subs.chartIndexTokenList(), "111,");
    EXPECT_EQ(subs.chartIndexTokenCount(), 1);
    subs.RemoveChartIndexToken(1);
    EXPECT_EQ(subs.chartIndexTokenList(), "111,");
    // The subscriptions, feed state and login are shared singletons, so they are reset for the
    // tests that follow.
    subs.reset();
    FeedState::instance().reset();
    SetLoggedIn(false);
}

} // namespace

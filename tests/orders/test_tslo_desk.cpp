// The broker's trailing stop-loss desk and margin rates as the terminal meets
// them: requests made by the terminal's builders, replies read by its readers.
#include "RequestDecoder.h"
#include "TsloDesk.h"
#include "orders/OrderMargin.h"
#include "orders/TsloOrder.h"
#include "orders/TsloOrderBook.h"

#include "app/base/FixedText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace test_tslo_desk {

namespace {

// The share the tests trade, token 2885 on NSE.
OrderSecurity equity()
{
    OrderSecurity sec;
    sec.index = 1;
    sec.token = 2885;
    sec.exchange = "NN";
    sec.series = "EQ";
    sec.marketLot = 1;
    return sec;
}

// A trailing buy of 10 at 100.00, its trigger 98.00 and spread 2.
COrderData trailingBuy()
{
    COrderData order;
    CopyFixedText(order.client_id, "CID01");
    CopyFixedText(order.client_code, "ABC12");
    CopyFixedText(order.exchange, "NN");
    CopyFixedText(order.validity, "GFD");
    order.trailing_type = 3;
    order.side = 'B';
    order.trailing_side = 'S';
    order.quantity = 10;
    order.price = 10000;
    order.trigger = 9800;
    order.spread = 2;
    order.bp_price = -1;
    order.bp_disclosed = -1;
    return order;
}

class TsloDeskTest : public ::testing::Test {
protected:
    TsloDeskTest()
        : desk([this](const std::string&, int token) -> int64_t { return last[token]; }), sec(equity()),
          order(trailingBuy())
    {
        desk.setMatching(true);
    }
    TsloReply send(int mode)
    {
        TsloRequestContext c;
        c.mode = mode;
        c.userId = "U1";
        c.infoText = "2.3.0.20 DEV";
        const TsloRequest r = BuildTsloRequest(order, sec, c);
        return ParseTsloReply(r.code, desk.reply(tb::splitRequest(r.text)));
    }
    TsloBook book()
    {
        const TsloReport r =
            ReadTsloReport(desk.report(tb::splitRequest(BuildTsloReportRequest("CID01", "U1", "ABC12"))), "ABC12");
        EXPECT_TRUE(r.ok);
        return r.records;
    }
    tb::TsloDesk desk;
    std::map<int, int64_t> last;
    OrderSecurity sec;
    COrderData order;
};

// A bracket's or a trailing order's entry priced outside the day's band is
// refused with its reason and books nothing, as any order is; one inside it
// is taken, and a modify that moves it out is refused.
TEST_F(TsloDeskTest, AnEntryPricedOutsideTheDaysBandIsRefused)
{
    desk.setPriceBand([](const std::string&, int) { return std::pair<int64_t, int64_t>(9000, 11000); });
    last[2885] = 10000;
    order.price = 20000;
    const TsloReply refused = send(1);
    EXPECT_EQ(refused.kind, TsloReply::Kind::Refused);
    EXPECT_EQ(refused.message, "Order price 200.00 is outside the day's price band 90.00 - 110.00");
    EXPECT_TRUE(desk.orders().empty());
    order.price = 9500; // resting below the market
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
    order.trailing_order_no = placed.trailingId;
    order.price = 12000;
    const TsloReply moved = send(2);
    EXPECT_EQ(moved.kind, TsloReply::Kind::Refused);
    EXPECT_EQ(moved.message, "Order price 120.00 is outside the day's price band 90.00 - 110.00");
}

// Every price a trailing or bracket order stands on meets the band, new or
// modified: the order leg's price, the trigger and the book-profit price.
// A modify is checked whole before it changes anything: refused, the order,
// its legs and its book stay as they were (quantity included); taken, it
// changes what it names. A bracket buy of 10 at 95.00, stop 93.00, target
// 105.00 rests below the market (100.00) in the band 90.00 - 110.00.
TEST_F(TsloDeskTest, EveryPriceMeetsTheBandAndARefusedModifyChangesNothing)
{
    desk.setPriceBand([](const std::string&, int) { return std::pair<int64_t, int64_t>(9000, 11000); });
    last[2885] = 10000;
    order.trailing_type = 4;
    const auto bracket = [this] {
        order.quantity = 10;
        order.price = 9500;
        order.trigger = 9300;
        order.bp_price = 10500;
    };
    struct Case {
        const char* name;
        int quantity;
        double price, trigger, bookProfit; // paise
        const char* refusal;               // empty: taken
    };
    const Case cases[] = {
        {"price above, quantity too", 40, 12000, 9300, 10500, "Order price 120.00 is outside the day's price band 90.00 - 110.00"},
        {"price below", 10, 8995, 9300, 10500, "Order price 89.95 is outside the day's price band 90.00 - 110.00"},
        {"trigger alone", 10, 9500, 8000, 10500, "Trigger price 80.00 is outside the day's price band 90.00 - 110.00"},
        {"book profit alone", 10, 9500, 9300, 10000000,
         "Book profit price 100000.00 is outside the day's price band 90.00 - 110.00"},
        {"every price at an edge", 20, 9000, 9000, 11000, ""},
    };
    // New orders: refused ones book nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("new: ") + c.name);
        const size_t before = desk.orders().size();
        order.trailing_order_no = 0;
        order.quantity = c.quantity;
        order.price = c.price;
        order.trigger = c.trigger;
        order.bp_price = c.bookProfit;
        const TsloReply r = send(1);
        if (*c.refusal) {
            EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
            EXPECT_EQ(r.message, c.refusal);
            EXPECT_EQ(desk.orders().size(), before);
        } else {
            EXPECT_EQ(r.kind, TsloReply::Kind::Accepted) << r.message;
            EXPECT_EQ(desk.orders().size(), before + 1);
        }
    }
    // Modifies of one resting bracket order.
    bracket();
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
    order.trailing_order_no = placed.trailingId;
    const auto held = [this, &placed] {
        for (const tb::TsloOrder& o : desk.orders())
            if (o.specialNo == placed.trailingId)
                return o;
        return tb::TsloOrder{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("modify: ") + c.name);
        const tb::TsloOrder before = held();
        const TsloBook bookBefore = book();
        order.quantity = c.quantity;
        order.price = c.price;
        order.trigger = c.trigger;
        order.bp_price = c.bookProfit;
        const TsloReply r = send(2);
        const tb::TsloOrder after = held();
        if (*c.refusal) {
            EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
            EXPECT_EQ(r.message, c.refusal);
            EXPECT_EQ(after.quantity, before.quantity);
            EXPECT_EQ(after.legs[0].quantity, before.legs[0].quantity);
            EXPECT_EQ(after.legs[1].quantity, before.legs[1].quantity);
            EXPECT_DOUBLE_EQ(after.legs[0].pricePaise, before.legs[0].pricePaise);
            EXPECT_DOUBLE_EQ(after.triggerPaise, before.triggerPaise);
            EXPECT_DOUBLE_EQ(after.bookProfitPaise, before.bookProfitPaise);
            EXPECT_EQ(after.legs[0].events.size(), before.legs[0].events.size());
            EXPECT_EQ(book().size(), bookBefore.size());
        } else {
            EXPECT_EQ(r.kind, TsloReply::Kind::Accepted) << r.message;
            EXPECT_EQ(after.legs[0].quantity, 20);
            EXPECT_EQ(after.legs[1].quantity, 20);
            EXPECT_DOUBLE_EQ(after.legs[0].pricePaise, 9000);
            EXPECT_DOUBLE_EQ(after.triggerPaise, 9000);
            EXPECT_DOUBLE_EQ(after.bookProfitPaise, 11000);
        }
    }
    // Nothing a refusal left behind trades: the entry still rests at 90.00
    // for 20 and trades those 20 when the market comes down to it.
    last[2885] = 9000;
    desk.matchMarket();
    EXPECT_EQ(held().legs[0].status, "TRAD");
    EXPECT_EQ(held().legs[0].traded, 20);
}

TEST_F(TsloDeskTest, NewOrderTradesThenTrailsAndIsModifiedAndCancelled)
{
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted);
    EXPECT_GT(placed.trailingId, 0);
    EXPECT_NE(placed.message.find('\n'), std::string::npos);
    ASSERT_EQ(desk.requests(121).size(), 1u);

    TsloBook b = book();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, 3);
    EXPECT_EQ(b[1].leg, 2);
    EXPECT_EQ(b[1].special_order_no, b[0].special_order_no);
    EXPECT_EQ(std::string(b[0].status), "OPN");
    EXPECT_TRUE(TsloCanModify(b, 0));

    last[2885] = 9990; // crosses the buy limit
    desk.matchMarket();
    b = book();
    EXPECT_EQ(std::string(b[0].status), "TRAD");
    EXPECT_EQ(std::string(b[1].status), "TRL");
    EXPECT_DOUBLE_EQ(b[1].trigger, 97.90);
    EXPECT_TRUE(TsloCanModify(b, 0)); // leg 1 traded, leg 2 trails

    last[2885] = 10500; // the trigger follows the market up
    desk.matchMarket();
    EXPECT_DOUBLE_EQ(book()[1].trigger, 103.00);

    order.trailing_order_no = placed.trailingId;
    order.spread = 3;
    order.trigger = -1;
    order.trailing_when = -1;
    ASSERT_EQ(send(2).kind, TsloReply::Kind::Accepted);
    EXPECT_DOUBLE_EQ(desk.orders()[0].spread, 3);
    ASSERT_EQ(send(3).kind, TsloReply::Kind::Accepted);
    b = book();
    EXPECT_EQ(std::string(b[1].status), "CAN");
    EXPECT_FALSE(TsloCanCancel(b, 1));
    EXPECT_EQ(send(3).kind, TsloReply::Kind::Refused); // nothing left to cancel
}

// A trailing stop-loss without an entry (kinds 1 and 2) keeps its
// quantity: a modify that changes it is refused with that reason (there is
// no entry that traded), and nothing changes.
TEST_F(TsloDeskTest, ATrailingOrderWithoutAnEntryKeepsItsQuantity)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        order = trailingBuy();
        order.trailing_type = kind;
        const TsloReply placed = send(1);
        ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
        order.trailing_order_no = placed.trailingId;
        order.quantity = 20;
        const TsloReply r = send(2);
        EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
        EXPECT_EQ(r.message, "The trailing order's quantity cannot change");
        EXPECT_EQ(desk.orders().back().quantity, 10);
    }
}

TEST_F(TsloDeskTest, StopAndBookProfitTrade)
{
    order.trailing_type = 4;
    order.bp_price = 10400;
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted);
    last[2885] = 10000;
    desk.matchMarket();
    last[2885] = 10450; // above the book-profit price
    desk.matchMarket();
    TsloBook b = book();
    EXPECT_EQ(std::string(b[1].status), "TRAD");
    EXPECT_DOUBLE_EQ(b[1].slo_price, 104.00);

    order.trailing_type = 3;
    order.bp_price = -1;
    send(1);
    last[2885] = 9000;  // leg 1 trades, the stop starts at 88.00
    desk.matchMarket();
    last[2885] = 8700;  // and is crossed
    desk.matchMarket();
    b = book();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(std::string(b[3].status), "TRAD");
}

// A bracket's book profit lies beyond the price its entry trades at (its
// limit, or the last price at the market): on the loss side it would buy
// and sell back at a loss in one step, and is refused, new or modified
// (against the traded price once the entry traded). Once the entry traded
// its price and quantity can no longer change: such a modify is refused
// with its reason, never answered "modified", and changes nothing.
TEST_F(TsloDeskTest, ABookProfitOnTheLossSideAndAChangeOfATradedEntryAreRefused)
{
    last[2885] = 10000;
    order.trailing_type = 4;
    order.trigger = 9000;
    struct Case {
        char side;
        double price, bookProfit;
        const char* refusal; // empty: taken
    } cases[] = {
        {'B', 9500, 9200, "Book Profit Price should be above the order price for a Buy"},
        {'B', 9500, 9500, "Book Profit Price should be above the order price for a Buy"},
        {'B', 0, 9900, "Book Profit Price should be above the order price for a Buy"}, // at the market: 100.00
        {'S', 9500, 9700, "Book Profit Price should be below the order price for a Sell"},
        {'B', 9500, 9600, ""},
        {'S', 10500, 10200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.side) + " at " + std::to_string(c.price) + ", book profit " + std::to_string(c.bookProfit));
        order.trailing_order_no = 0;
        order.side = c.side;
        order.trailing_side = c.side == 'B' ? 'S' : 'B';
        order.trigger = c.side == 'B' ? 9000 : 11000;
        order.price = c.price;
        order.bp_price = c.bookProfit;
        const size_t before = desk.orders().size();
        const TsloReply r = send(1);
        if (*c.refusal) {
            EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
            EXPECT_EQ(r.message, c.refusal);
            EXPECT_EQ(desk.orders().size(), before);
        } else {
            EXPECT_EQ(r.kind, TsloReply::Kind::Accepted) << r.message;
        }
    }
    // A buy at 99.00 that trades at 99.00, its book profit 105.00.
    order.trailing_order_no = 0;
    order.side = 'B';
    order.trailing_side = 'S';
    order.trigger = 9000;
    order.price = 9900;
    order.bp_price = 10500;
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
    last[2885] = 9900;
    desk.matchMarket();
    const auto held = [this, &placed] {
        for (const tb::TsloOrder& o : desk.orders())
            if (o.specialNo == placed.trailingId)
                return o;
        return tb::TsloOrder{};
    };
    ASSERT_EQ(held().legs[0].status, "TRAD");
    order.trailing_order_no = placed.trailingId;
    const struct {
        const char* name;
        int quantity;
        double price, bookProfit;
        const char* refusal;
    } modifies[] = {
        {"a new price", 10, 9800, 10500, "The order's entry has traded: its quantity and price can no longer change"},
        {"a new quantity", 20, 9900, 10500, "The order's entry has traded: its quantity and price can no longer change"},
        {"a book profit below the traded price", 10, 9900, 9850, "Book Profit Price should be above the order price for a Buy"},
    };
    for (const auto& m : modifies) {
        SCOPED_TRACE(m.name);
        const tb::TsloOrder before = held();
        order.quantity = m.quantity;
        order.price = m.price;
        order.bp_price = m.bookProfit;
        const TsloReply r = send(2);
        EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
        EXPECT_EQ(r.message, m.refusal);
        const tb::TsloOrder after = held();
        EXPECT_EQ(after.quantity, before.quantity);
        EXPECT_DOUBLE_EQ(after.legs[0].pricePaise, before.legs[0].pricePaise);
        EXPECT_DOUBLE_EQ(after.bookProfitPaise, before.bookProfitPaise);
    }
    // The book profit moved up, the entry as it traded: taken.
    order.quantity = 10;
    order.price = 9900;
    order.bp_price = 10600;
    EXPECT_EQ(send(2).kind, TsloReply::Kind::Accepted);
    EXPECT_DOUBLE_EQ(held().bookProfitPaise, 10600);
}

// The trailing history is the desk's own record of each leg's events, its
// prices in rupees as the book gives them: a "TSLO New" buy of 10 at 100.00
// with its stop at 98.00 is placed, trades at 99.90 (the market crossed it
// on its first step), and its trailing sell then follows the market.
TEST_F(TsloDeskTest, TheTrailingHistoryListsEachLegsEventsInRupees)
{
    const TsloReply placed = send(1);
    ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted);
    last[2885] = 9990;
    desk.matchMarket();
    const std::string rows = desk.history(
        tb::splitRequest("ReportData=650|CID01|U1|4|ABC12|" + std::to_string(placed.trailingId)));
    std::vector<std::vector<std::string>> f;
    for (size_t at = 0; at <= rows.size();) {
        const size_t end = std::min(rows.find('^', at), rows.size());
        std::vector<std::string> row;
        for (size_t p = at; p <= end;) {
            const size_t bar = std::min(rows.find('|', p), end);
            row.push_back(rows.substr(p, bar - p));
            p = bar + 1;
        }
        f.push_back(row);
        at = end + 1;
    }
    // Leg 1: placed at 100.00 with the stop at 98.00, then traded; leg 2
    // placed, waiting.
    ASSERT_EQ(f.size(), 3u) << rows;
    for (const auto& row : f)
        ASSERT_EQ(row.size(), 19u) << rows;
    const tb::TsloOrder o = desk.orders()[0];
    EXPECT_EQ(f[0][0], std::to_string(placed.trailingId));
    EXPECT_EQ(f[0][1], std::to_string(o.exchangeOrderNo));
    EXPECT_EQ(f[0][2], "1");
    EXPECT_EQ(f[0][3], "B");
    EXPECT_EQ(f[0][5], "100.00");
    EXPECT_EQ(f[0][12], "98.00");
    EXPECT_EQ(f[0][13], "OPN");
    EXPECT_EQ(f[1][5], "100.00");
    EXPECT_EQ(f[1][7], "10");
    EXPECT_EQ(f[1][13], "TRAD");
    EXPECT_EQ(f[1][14], "Order Traded");
    EXPECT_EQ(f[2][1], std::to_string(o.exchangeOrderNo + 500000000));
    EXPECT_EQ(f[2][2], "2");
    EXPECT_EQ(f[2][3], "S");
    EXPECT_EQ(f[2][5], "-1");
    EXPECT_EQ(f[2][11], "2.00");
    // Another client's number is no history of this one's.
    EXPECT_EQ(desk.history(tb::splitRequest("ReportData=650|CID01|U1|4|XYZ99|" + std::to_string(placed.trailingId))),
              "");
}

TEST_F(TsloDeskTest, RefusalsAndTheSilentReport)
{
    desk.refuseNext("Insufficient margin");
    const TsloReply r = send(1);
    EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
    EXPECT_EQ(r.message, "Insufficient margin");
    desk.failReportWith1205(true);
    const TsloReport rep =
        ReadTsloReport(desk.report(tb::splitRequest(BuildTsloReportRequest("CID01", "U1", "ABC12"))), "ABC12");
    EXPECT_TRUE(rep.ok);
    EXPECT_TRUE(rep.records.empty());
    EXPECT_TRUE(rep.boxText.empty());
}

TEST_F(TsloDeskTest, MarginRatesEchoAndRefusal)
{
    OrderSecurity fut = sec;
    fut.series = "FS";
    fut.derivative = 1;
    MarginInput in;
    in.clientCode = "ABC12";
    in.exchangeText = "NSE";
    in.quantity = 50;
    in.priceText = "200";
    in.sideIndex = 1;
    in.security = fut;
    in.clientId = "CID01";
    in.userId = "U1";
    const MarginPlan p = PlanMargin(in);
    ASSERT_TRUE(p.ask);
    desk.setMarginRate("NN", 1, 4);
    MarginOutcome o = ReadMarginReply(in, p, desk.margin(tb::splitRequest(p.request)));
    EXPECT_EQ(o.message.text, "Required Margin to place this order is 2500.00");

    desk.falseEchoNextMargin();
    o = ReadMarginReply(in, p, desk.margin(tb::splitRequest(p.request)));
    EXPECT_EQ(o.message.text, "Mismatch in the send received data values");

    desk.refuseNextMargin("Client not allowed");
    o = ReadMarginReply(in, p, desk.margin(tb::splitRequest(p.request)));
    EXPECT_EQ(o.message.text, "Client not allowed");
    EXPECT_EQ(o.message.caption, "Error");
}

} // namespace

} // namespace test_tslo_desk

namespace test_tslo_desk {

namespace {

// The one rule for records a broker would not take holds at the trailing
// desk too: each odd record is refused with its reason and books nothing,
// while the same record as the terminal writes it is taken.
TEST(TsloDeskRefusals, OddRecordsAreRefusedAndNothingIsBooked)
{
    tb::TsloDesk desk([](const std::string&, int) -> int64_t { return 10000; }, {},
                      [](const std::string& exchange, int token, const std::string&) {
                          return exchange == "NN" && token == 2885 ? token : 0;
                      });
    const auto text = [](char side, int token, const std::string& user, const std::string& info) {
        COrderData d = trailingBuy();
        d.side = side;
        OrderSecurity s = equity();
        s.token = token;
        TsloRequestContext c;
        c.mode = 1;
        c.userId = user;
        c.infoText = info;
        return BuildTsloRequest(d, s, c).text;
    };
    std::string manyFields = text('B', 2885, "U1", "INFO");
    for (int i = 0; i < 5000; ++i)
        manyFields += "|1";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"side X", text('X', 2885, "U1", "INFO"), "Invalid side"},
        {"an unlisted token", text('B', 999999, "U1", "INFO"), "Security not found on exchange NN"},
        {"a 5000-character field", text('B', 2885, "U1", std::string(5000, 'I')), "a field is too long"},
        {"5000 fields", manyFields, "Invalid order request"},
        {"no user", text('B', 2885, "", "INFO"), "no user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TsloReply r = ParseTsloReply(121, desk.reply(tb::splitRequest(c.text)));
        EXPECT_EQ(r.kind, TsloReply::Kind::Refused);
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
        EXPECT_TRUE(desk.orders().empty());
    }
    const TsloReply taken = ParseTsloReply(121, desk.reply(tb::splitRequest(text('B', 2885, "U1", "INFO"))));
    EXPECT_EQ(taken.kind, TsloReply::Kind::Accepted) << taken.message;
    EXPECT_EQ(desk.orders().size(), 1u);
}

} // namespace

} // namespace test_tslo_desk

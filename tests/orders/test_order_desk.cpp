// The broker's order desk as the terminal meets it: replies the terminal's
// reader understands and confirmations its store applies.
#include "OrderDesk.h"
#include "OrderReport.h"
#include "RequestDecoder.h"
#include "TradeReport.h"
#include "Universe.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderConfirmation.h"
#include "DeskReply.h"
#include "orders/OrderReply.h"

#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"

#include <pf/clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace test_order_desk {

namespace {

class DeskTest : public ::testing::Test {
protected:
    DeskTest()
        : desk([this](const std::string& user, const std::string& m) {
                   pushed.push_back(m);
                   pushedTo.push_back(user);
               },
               [this](const std::string&, int token) -> int64_t { return last[token]; })
    {
    }
    std::string send(const std::string& record, int number = 0)
    {
        return desk.reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + record + "&AClient=N&OrdReqNo="
                                           + std::to_string(number)),
                          {});
    }
    static std::string newBuy(const char* price)
    {
        return std::string("101|CID01|N|00:00:00:00|2885|NN|B|10|") + price
            + "|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|3|N||0|4|VX_1";
    }
    // Applies every pushed confirmation to the store, as the book does.
    void applyPushed()
    {
        for (const std::string& m : pushed) {
            ASSERT_EQ(m.rfind("130,", 0), 0u);
            OrderInfo r;
            int kind = -1;
            std::string clientCode;
            ASSERT_TRUE(ReadConfirmationRecord(m.substr(4), kind, clientCode, r)) << m;
            FillOrderReport(&client, 3, kind, {}, &r);
        }
        pushed.clear();
    }
    tb::OrderDesk desk;
    std::vector<std::string> pushed;
    std::vector<std::string> pushedTo;
    std::map<int, int64_t> last;
    ClientInfo client;
};

// A client's orders are read through its own list, in the book's order,
// and hold no other account's: the reports of one client never copy the
// whole book.
TEST_F(DeskTest, AnAccountsOrdersAreItsOwnInTheBooksOrder)
{
    const auto buyFor = [](const std::string& client, const char* price) {
        std::string r = newBuy(price);
        const std::string own = "|ABC12|ABC12|";
        r.replace(r.find(own), own.size(), "|" + client + "|" + client + "|");
        return r;
    };
    for (const auto& [client, price] : std::vector<std::pair<std::string, const char*>>{
             {"ABC12", "1500.00"}, {"XYZ99", "1501.00"}, {"ABC12", "1502.00"}, {"XYZ99", "1503.00"}})
        ASSERT_NE(send(buyFor(client, price)).find("|0|"), std::string::npos);
    const auto prices = [](const std::vector<tb::DeskOrder>& orders) {
        std::vector<std::string> out;
        for (const tb::DeskOrder& o : orders)
            out.push_back(o.clientCode + " " + o.pricePaise);
        return out;
    };
    EXPECT_EQ(prices(desk.ordersOf({"ABC12"})), (std::vector<std::string>{"ABC12 1500.00", "ABC12 1502.00"}));
    EXPECT_EQ(prices(desk.ordersOf({"ABC12", "XYZ99"})), prices(desk.orders()));
    EXPECT_TRUE(desk.ordersOf({"NOONE"}).empty());
}

TEST_F(DeskTest, AcceptsRefusesModifiesAndCancels)
{
    PlainOrderReply r = deskReply(send(newBuy("150005.00")));
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.orderNo, 1000001);
    EXPECT_EQ(r.message, "Order Placed Successfully. TWXS Order No : 1000001");
    ASSERT_EQ(desk.orders().size(), 1u);
    EXPECT_EQ(desk.orders()[0].requestNumber, 0);
    EXPECT_EQ(desk.orders()[0].environment, "VX_1");

    desk.refuseNext(1, "Insufficient margin");
    r = deskReply(send(newBuy("150005.00")));
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.message, kOrderRefusedText);
    EXPECT_EQ(desk.orders().size(), 1u);

    r = deskReply(send("102|CID01|1000001|N|00:00:00:00|2885|NN|B|10|1500.05|8|149995.00|U1|ABC12|ABC12|"
                                  "00-00-0000|0|0.00|0|GFD|C||4|VX_1"));
    EXPECT_EQ(r.orderNo, 1000001);
    EXPECT_EQ(desk.orders()[0].openQty, 8);
    EXPECT_EQ(desk.orders()[0].pricePaise, "149995.00");
    r = deskReply(send("103|CID01|1000001|2885|NN|U1|ABC12|ABC12||4|VX_1"));
    EXPECT_EQ(r.message, "Order Cancelled Successfully");
    EXPECT_EQ(desk.orders()[0].status, "CAN");
    EXPECT_TRUE(deskReply(send("103|CID01|1000001|2885|NN|U1|ABC12|ABC12||4|VX_1")).refused);
    EXPECT_TRUE(deskReply(send("103|CID01|42|2885|NN|U1|ABC12|ABC12||4|VX_1")).refused);
}

TEST_F(DeskTest, ConfirmationsDriveTheStoreStatus)
{
    desk.setConfirmations(true);
    desk.setMatching(true);
    last[2885] = 150000;
    // A limit buy above the market: open, then traded when the market step crosses it.
    PlainOrderReply r = deskReply(send(newBuy("149000.00")));
    OrderInfo placed;
    placed.order_no = r.orderNo;
    placed.total_qty = placed.open_qty = 10;
    FillOrderReport(&client, 2, 0, {}, &placed);
    applyPushed();
    OrderInfo now;
    ASSERT_TRUE(ReadStoredOrder(&client, 0, now));
    EXPECT_STREQ(now.status, "OPN");
    desk.matchMarket();
    EXPECT_TRUE(pushed.empty()); // 1500.00 has not come down to 1490.00
    last[2885] = 148900;
    desk.matchMarket();
    applyPushed();
    ASSERT_TRUE(ReadStoredOrder(&client, 0, now));
    EXPECT_EQ(now.open_qty, 0);
    EXPECT_STREQ(now.status, "TRAD");
    EXPECT_DOUBLE_EQ(now.price, 1490.0); // the order's own limit: the fill at 1489.00 is the trade's

    // A market order trades at once at the last price.
    r = deskReply(send(newBuy("0.00")));
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_NE(pushed[1].find("|100|"), std::string::npos);
    EXPECT_EQ(desk.orders()[1].status, "TRAD");
}

// The desk stamps each event with the time it happens: the confirmation and
// the order book carry the time of the order's last event, the trade book
// the time it traded.
TEST_F(DeskTest, EventsCarryTheTimeTheyHappen)
{
    pf::ManualClock clock(1'765'400'000'000);
    pf::setClock(&clock);
    const struct Restore {
        ~Restore() { pf::setClock(nullptr); }
    } restore;
    const auto hms = [&] {
        const pf::LocalTime t = clock.localNow();
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return std::string(text);
    };
    const auto field = [](const std::string& message, size_t n) {
        size_t at = 4; // after "130,"
        for (size_t i = 0; i < n; ++i)
            at = message.find('|', at) + 1;
        return message.substr(at, message.find('|', at) - at);
    };
    desk.setConfirmations(true);
    desk.setMatching(true);
    ASSERT_FALSE(deskReply(send(newBuy("149000.00"))).refused);
    ASSERT_EQ(pushed.size(), 1u);
    const std::string placed = hms();
    EXPECT_EQ(field(pushed[0], 14), placed);

    clock.advanceSeconds(3725); // 1 h 2 min 5 s later
    ASSERT_FALSE(deskReply(send("102|CID01|1000001|N|00:00:00:00|2885|NN|B|10|1490.00|10|149100.00|U1|"
                                           "ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C||4|VX_1"))
                     .refused);
    ASSERT_EQ(pushed.size(), 2u);
    const std::string modified = hms();
    EXPECT_NE(modified, placed);
    EXPECT_EQ(field(pushed[1], 14), modified);

    clock.advanceSeconds(61);
    last[2885] = 148000;
    desk.matchMarket();
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(field(pushed[2], 14), hms());
    const tb::Universe universe(1, 0, 2026, 12, 10);
    const std::string book = tb::orderReportBody(desk.orders(), universe, {"600", "CID01", "U1", "4", "ABC12"});
    EXPECT_NE(book.find("|" + hms() + "|TRAD|"), std::string::npos) << book;
    const pf::LocalTime t = clock.localNow();
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char traded[40];
    std::snprintf(traded, sizeof traded, "|%02d-%s-%04d %s|", t.day, months[t.month - 1], t.year, hms().c_str());
    const std::string trades = tb::tradeReportBody(desk.orders(), universe, {"610", "CID01", "U1", "4", "ABC12"});
    EXPECT_NE(trades.find(traded), std::string::npos) << trades;
}

// A trade carries its order's product (order mark) by the name the login's
// segment list gives it: the trade book's Delivery Mark then reads as the
// order book's.
TEST_F(DeskTest, TheTradeReportNamesEachTradesOrderMark)
{
    desk.setMatching(true);
    const struct {
        int mark;
        const char* name;
    } cases[] = {{0, "Normal"}, {1, "Delivery"}, {5, "Stop Loss"}};
    for (const auto& c : cases)
        ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|B|10|149000.00|U1|ABC12|ABC12|"
                                               "00-00-0000|0|0.00|0|GFD|C|" +
                                               std::to_string(c.mark) + "|N||0|4|VX_1"))
                         .refused);
    last[2885] = 148000;
    desk.matchMarket();
    const tb::Universe universe(1, 0, 2026, 12, 10);
    const std::string body = tb::tradeReportBody(desk.orders(), universe, {"610", "CID01", "U1", "4", "ABC12"});
    std::vector<std::string> rows;
    for (size_t at = body.find('~') + 1; at <= body.size();) {
        const size_t end = std::min(body.find('^', at), body.size());
        rows.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 3u) << body;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i].substr(rows[i].rfind('|') + 1), cases[i].name) << rows[i];
}

// A stop-loss order waits, shown as such (SLO), until the last price reaches
// its trigger; then it is a limit order at its price and trades as one. A
// sell with trigger 819.00 and limit 818.50 while the last is 821.85 waits;
// at 819.00 it is triggered and, the market already at or above its limit,
// trades at 819.00. A buy's trigger is reached at or above it. Its trade
// carries its mark.
TEST_F(DeskTest, AStopLossOrderWaitsForItsTriggerThenTradesAsALimitOrder)
{
    desk.setMatching(true);
    const auto stopLoss = [this](char side, const char* price, const char* trigger) {
        return deskReply(send(std::string("101|CID01|N|00:00:00:00|2885|NN|") + side + "|10|" + price
                                         + "|U1|ABC12|ABC12|00-00-0000|0|" + trigger + "|0|GFD|C|1|N||0|4|VX_1"));
    };
    last[2885] = 82185;
    ASSERT_FALSE(stopLoss('S', "81850.00", "81900.00").refused);
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "SLO");
    // The book shows it waiting, as the terminal's open stop-loss order.
    const std::string waiting = tb::orderReportBody(desk.orders(), tb::Universe(1, 0, 2026, 12, 10),
                                                    {"600", "CID01", "U1", "4", "ABC12", "", "1"});
    EXPECT_NE(waiting.find("|SLO|"), std::string::npos) << waiting;
    EXPECT_TRUE(IsOpenOrderStatus("SLO"));
    last[2885] = 81905;
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "SLO") << "819.05 is above the trigger";
    last[2885] = 81900;
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "TRAD");
    EXPECT_DOUBLE_EQ(desk.orders()[0].tradedPaise, 81900);

    // A buy stop-loss at 830.00, limit 830.50: waits below its trigger.
    last[2885] = 82000;
    ASSERT_FALSE(stopLoss('B', "83050.00", "83000.00").refused);
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[1].status, "SLO");
    last[2885] = 83100; // above the trigger but above the limit too: triggered, open at 830.50
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[1].status, "OPN");
    last[2885] = 83050;
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[1].status, "TRAD");
    EXPECT_DOUBLE_EQ(desk.orders()[1].tradedPaise, 83050) << "it waited in the book: it trades at its limit";

    const tb::Universe universe(1, 0, 2026, 12, 10);
    const std::string trades = tb::tradeReportBody(desk.orders(), universe, {"610", "CID01", "U1", "4", "ABC12"});
    EXPECT_NE(trades.find("|Delivery"), std::string::npos) << trades;
}

// An after-market order is kept as one: it does not trade in the session and
// the book says AMO.
TEST_F(DeskTest, AnAfterMarketOrderWaitsForTheNextSession)
{
    desk.setMatching(true);
    last[2885] = 148000;
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|B|10|0.00|U1|ABC12|ABC12|00-00-0000|0|0.00|"
                                           "0|GFD|C|0|Y||0|4|VX_1"))
                     .refused);
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "AMO");
    const tb::Universe universe(1, 0, 2026, 12, 10);
    const std::string book = tb::orderReportBody(desk.orders(), universe, {"600", "CID01", "U1", "4", "ABC12", "", "1"});
    EXPECT_NE(book.find("|AMO|"), std::string::npos) << book;
}

// A modify is checked as a new order is: a quantity of 0 or less and a
// price or trigger that is no number are refused and change nothing; a
// trigger added to an open order makes it a stop-loss order that waits for
// it (also when the market meets its limit), and one the market has passed
// is refused with its reason, the order left as it was.
TEST_F(DeskTest, AModifyIsCheckedAndATriggerMakesItAStopLossOrder)
{
    desk.setMatching(true);
    last[2885] = 82000;
    // A sell at 825.00 above the market: it rests.
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|S|10|82500.00|U1|ABC12|ABC12|00-00-0000|0|"
                                           "0.00|0|GFD|C|0|N||0|4|VX_1"))
                     .refused);
    ASSERT_EQ(desk.orders()[0].status, "OPN");
    const auto modify = [this](const char* qty, const char* price, const char* trigger) {
        return deskReply(send(std::string("102|CID01|1000001|N|00:00:00:00|2885|NN|S|10|825.00|") + qty + "|"
                                         + price + "|U1|ABC12|ABC12|00-00-0000|0|" + trigger + "|0|GFD|C||4|VX_1"));
    };
    const struct {
        const char* qty;
        const char* price;
        const char* trigger;
    } bad[] = {{"0", "82500.00", "0.00"}, {"-5", "82500.00", "0.00"}, {"", "82500.00", "0.00"},
               {"10", "abc", "0.00"}, {"10", "", "0.00"}, {"10", "82500.00", "8x"}};
    for (const auto& b : bad) {
        EXPECT_TRUE(modify(b.qty, b.price, b.trigger).refused) << b.qty << " " << b.price << " " << b.trigger;
        EXPECT_EQ(desk.orders()[0].openQty, 10);
        EXPECT_EQ(desk.orders()[0].pricePaise, "82500.00");
    }
    // A sell stop-loss's trigger must be below the last price: 821.00 is not.
    pushed.clear();
    const PlainOrderReply passed = modify("10", "81800.00", "82100.00");
    EXPECT_EQ(passed.message,
              "Order Modify Rejected. Trigger price should be below the last traded price for a Sell stop-loss order");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(pushed[0].find("|6|"), std::string::npos) << pushed[0];
    EXPECT_NE(pushed[0].find("for a Sell stop-loss order"), std::string::npos) << pushed[0];
    EXPECT_EQ(desk.orders()[0].status, "OPN");
    EXPECT_EQ(desk.orders()[0].pricePaise, "82500.00");
    // 819.00 is: the order waits for it though its limit 818.00 is met now.
    EXPECT_FALSE(modify("10", "81800.00", "81900.00").refused);
    EXPECT_EQ(desk.orders()[0].status, "SLO");
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "SLO");
    last[2885] = 81900;
    desk.matchMarket();
    EXPECT_EQ(desk.orders()[0].status, "TRAD");
}

// A cover order (marks 5 and 8) is an entry and a stop on the other side:
// the trigger the form sends is the cover leg's. A buy of 10 at the market
// (820.00) with its cover stop 810.00 trades at once; its leg, a sell of 10
// waiting for 810.00 under the same mark, is an order of its own, triggered
// when the market comes down to it and traded there. A sell limit at 825.00
// rests; its buy leg comes only when it trades. A stop on the wrong side of
// the entry's price is refused, naming the cover stop, and moves nothing.
TEST_F(DeskTest, ACoverOrderIsAnEntryThenItsStopLegOnTheOtherSide)
{
    desk.setMatching(true);
    last[2885] = 82000;
    const auto cover = [this](char side, const char* price, const char* trigger, int mark) {
        return deskReply(send(std::string("101|CID01|N|00:00:00:00|2885|NN|") + side + "|10|" + price
                                         + "|U1|ABC12|ABC12|00-00-0000|0|" + trigger + "|0|GFD|C|"
                                         + std::to_string(mark) + "|N||0|4|VX_1"));
    };
    // 810.00 lies below the market: a plain buy stop-loss would be refused
    // as passed; a cover stop there is what protects the buy.
    PlainOrderReply r = cover('B', "0.00", "81000.00", 5);
    EXPECT_EQ(r.message, "Order Placed Successfully. TWXS Order No : 1000001");
    std::vector<tb::DeskOrder> orders = desk.orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].status, "TRAD");
    EXPECT_DOUBLE_EQ(orders[0].tradedPaise, 82000);
    const tb::DeskOrder leg = orders[1];
    EXPECT_EQ(leg.side, 'S');
    EXPECT_EQ(leg.quantity, 10);
    EXPECT_EQ(leg.status, "SLO");
    EXPECT_EQ(leg.triggerPaise, "81000.00");
    EXPECT_EQ(leg.orderMark, 5);
    EXPECT_EQ(leg.coverOf, orders[0].orderNo);
    EXPECT_EQ(tb::tradedQuantity(leg), 0);
    // Placed, traded; the leg placed (kind 0).
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(pushed[2].rfind("130,1|0|2885|NN||ABC12|S|" + std::to_string(leg.orderNo) + "|", 0), 0u) << pushed[2];
    pushed.clear();
    last[2885] = 81050;
    desk.matchMarket();
    EXPECT_TRUE(pushed.empty());
    last[2885] = 81000;
    desk.matchMarket();
    orders = desk.orders();
    EXPECT_EQ(orders[1].status, "TRAD");
    EXPECT_DOUBLE_EQ(orders[1].tradedPaise, 81000);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_NE(pushed[0].find("|7|"), std::string::npos) << pushed[0];
    EXPECT_NE(pushed[1].find("|100|"), std::string::npos) << pushed[1];
    std::vector<std::string> actions;
    for (const tb::DeskEvent& e : orders[1].events)
        actions.push_back(e.action);
    EXPECT_EQ(actions, (std::vector<std::string>{"Order Placed", "Order Triggered", "Order Traded"}));

    // A mark-8 sell resting at 825.00 (the market 810.00) with its stop at 830.00.
    EXPECT_FALSE(cover('S', "82500.00", "83000.00", 8).refused);
    ASSERT_EQ(desk.orders().size(), 3u);
    EXPECT_EQ(desk.orders()[2].status, "OPN");
    last[2885] = 82500;
    desk.matchMarket();
    orders = desk.orders();
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[2].status, "TRAD");
    EXPECT_EQ(orders[3].side, 'B');
    EXPECT_EQ(orders[3].status, "SLO");
    EXPECT_EQ(orders[3].triggerPaise, "83000.00");
}

// A cover stop is judged where the entry trades now: at the last price for
// a market entry or a limit that crosses the market (it trades there on
// arrival), at its limit for one that rests. The market is at 820.00; the
// stop lies on the right side of where the entry trades, between the market
// and the limit, or on the wrong side of both.
TEST_F(DeskTest, ACoverStopIsJudgedWhereTheEntryTrades)
{
    desk.setMatching(true);
    last[2885] = 82000;
    const char* belowLast = "Cover stop should be below the last price for a Buy";
    const char* belowLimit = "Cover stop should be below the order price for a Buy";
    const char* aboveLast = "Cover stop should be above the last price for a Sell";
    const char* aboveLimit = "Cover stop should be above the order price for a Sell";
    const struct {
        const char* name;
        char side;
        const char* price;
        const char* stop;
        const char* reason; // "" taken
    } rows[] = {
        {"buy at the market, stop below it", 'B', "0.00", "81500.00", ""},
        {"buy at the market, stop at it", 'B', "0.00", "82000.00", belowLast},
        {"buy at the market, stop above it", 'B', "0.00", "82500.00", belowLast},
        {"buy limit 900.00 crossing, stop below the market", 'B', "90000.00", "81500.00", ""},
        {"buy limit 900.00 crossing, stop 850.00 between market and limit", 'B', "90000.00", "85000.00", belowLast},
        {"buy limit 900.00 crossing, stop above the limit", 'B', "90000.00", "90500.00", belowLast},
        {"buy limit 810.00 resting, stop below the limit", 'B', "81000.00", "80500.00", ""},
        {"buy limit 810.00 resting, stop 815.00 between limit and market", 'B', "81000.00", "81500.00", belowLimit},
        {"buy limit 810.00 resting, stop above the market", 'B', "81000.00", "82500.00", belowLimit},
        {"sell at the market, stop above it", 'S', "0.00", "82500.00", ""},
        {"sell at the market, stop at it", 'S', "0.00", "82000.00", aboveLast},
        {"sell at the market, stop below it", 'S', "0.00", "81500.00", aboveLast},
        {"sell limit 750.00 crossing, stop above the market", 'S', "75000.00", "82500.00", ""},
        {"sell limit 750.00 crossing, stop 790.00 between limit and market", 'S', "75000.00", "79000.00", aboveLast},
        {"sell limit 750.00 crossing, stop below the limit", 'S', "75000.00", "74500.00", aboveLast},
        {"sell limit 830.00 resting, stop above the limit", 'S', "83000.00", "83500.00", ""},
        {"sell limit 830.00 resting, stop 825.00 between market and limit", 'S', "83000.00", "82500.00", aboveLimit},
        {"sell limit 830.00 resting, stop below the market", 'S', "83000.00", "81500.00", aboveLimit},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pushed.clear();
        const PlainOrderReply reply = deskReply(
            send(std::string("101|CID01|N|00:00:00:00|2885|NN|") + r.side + "|10|" + r.price
                 + "|U1|ABC12|ABC12|00-00-0000|0|" + r.stop + "|0|GFD|C|5|N||0|4|VX_1"));
        const tb::DeskOrder entry = desk.orders().back().coverOf ? desk.orders()[desk.orders().size() - 2]
                                                                 : desk.orders().back();
        if (!*r.reason) {
            EXPECT_EQ(reply.message.find("Rejected"), std::string::npos) << reply.message;
            EXPECT_NE(entry.status, "REJ");
            // One that met the market traded, and its leg waits at the stop.
            const bool meets = std::string(r.price) == "0.00" || std::string(r.name).find("crossing") != std::string::npos;
            EXPECT_EQ(entry.status, meets ? "TRAD" : "OPN");
            EXPECT_EQ(desk.orders().back().coverOf != 0, meets);
            continue;
        }
        EXPECT_NE(reply.message.find("Order Rejected. TWXS Order No : "), std::string::npos) << reply.message;
        EXPECT_NE(reply.message.find(r.reason), std::string::npos) << reply.message;
        EXPECT_EQ(entry.status, "REJ");
        EXPECT_EQ(tb::tradedQuantity(entry), 0);
        EXPECT_EQ(tb::waitingQuantity(entry), 0);
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_NE(pushed[0].find("|4|"), std::string::npos) << pushed[0];
    }
}

// A cover leg stands for what its entry traded: a modify may move its stop
// but not its quantity, which is refused with its reason and leaves the leg
// as it was.
TEST_F(DeskTest, ACoverLegsQuantityFollowsItsEntry)
{
    desk.setMatching(true);
    last[2885] = 82000;
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|B|3|0.00|U1|ABC12|ABC12|00-00-0000|0|"
                                           "81000.00|0|GFD|C|5|N||0|4|VX_1"))
                     .refused);
    ASSERT_EQ(desk.orders().size(), 2u);
    const std::string leg = std::to_string(desk.orders()[1].orderNo);
    pushed.clear();
    const std::string more = send("102|CID01|" + leg + "|N|00:00:00:00|2885|NN|S|3|0.00|7|0.00|U1|ABC12|ABC12|"
                                  "00-00-0000|0|81000.00|0|GFD|C||4|VX_1");
    EXPECT_NE(more.find("Order Modify Rejected. The quantity of a cover order's stop leg follows its entry's traded "
                        "quantity (3)"),
              std::string::npos)
        << more;
    EXPECT_EQ(desk.orders()[1].quantity, 3);
    EXPECT_EQ(desk.orders()[1].openQty, 3);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(pushed[0].find("|6|"), std::string::npos) << pushed[0];
    // Its stop moves, its quantity kept.
    EXPECT_EQ(send("102|CID01|" + leg + "|N|00:00:00:00|2885|NN|S|3|0.00|3|0.00|U1|ABC12|ABC12|00-00-0000|0|"
                   "81200.00|0|GFD|C||4|VX_1"),
              "102|0|" + leg + "|0|Order Modified Successfully");
    EXPECT_EQ(desk.orders()[1].triggerPaise, "81200.00");
}

// An order or a trigger priced outside the day's band is refused with its
// reason, as the exchange does, and moves nothing; the band's own edges and
// a market order are taken.
TEST_F(DeskTest, APriceOutsideTheDaysBandIsRefused)
{
    desk.setMatching(true);
    desk.setPriceBand([](const std::string&, int) { return std::pair<int64_t, int64_t>(73800, 90200); });
    last[2885] = 81300;
    const struct {
        const char* name;
        char side;
        const char* price;
        const char* trigger;
        const char* reason; // "" taken
    } rows[] = {
        {"buy far above the band", 'B', "500000.00", "0.00", "Order price 5000.00 is outside the day's price band 738.00 - 902.00"},
        {"sell below the band", 'S', "73795.00", "0.00", "Order price 737.95 is outside the day's price band 738.00 - 902.00"},
        {"buy stop-loss triggered above the band", 'B', "90000.00", "95000.00",
         "Trigger price 950.00 is outside the day's price band 738.00 - 902.00"},
        {"buy at the upper edge", 'B', "90200.00", "0.00", ""},
        {"sell at the lower edge", 'S', "73800.00", "0.00", ""},
        {"buy at the market", 'B', "0.00", "0.00", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const PlainOrderReply reply =
            deskReply(send(std::string("101|CID01|N|00:00:00:00|2885|NN|") + r.side + "|10|" + r.price
                                      + "|U1|ABC12|ABC12|00-00-0000|0|" + r.trigger + "|0|GFD|C|0|N||0|4|VX_1"));
        const tb::DeskOrder o = desk.orders().back();
        if (*r.reason) {
            EXPECT_NE(reply.message.find(r.reason), std::string::npos) << reply.message;
            EXPECT_EQ(o.status, "REJ");
            EXPECT_EQ(tb::tradedQuantity(o), 0);
        } else {
            EXPECT_EQ(reply.message.find("Rejected"), std::string::npos) << reply.message;
            EXPECT_NE(o.status, "REJ");
        }
    }
    // A resting buy moved above the band is refused; it keeps its price.
    ASSERT_FALSE(deskReply(send(newBuy("80000.00"))).refused);
    const std::string no = std::to_string(desk.orders().back().orderNo);
    const std::string moved = send("102|CID01|" + no + "|N|00:00:00:00|2885|NN|B|10|800.00|10|95000.00|U1|ABC12|ABC12|"
                                   "00-00-0000|0|0.00|0|GFD|C||4|VX_1");
    EXPECT_NE(moved.find("Order Modify Rejected. Order price 950.00 is outside the day's price band"), std::string::npos)
        << moved;
    EXPECT_EQ(desk.orders().back().pricePaise, "80000.00");
}

// The cover rule follows the trigger an order has now: a cover stop taken
// away by a modify leaves a plain buy that trades with no leg; a leg's own
// stop is a stop-loss's, checked against the market when modified.
TEST_F(DeskTest, ACoverStopFollowsTheModifyAndALegsStopIsAStopLoss)
{
    desk.setMatching(true);
    last[2885] = 82000;
    // A buy of 10 resting at 815.00 with its stop at 810.00, the stop taken away.
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|B|10|81500.00|U1|ABC12|ABC12|00-00-0000|0|"
                                           "81000.00|0|GFD|C|5|N||0|4|VX_1"))
                     .refused);
    EXPECT_EQ(send("102|CID01|1000001|N|00:00:00:00|2885|NN|B|10|815.00|10|81500.00|U1|ABC12|ABC12|00-00-0000|0|"
                   "0.00|0|GFD|C||4|VX_1"),
              "102|0|1000001|0|Order Modified Successfully");
    last[2885] = 81500;
    desk.matchMarket();
    ASSERT_EQ(desk.orders().size(), 1u) << "no leg without a stop";
    EXPECT_EQ(desk.orders()[0].status, "TRAD");

    // A buy at the market (815.00) with its stop at 810.00: its sell leg's
    // stop moved to 816.00 lies above the market, where a sell stop-loss
    // would fire at once.
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|B|10|0.00|U1|ABC12|ABC12|00-00-0000|0|"
                                           "81000.00|0|GFD|C|5|N||0|4|VX_1"))
                     .refused);
    ASSERT_EQ(desk.orders().size(), 3u);
    const std::string leg = std::to_string(desk.orders()[2].orderNo);
    const std::string moved = send("102|CID01|" + leg + "|N|00:00:00:00|2885|NN|S|10|0.00|10|0.00|U1|ABC12|ABC12|"
                                   "00-00-0000|0|81600.00|0|GFD|C||4|VX_1");
    EXPECT_NE(moved.find("Trigger price should be below the last traded price for a Sell stop-loss order"),
              std::string::npos)
        << moved;
    EXPECT_EQ(desk.orders()[2].triggerPaise, "81000.00");
    EXPECT_EQ(desk.orders()[2].status, "SLO");
}

// An order is its user's: its confirmations reach that user alone, and no
// other user's session modifies or cancels it.
TEST_F(DeskTest, AnOrderBelongsToTheUserWhoPlacedIt)
{
    ASSERT_FALSE(deskReply(send(newBuy("150005.00"))).refused);
    ASSERT_EQ(pushedTo, (std::vector<std::string>{"U1"}));
    pushed.clear();
    // Another user's cancel and modify find no such order: a rejection whose
    // reason the terminal shows, no order number.
    EXPECT_EQ(send("103|CID02|1000001|2885|NN|U2|XYZ99|XYZ99||4|VX_1"), "103|1|0|1|Order not found");
    EXPECT_EQ(send("102|CID02|1000001|N|00:00:00:00|2885|NN|B|10|1500.05|8|149995.00|U2|XYZ99|XYZ99|00-00-0000|0|"
                   "0.00|0|GFD|C||4|VX_1"),
              "102|1|0|1|Order not found");
    EXPECT_EQ(ParsePlainOrderReply("102|1|0|1|Order not found").message, "Order not found");
    EXPECT_EQ(desk.orders()[0].status, "OPN");
    EXPECT_EQ(desk.orders()[0].openQty, 10);
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(deskReply(send("103|CID01|1000001|2885|NN|U1|ABC12|ABC12||4|VX_1")).refused);
    EXPECT_EQ(desk.orders()[0].status, "CAN");
}

// A record a broker would not take is refused with its reason and books
// nothing: no order number, no confirmation.
TEST(DeskRefusals, OddRequestsAreRefusedAndNothingIsBooked)
{
    std::vector<std::string> pushed;
    tb::OrderDesk desk([&](const std::string&, const std::string& m) { pushed.push_back(m); },
                       [](const std::string&, int) -> int64_t { return 82000; },
                       [](const std::string& exchange, int token, const std::string&) {
                           return exchange == "NN" && token == 2885 ? token : 0;
                       });
    const auto record = [](const std::string& side, const std::string& exchange, const std::string& client) {
        return "101|CID01|N|00:00:00:00|2885|" + exchange + "|" + side + "|10|82000.00|U1|" + client + "|" + client
            + "|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1";
    };
    std::string manyFields = "101";
    for (int i = 0; i < 5000; ++i)
        manyFields += "|1";
    const struct {
        const char* name;
        std::string record;
        const char* reason;
    } cases[] = {
        {"side X", record("X", "NN", "ABC12"), "Invalid side"},
        {"no side", record("", "NN", "ABC12"), "Invalid side"},
        {"exchange ZZ", record("B", "ZZ", "ABC12"), "Security not found on exchange ZZ"},
        {"5000 fields", manyFields, "Invalid order request"},
        {"1 MB client code", record("B", "NN", std::string(1 << 20, 'C')), "a field is too long"},
        {"no user", "101|CID01|N|00:00:00:00|2885|NN|B|10|82000.00||ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1",
         "Invalid order request: no user"},
        {"modify of side X", "102|CID01|1000001|N|00:00:00:00|2885|NN|X|10|820.00|8|82000.00|U1|ABC12|ABC12|00-00-0000|0|"
                             "0.00|0|GFD|C||4|VX_1",
         "Invalid side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply =
            desk.reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + c.record + "&AClient=N&OrdReqNo=0"), {});
        // The order's own rejection, its reason where the terminal shows the
        // server's message.
        const PlainOrderReply shown = ParsePlainOrderReply(reply);
        EXPECT_FALSE(shown.refused) << "read as unreadable: " << reply.substr(0, 200);
        EXPECT_EQ(shown.orderNo, 0);
        EXPECT_NE(shown.message.find(c.reason), std::string::npos) << reply.substr(0, 200);
        EXPECT_TRUE(desk.orders().empty());
        EXPECT_TRUE(pushed.empty());
    }
}

// A stop-loss triggered while the market gapped past its limit rests in the
// book; the form's modify sends its trigger again, which is no new trigger:
// taken, and the order keeps standing. A changed trigger is checked and
// armed again.
TEST_F(DeskTest, ATriggeredOrderThatRestsIsModifiedWithoutItsTriggerArmedAgain)
{
    desk.setMatching(true);
    last[2885] = 82185;
    ASSERT_FALSE(deskReply(send("101|CID01|N|00:00:00:00|2885|NN|S|10|81850.00|U1|ABC12|ABC12|00-00-0000|0|"
                                           "81900.00|0|GFD|C|0|N||0|4|VX_1"))
                     .refused);
    last[2885] = 81700; // gapped past 818.50: triggered, and it rests
    desk.matchMarket();
    ASSERT_EQ(desk.orders()[0].status, "OPN");
    const auto modify = [this](const char* price, const char* trigger) {
        return deskReply(send(std::string("102|CID01|1000001|N|00:00:00:00|2885|NN|S|10|818.50|10|") + price
                                         + "|U1|ABC12|ABC12|00-00-0000|0|" + trigger + "|0|GFD|C||4|VX_1"));
    };
    EXPECT_EQ(modify("81750.00", "81900.00").message, "Order Modified Successfully");
    EXPECT_EQ(desk.orders()[0].status, "OPN");
    EXPECT_EQ(desk.orders()[0].pricePaise, "81750.00");
    // 818.00 is above the market too: a sell's new trigger must be below it.
    EXPECT_NE(modify("81750.00", "81800.00").message.find("Trigger price should be below"), std::string::npos);
    EXPECT_EQ(desk.orders()[0].status, "OPN");
    EXPECT_EQ(modify("81550.00", "81600.00").message, "Order Modified Successfully");
    EXPECT_EQ(desk.orders()[0].status, "SLO");
}

} // namespace

} // namespace test_order_desk

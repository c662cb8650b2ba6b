// One order, one set of figures: orders of each kind placed through the
// order form against the test broker's demo market, over real sockets and
// the feed, then every report the terminal shows of each read back from its
// window: the Trading line, the order book, the order history, the trade
// book, the open and today's positions. Every figure is written by hand from
// the order and the contract (lot, units per lot, price denominator).
#include "OrderFixture.h"
#include "broker_feed_support.h"
#include "machine_facts_support.h"

#include "RequestDecoder.h"
#include "TsloDesk.h"

#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "frame/WindowOpeners.h"
#include "frame/controls/CMyListCtrl.h"
#include "frame/controls/CMyReportCtrl.h"
#include "market/CHistoryDepth.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/COrderViewEx.h"
#include "orders/CTradeView.h"
#include "orders/OrderBookCommands.h"
#include "orders/OrderConfirmation.h"
#include "orders/OrderFormIds.h"
#include "positions/CNetPosition.h"
#include "server/OrderSecurity.h"
#include "server/SecurityTable.h"

#include "ui/form_driver.h"
#include "ui/grid_model.h"
#include "ui/grid_ranges.h"
#include "ui/grid_view.h"


#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_one_book_e2e {

namespace {

using namespace orderform;

// The feed as the program consumes it: Trading lines to the bar, the
// confirmations into the order store.
class Consumers final : public FeedConsumers {
public:
    explicit Consumers(std::function<void(const std::string&)> line) : m_line(std::move(line)) {}
    void setUserMessage(int kind, char, const std::string& text, bool, int) override
    {
        if (kind == 1)
            m_line(text);
    }
    void orderConfirmationPayload(const std::string& client, const std::string& payload) override
    {
        ApplyOrderConfirmation(client, payload);
    }

private:
    std::function<void(const std::string&)> m_line;
};

// A grid's row as its column captions name its cells.
using Cells = std::map<std::string, std::string>;

Cells cellsOf(const ui::GridModel& m, int row)
{
    Cells out;
    for (int c = 0; c < m.columns(); ++c)
        out[m.columnName(c).toStdString()] = m.text(row, c).toStdString();
    return out;
}

std::string orderNoText(long long no)
{
    return std::to_string(no);
}

class OneBook : public ordertest::OrderFixture {
protected:
    void SetUp() override
    {
        OrderFixture::SetUp();
        // The broker's own order marks, as its login gives them.
        // Mark 8, the second cover mark, beside the broker's own.
        ParseSegmentList(
            "0-Normal-A^1-Delivery-A^2-BNST-A^4-MTF-A^5-Stop Loss-A^7-DDS-A^8-Cover Order-A^12-MIS Options-A^9-MTF-N");
        std::string flags(128, '0');
        for (size_t i : {0, 1, 8, 10, 13, 52, 53, 59})
            flags[i] = '1';
        SetLoginFlags(flags);
        broker->orderDesk().setMatching(true);
        broker->tsloDesk().setMatching(true);
        m_feed = std::make_unique<brokerfeed::BrokerFeedLink>(*broker, m_consumers);
        ASSERT_TRUE(m_feed->start());
        InstallReportDialogs(nullptr);
    }
    void TearDown() override
    {
        SetOrderHistoryOpener(nullptr);
        delete m_risk;
        if (g_pOrderViewEx)
            delete g_pOrderViewEx;
        if (g_pTradeView)
            delete g_pTradeView;
        EXPECT_TRUE(WaitOrderReportDownloads(20000));
        EXPECT_TRUE(WaitTradeReportDownloads(20000));
        m_feed.reset();
        OrderFixture::TearDown();
    }

    // The security of the master with this exchange, series, symbol and
    // option type (empty: any), the first of them.
    int securityOf(const char* exchange, const char* inst, const char* symbol, const char* option = "") const
    {
        const auto table = SecurityTable::current();
        for (int i = 0; table && i < table->count(); ++i) {
            const SecurityRecord& r = table->row(i);
            if (r.market_exchange == exchange && r.inst_type == inst && r.symbol.view() == symbol
                && (!*option || r.option_type.view() == option))
                return i;
        }
        return -1;
    }
    // The market moves to a last price (rupees), and the desks meet it.
    void marketAt(int security, double rupees)
    {
        broker->setLastPrice(OrderSecurityAt(security).wtoken, std::llround(rupees * 100));
        broker->orderDesk().matchMarket();
        broker->tsloDesk().matchMarket();
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_linesMutex);
        return m_lines;
    }
    // Waits for a Trading line holding every part.
    bool lineWith(const std::vector<std::string>& parts, int ms = 10000)
    {
        return pumpUntil(
            [&] {
                for (const std::string& l : lines()) {
                    bool all = true;
                    for (const std::string& p : parts)
                        all = all && l.find(p) != std::string::npos;
                    if (all)
                        return true;
                }
                return false;
            },
            ms);
    }
    bool anyLineWith(const std::string& part) const
    {
        for (const std::string& l : lines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    // The order book's row of an order, after a download.
    Cells bookRow(long long orderNo)
    {
        COrderViewEx* book = g_pOrderViewEx ? g_pOrderViewEx : OpenOrderBook();
        if (!book)
            return {};
        book->OnOrderRefresh();
        if (!pumpUntil([&] { return !book->isBusy(); }, 20000))
            return {};
        const ui::GridModel& m = book->grid()->model();
        for (int row : m.preorder())
            if (!m.isAutoGroup(row) && m.text(row, 3).toStdString() == orderNoText(orderNo))
                return cellsOf(m, row);
        return {};
    }
    // The order history of an order from its book row, a row a cell map.
    std::vector<Cells> historyRows(long long orderNo)
    {
        std::vector<Cells> out;
        COrderViewEx* book = g_pOrderViewEx;
        if (!book || bookRow(orderNo).empty())
            return out;
        const ui::GridModel& m = book->grid()->model();
        for (int row : m.preorder())
            if (!m.isAutoGroup(row) && m.text(row, 3).toStdString() == orderNoText(orderNo))
                book->grid()->selectRow(row);
        modalHost.script("CHistoryDepth", [&](ui::FormDriver& driver) {
            auto& dlg = static_cast<CHistoryDepth&>(driver.form());
            EXPECT_TRUE(pumpUntil([&] { return dlg.replies() > 0; }, 20000));
            const ui::GridModel& list = dlg.list()->model();
            for (int id : list.preorder())
                out.push_back(cellsOf(list, id));
            dlg.finish(2);
        });
        book->commands()->OnHistory();
        return out;
    }
    // Each event's price and trigger, "price/trigger".
    std::vector<std::string> history(long long orderNo)
    {
        std::vector<std::string> out;
        for (const Cells& c : historyRows(orderNo))
            out.push_back(c.at("Ord Price") + "/" + c.at("Trg. Prc"));
        return out;
    }
    // The trade book's rows of an order.
    std::vector<Cells> trades(long long orderNo)
    {
        std::vector<Cells> out;
        CTradeView* view = g_pTradeView ? g_pTradeView : OpenTradeBook();
        if (!view)
            return out;
        view->OnTradeRefresh();
        if (!pumpUntil([&] { return !view->isBusy(); }, 20000))
            return out;
        const ui::GridModel& m = view->grid()->model();
        for (int row : m.preorder()) {
            if (m.isAutoGroup(row) || m.isGroup(row))
                continue;
            Cells c = cellsOf(m, row);
            if (c["Order No"] == orderNoText(orderNo))
                out.push_back(c);
        }
        return out;
    }
    // A risk report's rows of a security (the window opened on the tab).
    std::vector<Cells> riskRows(int windowType, CNetPosition::Report report, const std::string& key)
    {
        std::vector<Cells> out;
        delete m_risk;
        m_risk = new CNetPosition();
        m_risk->resize(1000, 600);
        m_risk->OnInitialUpdate(windowType);
        if (!pumpUntil([&] { return !m_risk->isBusy(); }, 20000))
            return out;
        const ui::GridModel& m = m_risk->grid(report)->model();
        for (int row : m.preorder())
            if (m.text(row, 0).toStdString() == key)
                out.push_back(cellsOf(m, row));
        return out;
    }
    // Places an order through the order form: the mark picked by its name
    // after the price (so the form's own cover stop follows it), the lots or
    // the quantity, a trigger typed when given. The order's number.
    long long place(int security, char side, const char* mark, const char* lots, const char* quantity,
                    const char* price, const char* trigger)
    {
        const size_t placed = broker->orderDesk().orders().size();
        CDlgOrderFormExp* form = open(1, security, side);
        if (!form)
            return 0;
        ui::FormDriver d(*form);
        if (*lots)
            d.type(kLots, lots);
        else
            d.type(kQuantity, quantity);
        if (form->isEnabled(kPrice))
            d.type(kPrice, *price ? price : "0");
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        const auto at = std::find(marks.begin(), marks.end(), mark);
        EXPECT_NE(at, marks.end()) << mark;
        d.pick(kOrderMark, static_cast<int>(at - marks.begin()));
        if (*trigger)
            d.type(kTrigger, trigger);
        d.click(kOk);
        EXPECT_TRUE(waitIdle(form));
        form->OnCancel();
        const std::vector<tb::DeskOrder> orders = broker->orderDesk().orders();
        return orders.size() > placed ? orders[placed].orderNo : 0;
    }
    // Opens the order form from the order book's row of an order with a
    // book command (modify, cancel); null when it did not open.
    CDlgOrderFormExp* fromBook(long long orderNo, int command)
    {
        if (bookRow(orderNo).empty())
            return nullptr;
        COrderViewEx* book = g_pOrderViewEx;
        const ui::GridModel& m = book->grid()->model();
        for (int row : m.preorder())
            if (!m.isAutoGroup(row) && m.text(row, 3).toStdString() == orderNoText(orderNo))
                ui::setCurrentRow(*book->grid(), row);
        book->commands()->run(command);
        CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
        return form && form->IsInitialised() ? form : nullptr;
    }
    static std::string keyOf(int security) { return std::string(SecurityTable::current()->row(security).displayKey().view()); }

    mutable std::mutex m_linesMutex;
    std::vector<std::string> m_lines; // guarded by m_linesMutex
    Consumers m_consumers{[this](const std::string& l) {
        std::lock_guard lock(m_linesMutex);
        m_lines.push_back(l);
    }};
    std::unique_ptr<brokerfeed::BrokerFeedLink> m_feed;
    CNetPosition* m_risk = nullptr;
};

// A plain order of one kind: the market before it, the order, the markets
// after it, and what every report then says. "" leaves a report out.
struct PlainRow {
    const char* name;
    const char* exchange;
    const char* inst;
    const char* symbol;
    const char* option;
    int lotOfTheMaster; // these three are checked, so the hand values hold
    int unitsOfTheMaster;
    int denominatorOfTheMaster;
    char side;
    const char* lots;     // the Lot box ("" for the quantity box)
    const char* quantity; // the quantity box in units
    const char* price;    // "" a market order
    const char* trigger;  // "" none
    const char* mark;
    double before;               // the last price when the order comes
    std::vector<double> markets; // the last prices after it
    // The order book.
    const char* status;
    const char* bookPrice;
    const char* bookTrigger;
    // The order history: each event's "price/trigger".
    std::vector<std::string> history;
    // The trade book: quantity (lots or units as the book counts them) and price.
    const char* tradeQty;
    const char* tradePrice;
    // The Trading line of the order's trade (or its rejection).
    const char* tradingLine;
    // The open positions' net quantity, value and average; today's net value.
    const char* openQty;
    const char* openValue;
    const char* openAverage;
    const char* todaysValue;
};

const PlainRow kPlainRows[] = {
    // A buy resting below the market trades at its own limit when the
    // market comes down through it: 10 x 295.05 = 2950.50.
    {"share limit resting", "NN", "EQ", "WIPRO", "", 1, 1, 0, 'B', "", "10", "295.05", "", "Normal", 300.00,
     {294.00}, "TRAD", "295.05", "0.00", {"295.05/0.00", "295.05/0.00"}, "10", "295.05", "10@295.05", "10", "2950.50",
     "295.05", "2950.50"},
    // A currency keeps its four decimals everywhere; 2 lots of 1000 units
    // at 102.7150 are worth 2 x 1000 x 102.7150 = 205430.0000.
    {"currency future limit resting", "CN", "FC", "EURINR", "", 1, 1000, 0, 'B', "2", "2", "102.7150", "", "Normal",
     102.75, {102.70}, "TRAD", "102.7150", "0.0000", {"102.7150/0.0000", "102.7150/0.0000"}, "2", "102.7150",
     "2@102.7150", "2", "205430.0000", "102.7150", "205430.0000"},
    // A commodity at market trades at the last price: GOLD's lot holds 100
    // units priced per 10, 10 priced units worth 10 x 128450 = 1284500.00.
    {"commodity future at market", "MC", "CF", "GOLD", "", 1, 100, 10, 'B', "1", "1", "", "", "Normal", 128450.00,
     {}, "TRAD", "0.00", "0.00", {"0.00/0.00", "0.00/0.00"}, "1", "128450.00", "1@128450.00", "1", "1284500.00",
     "128450.00", "1284500.00"},
    // An option bought at a limit above the market trades at once at the
    // last price: 2 lots of 75 at 123.45 = 150 x 123.45 = 18517.50.
    {"index option marketable limit", "NN", "OI", "NIFTY", "", 75, 75, 0, 'B', "2", "150", "125.00", "", "Normal",
     123.45, {}, "TRAD", "125.00", "0.00", {"125.00/0.00", "125.00/0.00"}, "150", "123.45", "150@123.45", "150",
     "18517.50", "123.45", "18517.50"},
    // A stop-loss sell waits below the market (SLO), is triggered when the
    // last price comes down to its trigger, and then, the market at or
    // above its limit, trades at the last price.
    {"stop-loss sell waiting then triggered", "NN", "EQ", "TCS", "", 1, 1, 0, 'S', "", "10", "3450.00", "3452.00",
     "Normal", 3455.00, {3453.00, 3452.00}, "TRAD", "3450.00", "3452.00",
     {"3450.00/3452.00", "3450.00/3452.00", "3450.00/3452.00"}, "10", "3452.00", "10@3452.00", "-10", "-34520.00",
     "3452.00", "-34520.00"},
};

TEST_F(OneBook, EveryReportOfAPlainOrderTellsTheSameFigures)
{
    for (const PlainRow& row : kPlainRows) {
        SCOPED_TRACE(row.name);
        const int sec = securityOf(row.exchange, row.inst, row.symbol, row.option);
        ASSERT_GE(sec, 0);
        const OrderSecurity s = OrderSecurityAt(sec);
        ASSERT_EQ(s.marketLot, row.lotOfTheMaster);
        if (s.currency || s.commodity) {
            ASSERT_EQ(s.lotUnits, row.unitsOfTheMaster);
        }
        ASSERT_EQ(s.denominator, row.denominatorOfTheMaster);
        const std::string key = keyOf(sec);

        marketAt(sec, row.before);
        const size_t placed = broker->orderDesk().orders().size();
        const long long orderNo = place(sec, row.side, row.mark, row.lots, row.quantity, row.price, row.trigger);
        ASSERT_EQ(broker->orderDesk().orders().size(), placed + 1);
        for (double last : row.markets)
            marketAt(sec, last);

        // The Trading line of its trade names the one trade number.
        EXPECT_TRUE(lineWith({"Trade Confirm for " + key + " " + row.tradingLine,
                              "TWXS Order No :" + orderNoText(orderNo), "Ex Trade No :TR" + orderNoText(orderNo)}))
            << ::testing::PrintToString(lines());
        const Cells book = bookRow(orderNo);
        EXPECT_EQ(book.count("Price") ? book.at("Price") : "", row.bookPrice);
        EXPECT_EQ(book.count("Tri. Price") ? book.at("Tri. Price") : "", row.bookTrigger);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", row.status);
        // The history is the book's order: every event carries the book's
        // exchange order number, and its last event is the book's last
        // activity.
        const std::vector<Cells> events = historyRows(orderNo);
        std::vector<std::string> prices;
        for (const Cells& e : events) {
            prices.push_back(e.at("Ord Price") + "/" + e.at("Trg. Prc"));
            EXPECT_EQ(e.at("Exch Ord No."), book.at("X Order No"));
        }
        EXPECT_EQ(prices, row.history);
        ASSERT_FALSE(events.empty());
        const std::string lastTime = events.back().at("Activity Time");
        EXPECT_FALSE(book.at("Activity Time").empty());
        EXPECT_EQ(lastTime.substr(lastTime.size() - std::min(lastTime.size(), book.at("Activity Time").size())),
                  book.at("Activity Time"))
            << lastTime;
        const std::vector<Cells> traded = trades(orderNo);
        ASSERT_EQ(traded.size(), 1u);
        EXPECT_EQ(traded[0].at("Qty/Lot"), row.tradeQty);
        EXPECT_EQ(traded[0].at("Price"), row.tradePrice);
        EXPECT_EQ(traded[0].at("X Trade No"), "TR" + orderNoText(orderNo));

        const std::vector<Cells> open = riskRows(13, CNetPosition::Open, key);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].at("Net Trd Qty/Lot"), row.openQty);
        EXPECT_EQ(open[0].at("Net Trd Value"), row.openValue);
        EXPECT_EQ(open[0].at("Average Rate"), row.openAverage);
        const std::vector<Cells> today = riskRows(12, CNetPosition::Todays, key);
        ASSERT_EQ(today.size(), 1u);
        EXPECT_EQ(today[0].at("Net Trd\nValue"), row.todaysValue);
        // The reference rate of a pair quoted in rupees is 1: shown as none.
        EXPECT_EQ(today[0].at("RBI Ref. Rate"), "-");
    }
}

// A stop-loss the market has passed is refused as the exchange refuses it,
// with its reason on the Trading line and in the order's history; a waiting
// one that is reached is announced as triggered, never as a modify.
TEST_F(OneBook, APassedTriggerIsRefusedAndAReachedOneIsAnnouncedAsTriggered)
{
    const struct {
        const char* symbol;
        char side;
        const char* price;
        const char* trigger;
        double last;
        const char* reason;
    } refusals[] = {
        {"INFY", 'S', "1595.00", "1600.00", 1590.00,
         "Trigger price should be below the last traded price for a Sell stop-loss order"},
        {"SBIN", 'B', "815.00", "810.00", 812.00,
         "Trigger price should be above the last traded price for a Buy stop-loss order"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.symbol);
        const int sec = securityOf("NN", "EQ", r.symbol);
        ASSERT_GE(sec, 0);
        marketAt(sec, r.last);
        const long long orderNo = place(sec, r.side, "Normal", "", "10", r.price, r.trigger);
        ASSERT_NE(orderNo, 0);
        EXPECT_TRUE(lineWith({std::string("Order Rejected for ") + keyOf(sec) + " 10@" + r.price,
                              std::string("Tri. Price :") + r.trigger, std::string("Reason :") + r.reason}))
            << ::testing::PrintToString(lines());
        const Cells book = bookRow(orderNo);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", "REJ");
        EXPECT_EQ(book.count("Open Qty/Lot") ? book.at("Open Qty/Lot") : "", "0");
        EXPECT_TRUE(trades(orderNo).empty());
    }
    // The waiting stop-loss of the table above, once more: triggered, and
    // no line calls it a modify.
    const int sec = securityOf("NN", "EQ", "TCS");
    ASSERT_GE(sec, 0);
    marketAt(sec, 3455.00);
    ASSERT_NE(place(sec, 'S', "Normal", "", "10", "3450.00", "3452.00"), 0);
    marketAt(sec, 3452.00);
    EXPECT_TRUE(lineWith({"StopLoss Order Triggered for " + keyOf(sec) + " 10@3450.00", "Tri. Price :3452.00"}))
        << ::testing::PrintToString(lines());
    EXPECT_FALSE(anyLineWith("Modify Confirmation")) << ::testing::PrintToString(lines());
}

// A trailing order's legs are trades like any other: a "TSLO New" buy of 10
// at 300.00 (spread 2) trades on arrival, its trailing sell follows the
// market to 305.00 (trigger 303.00) and is stopped out at 302.00. Each leg
// puts its trade on the Trading line, stands in the order book and the
// trade book under its own number, and the position is flat with the
// day's realised profit of 10 x (302.00 - 300.00) = 20.00.
TEST_F(OneBook, EveryLegOfATrailingOrderIsATradeOfEveryReport)
{
    const int sec = securityOf("NN", "EQ", "HDFCBANK");
    ASSERT_GE(sec, 0);
    const std::string key = keyOf(sec);
    marketAt(sec, 300.00);
    CDlgOrderFormExp* form = open(1, sec, 'B');
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    d.type(kQuantity, "10").type(kPrice, "300.00").click(kTrailing);
    ASSERT_EQ(form->TsloKind(), 3);
    d.type(kSpread, "2").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    form->OnCancel();
    marketAt(sec, 305.00);
    marketAt(sec, 302.00);
    const std::vector<tb::TsloOrder> placed = broker->tsloDesk().orders();
    ASSERT_EQ(placed.size(), 1u);
    // The legs' exchange order numbers: the order leg's, and the trailing
    // leg's 500000000 above it.
    const long long first = placed[0].exchangeOrderNo, second = first + 500000000;
    EXPECT_TRUE(lineWith({"Trade Confirm for " + key + " 10@300.00", "Ex Trade No :TR" + orderNoText(first)}))
        << ::testing::PrintToString(lines());
    EXPECT_TRUE(lineWith({"Trade Confirm for " + key + " 10@302.00", "Ex Trade No :TR" + orderNoText(second)}))
        << ::testing::PrintToString(lines());
    for (const auto& [no, price] : {std::pair<long long, const char*>{first, "300.00"}, {second, "302.00"}}) {
        const Cells book = bookRow(no);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", "TRAD") << no;
        const std::vector<Cells> traded = trades(no);
        ASSERT_EQ(traded.size(), 1u) << no;
        EXPECT_EQ(traded[0].at("Price"), price);
        EXPECT_EQ(traded[0].at("Qty/Lot"), "10");
    }
    const std::vector<Cells> today = riskRows(12, CNetPosition::Todays, key);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].at("Buy Traded\nVal"), "3000.00");
    EXPECT_EQ(today[0].at("Sell Traded\nVal"), "3020.00");
    EXPECT_EQ(today[0].at("Net Trd\nQty/Lot"), "0");
    EXPECT_EQ(today[0].at("Realized\nP/L"), "20.00");
}

// What a step of the market trades adds to a quote's traded value is the
// traded quantity's priced units at the price: a GOLD lot's 100 units
// priced per 10 are 10 priced units (its value carried in paise, as the
// terminal reads a commodity's), a EURINR lot 1000 units (in rupees).
TEST_F(OneBook, TheTradedValueOfAStepIsItsPricedUnitsAtThePrice)
{
    for (const auto& [symbol, exchange, inst, pricedPerLot, inPaise] :
         {std::tuple<const char*, const char*, const char*, int64_t, bool>{"GOLD", "MC", "CF", 10, true},
          {"EURINR", "CN", "FC", 1000, false}}) {
        SCOPED_TRACE(symbol);
        const int sec = securityOf(exchange, inst, symbol);
        ASSERT_GE(sec, 0);
        const int w = OrderSecurityAt(sec).wtoken;
        const tb::Quote before = broker->quote(w);
        broker->stepSecurity(w);
        const tb::Quote after = broker->quote(w);
        const int64_t lots = after.lastQty; // a lot of each is one quantity of the quote
        const int64_t paise = lots * pricedPerLot * after.last;
        EXPECT_EQ(after.value - before.value, inPaise ? paise : paise / 100);
    }
}

// Only a trade moves a position. One security, an order ending in each
// status a day gives: refused on arrival (two stop-losses whose trigger the
// market has passed, as in the trader's report of a phantom short), traded
// in full, waiting in the book as a limit and as a stop-loss, cancelled, and
// one refused on modify. Every report then counts the one sale of 3 at
// 819.60 alone: the trade book one row, the open positions -3 worth
// -3 x 819.60 = -2458.80, today's positions 3 sold and nothing bought. (The
// demo market fills an order whole: there is no part-filled status.)
TEST_F(OneBook, OnlyATradeMovesThePositionsWhateverTheOrdersStatus)
{
    const int sec = securityOf("NN", "EQ", "SBIN");
    ASSERT_GE(sec, 0);
    const std::string key = keyOf(sec);
    marketAt(sec, 819.60);
    const struct {
        const char* name;
        char side;
        const char* quantity;
        const char* price;
        const char* trigger;
        const char* status; // the order book's, once all are placed
        size_t trades;
    } orders[] = {
        {"refused on arrival: a passed trigger", 'S', "4", "825.00", "825.50", "REJ", 0},
        {"refused on arrival: another passed trigger", 'S', "2", "824.00", "824.50", "REJ", 0},
        {"traded in full", 'S', "3", "", "", "TRAD", 0 + 1},
        {"waiting: a limit below the market", 'B', "6", "800.00", "", "OPN", 0},
        {"waiting: a stop-loss", 'S', "5", "810.00", "811.00", "SLO", 0},
        {"cancelled", 'B', "7", "790.00", "", "CAN", 0},
        {"refused on modify", 'B', "8", "795.00", "", "OPN", 0},
    };
    std::vector<long long> numbers;
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        numbers.push_back(place(sec, o.side, "Normal", "", o.quantity, o.price, o.trigger));
        ASSERT_NE(numbers.back(), 0);
    }
    // The cancel and the modify go through the book's commands.
    CDlgOrderFormExp* cancel = fromBook(numbers[5], kCmdOrderCancel);
    ASSERT_NE(cancel, nullptr);
    ui::FormDriver(*cancel).click(kOk);
    ASSERT_TRUE(waitIdle(cancel));
    cancel->OnCancel();
    // A buy stop-loss's trigger must be above the last price: 818.00 is not.
    CDlgOrderFormExp* modify = fromBook(numbers[6], kCmdOrderModify);
    ASSERT_NE(modify, nullptr);
    ui::FormDriver(*modify).type(kTrigger, "818.00").click(kOk);
    ASSERT_TRUE(waitIdle(modify));
    modify->OnCancel();
    EXPECT_TRUE(lineWith({"Trigger price should be above the last traded price for a Buy stop-loss order"}))
        << ::testing::PrintToString(lines());

    for (size_t i = 0; i < std::size(orders); ++i) {
        SCOPED_TRACE(orders[i].name);
        const Cells book = bookRow(numbers[i]);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", orders[i].status);
        EXPECT_EQ(trades(numbers[i]).size(), orders[i].trades);
    }
    const std::vector<Cells> open = riskRows(13, CNetPosition::Open, key);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].at("Net Trd Qty/Lot"), "-3");
    EXPECT_EQ(open[0].at("Net Trd Value"), "-2458.80");
    EXPECT_EQ(open[0].at("Average Rate"), "819.60");
    const std::vector<Cells> today = riskRows(12, CNetPosition::Todays, key);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].at("Buy Traded\nQty/Lot"), "0");
    EXPECT_EQ(today[0].at("Sell Traded\nQty/Lot"), "3");
    EXPECT_EQ(today[0].at("Sell Traded\nVal"), "2458.80");
    EXPECT_EQ(today[0].at("Net Trd\nQty/Lot"), "-3");
}

// A cover order through the order form: the entry with its cover stop (the
// form's own, 0.5% from the price, or one typed for a currency, whose stop
// the form leaves at 0) trades; its leg, the other side for the same
// quantity, waits in the book as SLO at that stop under the same mark; the
// market reaching the stop triggers and trades it, and the position is flat
// with the loss of the stop written by hand.
TEST_F(OneBook, ACoverOrderTradesItsEntryThenItsStopLegWaitsAndTrades)
{
    g_AppSettings.stoploss_percent = 50; // 0.5%
    const struct {
        const char* name;
        const char* exchange;
        const char* inst;
        const char* symbol;
        char side;
        const char* mark;
        const char* lots;
        const char* quantity;
        const char* price;   // "" at the market
        const char* trigger; // "" the form's own
        double before;
        const char* stop;    // the leg's trigger as the book shows it
        double stopRupees;
        const char* legQty;  // the leg's quantity as the book counts it
        const char* realised;
    } rows[] = {
        // 820.00 - 820.00 x 0.5% = 815.90; 10 x (815.90 - 820.00) = -41.00.
        {"equity buy, mark 5, a limit at the market", "NN", "EQ", "SBIN", 'B', "Stop Loss", "", "10", "820.00", "",
         820.00,
         "815.90", 815.90, "10", "-41.00"},
        // 1600.00 + 0.5% = 1608.00; 5 x (1600.00 - 1608.00) = -40.00.
        {"equity sell, mark 8, a limit at the market", "NN", "EQ", "INFY", 'S', "Cover Order", "", "5", "1600.00",
         "", 1600.00, "1608.00", 1608.00, "5", "-40.00"},
        // 2 lots of 1000: 2 x 1000 x (102.5000 - 102.7500) = -500.0000.
        {"currency future buy, mark 5", "CN", "FC", "EURINR", 'B', "Stop Loss", "2", "", "", "102.5000", 102.75,
         "102.5000", 102.50, "2", "-500.0000"},
        // 1 lot: 1000 x (88.4500 - 88.7500) = -300.0000.
        {"currency future sell, mark 8", "CN", "FC", "USDINR", 'S', "Cover Order", "1", "", "88.4500", "88.7500",
         88.45, "88.7500", 88.75, "1", "-300.0000"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int sec = securityOf(r.exchange, r.inst, r.symbol);
        ASSERT_GE(sec, 0);
        const std::string key = keyOf(sec);
        marketAt(sec, r.before);
        const long long entry = place(sec, r.side, r.mark, r.lots, r.quantity, r.price, r.trigger);
        ASSERT_NE(entry, 0);
        EXPECT_EQ(bookRow(entry).count("Status") ? bookRow(entry).at("Status") : "", "TRAD");
        long long leg = 0;
        for (const tb::DeskOrder& o : broker->orderDesk().orders())
            if (o.coverOf == entry)
                leg = o.orderNo;
        ASSERT_NE(leg, 0) << "no cover leg: " << broker->orderDesk().orders().back().triggerPaise << " mark "
                          << broker->orderDesk().orders().back().orderMark;
        Cells book = bookRow(leg);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", "SLO");
        EXPECT_EQ(book.count("Tri. Price") ? book.at("Tri. Price") : "", r.stop);
        EXPECT_EQ(book.count("B/S") ? book.at("B/S") : "", r.side == 'B' ? "Sell" : "Buy");
        EXPECT_EQ(book.count("Delv. Mark") ? book.at("Delv. Mark") : "", r.mark);
        EXPECT_TRUE(trades(leg).empty());

        marketAt(sec, r.stopRupees);
        EXPECT_TRUE(lineWith({"StopLoss Order Triggered for " + key, "TWXS Order No :" + orderNoText(leg)}))
            << ::testing::PrintToString(lines());
        EXPECT_TRUE(lineWith({"Trade Confirm for " + key, "Ex Trade No :TR" + orderNoText(leg)}))
            << ::testing::PrintToString(lines());
        book = bookRow(leg);
        EXPECT_EQ(book.count("Status") ? book.at("Status") : "", "TRAD");
        const std::vector<Cells> traded = trades(leg);
        ASSERT_EQ(traded.size(), 1u);
        EXPECT_EQ(traded[0].at("Price"), r.stop);
        EXPECT_EQ(traded[0].at("Qty/Lot"), r.legQty);
        const std::vector<Cells> today = riskRows(12, CNetPosition::Todays, key);
        ASSERT_EQ(today.size(), 1u);
        EXPECT_EQ(today[0].at("Net Trd\nQty/Lot"), "0");
        EXPECT_EQ(today[0].at("Realized\nP/L"), r.realised);
    }
}

// A trader whose PC names its maker at length (70 characters of device id:
// "VX_", a 32-digit serial, "_", a 34-character maker) places a buy through
// the order form, modifies it and cancels it from the order book: the
// broker takes each, with the device id whole.
TEST_F(OneBook, AnOrderFromAPcWithALongMakersNameIsPlacedModifiedAndCancelled)
{
    StartOnMachine("Micro-Star International Co., Ltd.", "MS-7D75", "4c4c4544004d3510804bb7c04f4e3732");
    ASSERT_EQ(DeviceId().size(), 70u) << DeviceId();

    const int sec = securityOf("NN", "EQ", "SBIN");
    ASSERT_GE(sec, 0);
    marketAt(sec, 820.00);
    const long long no = place(sec, 'B', "Normal", "", "10", "800.00", "");
    ASSERT_NE(no, 0) << ::testing::PrintToString(lines());
    EXPECT_EQ(broker->orderDesk().orders().back().status, "OPN");
    EXPECT_EQ(broker->orderDesk().orders().back().environment, DeviceId());

    CDlgOrderFormExp* modify = fromBook(no, kCmdOrderModify);
    ASSERT_NE(modify, nullptr);
    ui::FormDriver(*modify).type(kPrice, "805.00").click(kOk);
    ASSERT_TRUE(waitIdle(modify));
    modify->OnCancel();
    EXPECT_TRUE(lineWith({"Order Modify Confirmation for SBIN", "10@805.00"})) << ::testing::PrintToString(lines());
    EXPECT_EQ(broker->orderDesk().orders().back().pricePaise, "80500.00");

    CDlgOrderFormExp* cancel = fromBook(no, kCmdOrderCancel);
    ASSERT_NE(cancel, nullptr);
    ui::FormDriver(*cancel).click(kOk);
    ASSERT_TRUE(waitIdle(cancel));
    cancel->OnCancel();
    EXPECT_EQ(broker->orderDesk().orders().back().status, "CAN");
    EXPECT_FALSE(anyLineWith("a field is too long")) << ::testing::PrintToString(lines());
}

// Two users at once (a second user of the same client account): an order
// the other user places and trades reaches none of this terminal's lines,
// and its number is not this user's to cancel.
TEST_F(OneBook, AnotherUsersOrdersReachNoneOfThisTerminalsLines)
{
    const int sec = securityOf("NN", "EQ", "WIPRO");
    ASSERT_GE(sec, 0);
    marketAt(sec, 300.00);
    broker->addUser("U2", "Test@456", "Test User", "ABC12");
    const std::string other = broker->orderDesk().reply(
        tb::splitRequest("NoOfOrders=1&OrderData1=101|CID02|N|00:00:00:00|" + std::to_string(OrderSecurityAt(sec).token)
                         + "|NN|B|10|0.00|U2|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1"),
        "U2");
    ASSERT_NE(other.find("Order Placed Successfully"), std::string::npos) << other;
    const long long no = broker->orderDesk().orders().back().orderNo;
    ASSERT_EQ(broker->orderDesk().orders().back().status, "TRAD");
    // A line of this user's own order comes; the other's never does.
    const long long own = place(sec, 'B', "Normal", "", "1", "", "");
    ASSERT_NE(own, 0);
    EXPECT_TRUE(lineWith({"TWXS Order No :" + orderNoText(own)})) << ::testing::PrintToString(lines());
    EXPECT_FALSE(anyLineWith(orderNoText(no))) << ::testing::PrintToString(lines());
    EXPECT_EQ(broker->orderDesk().reply(
                  tb::splitRequest("NoOfOrders=1&OrderData1=103|CID01|" + orderNoText(no) + "|"
                                   + std::to_string(OrderSecurityAt(sec).token) + "|NN|U1|ABC12|ABC12||4|VX_1"),
                  "U1"),
              "103|1|0|1|Order not found");
}

} // namespace

} // namespace test_one_book_e2e

// One order, one set of figures: orders of each kind placed through the
// order form against the test broker's demo market, over real sockets and
// the feed, then every report the terminal shows of each read back from its
// window: the Trading line, the order book, the order history, the trade
// book, the open and today's positions. Every figure is written by hand from
// the order and the contract (lot, units per lot, price denominator).
#include "OrderFixture.h"
#include "broker_feed_support.h"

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
        ParseSegmentList("0-Normal-A^1-Delivery-A^2-BNST-A^4-MTF-A^5-Stop Loss-A^7-DDS-A^12-MIS Options-A^9-MTF-N");
        CopyFixedText(pv_user_info.session_id, "SESS0001");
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
    // The order history of an order from its book row: each event's price
    // and trigger, "price/trigger".
    std::vector<std::string> history(long long orderNo)
    {
        std::vector<std::string> out;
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
                out.push_back(list.text(id, 2).toStdString() + "/" + list.text(id, 8).toStdString());
            dlg.finish(2);
        });
        book->commands()->OnHistory();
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
        CDlgOrderFormExp* form = open(1, sec, row.side);
        ASSERT_NE(form, nullptr);
        ui::FormDriver d(*form);
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        const auto mark = std::find(marks.begin(), marks.end(), row.mark);
        ASSERT_NE(mark, marks.end());
        d.pick(kOrderMark, static_cast<int>(mark - marks.begin()));
        if (*row.lots)
            d.type(kLots, row.lots);
        else
            d.type(kQuantity, row.quantity);
        d.type(kPrice, *row.price ? row.price : "0");
        if (*row.trigger)
            d.type(kTrigger, row.trigger);
        d.click(kOk);
        ASSERT_TRUE(waitIdle(form));
        form->OnCancel();
        ASSERT_EQ(broker->orderDesk().orders().size(), placed + 1);
        const long long orderNo = broker->orderDesk().orders().back().orderNo;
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
        EXPECT_EQ(history(orderNo), row.history);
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
        CDlgOrderFormExp* form = open(1, sec, r.side);
        ASSERT_NE(form, nullptr);
        ui::FormDriver d(*form);
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        d.pick(kOrderMark, static_cast<int>(std::find(marks.begin(), marks.end(), "Normal") - marks.begin()));
        d.type(kQuantity, "10").type(kPrice, r.price).type(kTrigger, r.trigger).click(kOk);
        ASSERT_TRUE(waitIdle(form));
        form->OnCancel();
        const long long orderNo = broker->orderDesk().orders().back().orderNo;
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
    CDlgOrderFormExp* form = open(1, sec, 'S');
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    const std::vector<std::string> marks = form->comboItems(kOrderMark);
    d.pick(kOrderMark, static_cast<int>(std::find(marks.begin(), marks.end(), "Normal") - marks.begin()));
    d.type(kQuantity, "10").type(kPrice, "3450.00").type(kTrigger, "3452.00").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    form->OnCancel();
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

} // namespace

} // namespace test_one_book_e2e

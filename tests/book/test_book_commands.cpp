// The order book's commands: the menu by status, the DDS rule of the keys,
// the summary, a filtered CSV, and Basket Cancel's refusals and legs.
#include "OrderFixture.h"

#include "server/FeedState.h"
#include "server/SecurityTable.h"

#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "frame/controls/CMyReportCtrl.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/COrderViewEx.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderBookCommands.h"
#include "orders/OrderBookRules.h"
#include "orders/OrderBookToolBar.h"
#include "server/OrderSecurity.h"
#include "frame/PositionServices.h"

#include "ui/grid_ranges.h"
#include "ui/prompter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_book_commands {

namespace {

// Builds one order record for the rule tests. The defaults give a buy of 10 at 100 for client
// ABC12 on NN with mark 3. Any side other than 'B' becomes "Sell". open_qty starts equal to
// total_qty, so a test that needs a partly or fully filled order overwrites it afterwards, as the
// GTC test does.
OrderInfo order(const char* status, int mark = 3, char side = 'B', int qty = 10, double price = 100,
                const char* client = "ABC12", const char* exch = "NN")
{
    OrderInfo rec;
    CopyFixedText(rec.status, status);
    CopyFixedText(rec.buy_sell, side == 'B' ? "Buy" : "Sell");
    CopyFixedText(rec.client_code, client);
    CopyFixedText(rec.exchange, exch);
    rec.order_mark = mark;
    rec.total_qty = qty;
    rec.open_qty = qty;
    rec.price = price;
    return rec;
}

TEST(OrderBookRules, TheMenuFollowsTheStatusAndTheDdsMark)
{
    struct Case {
        const char* status;
        int mark;
        bool modifyCancelShown, modifyAllowed, placeShown;
    };
    // Each row is status, mark, then whether Modify/Cancel is shown, whether Modify is enabled,
    // and whether Place order is shown. The finished TRAD and CAN rows show only Place order. NEWF
    // shows Modify/Cancel greyed. OPN and SLO enable them. OPN with the DDS mark greys them and
    // keeps Place order. The unknown XXXX falls to the same shape as the DDS row.
    const Case cases[] = {
        {"TRAD", 3, false, false, true}, {"CAN", 3, false, false, true},  {"NEWF", 3, true, false, false},
        {"OPN", 3, true, true, false},   {"SLO", 3, true, true, false},   {"OPN", kDdsOrderMark, true, false, true},
        {"XXXX", 3, true, false, true},
    };
    for (const Case& c : cases) {
        const OrderMenuState s = OrderMenuStateFor(order(c.status, c.mark));
        // The status and mark are streamed into each message so that a failure names its table
        // row.
        EXPECT_EQ(s.hasModifyCancel(), c.modifyCancelShown) << c.status << " " << c.mark;
        EXPECT_EQ(s.modifyAllowed, c.modifyAllowed) << c.status << " " << c.mark;
        EXPECT_EQ(s.hasPlaceOrder(), c.placeShown) << c.status << " " << c.mark;
        // History stays allowed for every row of the table, finished ones included.
        EXPECT_TRUE(s.historyAllowed);
    }
}

TEST(OrderBookRules, TheSummaryTotalsAveragesAndLotPricedRows)
{
    OrderSecurity nse;
    nse.index = 1;
    nse.exchange = "NN";
    // Two NN buys, 10 at 100.00 and 20 at 130.00, give quantity 30 and value 1000 + 2600 = 3600.
    // The average is 3600 / 30 = 120.
    OrderSummary s = SummariseOrders({{order("OPN", 3, 'B', 10, 100.00), nse}, {order("TRAD", 3, 'B', 20, 130.00), nse}});
    EXPECT_EQ(s.buyQty, 30);
    EXPECT_DOUBLE_EQ(s.buyValue, 3600.0);
    EXPECT_DOUBLE_EQ(s.buyAvg, 120.0);
    const std::string text = OrderSummaryText(s);
    // The summary text is fixed-width, so these searches check the padding as well as the numbers.
    EXPECT_NE(text.find("Buy Qty :            30"), std::string::npos) << text;
    EXPECT_NE(text.find("Buy Value :    3600.00"), std::string::npos) << text;
    EXPECT_NE(text.find("Buy Avg :     120.00"), std::string::npos) << text;
    EXPECT_NE(text.find("Sell Avg :       0.00"), std::string::npos) << text;
    // With no sells the sell average must print as 0.00 and never as a negative zero.
    EXPECT_EQ(text.find("-0.00"), std::string::npos);

    // A lot-priced commodity: value p * q*L*M/D; a row of denominator 0
    // counts its quantity only; the average is the value over the priced
    // units of the rows that have them: 600 / (1 x 10 x 1 / 1) = 60.
    OrderSecurity mcx;
    mcx.index = 2;
    mcx.exchange = "MC";
    mcx.commodity = 1;
    mcx.marketLot = 10;
    mcx.lotUnits = 1;
    mcx.denominator = 1;
    // This copy differs from mcx only in its zero denominator.
    OrderSecurity broken = mcx;
    broken.denominator = 0;
    // Traced: the broken row, 2 at 50, adds 2 to the quantity but no value. The mcx row, 1 at 60,
    // adds 60 x 1 x 10 x 1 / 1 = 600. So the quantity is 3 and the average is 600 / 10 = 60.
    s = SummariseOrders({{order("OPN", 3, 'S', 2, 50, "ABC12", "MC"), broken},
                         {order("OPN", 3, 'S', 1, 60, "ABC12", "MC"), mcx}});
    EXPECT_EQ(s.sellQty, 3);
    EXPECT_DOUBLE_EQ(s.sellValue, 600.0);
    EXPECT_DOUBLE_EQ(s.sellAvg, 60.0);
    // With only an unpriced row there are no priced units, and the average comes out 0.
    s = SummariseOrders({{order("OPN", 3, 'S', 1, 60, "ABC12", "MC"), broken}});
    EXPECT_DOUBLE_EQ(s.sellAvg, 0.0);

    // A currency row: quantity in units, four-decimal averages.
    OrderSecurity fx;
    fx.index = 3;
    fx.exchange = "CN";
    fx.currency = 1;
    fx.lotUnits = 1000;
    // A currency row counts its quantity in units: 2 lots x lotUnits 1000 = 2000. Its price keeps
    // four decimals in the text.
    s = SummariseOrders({{order("OPN", 3, 'B', 2, 83.1234, "ABC12", "CN"), fx}});
    EXPECT_EQ(s.buyQty, 2000);
    EXPECT_NE(OrderSummaryText(s).find("83.1234"), std::string::npos);

    // Each row with its own contract, whatever the last row is: 10 shares
    // at 100.00 and 1 lot of GOLD (100 units priced per 10) at 128450 are
    // 10 + 10 priced units worth 1000 + 1284500: the average 64275.00.
    OrderSecurity gold = mcx;
    gold.marketLot = 1;
    gold.lotUnits = 100;
    gold.denominator = 10;
    s = SummariseOrders({{order("OPN", 3, 'B', 10, 100.00), nse}, {order("OPN", 3, 'B', 1, 128450, "ABC12", "MC"), gold}});
    // The quantity adds lots as given, 10 shares + 1 lot = 11, while the average uses priced
    // units.
    EXPECT_EQ(s.buyQty, 11);
    EXPECT_DOUBLE_EQ(s.buyValue, 1285500.0);
    EXPECT_DOUBLE_EQ(s.buyAvg, 64275.0);
    // The same rows in reverse order give the same average, so each row is priced with its own
    // security.
    s = SummariseOrders({{order("OPN", 3, 'B', 1, 128450, "ABC12", "MC"), gold}, {order("OPN", 3, 'B', 10, 100.00), nse}});
    EXPECT_DOUBLE_EQ(s.buyAvg, 64275.0);
}

TEST(OrderBookRules, BasketCancelTakesOpenOrdersOfOneClient)
{
    // An empty selection is refused with a prompt to pick an open order.
    EXPECT_EQ(PickBasketCancel({}, 0).error, "Please select at least one open order for Cancellation.");
    // Six copies of one open order, with 6 as the second argument, hit the five-order limit.
    std::vector<OrderInfo> six(6, order("OPN"));
    EXPECT_EQ(PickBasketCancel(six, 6).error, "You can select max of 5 orders only.");

    // Two open orders of ABC12 and XYZ99 are refused. The result also asks for the form to be
    // destroyed and carries no legs.
    const BasketCancelPick two = PickBasketCancel({order("OPN"), order("OPN", 3, 'S', 5, 10, "XYZ99")}, 2);
    EXPECT_EQ(two.error, "You cannot Cancel orders for multiple clients.");
    EXPECT_TRUE(two.destroyForm);
    EXPECT_TRUE(two.legs.empty());

    // Finished, DDS and stop-loss orders of marks 5 and 8 are left out; a
    // finished order of another client does not count as a second client.
    const BasketCancelPick pick = PickBasketCancel(
        {order("SLO", 5), order("TRAD", 3, 'B', 1, 1, "XYZ99"), order("OPN", kDdsOrderMark), order("SLO", 8),
         order("OPN", 3, 'S', 7), order("SLO", 3, 'B', 4)},
        5);
    // Of the six records only the open sell of 7 and the SLO buy of 4 with mark 3 remain. They
    // keep their input order, and the client is ABC12.
    EXPECT_TRUE(pick.error.empty());
    EXPECT_EQ(pick.client, "ABC12");
    ASSERT_EQ(pick.legs.size(), 2u);
    EXPECT_EQ(pick.legs[0].total_qty, 7);
    EXPECT_EQ(FixedTextView(pick.legs[1].status), "SLO");
}

TEST(OrderBookRules, TheGtcEntryNamesTheSymbolAndTheRightQuantity)
{
    OrderSecurity sec;
    sec.index = 1;
    sec.token = 2885;
    sec.exchange = "NN";
    sec.symbol = "M&M~EQ";
    // A traded sell whose open_qty is 0 puts its total of 10 in the entry. The price gets two
    // decimals (1234.5 becomes 1234.50). The symbol drops everything from '~' on, and '&' is
    // percent-encoded as %26.
    OrderInfo rec = order("TRAD", 3, 'S', 10, 1234.5);
    rec.open_qty = 0;
    EXPECT_EQ(GtcOrderEntry(rec, sec), "2885,NN,Sell,1234.50,M%26M,10");
    // An open order puts its open quantity of 4 in the entry, not its total. A leading '~' is kept
    // and encoded as %7E rather than cutting the symbol to nothing.
    rec = order("OPN", 3, 'B', 10, 99);
    rec.open_qty = 4;
    sec.symbol = "~ODD";
    EXPECT_EQ(GtcOrderEntry(rec, sec), "2885,NN,Buy,99.00,%7EODD,4");
}

// A basket form that records what it is given.
class RecordingBasket final : public BasketService {
public:
    // reset, refreshOrShow and destroy append their names to calls, so a test can check both which
    // calls came and their order. The setters keep only the last value given.
    void reset() override { calls.push_back("reset"); }
    void setClient(const std::string& code) override { client = code; }
    void setMode(int m) override { mode = m; }
    // Each setLeg call adds a pair, so the leg index the command used can be checked alongside the
    // leg itself.
    void setLeg(int index, const BasketLeg& leg) override { legs.emplace_back(index, leg); }
    void refreshOrShow() override { calls.push_back("show"); }
    void destroy() override { calls.push_back("destroy"); }
    std::vector<std::string> calls;
    std::string client;
    int mode = 0;
    std::vector<std::pair<int, BasketLeg>> legs;
};

class OrderBookCommandsTest : public ordertest::OrderFixture {
protected:
    // Resolves the NN EQ security once. Its token goes into every report row that row() builds, so
    // the book can match those rows to a known security.
    void SetUp() override
    {
        OrderFixture::SetUp();
        sec = findSecurity("NN", "EQ");
        // A fatal failure here makes gtest skip the test body.
        ASSERT_GE(sec, 0);
        token = OrderSecurityAt(sec).token;
    }
    // Tear-down order: unhook the basket, close the form, delete the book, and then wait for its
    // report downloads to end. This way no reply arrives after the fixture is gone. The 50 ms pump
    // drains queued events before logging out.
    void TearDown() override
    {
        SetBasketService(nullptr);
        CDlgOrderFormExp::DestroyInstance();
        if (g_pOrderViewEx)
            delete g_pOrderViewEx;
        EXPECT_TRUE(WaitOrderReportDownloads(20000));
        // An always-false predicate turns pumpUntil into a plain event-loop run for the given
        // time.
        pumpUntil([] { return false; }, 50);
        SetLoggedIn(false);
        OrderFixture::TearDown();
    }
    // Builds one pipe-separated order report record for the fixture's token. The price is
    // formatted with two decimals, and qty is written into two fields.
    std::string row(int orderNo, char side, int qty, double price, const std::string& status, int mark = 3,
                    const std::string& client = "ABC12") const
    {
        char p[32];
        std::snprintf(p, sizeof p, "%.2f", price);
        return "101|CID01|" + std::to_string(token) + "|NN|" + std::to_string(orderNo) + "|EX" + std::to_string(orderNo)
            + "|" + (side == 'B' ? "Buy" : "Sell") + "|" + std::to_string(qty) + "|" + p + "|" + std::to_string(qty)
            + "|09:15:00|" + status + "|0.00|0|" + std::to_string(mark) + "|" + client + "|0|U1|SEC-EQ|Normal";
    }
    // The reply is "600|0|OK|<count>~" followed by the rows joined with '^'. Two rows give
    // "600|0|OK|2~r1^r2". The function returns nullptr when the book fails to open or fails to
    // show exactly n rows within 20 s, so callers can ASSERT_NE.
    COrderViewEx* openBook(const std::vector<std::string>& rows)
    {
        std::string reply = "600|0|OK|" + std::to_string(rows.size()) + "~";
        for (size_t i = 0; i < rows.size(); ++i)
            reply += (i ? "^" : "") + rows[i];
        broker->setReply("ReportData=600", reply);
        COrderViewEx* view = OpenOrderBook();
        if (!view)
            return nullptr;
        const int n = int(rows.size());
        if (!pumpUntil([&] { return !view->isBusy() && view->grid()->model().rowTotal() == n; }, 20000))
            return nullptr;
        return view;
    }
    // Record numbers go through rowOfRecord and are not used as grid rows. The first record is
    // made current, and each later one is added to the selection with selectRow(..., true).
    void select(COrderViewEx* view, std::initializer_list<int> records)
    {
        bool first = true;
        for (int r : records) {
            if (first)
                ui::setCurrentRow(*view->grid(), view->rowOfRecord(r));
            else
                view->grid()->selectRow(view->rowOfRecord(r), true);
            first = false;
        }
    }
    // Looks the id up in the menu. enabled is written only when the item is found and a pointer
    // was passed.
    static bool has(const ui::MenuSpec& m, int id, bool* enabled = nullptr)
    {
        for (const ui::MenuItem& i : m.items)
            if (i.id == id) {
                if (enabled)
                    *enabled = i.enabled;
                return true;
            }
        return false;
    }
    // Sends only a KeyPress straight to the tree, with no ShortcutOverride, so the frame's
    // accelerators play no part.
    void key(COrderViewEx* view, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(view->grid()->tree(), &press);
    }
    // Counts the prompts whose text matches exactly.
    int asked(const std::string& text) const
    {
        int n = 0;
        for (const testkit::AskRecord& a : prompter.asks())
            n += a.text == text;
        return n;
    }
    int sec = -1;
    int token = 0;
};

TEST_F(OrderBookCommandsTest, TheMenuAndTheKeysFollowTheSelectedOrder)
{
    // Records 0 to 3 are traded, new (NEWF), open, and an open DDS sell.
    COrderViewEx* view = openBook({row(1001, 'B', 10, 100, "TRAD"), row(1002, 'B', 10, 100, "NEWF"),
                                   row(1003, 'B', 10, 100, "OPN"), row(1004, 'S', 10, 100, "OPN", kDdsOrderMark)});
    ASSERT_NE(view, nullptr);
    OrderBookCommands* cmd = view->commands();
    ASSERT_NE(cmd, nullptr);
    bool enabled = false;

    select(view, {0});
    ui::MenuSpec m = cmd->contextMenu();
    EXPECT_FALSE(has(m, kCmdOrderModify));
    EXPECT_FALSE(has(m, kCmdOrderCancel));
    EXPECT_TRUE(has(m, kCmdPlaceOrder));
    EXPECT_TRUE(has(m, kCmdPlaceGtcOrder));

    select(view, {1});
    m = cmd->contextMenu();
    EXPECT_TRUE(has(m, kCmdOrderModify, &enabled));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(has(m, kCmdPlaceOrder));

    select(view, {2});
    m = cmd->contextMenu();
    EXPECT_TRUE(has(m, kCmdOrderModify, &enabled));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(has(m, kCmdOrderCancel, &enabled));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(has(m, kCmdPlaceOrder));
    EXPECT_TRUE(has(m, kCmdSor, &enabled));
    EXPECT_TRUE(enabled);

    // The DDS order: Modify and Cancel greyed, Place order kept; F2 says why,
    // F1 does nothing.
    select(view, {3});
    m = cmd->contextMenu();
    EXPECT_TRUE(has(m, kCmdOrderModify, &enabled));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(has(m, kCmdOrderCancel, &enabled));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(has(m, kCmdPlaceOrder));
    // The DDS checks expect exactly one new prompt from F2, F1 and Delete together, and no order
    // form.
    const size_t asksBefore = prompter.askCount();
    key(view, Qt::Key_F2);
    EXPECT_EQ(asked("DDS Order cannot be Modified from here."), 1);
    key(view, Qt::Key_F1);
    key(view, Qt::Key_Delete);
    EXPECT_EQ(prompter.askCount(), asksBefore + 1);
    EXPECT_EQ(CDlgOrderFormExp::Instance(), nullptr);

    // F2 on the open order opens the form to modify it, the menu's Cancel to cancel it.
    select(view, {2});
    key(view, Qt::Key_F2);
    ASSERT_TRUE(pumpUntil([] { return CDlgOrderFormExp::Instance() != nullptr; }, 5000));
    EXPECT_EQ(CDlgOrderFormExp::Instance()->RequestedMode(), 2);
    // The form is destroyed first so that the next wait can only succeed on a new instance.
    CDlgOrderFormExp::DestroyInstance();
    // The queued answer makes the popup opened by OnContextMenu return Cancel as the chosen
    // command.
    prompter.queueMenuCommand(kCmdOrderCancel);
    cmd->OnContextMenu(10, 10);
    ASSERT_TRUE(pumpUntil([] { return CDlgOrderFormExp::Instance() != nullptr; }, 5000));
    EXPECT_EQ(CDlgOrderFormExp::Instance()->RequestedMode(), 3);
}

// While the book is busy with a refresh its row keys are still its own: F1,
// F2 and Delete are claimed ahead of the frame's accelerators (where F1 and
// F2 open new order forms) and do nothing until the rows are back.
TEST_F(OrderBookCommandsTest, WhileTheBookIsBusyItsKeysDoNothingAndNeverReachTheFrame)
{
    COrderViewEx* view = openBook({row(1003, 'B', 10, 100, "OPN")});
    ASSERT_NE(view, nullptr);
    // The book is shown, its window activated and the tree focused, so the focus widget lies
    // inside the book as it would for a user.
    view->show();
    QApplication::setActiveWindow(view->window());
    view->grid()->tree()->setFocus();
    select(view, {0});
    tb::HttpFault slow;
    // The 3 s delay on the report endpoint keeps the refresh in flight while the keys are sent.
    slow.delayMs = 3000;
    broker->armFault("/qtrade/qreport.exe", slow);
    view->OnOrderRefresh();
    ASSERT_TRUE(view->isBusy());
    // The keys go where the keyboard is now, as Qt sends them: first the
    // shortcut override (an accepted one keeps the frame's accelerators
    // out), then the press.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == view || view->isAncestorOf(focus)) << "the book keeps the keyboard while busy";
    const size_t asksBefore = prompter.askCount();
    for (const int k : {Qt::Key_F1, Qt::Key_F2, Qt::Key_Delete}) {
        QKeyEvent override(QEvent::ShortcutOverride, k, Qt::NoModifier);
        // A new QKeyEvent starts accepted, so it is ignored first. Then isAccepted afterwards
        // reflects only what the focus widget did with it.
        override.ignore();
        QApplication::sendEvent(focus, &override);
        EXPECT_TRUE(override.isAccepted()) << "claimed from the frame: " << k;
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    }
    EXPECT_EQ(CDlgOrderFormExp::Instance(), nullptr) << "no order form, new or for the row";
    EXPECT_EQ(prompter.askCount(), asksBefore);
    // Waits past the delay for the single row to come back before trying F2 again.
    ASSERT_TRUE(pumpUntil([&] { return !view->isBusy() && view->grid()->model().rowTotal() == 1; }, 20000));
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget())) << "the book still has the keyboard";
    select(view, {0});
    key(view, Qt::Key_F2);
    ASSERT_TRUE(pumpUntil([] { return CDlgOrderFormExp::Instance() != nullptr; }, 5000)) << "once ready, F2 modifies";
    EXPECT_EQ(CDlgOrderFormExp::Instance()->RequestedMode(), 2);
}

TEST_F(OrderBookCommandsTest, AFilteredCsvHoldsOnlyTheShownRowsAndTheSummaryAddsThem)
{
    COrderViewEx* view = openBook({row(1001, 'B', 10, 100, "OPN"), row(1002, 'S', 4, 90, "TRAD"),
                                   row(1003, 'B', 20, 130, "TRAD")});
    ASSERT_NE(view, nullptr);
    // Column 5 is the Buy/Sell column, so the filter "Buy" hides the sell order 1002.
    constexpr int kBuySellCol = 5;
    view->grid()->setFilterBarText(kBuySellCol, QStringLiteral("Buy"));
    const std::string path = (std::filesystem::temp_directory_path() / "vx_h12_book.csv").string();
    // The queued path answers the save dialog the command opens.
    prompter.queueSavePath(path);
    view->commands()->run(kCmdSaveAsCsv);
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // The file is read whole and removed before any assertion, so a failed check leaves no file
    // behind.
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(all, line);)
        lines.push_back(line);
    // One header line plus the two shown buy rows, 1001 and 1003.
    ASSERT_EQ(lines.size(), 3u) << all.str();
    // rfind with position 0 returning 0 means the line starts with this header.
    EXPECT_EQ(lines[0].rfind("Security,ME,Client,Order No,", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(",UserId"), std::string::npos);
    EXPECT_NE(lines[1].find(",1001,"), std::string::npos);
    EXPECT_NE(lines[2].find(",1003,"), std::string::npos);

    // The summary counts the same rows: 30 bought, 3600.00, average 120.00.
    key(view, Qt::Key_O, Qt::ShiftModifier);
    const auto asks = prompter.asks();
    ASSERT_FALSE(asks.empty());
    EXPECT_EQ(asks.back().caption, "Order Summary");
    EXPECT_NE(asks.back().text.find("3600.00"), std::string::npos) << asks.back().text;
    EXPECT_NE(asks.back().text.find("120.00"), std::string::npos) << asks.back().text;
    // The sell row was filtered out, so the summary shows a sell quantity of 0.
    EXPECT_NE(asks.back().text.find("Sell Qty :             0"), std::string::npos) << asks.back().text;

    // A cancelled save dialog writes nothing and says so.
    view->commands()->run(kCmdSaveAsCsv);
    // No save path is queued this time, so the dialog counts as cancelled.
    EXPECT_EQ(asked("Unable to Save File"), 1);
}

TEST_F(OrderBookCommandsTest, BasketCancelRefusesSixRowsAndTwoClientsAndFillsTheForm)
{
    auto basket = std::make_shared<RecordingBasket>();
    SetBasketService(basket);
    std::vector<std::string> rows;
    // Six ABC12 open orders, 2001 to 2006, alternate buy and sell, with quantity 10 + i and price
    // 100 + i. Record 6 belongs to XYZ99.
    for (int i = 0; i < 6; ++i)
        rows.push_back(row(2001 + i, i % 2 ? 'S' : 'B', 10 + i, 100 + i, "OPN"));
    rows.push_back(row(2007, 'B', 5, 50, "OPN", 3, "XYZ99"));
    COrderViewEx* view = openBook(rows);
    ASSERT_NE(view, nullptr);

    select(view, {0, 1, 2, 3, 4, 5});
    key(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(asked("You can select max of 5 orders only."), 1);
    // A refusal for too many rows leaves the basket form untouched.
    EXPECT_TRUE(basket->calls.empty());

    select(view, {0, 6});
    key(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(asked("You cannot Cancel orders for multiple clients."), 1);
    // A refusal for two clients only destroys the form.
    EXPECT_EQ(basket->calls, std::vector<std::string>{"destroy"});

    basket->calls.clear();
    select(view, {1, 3});
    // The command run directly takes the same path as Ctrl+B.
    view->commands()->run(kCmdBasketCancel);
    EXPECT_EQ(basket->calls, (std::vector<std::string>{"reset", "show"}));
    EXPECT_EQ(basket->client, "ABC12");
    EXPECT_EQ(basket->mode, 2);
    ASSERT_EQ(basket->legs.size(), 2u);
    EXPECT_EQ(basket->legs[0].first, 0);
    // Records 1 and 3 are orders 2002 and 2004, both sells; 2002 has quantity 10 + 1 = 11. The
    // legs are numbered from 0 in selection order.
    EXPECT_DOUBLE_EQ(basket->legs[0].second.order_no, 2002);
    EXPECT_EQ(basket->legs[0].second.side, 'S');
    EXPECT_EQ(basket->legs[0].second.quantity, 11);
    EXPECT_DOUBLE_EQ(basket->legs[1].second.order_no, 2004);
    EXPECT_EQ(basket->legs[1].second.sec_index, sec);
}

TEST_F(OrderBookCommandsTest, ModifyOrCancelOfAnOrderWhoseSecurityLeftTheMasterSaysWhyAndSendsNothing)
{
    // Set before openBook, so the row carries a token that the master does not know.
    token = 987654; // no security of the master has this token
    ASSERT_LT(OrderSearchToken(token, "NN"), 0);
    COrderViewEx* view = openBook({row(1003, 'B', 10, 100, "OPN")});
    ASSERT_NE(view, nullptr);
    OrderBookToolBar* bar = view->commands()->toolBar();
    ASSERT_NE(bar, nullptr);
    select(view, {0});
    // Counting the order requests here lets the end of the test prove that neither command sent
    // one.
    const size_t sentBefore = orderRequests().size();
    struct Case {
        int command;
        const char* text;
    };
    const Case cases[] = {
        {kCmdOrderModify,
         "Order No 1003 cannot be modified here: its security (token 987654, NN) is no longer in the security file."},
        {kCmdOrderCancel,
         "Order No 1003 cannot be cancelled here: its security (token 987654, NN) is no longer in the security file."},
    };
    for (const Case& c : cases) {
        const size_t asks = prompter.askCount();
        bar->button(c.command)->trigger();
        ASSERT_TRUE(pumpUntil([&] { return prompter.askCount() > asks; }, 5000)) << c.command;
        EXPECT_EQ(prompter.asks().back().text, c.text);
        CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
        // A form instance may exist, but it must be neither initialised nor visible.
        EXPECT_TRUE(form == nullptr || (!form->IsInitialised() && !form->isVisible())) << c.command;
    }
    EXPECT_EQ(orderRequests().size(), sentBefore);
}

TEST_F(OrderBookCommandsTest, TheToolbarCarriesMenu214AndFollowsTheCurrentOrder)
{
    COrderViewEx* view = openBook({row(1001, 'B', 10, 100, "TRAD"), row(1003, 'B', 10, 100, "OPN"),
                                   row(1004, 'S', 10, 100, "OPN", kDdsOrderMark)});
    ASSERT_NE(view, nullptr);
    OrderBookToolBar* bar = view->commands()->toolBar();
    ASSERT_NE(bar, nullptr);
    std::vector<int> ids;
    for (QAction* a : bar->actions())
        ids.push_back(a->data().toInt());
    // The list fixes both which commands the bar carries and their left-to-right order.
    EXPECT_EQ(ids, (std::vector<int>{33009, 32940, 32942, 32943, 33011, 33013, 33001, 33377, 33306, 33015, 33017,
                                     33019, 33021, 32895}));
    // The bar sits between the client band and the grid.
    EXPECT_LE(bar->geometry().bottom(), view->grid()->geometry().top());
    EXPECT_FALSE(bar->button(kCmdMfMark)->isEnabled());

    struct Case {
        int record;
        bool modify, history;
    };
    // Records are traded, open and DDS open. Modify and Cancel follow only the plain open order,
    // while History is on for all three.
    const Case cases[] = {{0, false, true}, {1, true, true}, {2, false, true}};
    for (const Case& c : cases) {
        select(view, {c.record});
        EXPECT_EQ(bar->button(kCmdOrderModify)->isEnabled(), c.modify) << c.record;
        EXPECT_EQ(bar->button(kCmdOrderCancel)->isEnabled(), c.modify) << c.record;
        EXPECT_EQ(bar->button(kCmdOrderHistory)->isEnabled(), c.history) << c.record;
        EXPECT_TRUE(bar->button(kCmdOrderSummary)->isEnabled());
    }

    // A click on Modify opens the form on the open order.
    select(view, {1});
    bar->button(kCmdOrderModify)->trigger();
    ASSERT_TRUE(pumpUntil([] { return CDlgOrderFormExp::Instance() != nullptr; }, 5000));
    EXPECT_EQ(CDlgOrderFormExp::Instance()->RequestedMode(), 2);
    CDlgOrderFormExp::DestroyInstance();

    // While the book downloads every button is off and a click does nothing.
    ASSERT_TRUE(view->isReady());
    view->OnOrderRefresh();
    // With no fault armed the book is still busy right after the call, so the checks that follow
    // run during the download.
    ASSERT_TRUE(view->isBusy()) << view->isReady();
    for (QAction* a : bar->actions())
        EXPECT_FALSE(a->isEnabled()) << a->data().toInt();
    const size_t asks = prompter.askCount();
    bar->button(kCmdOrderSummary)->trigger();
    // A Summary click while busy shows no box.
    EXPECT_EQ(prompter.askCount(), asks);
    ASSERT_TRUE(pumpUntil([&] { return !view->isBusy(); }, 20000));
    // Once the download ends the buttons come back, starting with Refresh.
    EXPECT_TRUE(bar->button(kCmdOrderRefresh)->isEnabled());
    EXPECT_TRUE(view->grid()->groupByBoxVisible());
}

} // namespace

} // namespace test_book_commands

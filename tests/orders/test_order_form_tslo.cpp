// The order form's margin query end to end against the test broker: a plain
// buy is answered at once, a future sell asks the broker for its rate, and
// the broker's refusals and false echoes reach the user as boxes.
#include "OrderFixture.h"

#include "TsloDesk.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/OrderFormIds.h"
#include "orders/OrderValidation.h"
#include "server/OrderSecurity.h"
#include "orders/ClientOrderStore.h"
#include "orders/TsloOrder.h"
#include "frame/OrderFormLinks.h"
#include "server/SecurityTable.h"
#include "server/ServerRequests.h"
#include "app/base/ConfigFile.h"
#include "orders/COrderData.h"
#include "orders/TsloOrderBook.h"
#include "orders/CTsloOrderView.h"
#include "frame/controls/CMyReportCtrl.h"
#include "orders/OrderBookToolBar.h"
#include "server/ExtraSubscriptions.h"
#include "testkit/keep_look.h"
#include "testkit/scripted_prompter.h"
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "frame/OrderFormOpener.h"
#include "frame/OrderFormService.h"
#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "app/base/AppSettings.h"
#include "RequestDecoder.h"
#include "app/base/TextFormat.h"

#include "frame/FrameThemes.h"
#include "testkit/contrast.h"
#include "testkit/figures.h"
#include "ui/form_driver.h"
#include "ui/grid_view.h"
#include "ui/rgb.h"
#include "ui/theme_manager.h"

#include <QTreeView>

#include <gtest/gtest.h>

namespace ordertest {
namespace {

using namespace orderform;

// Fixture for the margin tests; it adds only a count of the margin queries that reached the test
// broker.
class MarginFormTest : public OrderFixture {
protected:
    // Counts the recorded broker requests whose path and request code both match the margin query;
    // a form that answers by itself leaves this at 0.
    int marginRequests() const
    {
        int n = 0;
        // The broker keeps every request of the test, so the count is cumulative: each later check
        // in a test includes all the queries made before it.
        for (const tb::RecordedRequest& r : broker->requests())
            if (r.path == "/qtrade/qrms.exe" && r.request.code() == "405")
                ++n;
        return n;
    }
};

// A cash buy's margin is worked out in the form itself: 10 shares at 250.50 give 10 × 250.50 =
// 2505.00, with no query sent.
TEST_F(MarginFormTest, CashBuyIsAnsweredWithoutARequest)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 250.50);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    // Each FormDriver call returns the driver, so one chain types the quantity, then the price,
    // then presses the margin button.
    d.type(kQuantity, "10").type(kPrice, "250.50").click(kMargin);
    EXPECT_TRUE(boxShown("Required Margin to place this order is 2505.00"));
    // No request may still be running, which shows that the answer did not wait on the broker.
    EXPECT_FALSE(form->IsRequestInProcess());
    EXPECT_EQ(marginRequests(), 0);
}

TEST_F(MarginFormTest, FutureSellAsksTheBrokersRateAndShowsItsFaults)
{
    // Sets the desk's rate for NN to 4. The expected figure below divides the order's value by
    // this rate.
    broker->tsloDesk().setMarginRate("NN", 1, 4);
    const int future = findSecurity("NN", "FS");
    // The lot size comes from the security master. The assert keeps the expected margin from being
    // a meaningless 0.
    const int lot = OrderSecurityAt(future).marketLot;
    ASSERT_GT(lot, 0);
    CDlgOrderFormExp* form = open(1, future, 'S', 200);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    // Lots are typed here, not a quantity, so the value is lots × market lot × price. With a lot
    // of 50, for example, 2 × 50 × 200 / 4 = 5000.00.
    d.type(kLots, "2").type(kPrice, "200").click(kMargin);
    // This is checked before waitIdle, so the query must run without blocking the form, and the
    // form must report itself busy until the reply arrives.
    EXPECT_TRUE(form->IsRequestInProcess()); // busy while the query runs
    ASSERT_TRUE(waitIdle(form));
    // One press means one query; the result box must come from the broker's reply, not from a
    // local sum.
    EXPECT_EQ(marginRequests(), 1);
    // Two lots at 200.00 on a rate of 4: a quarter of the value.
    EXPECT_TRUE(boxShown(formatText("Required Margin to place this order is %.2lf", 2 * lot * 200 / 4.0)));


    // Only the next reply echoes values that differ from what the form sent. The form must show
    // the mismatch box instead of a margin.
    broker->tsloDesk().falseEchoNextMargin();
    d.click(kMargin);
    ASSERT_TRUE(waitIdle(form));
    EXPECT_TRUE(boxShown("Mismatch in the send received data values"));

    // A rate of 0 would mean dividing by zero. The form shows the zero-multiple box instead of a
    // figure.
    broker->tsloDesk().setMarginRate("NN", 1, 0);
    d.click(kMargin);
    ASSERT_TRUE(waitIdle(form));
    EXPECT_TRUE(boxShown("Zero multiple value received from server"));

    // Zero lots are refused before any request is built, so no waitIdle is needed here.
    d.type(kLots, "0").click(kMargin);
    EXPECT_TRUE(boxShown("Please enter Quantity to calculate margin"));
    // Three queries went out: the good one, the false echo and the zero rate. The zero-lot press
    // added none.
    EXPECT_EQ(marginRequests(), 3);
}

// For a currency future, the typed lots become a unit quantity in the quantity box. The margin
// must use that quantity once, and must not multiply it by the lot units again.
TEST_F(MarginFormTest, ACurrencyMarginCountsItsLotUnitsOnceThroughTheFormsFields)
{
    // 2 lots of a currency future (1000 units each) at 88.4525, rate 4: a buy
    // needs 2 x 1000 x 88.4525 = 176,905.0000; a sell divides that by the rate.
    broker->tsloDesk().setMarginRate("CN", 2, 4);
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    // With 1000 units a lot, 2 lots fill the quantity box with 2000. The sums in the cases rely on
    // this.
    ASSERT_EQ(OrderSecurityAt(fx).lotUnits, 1000);
    struct Case {
        char side;
        const char* shown;
    };
    // Both sides go through the same form. The buy shows the full value, and the sell shows
    // 176905.0000 / 4 = 44226.2500, each with the four decimals of a currency contract.
    for (const Case& c : {Case{'B', "Required Margin to place this order is 176905.0000"},
                          Case{'S', "Required Margin to place this order is 44226.2500"}}) {
        CDlgOrderFormExp* form = open(1, fx, c.side, 88.4525);
        ASSERT_NE(form, nullptr) << c.side;
        ui::FormDriver d(*form);
        d.type(kLots, "2").type(kPrice, "88.4525");
        // The quantity box is filled from lots × lot units (2 × 1000) as soon as the lots are
        // typed, before the margin button is pressed.
        ASSERT_EQ(form->text(kQuantity), "2000") << c.side;
        d.click(kMargin);
        ASSERT_TRUE(waitIdle(form)) << c.side;
        EXPECT_TRUE(boxShown(c.shown)) << c.side;
        // Closing the form lets the next case open a fresh one on the other side.
        form->OnCancel();
    }
}

// Fixture for trailing stop-loss orders. It places orders through the form, reads the desk's book
// back, and opens the form from book records.
class TsloFormTest : public OrderFixture {
protected:
    // A "TSLO New" buy of 10 with spread 2, placed through the form.
    CDlgOrderFormExp* placeTsloNew()
    {
        // The price comes from the last traded price, which the master holds in hundredths. An ltp
        // of 82250 gives 822.50, and a security with no ltp falls back to 100.00.
        const int eq = findSecurity("NN", "EQ");
        const OrderSecurity s = OrderSecurityAt(eq);
        price = s.ltp > 0 ? s.ltp / 100.0 : 100.0;
        CDlgOrderFormExp* form = open(1, eq, 'B', price);
        if (!form)
            return nullptr;
        ui::FormDriver d(*form);
        // Ticking the trailing box opens the trailing panel. Its spread box is then checked for
        // visibility.
        d.type(kQuantity, "10").type(kPrice, formatText("%.2lf", price)).click(kTrailing);
        EXPECT_TRUE(form->isVisible(kSpread));
        // A buy that trails is expected to be of trailing kind 3, trailing on the sell side. The
        // request checks elsewhere look for this kind.
        EXPECT_EQ(form->TsloKind(), 3);
        EXPECT_EQ(form->TrailSide(), 'S');
        // These are EXPECTs, not ASSERTs, so the form is still returned when a check fails. The
        // callers then do their own ASSERT on it.
        d.type(kSpread, "2").click(kOk);
        EXPECT_TRUE(waitIdle(form));
        return form;
    }
    // Looks through every box the scripted prompter has shown since the test began, not just the
    // last one.
    bool captionShown(const std::string& caption) const
    {
        for (const testkit::AskRecord& a : prompter.asks())
            if (a.caption == caption)
                return true;
        return false;
    }
    // The client's trailing book as the broker holds it now.
    void downloadBook()
    {
        // The book is read for the active client straight from the desk. A report request is built
        // and split, the desk answers it, and the reply is parsed and installed as that client's
        // book. Forms opened from the book afterwards read these records.
        const std::string client(FixedTextView(ActiveClientEntry()->client_code));
        const TsloReport r = ReadTsloReport(
            broker->tsloDesk().report(tb::splitRequest(BuildTsloReportRequest("X", "U1", client))), client);
        // The book is installed whole as a shared, read-only snapshot, so a later downloadBook
        // replaces it rather than editing it.
        SetTsloBook(client, std::make_shared<const TsloBook>(r.records));
    }
    // Opens the form on the book record at index. In these tests, mode 2 gives the modify form and
    // mode 3 the cancel form. Returns nullptr when the form did not come up initialised.
    CDlgOrderFormExp* openFromBook(int mode, int index, char side, int kind)
    {
        OrderFormParams p;
        p.index = index;
        p.side = side;
        p.tslKind = kind;
        OpenOrderForm(p, nullptr, mode);
        CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
        return form && form->IsInitialised() ? form : nullptr;
    }
    void TearDown() override
    {
        // Clears the trailing books before the base teardown, so that no client's book carries
        // over into the next test.
        ClearTsloBooks();
        OrderFixture::TearDown();
    }
    // Set by placeTsloNew (and by some tests directly). The expected strings in requests and boxes
    // are built from it.
    double price = 0;
};

TEST_F(TsloFormTest, ANewTsloBuyIsOne121AndShowsSuccess)
{
    // This text is written into the new order's request; the third find below looks for it.
    SetInfoTextForTest("2.3.0.20 TESTDEVICE");
    CDlgOrderFormExp* form = placeTsloNew();
    ASSERT_NE(form, nullptr);
    const std::vector<std::string> sent = broker->tsloDesk().requests(121);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(orderRequests().size(), 1u);
    // The request carries trailing kind 3. The price goes in hundredths with two decimals, so
    // 822.50 is sent as 82250.00. The spread goes in rupees with four decimals (2.0000).
    EXPECT_NE(sent[0].find("|3|N|"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find(formatText("|B|10|%.2lf|0|", price * 100)), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("|S|2.0000|0.00|-1.00|-1|1|2.3.0.20 TESTDEVICE|GFD||4|"), std::string::npos) << sent[0];
    EXPECT_TRUE(captionShown("Success"));
    EXPECT_GT(form->TsloResultId(), 0);
    // After a success the form keeps its id for the result and clears the quantity to 0, ready for
    // the next order.
    EXPECT_EQ(form->text(kQuantity), "0");
}

TEST_F(TsloFormTest, ABookProfitDisclosedQuantityThatIsNotAWholeNumberIsRefused)
{
    const int eq = findSecurity("NN", "EQ");
    const OrderSecurity s = OrderSecurityAt(eq);
    price = s.ltp > 0 ? s.ltp / 100.0 : 100.0;
    // None of these is a plain whole number: a fraction, a leading sign, a comma and a letter O.
    // Each one must be refused.
    for (const char* typed : {"1.5", "+1", "1,0", "2O"}) {
        CDlgOrderFormExp* form = open(1, eq, 'B', price);
        ASSERT_NE(form, nullptr) << typed;
        ui::FormDriver d(*form);
        d.type(kQuantity, "10").type(kPrice, formatText("%.2lf", price)).click(kTrailing);
        d.type(kSpread, "2").click(kBookProfit).type(kBpPrice, formatText("%.2lf", price)).type(kBpDisclosed, typed);
        d.click(kOk);
        // problems() being empty means that every type and click of the driver reached its
        // control, so the refusal comes from the form's check and not from the driver.
        EXPECT_TRUE(d.problems().empty()) << typed;
        EXPECT_FALSE(form->IsRequestInProcess()) << typed;
        ASSERT_FALSE(prompter.asks().empty()) << typed;
        const std::string text(typed);
        // The message gains a hint only for a comma or a full stop. "1,0" gets the comma hint,
        // "1.5" gets the full stop hint, and "+1" and "2O" get the bare message.
        const std::string hint = text.find(',') != std::string::npos
            ? "\nPlease type the digits alone, without a comma (for example 1000)."
            : text.find('.') != std::string::npos ? "\nPlease type the digits alone, without a full stop (for example 1000)."
                                                  : "";
        EXPECT_EQ(prompter.asks().back().text, "Please enter Valid Book Profit Disclosed Qty for the Order" + hint)
            << typed;
        // The focus is put back in the disclosed-quantity box so the user can correct it.
        EXPECT_EQ(form->focusedId(), kBpDisclosed) << typed;
        form->OnCancel();
    }
    // Checked after all four cases together: not one trailing or plain order request was sent.
    EXPECT_TRUE(broker->tsloDesk().requests(121).empty());
    EXPECT_TRUE(orderRequests().empty());
}

// A figure is one number or it is refused, with its box's own message and
// the focus on it, and nothing goes to the broker: never the leading part
// of "2.001.50" read as 2.00.
TEST_F(TsloFormTest, FiguresThatAreNotOneNumberAreRefusedWithTheirBoxsMessageAndNothingIsSent)
{
    const int eq = findSecurity("NN", "EQ");
    const OrderSecurity s = OrderSecurityAt(eq);
    price = s.ltp > 0 ? s.ltp / 100.0 : 100.0;
    const std::string good = formatText("%.2lf", price);
    const char* const spreadMessage = "Please enter Valid Spread for the Order";
    const char* const whenMessage = "Please enter Valid Trailing Price for the Order";
    const char* const bpMessage = "Please enter Valid Book Profit Price for the Order";
    const char* const priceMessage = "Please enter Valid Price for the Order";
    const char* const triggerMessage = "Please enter Valid Trigger Price for the Order";
    struct Case {
        const char* name;
        int box;
        const char* text;
        const char* message;
    };
    // A malformed text in a box gets that box's generic message, and an empty box gets its own
    // wording. The price box differs: a text with two stops, such as "2.001.50" or "1..5", gets
    // the variant about one decimal.
    const Case cases[] = {
        {"spread typed after the one shown", kSpread, "2.001.50", spreadMessage},
        {"spread with two stops", kSpread, "1..5", spreadMessage},
        {"spread with a letter after it", kSpread, "1.5a", spreadMessage},
        {"spread with a blank inside", kSpread, "1 1", spreadMessage},
        {"spread of a sign alone", kSpread, "-", spreadMessage},
        {"spread with an exponent", kSpread, "1e1", spreadMessage},
        {"spread of a stop alone", kSpread, ".", spreadMessage},
        {"empty spread", kSpread, "", "TSLO Spread cannot be Blank or Zero [0.000000]."},
        {"trailing price typed after another", kWhenPrice, "2.001.50", whenMessage},
        {"trailing price with a letter", kWhenPrice, "1.5a", whenMessage},
        {"empty trailing price", kWhenPrice, "", "Trailing When cannot be Blank or Zero."},
        {"book-profit price with two stops", kBpPrice, "1..5", bpMessage},
        {"book-profit price with a blank inside", kBpPrice, "1 5", bpMessage},
        {"empty book-profit price", kBpPrice, "", "Book Profit Price cannot be Blank or Zero."},
        {"price typed after another", kPrice, "2.001.50", "Please enter Valid Price for the Order. Only 1 decimal is allowed."},
        {"price with two stops", kPrice, "1..5", "Please enter Valid Price for the Order. Only 1 decimal is allowed."},
        {"price with a letter", kPrice, "1.5a", priceMessage},
        {"price with a blank inside", kPrice, "1 0", priceMessage},
        {"price of a sign alone", kPrice, "-", priceMessage},
        {"empty price", kPrice, "", "Please enter Price for the Order"},
        {"trigger with two stops", kTrigger, "1..5", triggerMessage},
        {"trigger with a letter", kTrigger, "1.5a", triggerMessage},
    };
    for (const Case& c : cases) {
        CDlgOrderFormExp* form = open(1, eq, 'B', price);
        ASSERT_NE(form, nullptr) << c.name;
        ui::FormDriver d(*form);
        // Every case starts from a valid quantity and price, so only the case's own box can be at
        // fault.
        d.type(kQuantity, "10").type(kPrice, good);
        // A trailing order, everything good but the box of the case; the
        // plain order's boxes are checked without the panel.
        if (c.box != kPrice && c.box != kTrigger) {
            d.click(kTrailing).type(kSpread, "2");
            // The trailing-at-price radio needs a valid when-price. For any other case, the market
            // radio is chosen so that no when-price is asked for.
            if (c.box == kWhenPrice)
                d.click(kWhenRadio).type(kWhenPrice, good);
            else
                d.click(kMarketRadio);
            // Book profit is ticked only for its own case, so that its price box is read only
            // then.
            if (c.box == kBpPrice)
                d.click(kBookProfit).type(kBpPrice, good);
        }
        // The case's text is typed last, so for the price case it overwrites the good price typed
        // above.
        d.type(c.box, c.text).click(kOk);
        EXPECT_TRUE(d.problems().empty()) << c.name;
        EXPECT_FALSE(form->IsRequestInProcess()) << c.name;
        ASSERT_FALSE(prompter.asks().empty()) << c.name;
        EXPECT_EQ(prompter.asks().back().text, c.message) << c.name;
        EXPECT_EQ(form->focusedId(), c.box) << c.name;
        form->OnCancel();
        // Checked within each case, so the failing case is named in the message.
        EXPECT_TRUE(broker->tsloDesk().requests(121).empty()) << c.name << ": nothing goes to the broker";
        EXPECT_TRUE(orderRequests().empty()) << c.name << ": nothing goes to the broker";
    }
}

TEST_F(TsloFormTest, TheBookRecordIsModifiedAndCancelled)
{
    ASSERT_NE(placeTsloNew(), nullptr);
    downloadBook();
    // The desk's number for the order. The modify request is expected to carry it.
    const int special = broker->tsloDesk().orders().at(0).specialNo;

    // Leg 2 of the order: the form edits leg 1's record.
    CDlgOrderFormExp* form = openFromBook(2, 1, 'S', 3);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Modify TSLO Order");
    // The lots box holds a single blank for a share, not a number.
    EXPECT_EQ(form->text(kLots), " ") << "a share has no lots to show";
    // The form takes the order's own side (buy) from the record, even though 'S' was passed in,
    // and it keeps the trailing side as sell.
    EXPECT_EQ(form->Side(), 'B');
    EXPECT_EQ(form->TrailSide(), 'S');
    EXPECT_TRUE(form->isEnabled(kSpread));
    ui::FormDriver d(*form);
    d.type(kSpread, "3").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    const std::vector<std::string> modified = broker->tsloDesk().requests(122);
    ASSERT_EQ(modified.size(), 1u);
    // The modify request carries the new spread's kind, the order's special number and the
    // quantity 10.
    EXPECT_NE(modified[0].find(formatText("|3|%d|N|10|0|", special)), std::string::npos) << modified[0];
    // The desk holds the new spread after the modify, so the request was applied as well as sent.
    EXPECT_DOUBLE_EQ(broker->tsloDesk().orders().at(0).spread, 3);

    // Mode 3 on record 0 opens the cancel form; pressing OK sends a single cancel request.
    form = openFromBook(3, 0, 'B', 3);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Cancel TSLO Order");
    ui::FormDriver(*form).click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(123).size(), 1u);
    // The cancel reaches the trailing leg as well: the desk marks the order's second leg CAN.
    EXPECT_EQ(broker->tsloDesk().orders().at(0).legs.at(1).status, "CAN");
}

TEST_F(TsloFormTest, ConfirmationsShowTheTrailingValuesSentAndTheLinesNameTheAction)
{
    g_AppSettings.switches[0] = '1'; // the user asks to confirm orders
    // Builds the exact rich-text row the confirmation box uses. Searching for the whole row checks
    // a label and its value together: a value that appears under the wrong label would not match.
    const auto row = [](const char* label, const std::string& value) {
        return "<tr><td>" + std::string(label) + "</td><td>&nbsp;:&nbsp;</td><td>" + value + "</td></tr>";
    };
    // The box lays the values out as a table of its own (rich text).
    // Each mode asks under its own caption: a cancel is never "place order".
    std::string lastCaption;
    // Rescans every ask and keeps the text of the last one whose caption is a confirmation,
    // setting lastCaption as a side effect. Each confirmation must also be shown as rich text.
    const auto lastConfirmation = [this, &lastCaption]() -> std::string {
        std::string text;
        for (const testkit::AskRecord& a : prompter.asks())
            if (IsConfirmationCaption(a.caption)) {
                text = a.text;
                lastCaption = a.caption;
                EXPECT_TRUE(a.richText) << a.text;
            }
        return text;
    };
    // Counts the confirmations shown so far; each bool from IsConfirmationCaption adds 0 or 1.
    const auto confirmations = [this] {
        int n = 0;
        for (const testkit::AskRecord& a : prompter.asks())
            n += IsConfirmationCaption(a.caption);
        return n;
    };

    // A buy of 10 trailing a sell 2.00 below its price.
    ASSERT_NE(placeTsloNew(), nullptr);
    ASSERT_EQ(broker->tsloDesk().requests(121).size(), 1u);
    // Placing one order asks for confirmation once, before its single request goes out.
    EXPECT_EQ(confirmations(), 1);
    std::string text = lastConfirmation();
    EXPECT_EQ(lastCaption, "Do You want to place order");
    EXPECT_NE(text.find("Placing New Trailing Stoploss Order for"), std::string::npos) << text;
    EXPECT_NE(text.find(row("Buy / Sell", "Buy")), std::string::npos) << text;
    EXPECT_NE(text.find(row("Quantity", "10")), std::string::npos) << text;
    EXPECT_NE(text.find(row("Price", formatText("%.2lf", price))), std::string::npos) << text;
    EXPECT_NE(text.find(row("Trailing Stoploss Spread", "2.00")), std::string::npos) << text;
    // The trigger shown is the price less the spread. At a price of 822.50 and a spread of 2, it
    // is 820.50.
    EXPECT_NE(text.find(row("Stoploss Trigger Price", formatText("%.2lf", price - 2))), std::string::npos) << text;
    EXPECT_NE(text.find(row("Trailing At", "MKT")), std::string::npos) << text;
    // The status bar names the action while the order goes out.
    EXPECT_TRUE(barHas("Placing TSLO Order"));

    // The modify shows the new spread and the trigger that follows it.
    downloadBook();
    CDlgOrderFormExp* form = openFromBook(2, 1, 'S', 3);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    d.type(kSpread, "3").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(122).size(), 1u);
    EXPECT_EQ(confirmations(), 2);
    text = lastConfirmation();
    EXPECT_NE(text.find("Modifying Trailing Stoploss Order for"), std::string::npos) << text;
    EXPECT_EQ(lastCaption, "Do You want to modify order");
    EXPECT_NE(text.find(row("Trailing Stoploss Spread", "3.00")), std::string::npos) << text;
    // The trigger follows the new spread: the price less 3.
    EXPECT_NE(text.find(row("Stoploss Trigger Price", formatText("%.2lf", price - 3))), std::string::npos) << text;
    EXPECT_TRUE(barHas("Modifying TSLO Order"));

    // The cancel form has one button that cancels; No sends nothing.
    downloadBook();
    form = openFromBook(3, 0, 'B', 3);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text(kOk), "Cancel TSLO Order");
    EXPECT_EQ(form->text(kCancel), "&Close");
    // The next confirmation is answered No. The count of confirmations still rises, but no cancel
    // request goes out.
    prompter.queueAnswer(ui::No);
    ui::FormDriver(*form).click(kOk);
    ASSERT_TRUE(waitIdle(form));
    EXPECT_TRUE(broker->tsloDesk().requests(123).empty());
    EXPECT_EQ(confirmations(), 3);
    EXPECT_NE(lastConfirmation().find("Cancelling Trailing Stoploss Order for"), std::string::npos);
    EXPECT_EQ(lastCaption, "Do You want to cancel order");
    // Each lastConfirmation call rescans the asks; the text is the same cancel confirmation each
    // time.
    EXPECT_NE(lastConfirmation().find(row("Trailing Stoploss Spread", "3.00")), std::string::npos) << lastConfirmation();
    // The order it cancels, as the book holds it: its price, not a 0.00 of
    // the boxes the cancel leaves unread.
    EXPECT_NE(lastConfirmation().find(row("Price", formatText("%.2lf", price))), std::string::npos) << lastConfirmation();
    EXPECT_NE(lastConfirmation().find(row("Quantity", "10")), std::string::npos) << lastConfirmation();
    EXPECT_NE(lastConfirmation().find(row("Buy / Sell", "Buy")), std::string::npos) << lastConfirmation();
    // The second press has no queued No; the cancel goes through, and exactly one cancel request
    // is sent.
    ui::FormDriver(*form).click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(123).size(), 1u);
    EXPECT_TRUE(barHas("Cancelling TSLO Order"));
    // A new order's form reads "Cancel" again on the button that closes it.
    form->OnCancel();
    form = open(1, findSecurity("NN", "EQ"), 'B', price);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text(kCancel), "&Cancel");
}

// Adds the trailing order book view to the form fixture, and a way to place orders straight at the
// desk without a form.
class TsloBookTest : public TsloFormTest {
protected:
    CTsloOrderView* openBook()
    {
        // Waits up to 20 s for the view to become ready, then for its download to finish. Returns
        // nullptr only when the view never became ready.
        CTsloOrderView* view = OpenTsloOrderBook();
        if (view && !pumpUntil([view] { return view->isReady(); }, 20000))
            return nullptr;
        if (view)
            view->WaitForDownload();
        return view;
    }
    void refresh(CTsloOrderView* view)
    {
        // The refresh downloads again; the wait mirrors openBook, but the result of pumpUntil is
        // not checked here.
        view->OnOrderRefresh();
        pumpUntil([view] { return view->isReady(); }, 20000);
        view->WaitForDownload();
    }
    // A "TSLO New" buy of 10 at a spread of 2 (price 0: at market), placed
    // straight at the broker's desk for `client`.
    TsloReply::Kind placeAtDesk(const OrderSecurity& sec, const std::string& client, double price)
    {
        // Fills the order record by hand with the same fields the form would send, then builds the
        // request and hands it straight to the desk. No form or window is involved.
        COrderData d;
        CopyFixedText(d.client_code, client);
        CopyFixedText(d.exchange, sec.exchange);
        CopyFixedText(d.validity, "GFD");
        d.trailing_type = 3;
        d.side = 'B';
        d.trailing_side = 'S';
        d.quantity = 10;
        // Prices are given in hundredths here. The callers pass 82250 for 822.50 and 0 for a
        // market order.
        d.price = price;
        d.spread = 2;
        d.bp_price = -1;
        d.bp_disclosed = -1;
        TsloRequestContext c;
        c.userId = "U1";
        const TsloRequest r = BuildTsloRequest(d, sec, c);
        // The reply is parsed as an answer to request 121, the one a new trailing order sends.
        const TsloReply reply = ParseTsloReply(121, broker->tsloDesk().reply(tb::splitRequest(r.text)));
        EXPECT_EQ(reply.kind, TsloReply::Kind::Accepted) << reply.message << "\n" << r.text;
        return reply.kind;
    }
    void TearDown() override
    {
        // Deletes the book view so the next test's openBook builds a fresh one rather than reusing
        // this test's view.
        if (CTsloOrderView* view = CTsloOrderView::Instance())
            delete view;
        TsloFormTest::TearDown();
    }
};

TEST_F(TsloBookTest, OneTsloNewGroupOfTwoLegsThatTrailsAfterLegOneTrades)
{
    // A market buy: leg 1 trades at the next market step.
    const OrderSecurity sec = OrderSecurityAt(findSecurity("NN", "EQ"));
    ASSERT_EQ(placeAtDesk(sec, std::string(FixedTextView(ActiveClientEntry()->client_code)), 0),
              TsloReply::Kind::Accepted);
    // Matching is switched on only after the order is placed. Leg 1 therefore stays open until the
    // explicit marketStep below.
    broker->tsloDesk().setMatching(true);
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle().toStdString().rfind("TSLO Order Report", 0), 0u);
    // The book holds one record for each leg: two for one order.
    ASSERT_EQ(view->book().size(), 2u);
    const ui::GridModel& model = view->grid()->model();
    // In the grid the two legs hang under a single group row, whose first column names the order
    // type.
    const std::vector<int> top = model.childrenOf(ui::GridModel::kRoot);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_TRUE(model.isGroup(top[0]));
    EXPECT_EQ(model.text(top[0], 0).toStdString(), "TSLO New");
    const std::vector<int> legs = model.childrenOf(top[0]);
    ASSERT_EQ(legs.size(), 2u);
    // Leg 2's first cell is part of a merge with leg 1's, so both legs show a single shared cell.
    EXPECT_NE(model.mergeAt(legs[1], 0), nullptr); // the two legs share column 0
    // Column 12 shows leg 1 as still open before the market moves.
    EXPECT_EQ(model.text(legs[0], 12).toStdString(), "OPN");

    broker->marketStep(); // the buy at the last price trades
    refresh(view);
    ASSERT_EQ(view->book().size(), 2u);
    // After the step, leg 1 has traded and leg 2 is now trailing.
    EXPECT_EQ(std::string(view->book()[0].status), "TRAD");
    EXPECT_EQ(std::string(view->book()[1].status), "TRL");

    // Modify from the book opens the form on leg 1 with the trailing leg editable.
    view->selectRecord(1);
    // Opening modify on the trailing leg's record leaves only the trailing figures editable; the
    // traded leg's price is locked.
    view->OnOrderModify();
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Modify TSLO Order");
    EXPECT_TRUE(form->isEnabled(kSpread));
    EXPECT_FALSE(form->isEnabled(kPrice)); // leg 1 has traded
    // The trailing leg is modified for the order's whole quantity.
    EXPECT_EQ(form->text(kQuantity), "10");
    ui::FormDriver(*form).type(kSpread, "3").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    // Leg 1 has traded, but the trailing leg's modify must not be refused for its quantity.
    EXPECT_FALSE(boxShown("Please enter valid Quantity for the Order"));
    const std::vector<std::string> modified = broker->tsloDesk().requests(122);
    ASSERT_EQ(modified.size(), 1u);
    // The quantity 10 appears twice in the modify request.
    EXPECT_NE(modified[0].find("|N|10|10|"), std::string::npos) << modified[0];
}

TEST_F(TsloFormTest, ACurrencySpreadShowsFourDecimalsOnTheModifyForm)
{
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    const OrderSecurity sec = OrderSecurityAt(fx);
    COrderData d;
    CopyFixedText(d.client_code, std::string(FixedTextView(ActiveClientEntry()->client_code)));
    CopyFixedText(d.exchange, "CN");
    CopyFixedText(d.validity, "GFD");
    d.trailing_type = 1;
    d.side = 'S';
    d.trailing_side = 'S';
    d.quantity = 2;
    // A spread of 0.0025 would read as 0.00 at two decimals. The modify form must show all four.
    d.spread = 0.0025;
    d.bp_price = -1;
    d.bp_disclosed = -1;
    TsloRequestContext c;
    c.userId = "U1";
    const TsloRequest r = BuildTsloRequest(d, sec, c);
    ASSERT_EQ(ParseTsloReply(121, broker->tsloDesk().reply(tb::splitRequest(r.text))).kind, TsloReply::Kind::Accepted);
    downloadBook();
    // ABC12 is the active client; its book must contain the record before the form is opened on
    // it.
    ASSERT_FALSE(TsloBookOf("ABC12")->empty());
    // The kind passed in (1) matches the trailing type of the order placed above.
    CDlgOrderFormExp* form = openFromBook(2, 0, 'S', 1);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text(kSpread), "0.0025");
}

TEST_F(TsloBookTest, ADealerCancelsTheOrderOfTheClientWhoseBookTheyViewNotTheActiveClients)
{
    // One "TSLO New" buy in the desk for the active client ABC12 and one for
    // XYZ99, a client the broker lists for this dealer.
    broker->addUser("U1", "Test@123", "Test User", "ABC12", 'D');
    broker->listClients("U1", {"XYZ99"});
    const OrderSecurity sec = OrderSecurityAt(findSecurity("NN", "EQ"));
    for (const char* client : {"ABC12", "XYZ99"})
        ASSERT_EQ(placeAtDesk(sec, client, 100), TsloReply::Kind::Accepted);
    const auto orders = broker->tsloDesk().orders();
    ASSERT_EQ(orders.size(), 2u);
    ASSERT_EQ(orders[1].clientCode, "XYZ99");
    // The active client's book is also held, so the test can show that the cancel does not use it.
    downloadBook(); // the active client's book is held too
    // Two records: the two legs of ABC12's one order.
    ASSERT_EQ(TsloBookOf("ABC12")->size(), 2u);

    // A dealer without a chosen client types XYZ99 into the book.
    pv_user_info.user_type = 'D';
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    view->clientEdit()->setText(QStringLiteral("XYZ99"));
    // The refresh downloads the book of the client typed in the box, so both records are XYZ99's.
    refresh(view);
    ASSERT_EQ(view->book().size(), 2u);
    ASSERT_EQ(std::string(view->book()[0].client_code), "XYZ99");
    view->selectRecord(0);
    view->OnOrderCancel();
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->windowTitle().toStdString(), "Cancel TSLO Order");
    ui::FormDriver(*form).click(kOk);
    ASSERT_TRUE(waitIdle(form));
    const std::vector<std::string> sent = broker->tsloDesk().requests(123);
    ASSERT_EQ(sent.size(), 1u);
    // The cancel names XYZ99 twice and XYZ99's own special number, not the active client's.
    EXPECT_NE(sent[0].find(formatText("|XYZ99|XYZ99|3|%d|", orders[1].specialNo)), std::string::npos) << sent[0];
    const auto after = broker->tsloDesk().orders();
    EXPECT_EQ(after.at(1).legs.at(0).status, "CAN");
    // ABC12's order is untouched by the cancel.
    EXPECT_NE(after.at(0).legs.at(0).status, "CAN");
}

// The legs' first column shows the record's special order number (the one
// the placing message named) on its band, painted where the user sees it,
// and every text of the book reads on its background in every theme, each
// column at least as wide as its header's text.
TEST_F(TsloBookTest, TheSpecialOrderNumberShowsAndEveryLegReadsInEveryTheme)
{
    ASSERT_NE(placeTsloNew(), nullptr);
    const int special = broker->tsloDesk().orders().at(0).specialNo;
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    // A fixed size and a real show, so the tree lays out and paints before it is grabbed.
    view->resize(1200, 300);
    view->show();
    const ui::GridModel& model = view->grid()->model();
    const std::vector<int> groups = model.childrenOf(ui::GridModel::kRoot);
    ASSERT_EQ(groups.size(), 1u);
    const std::vector<int> legs = model.childrenOf(groups[0]);
    ASSERT_EQ(legs.size(), 2u);
    // Leg 1's first cell holds the special order number as plain digits.
    EXPECT_EQ(model.text(legs[0], 0).toStdString(), std::to_string(special));

    // Painted: the number's pixels stand out from the band in its cell.
    QTreeView* tree = view->grid()->tree();
    ASSERT_TRUE(pumpUntil([&] { return tree->isVisible(); }));
    // Grabs what the tree's viewport has painted, in viewport coordinates, the same ones
    // mergedCellRect uses.
    const QImage image = tree->viewport()->grab().toImage();
    const QRect cell = view->grid()->mergedCellRect(legs[0], 0);
    ASSERT_TRUE(cell.isValid());
    const QColor band = ui::toQColor(model.effectiveBackColour(legs[0], 0));
    // Pixels of the base colour are excluded from the count, so the indentation inside the cell
    // rect is not taken for ink.
    const QColor base = tree->palette().color(QPalette::Base); // the indentation left of the cell
    int ink = 0;
    // Counts the pixels in the merged cell that differ from the base and contrast with the band by
    // more than 3. More than 10 such pixels means the number was drawn legibly. x is kept within
    // the image's width.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = std::max(0, cell.left()); x <= cell.right() && x < image.width(); ++x)
            if (image.pixelColor(x, y) != base && testkit::contrastRatio(image.pixelColor(x, y), band) > 3)
                ++ink;
    EXPECT_GT(ink, 10) << "the special order number is painted";

    // Puts back the user's theme when the test ends, however it ends.
    const testkit::KeepLook keep([theme = g_AppSettings.theme] { g_AppSettings.theme = theme; });
    for (const ThemeEntry& t : RibbonThemes()) {
        g_AppSettings.theme = t.id;
        ui::ThemeManager::apply(ThemeLookFor(t.id)); // the whole program takes it, as the frame does
        // Refreshes after each theme so the grid is repainted with the theme's colours.
        refresh(view);
        // Each helper lists the cells, labels or headers that fail; an empty list means that none
        // fails in this theme.
        EXPECT_EQ(testkit::unreadableCells(*view->grid()), std::vector<std::string>{}) << t.text;
        EXPECT_EQ(testkit::unreadableLabels(*view), std::vector<std::string>{}) << t.text;
        EXPECT_EQ(testkit::clippedHeaders(*view), std::vector<std::string>{}) << t.text;
    }
}

// Every price and spread of the book and its CSV with the instrument's
// decimals: four for the currency pair's legs, two for the share's.
TEST_F(TsloBookTest, EveryFigureHasItsInstrumentsDecimalsOnTheGridAndInTheCsv)
{
    const std::string client(FixedTextView(ActiveClientEntry()->client_code));
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    // Prices in paise, on each contract's tick: 822.50 and 83.1225 rupees.
    ASSERT_EQ(placeAtDesk(OrderSecurityAt(findSecurity("NN", "EQ")), client, 82250), TsloReply::Kind::Accepted);
    // Two orders of two legs each: four records, two with the share's decimals and two with the
    // currency pair's.
    ASSERT_EQ(placeAtDesk(OrderSecurityAt(fx), client, 8312.25), TsloReply::Kind::Accepted);
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->book().size(), 4u);
    EXPECT_EQ(testkit::wrongDecimals(*view->grid()), std::vector<std::string>{});

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vx_tslo_figures.csv";
    // The next save dialog is answered with this path, so the CSV is written without user input.
    prompter.queueSavePath(file.string());
    ASSERT_TRUE(view->OnSaveAsCsv());
    std::ifstream in(file);
    std::string line;
    int fxLines = 0, shareLines = 0;
    // The header line is read and skipped, so only leg lines are counted.
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        // A line is taken as currency when it names one of the pairs. Every other line counts as a
        // share's leg.
        const bool currency = line.find("USDINR") != std::string::npos || line.find("EURINR") != std::string::npos;
        (currency ? fxLines : shareLines) += 1;
        // A field that is a figure with a decimal point: the number of decimals.
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            // A quoted field loses its first and last characters before it is checked.
            if (!field.empty() && field.front() == '"')
                field = field.substr(1, field.size() - 2);
            const size_t dot = field.find('.');
            // Only fields made of digits, a sign and stops, with a stop, are checked. For example,
            // "822.50" has its stop at index 3 and a size of 6, which gives 6 − 3 − 1 = 2
            // decimals.
            if (dot == std::string::npos || field.find_first_not_of("-0123456789.") != std::string::npos)
                continue;
            EXPECT_EQ(field.size() - dot - 1, currency ? 4u : 2u) << line;
        }
    }
    EXPECT_EQ(fxLines, 2);
    EXPECT_EQ(shareLines, 2);
    std::filesystem::remove(file);
}

TEST_F(TsloBookTest, A1205IsAnEmptyBookWithoutABoxAndTheCsvIsQuoted)
{
    ASSERT_NE(placeTsloNew(), nullptr);
    // The count of boxes is taken before the book opens, so any box the failed download showed
    // would raise it.
    const size_t boxes = prompter.askCount();
    // The desk's report fails with 1205. The view must treat this as an empty book and show no
    // box.
    broker->tsloDesk().failReportWith1205(true);
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->book().empty());
    EXPECT_EQ(prompter.askCount(), boxes);

    broker->tsloDesk().failReportWith1205(false);
    refresh(view);
    ASSERT_EQ(view->book().size(), 2u);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vx_tslo_book.csv";
    prompter.queueSavePath(file.string());
    ASSERT_TRUE(view->OnSaveAsCsv());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string csv = text.str();
    EXPECT_EQ(csv.rfind("Special Order No.,Security,ME,", 0), 0u);
    // Three line ends: the header and the two legs. The grid's group row is not written to the
    // file.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3); // header and two legs, no group row
    std::filesystem::remove(file);

    view->OnOrderHistory(); // nothing selected
    // With no record selected, asking for history shows the activate-client box.
    EXPECT_TRUE(boxShown("Please Activate a Client"));
    view->selectRecord(0);
    view->OnOrderHistory();
    // With a record selected, history is refused with its own message.
    EXPECT_TRUE(boxShown("Order History is not available in this version."));
}

TEST_F(TsloFormTest, SmartRoutingIsRefusedOutsideGfdAndExpandingNeedsNormalGfd)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    const std::vector<std::string> types = form->comboItems(kOrderType);
    const auto ioc = std::find(types.begin(), types.end(), "IOC");
    ASSERT_NE(ioc, types.end());
    // IOC is found by its text in the order type list, so the test does not depend on its
    // position.
    form->setComboIndex(kOrderType, static_cast<int>(ioc - types.begin()));
    d.click(kSor);
    // Smart routing is refused for IOC, and its tick is taken back.
    EXPECT_TRUE(boxShown("Cannot Place Smart Order as IOC"));
    EXPECT_FALSE(form->checked(kSor));

    d.click(kTrailing);
    // The trailing tick is also refused for IOC, and the trailing panel stays hidden.
    EXPECT_TRUE(boxShown("Cannot place IOC as TSLO Order."));
    EXPECT_FALSE(form->checked(kTrailing));
    EXPECT_FALSE(form->isVisible(kSpread));
}

TEST_F(TsloFormTest, UpAtTheQuantityLimitLeavesTheQuantity)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    // Uses the configured quantity limit, or 5000 when none is set.
    const int limit = g_AppSettings.order_qty_limit > 0 ? g_AppSettings.order_qty_limit : 5000;
    form->setText(kQuantity, std::to_string(limit));
    form->focus(kQuantity);
    // A held step up at the limit leaves the quantity as it is; a step down still moves it by one.
    form->StepQuantityHeld(1);
    EXPECT_EQ(form->text(kQuantity), std::to_string(limit));
    form->StepQuantityHeld(-1);
    EXPECT_EQ(form->text(kQuantity), std::to_string(limit - 1));
}

TEST_F(TsloFormTest, EstimatedChargesOpensTheLinkWithTheTypedClientEncoded)
{
    RecordingLinks links;
    // Every link the form opens is captured in links.opened instead of being launched.
    InstallChargesLink(links);
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    // The account text has an ampersand, which would end the value in a query string if it were
    // not escaped.
    form->setText(kAccount, "AB&C1");
    ui::FormDriver(*form).click(kCharges);
    // The links hook and the link table are reset before the asserts, so a failed assert cannot
    // leave them set for the next test.
    SetOrderFormLinks(nullptr);
    g_WebLinkTable.links.clear();
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened[0].rfind("http://127.0.0.1:9/qtrade/qlogin.exe?LoginData=1002|", 0), 0u) << links.opened[0];
    // The ampersand is sent percent-encoded as %26, so the whole account reaches the link as one
    // value.
    EXPECT_NE(links.opened[0].find("|104&ClientUserId=AB%26C1"), std::string::npos) << links.opened[0];
}

TEST_F(TsloFormTest, TheBseRadioTakesTheTwinsBestAskForABuy)
{
    const int eq = findSecurity("NN", "EQ");
    const OrderSecurity own = OrderSecurityAt(eq);
    // Looks for the same symbol on the BN exchange. The test is skipped when the master has none.
    const int twin = OrderFindOnExchange(own.symbol, "BN", "", true);
    if (twin < 0)
        GTEST_SKIP() << "no BSE twin in the master";
    OrderFormParams p;
    p.index = eq;
    p.side = 'B';
    p.price = own.ltp / 100;
    // The form opens with the twin as its companion, so the exchange radio can switch to it.
    p.companionIndex = twin;
    OpenOrderForm(p, nullptr, 1);
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    ASSERT_TRUE(form && form->IsInitialised());
    // Choosing the twin shows its exchange and takes the twin's best ask, in hundredths, as the
    // buy's price. Choosing back restores the security's own ask.
    form->OnRadioExchange(false);
    EXPECT_EQ(form->text(kExchange), "BSE");
    EXPECT_EQ(form->text(kPrice), formatText("%.2lf", OrderSecurityAt(twin).ask / 100));
    form->OnRadioExchange(true);
    EXPECT_EQ(form->text(kExchange), "NSE");
    EXPECT_EQ(form->text(kPrice), formatText("%.2lf", OrderSecurityAt(eq).ask / 100));
}

TEST_F(TsloFormTest, TheOrderMarkRelabelsTheTriggerAndOffersBothExchangesOnlyForANormalCashOrder)
{
    // The broker's mark ids: Normal is 0, Stop Loss 5.
    pv_user_info.segments[0].id = 0;
    const int eq = findSecurity("NN", "EQ");
    const OrderSecurity own = OrderSecurityAt(eq);
    const int twin = OrderTwinOnExchange(own, "BN");
    ASSERT_GE(twin, 0);
    CDlgOrderFormExp* form = open(1, eq, 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    // An ASSERT inside the lambda ends only the lambda, so pickMark returns and the test carries
    // on even when the mark is missing.
    auto pickMark = [&](const std::string& name) {
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        const auto at = std::find(marks.begin(), marks.end(), name);
        ASSERT_NE(at, marks.end()) << name;
        d.pick(kOrderMark, static_cast<int>(at - marks.begin()));
    };
    pickMark("Stoploss");
    EXPECT_EQ(form->text(kTriggerLabel), "Stoploss Trig (Sell)"); // a buy's stop loss sells
    // A stop-loss order hides both exchange radios.
    EXPECT_FALSE(form->isVisible(kNseRadio));
    EXPECT_FALSE(form->isVisible(kBseRadio));
    pickMark("Normal");
    EXPECT_EQ(form->text(kTriggerLabel), "Trigger Price");
    EXPECT_TRUE(form->isVisible(kNseRadio));
    EXPECT_TRUE(form->isVisible(kBseRadio));
    EXPECT_TRUE(form->checked(kNseRadio));
    // With the Normal mark the two radios return, showing each exchange's last price in rupees.
    EXPECT_EQ(form->text(kNsePrice), formatText("%.2lf", own.ltp / 100));
    EXPECT_EQ(form->text(kBsePrice), formatText("%.2lf", OrderSecurityAt(twin).ltp / 100));
    // Switching to sell flips the side the stop-loss trigger names.
    d.pick(kAction, 1); // SELL
    pickMark("Stoploss");
    EXPECT_EQ(form->text(kTriggerLabel), "Stoploss Trig (Buy)");
    form->OnCancel();

    // The next new form's caption names its own mark, not the last order's.
    form = open(1, eq, 'B', 100);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->text(kOrderMark), "Normal");
    EXPECT_EQ(form->text(kTriggerLabel), "Trigger Price");
    form->OnCancel();

    // A future has no twin to offer, Normal or not.
    form = open(1, findSecurity("NN", "FS"), 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver f(*form);
    {
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        f.pick(kOrderMark, static_cast<int>(std::find(marks.begin(), marks.end(), "Normal") - marks.begin()));
    }
    // A future gets no exchange radios even with the Normal mark.
    EXPECT_FALSE(form->isVisible(kNseRadio));
    form->OnCancel();

    // A currency stop loss names no side.
    form = open(1, findSecurity("CN", "FC"), 'B', 88);
    ASSERT_NE(form, nullptr);
    ui::FormDriver c(*form);
    {
        const std::vector<std::string> marks = form->comboItems(kOrderMark);
        c.pick(kOrderMark, static_cast<int>(std::find(marks.begin(), marks.end(), "Stoploss") - marks.begin()));
    }
    // A currency contract's stop-loss label names no side.
    EXPECT_EQ(form->text(kTriggerLabel), "Stoploss Trigger");
}

TEST_F(TsloFormTest, LeavingThePriceWithoutASpreadGoesToTheSpread)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    d.type(kQuantity, "10").type(kPrice, "100.00").click(kTrailing);
    ASSERT_TRUE(form->isVisible(kSpread));
    // Sends a focus-out with the Tab reason, as leaving the price box by keyboard would, without
    // moving the focus itself.
    auto tabOutOfThePrice = [&] {
        form->focus(kPrice);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(form->control(kPrice), &out);
    };
    tabOutOfThePrice();
    // With no spread typed, the form moves the focus into the spread box.
    EXPECT_TRUE(pumpUntil([form] { return form->focusedId() == kSpread; }, 2000)) << form->focusedId();

    // With a spread the trigger follows the price and the focus goes on.
    d.type(kSpread, "2");
    form->setText(kPrice, "101.00");
    tabOutOfThePrice();
    // Pumps events for a full 100 ms, since the condition is never true. Any focus change the form
    // queued has run before the check.
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(form->focusedId(), kPrice);
    // The trigger was worked out again from the new price: 101.00 − 2 = 99.00.
    EXPECT_EQ(form->text(kTslTrigger), "99.00");
}

TEST_F(TsloFormTest, AResearchCallOpensAMorrowpickOrderWithItsTriggerAndTarget)
{
    const int eq = findSecurity("NN", "EQ");
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table && table->valid(eq));
    const OrderSecurity sec = OrderSecurityAt(eq);
    // The research call is a list of 30 strings. Only the fields the form reads are filled: the
    // scrip code, the side, the symbol, the target, the trigger, and one more at index 28.
    std::vector<std::string> call(30);
    call[2] = std::to_string(table->row(eq).scrip_code);
    call[4] = "BUY";
    call[19] = sec.symbol;
    call[25] = "110.50"; // target
    call[26] = "95.25";  // stop-loss trigger
    call[28] = "1";
    const int code = table->row(eq).scrip_code;
    // Scrip code lookups for this call resolve to the test's security and fail for any other code.
    // The lookup is removed again right after the form is asked for.
    SetScripCodeLookup([eq, code](int scripCode, char) { return scripCode == code ? eq : -1; });
    ShowMorrowpickOrderForm(nullptr, call);
    SetScripCodeLookup(nullptr);
    // The form may come up after the call returns, so the test waits up to 5 s for it to be
    // initialised.
    pumpUntil([] { return CDlgOrderFormExp::Instance() && CDlgOrderFormExp::Instance()->IsInitialised(); }, 5000);
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->TsloKind(), 5);
    EXPECT_EQ(form->windowTitle().toStdString(), "New Buy Order Form : Morrowpick");
    EXPECT_EQ(form->text(kTrailLabel), "Morrowpick (Sell)");
    // A research order has no spread box; its trigger and target come from the call.
    EXPECT_FALSE(form->isVisible(kSpread));
    EXPECT_EQ(form->text(kTslTrigger), "95.25");
    EXPECT_EQ(form->text(kBpPrice), "110.50");
    ui::FormDriver d(*form);
    d.type(kQuantity, "5").type(kPrice, "100.00").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    const std::vector<std::string> sent = broker->tsloDesk().requests(121);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("|5|N|"), std::string::npos) << sent[0];
    // Kind 5 is sent with the prices in hundredths: 100.00 as 10000.00, the trigger 95.25 as
    // 9525.00 and the target 110.50 as 11050.00.
    EXPECT_NE(sent[0].find("|B|5|10000.00|0|9525.00|S|-1.0000|-1.00|11050.00|"), std::string::npos) << sent[0];
}

TEST_F(TsloFormTest, TabFromTheAccountGoesToTheQuantityOfAChosenSecurity)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    form->focus(kAccount);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // Leaving the account box by Tab, with a security already chosen, moves the focus on to the
    // quantity.
    QApplication::sendEvent(form->control(kAccount), &out);
    pumpUntil([form] { return form->focusedId() == kQuantity; }, 2000);
    EXPECT_EQ(form->focusedId(), kQuantity);
}

// Up or Down pressed in a box of the form, as the keyboard sends it.
void pressIn(CDlgOrderFormExp* form, int id, Qt::Key k)
{
    // Puts the focus in the box, then sends the key to whichever widget actually took it, falling
    // back to the box's control. Only a key press is sent, with no release.
    form->focus(id);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form->control(id);
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

TEST_F(TsloFormTest, TypingAtTheTriggerBoxLeavesTheSpread)
{
    CDlgOrderFormExp* form = open(1, findSecurity("NN", "EQ"), 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    d.type(kQuantity, "10").type(kPrice, "100.00").click(kTrailing);
    ASSERT_TRUE(form->isVisible(kSpread));
    d.type(kSpread, "2");
    // A buy trails on the sell side: the order price less the spread.
    EXPECT_EQ(form->text(kTslTrigger), "98.00");

    // The user clicks the trigger box and types there.
    QWidget* box = form->control(kTslTrigger);
    ASSERT_NE(box, nullptr);
    // A real click, so the keys go wherever the click left the focus.
    QTest::mouseClick(box, Qt::LeftButton);
    QWidget* keysGoTo = form->focusWidget();
    ASSERT_NE(keysGoTo, nullptr);
    QTest::keyClicks(keysGoTo, QStringLiteral("50"));
    EXPECT_EQ(form->text(kSpread), "2");
    // The typed digits change neither the spread nor the trigger; the trigger box takes no input.
    EXPECT_EQ(form->text(kTslTrigger), "98.00");

    // And it looks like a box that takes no typing: in every theme its face
    // is not the face of the Spread box beside it.
    const testkit::KeepLook keep([theme = g_AppSettings.theme] { g_AppSettings.theme = theme; });
    const auto face = [form](int id) {
        QWidget* w = form->control(id);
        // Samples one pixel 4 from the right edge, halfway down, as the box's face colour.
        return w->grab().toImage().pixelColor(w->width() - 4, w->height() / 2).rgb();
    };
    for (const ThemeEntry& t : RibbonThemes()) {
        ui::ThemeManager::apply(ThemeLookFor(t.id));
        // Polishes the trigger box again after the theme change, so its style is worked out anew
        // before it is grabbed.
        form->control(kTslTrigger)->style()->polish(form->control(kTslTrigger));
        EXPECT_NE(face(kTslTrigger), face(kSpread)) << t.text;
    }
}

// The panel's figures are read as every number box is: a spread of 2 typed
// with blanks or a tab around it trails a buy at 100.00 from 98.00 (the
// price less the spread), and its spin steps from 2 by the tick (0.05).
TEST_F(TsloFormTest, TheSpreadBoxReadsTheSameForTheTrailingTriggerAndItsSpin)
{
    const int eq = findSecurity("NN", "EQ");
    // The spin step below depends on this tick of 0.05.
    ASSERT_DOUBLE_EQ(OrderSecurityAt(eq).tickRupees(), 0.05);
    for (const char* typed : {"2", " 2", "2 ", "\t2"}) {
        SCOPED_TRACE(std::string("spread [") + typed + "]");
        CDlgOrderFormExp* form = open(1, eq, 'B', 100);
        ASSERT_NE(form, nullptr);
        ui::FormDriver d(*form);
        d.type(kQuantity, "10").type(kPrice, "100.00").click(kTrailing);
        ASSERT_TRUE(form->isVisible(kSpread));
        d.type(kSpread, typed);
        // Blanks or a tab around the 2 are ignored, so the trigger is the same 98.00 for every
        // text.
        EXPECT_EQ(form->text(kTslTrigger), "98.00");
        pressIn(form, kSpread, Qt::Key_Up);
        // Up steps from the spread as read, 2, by one tick: 2.05.
        EXPECT_EQ(form->text(kSpread), "2.05");
        form->OnCancel();
    }
}

// A bracket on one security (spread 2, book profit at a price of its own)
// leaves nothing in the next form, of another security: its trailing and
// book-profit boxes start empty, and nothing of the last order is sent.
TEST_F(TsloFormTest, ANewFormsTrailingPanelStartsEmptyAfterAnOrderOfAnotherSecurity)
{
    const int first = findSecurity("NN", "EQ");
    CDlgOrderFormExp* form = open(1, first, 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver d(*form);
    d.type(kQuantity, "10").type(kPrice, "100.00").click(kTrailing);
    // The first order is a full bracket: a spread of 0.50 and book profit at 130.00.
    d.type(kSpread, "0.50").click(kBookProfit);
    d.type(kBpPrice, "130.00").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(121).size(), 1u);
    form->OnCancel();

    // The next security in the master. It is checked to be valid before a form is opened on it.
    const int other = first + 1;
    ASSERT_TRUE(OrderSecurityAt(other).valid());
    form = open(1, other, 'B', 50);
    ASSERT_NE(form, nullptr);
    ui::FormDriver e(*form);
    e.click(kTrailing);
    ASSERT_TRUE(form->isVisible(kSpread));
    // Nothing of the earlier bracket is shown: the spread, the trigger and the book-profit boxes
    // all start empty.
    EXPECT_EQ(form->text(kSpread), "");
    EXPECT_EQ(form->text(kTslTrigger), "");
    EXPECT_FALSE(form->checked(kBookProfit));
    e.click(kBookProfit);
    EXPECT_EQ(form->text(kBpPrice), "");
    EXPECT_EQ(form->text(kBpDisclosed), "");
}

// A book-profit price on the loss side of the order's price is refused with
// a message naming the side, and nothing goes out; on the profit side the
// bracket is sent. A bracket buy at 822.00 books its profit above it, a sell
// below it.
TEST_F(TsloFormTest, ABookProfitPriceOnTheLossSideOfTheOrdersPriceIsRefused)
{
    const int eq = findSecurity("NN", "EQ");
    const struct {
        const char* name;
        char side;
        const char* bookProfit;
        const char* refusal; // nullptr: sent
    } rows[] = {
        {"buy, below", 'B', "810.00", "Book Profit Price should be above the order price for a Buy"},
        {"buy, at the price", 'B', "822.00", "Book Profit Price should be above the order price for a Buy"},
        {"buy, above", 'B', "830.00", nullptr},
        {"sell, above", 'S', "830.00", "Book Profit Price should be below the order price for a Sell"},
        {"sell, below", 'S', "810.00", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests pile up across rows, so each row compares against the count before it.
        const size_t sentBefore = broker->tsloDesk().requests(121).size();
        CDlgOrderFormExp* form = open(1, eq, row.side, 822);
        ASSERT_NE(form, nullptr);
        ui::FormDriver d(*form);
        d.type(kQuantity, "10").type(kPrice, "822.00").click(kTrailing);
        d.type(kSpread, "2").click(kBookProfit);
        d.type(kBpPrice, row.bookProfit).click(kOk);
        // Waited on even for a refusal, so no row's check runs while a reply is still pending.
        ASSERT_TRUE(waitIdle(form));
        if (row.refusal) {
            EXPECT_TRUE(boxShown(row.refusal));
            EXPECT_EQ(broker->tsloDesk().requests(121).size(), sentBefore);
        } else {
            EXPECT_EQ(broker->tsloDesk().requests(121).size(), sentBefore + 1);
        }
        form->OnCancel();
    }
}

TEST_F(TsloFormTest, PriceSpinsStopAtTheValueLimitAndAHeldSpreadStepsByARupee)
{
    const double saved = g_AppSettings.order_value_limit;
    // A value limit of 1000 caps both the price spin and the spread spin below. The old limit is
    // put back at the end.
    g_AppSettings.order_value_limit = 1000;
    const int eq = findSecurity("NN", "EQ");
    const double tick = OrderSecurityAt(eq).tickRupees();
    ASSERT_GT(tick, 0);
    CDlgOrderFormExp* form = open(1, eq, 'B', 100);
    ASSERT_NE(form, nullptr);
    form->setText(kPrice, "1000.00");
    pressIn(form, kPrice, Qt::Key_Up);
    // At the limit an Up press leaves 1000.00, and Down steps down by one tick.
    EXPECT_EQ(form->text(kPrice), "1000.00");
    pressIn(form, kPrice, Qt::Key_Down);
    EXPECT_EQ(form->text(kPrice), formatText("%.2lf", 1000 - tick));

    ui::FormDriver(*form).type(kQuantity, "10").click(kTrailing);
    ASSERT_TRUE(form->isVisible(kSpread));
    form->setText(kSpread, "2.00");
    // Held: a press every 100 ms steps by the tick for 3 s, then by 1.00.
    pressIn(form, kSpread, Qt::Key_Up);
    // One press, then 30 more at 100 ms each: 31 tick steps over 3 s. With a tick of 0.05, 2 + 31
    // × 0.05 = 3.55.
    for (int i = 0; i < 30; ++i) {
        clock.advanceMillis(100);
        pressIn(form, kSpread, Qt::Key_Up);
    }
    EXPECT_EQ(form->text(kSpread), formatText("%.2lf", 2 + 31 * tick));
    clock.advanceMillis(100);
    // The 32nd press, past 3 s of holding, steps by 1.00: 4.55.
    pressIn(form, kSpread, Qt::Key_Up);
    EXPECT_EQ(form->text(kSpread), formatText("%.2lf", 3 + 31 * tick));
    // Let go, then one press: the tick again; the top is the value limit.
    clock.advanceMillis(1000);
    // After a 1 s pause the press counts as a new one and steps back by a single tick, giving 3 +
    // 30 × tick.
    pressIn(form, kSpread, Qt::Key_Down);
    EXPECT_EQ(form->text(kSpread), formatText("%.2lf", 3 + 30 * tick));
    // The spread spin also stops at the value limit.
    form->setText(kSpread, "1000.00");
    pressIn(form, kSpread, Qt::Key_Up);
    EXPECT_EQ(form->text(kSpread), "1000.00");
    g_AppSettings.order_value_limit = saved;
}

TEST_F(TsloFormTest, AResearchCallShowsItsLotAndTheTermsLink)
{
    RecordingLinks links;
    SetOrderFormLinks(&links);
    WebLinkRecord link;
    link.WebId = 107;
    CopyFixedText(link.Name, "Terms and Conditions");
    // The only web link is id 107, named Terms and Conditions. The form's terms link opens it.
    g_WebLinkTable.links = {link};
    CopyFixedText(g_Config.Redirect_Url, "http://127.0.0.1:9");
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table);
    struct Case {
        int index;
        std::string lotText;
    };
    const int eq = findSecurity("NN", "EQ");
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    // A share shows its market lot, at least 1; a currency contract shows its units per lot.
    const Case cases[] = {
        {eq, formatText("Market Lot : %d", std::max(1, OrderSecurityAt(eq).marketLot))},
        {fx, formatText("Lot (1 Lot = %d units)", OrderSecurityAt(fx).lotUnits)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> call(30);
        const int code = table->row(c.index).scrip_code;
        call[2] = std::to_string(code);
        call[4] = "BUY";
        call[19] = OrderSecurityAt(c.index).symbol;
        call[25] = "110.50";
        call[26] = "95.25";
        call[28] = "1";
        const int index = c.index;
        // Each case maps its own scrip code to its own security.
        SetScripCodeLookup([index, code](int scripCode, char) { return scripCode == code ? index : -1; });
        ShowMorrowpickOrderForm(nullptr, call);
        SetScripCodeLookup(nullptr);
        pumpUntil([] { return CDlgOrderFormExp::Instance() && CDlgOrderFormExp::Instance()->IsInitialised(); }, 5000);
        CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
        ASSERT_NE(form, nullptr) << c.lotText;
        ASSERT_EQ(form->TsloKind(), 5);
        EXPECT_TRUE(form->isVisible(kCallLotLabel));
        EXPECT_EQ(form->text(kCallLotLabel), c.lotText);
        ASSERT_TRUE(form->isVisible(kTermsLink));
        EXPECT_EQ(form->control(kTermsLink)->toolTip().toStdString(), "View Terms and Conditions");
        EXPECT_EQ(form->control(kAutoSquareOff)->toolTip().toStdString(),
                  "Auto Square off will be triggered only if first leg of the order is completely executed.");
        ui::FormDriver(*form).click(kTermsLink);
        // Destroys the form, so the next call builds a new one instead of reusing this one.
        CDlgOrderFormExp::DestroyInstance();
    }
    // One link was opened per terms click. The first carries link 107 and the active client ABC12.
    ASSERT_EQ(links.opened.size(), 2u);
    EXPECT_NE(links.opened[0].find("|107&ClientUserId=ABC12"), std::string::npos) << links.opened[0];

    // A plain order has neither.
    CDlgOrderFormExp* form = open(1, eq, 'B', 100);
    ASSERT_NE(form, nullptr);
    ui::FormDriver(*form).type(kQuantity, "10").click(kTrailing);
    // The trailing panel of a plain order opens, but it shows no lot label and no terms link.
    EXPECT_TRUE(form->isVisible(kSpread));
    EXPECT_FALSE(form->isVisible(kCallLotLabel));
    EXPECT_FALSE(form->isVisible(kTermsLink));
    SetOrderFormLinks(nullptr);
    g_WebLinkTable.links.clear();
}

TEST_F(TsloBookTest, TheToolbarRunsTheBooksCommandsAndItsOrdersStaySubscribed)
{
    ASSERT_NE(placeTsloNew(), nullptr);
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->book().size(), 2u);
    OrderBookToolBar* bar = view->toolBar();
    ASSERT_NE(bar, nullptr);
    std::vector<int> shown;
    // Collects the data ids of the visible toolbar actions, in the order the toolbar holds them.
    for (QAction* a : bar->actions())
        if (a->isVisible())
            shown.push_back(a->data().toInt());
    EXPECT_EQ(shown, (std::vector<int>{33009, 32940, 32942, 32943, 33011, 33013, 33017, 33019, 33021}));
    // The action with id 33011 needs a selected record; the one with id 33017 is enabled once a
    // record is selected.
    EXPECT_FALSE(bar->button(33011)->isEnabled()); // nothing selected
    view->selectRecord(0);
    EXPECT_TRUE(bar->button(33011)->isEnabled());
    EXPECT_TRUE(bar->button(33017)->isEnabled());
    // Triggering 33011 on the selected record opens the modify form.
    bar->button(33011)->trigger();
    ASSERT_NE(CDlgOrderFormExp::Instance(), nullptr);
    EXPECT_EQ(CDlgOrderFormExp::Instance()->windowTitle().toStdString(), "Modify TSLO Order");

    // Its security is in the feed's lists with no window showing it.
    const int sec = view->book()[0].sec_index;
    ASSERT_GE(sec, 0);
    // The book's security stays subscribed in the feed through the extra subscriptions, even
    // though no window shows it.
    const std::vector<int> extra = ExtraSubscriptions::instance().securities();
    EXPECT_NE(std::find(extra.begin(), extra.end(), sec), extra.end());
}

} // namespace
} // namespace ordertest

namespace ordertest {
namespace {

// The open trailing book follows the orders the form sends, as the order
// book does: the new order's two legs after the place, the new spread after a
// modify, the cancelled legs after a cancel, with nobody pressing Refresh.
TEST_F(TsloBookTest, TheOpenBookFollowsThePlaceModifyAndCancelOfTheForm)
{
    CTsloOrderView* view = openBook();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->book().empty());
    // Pumps for up to 20 s until the view is ready, not busy, and its book meets the condition.
    // Refresh is never called.
    const auto bookShows = [&](const std::function<bool(const TsloBook&)>& what) {
        return pumpUntil([&] { return view->isReady() && !view->isBusy() && what(view->book()); }, 20000);
    };

    ASSERT_NE(placeTsloNew(), nullptr);
    ASSERT_EQ(broker->tsloDesk().requests(121).size(), 1u);
    // Placed through the form, the order shows up with its two legs in the already open view.
    EXPECT_TRUE(bookShows([](const TsloBook& b) { return b.size() == 2; })) << "the new order's legs";

    // The trailing leg's spread from 2 to 3.
    view->selectRecord(1);
    view->OnOrderModify();
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    ASSERT_NE(form, nullptr);
    ui::FormDriver(*form).type(kSpread, "3").click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(122).size(), 1u);
    EXPECT_TRUE(bookShows([](const TsloBook& b) {
        // The modify reaches both records: each one shows the spread of 3.
        return b.size() == 2 && std::all_of(b.begin(), b.end(), [](const TsloOrderInfo& r) { return r.spread == 3; });
    })) << "the new spread";

    view->selectRecord(0);
    view->OnOrderCancel();
    form = CDlgOrderFormExp::Instance();
    ASSERT_NE(form, nullptr);
    ui::FormDriver(*form).click(kOk);
    ASSERT_TRUE(waitIdle(form));
    ASSERT_EQ(broker->tsloDesk().requests(123).size(), 1u);
    EXPECT_TRUE(bookShows([](const TsloBook& b) {
        // After the cancel, leg 1's record reads CAN.
        return b.size() == 2 && std::string(b[0].status) == "CAN";
    })) << "the cancelled order";
    const std::vector<tb::RecordedRequest> sent = broker->requests();
    // Counts the code-640 requests over the whole test, including the one from opening the view
    // before the first order.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const tb::RecordedRequest& r) { return r.request.code() == "640"; }),
              4)
        << "one download on opening and one after each order";
}

} // namespace
} // namespace ordertest

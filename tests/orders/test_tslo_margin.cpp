// The margin query's checks, routes, reply and formulas; the trailing
// stop-loss requests byte by byte, their replies and the panel's rules.
#include "orders/OrderMargin.h"
#include "orders/TsloOrder.h"
#include "orders/OrderFormRules.h"

#include "app/base/FixedText.h"
#include "app/base/MessageBox.h"

#include "RequestDecoder.h"
#include "TsloDesk.h"

#include <gtest/gtest.h>

#include <string>

namespace test_tslo_margin {

namespace {

// Shared fixture copied and changed by most tests. The last price 15000 is in paise, so it reads
// as 150.00, and the lot of 1 leaves the quantity as the unit count.
OrderSecurity cash()
{
    OrderSecurity s;
    s.index = 3;
    s.token = 2885;
    s.wtoken = 5769;
    s.exchange = "NN";
    s.series = "EQ";
    s.marketLot = 1;
    s.ltp = 15000;
    return s;
}

// Builds a margin input with a five-letter client code and a non-empty exchange, so it passes the
// client and exchange checks. Side 0 is used for buys in these tests and 1 for sells.
MarginInput marginInput(OrderSecurity sec, int qty, std::string price, int side)
{
    MarginInput in;
    in.clientCode = "ABCDE";
    in.exchangeText = "NSE";
    in.quantity = qty;
    in.priceText = std::move(price);
    in.sideIndex = side;
    in.security = std::move(sec);
    in.clientId = "C1";
    in.userId = "U1";
    return in;
}

TEST(MarginQuery, PlainBuyIsAnsweredAtOnceAndAnEmptyPriceUsesTheLastPrice)
{
    // A plain buy needs no server round trip: nothing is asked and no request is built. The answer
    // is the quantity times the price, 10 x 250.50 = 2505.00.
    MarginPlan p = PlanMargin(marginInput(cash(), 10, "250.50", 0));
    EXPECT_FALSE(p.ask);
    EXPECT_TRUE(p.request.empty());
    EXPECT_EQ(p.answer.text, "Required Margin to place this order is 2505.00");
    EXPECT_EQ(p.answer.caption, "Required Margin");

    // An empty price falls back to the last price: 15000 paise is 150.00, and 2 x 150.00 gives
    // 300.00.
    p = PlanMargin(marginInput(cash(), 2, "", 0));
    EXPECT_EQ(p.answer.text, "Required Margin to place this order is 300.00");
}

// Each case breaks exactly one field of an otherwise valid input, so the expected text and focus
// identify which check fired.
TEST(MarginQuery, ChecksRefuseInOrder)
{
    struct Case {
        const char* name;
        MarginInput in;
        const char* text;
        MarginFocus focus;
    };
    MarginInput locked = marginInput(cash(), 10, "1", 0);
    locked.terminalLocked = true;
    MarginInput noSec = marginInput(OrderSecurity{}, 10, "1", 0);
    MarginInput shortClient = marginInput(cash(), 10, "1", 0);
    // A four-letter code and one holding a space are both refused, while the fixture's five-letter
    // code passes.
    shortClient.clientCode = "ABCD";
    MarginInput spacedClient = marginInput(cash(), 10, "1", 0);
    spacedClient.clientCode = "AB CDE";
    MarginInput noExch = marginInput(cash(), 10, "1", 0);
    noExch.exchangeText = "";
    // A market order of a security no window has quoted: no price to take.
    OrderSecurity unquoted = cash();
    // A sell priced "0" takes the last price, and here that price is zero, so it is refused as a
    // missing price.
    unquoted.ltp = 0;
    const Case cases[] = {
        {"locked", locked, "Terminal is Locked. Pls Unlock to calculate margin.", MarginFocus::None},
        {"no security", noSec, "Please select security to calculate margin", MarginFocus::None},
        {"short client", shortClient, "Please Select proper Client to calculate margin", MarginFocus::Client},
        {"spaced client", spacedClient, "Please Select proper Client to calculate margin", MarginFocus::Client},
        {"no exchange", noExch, "Please Select proper exchange to calculate margin", MarginFocus::Exchange},
        {"zero qty", marginInput(cash(), 0, "1", 0), "Please enter Quantity to calculate margin", MarginFocus::Quantity},
        {"negative qty", marginInput(cash(), -5, "1", 0), "Please enter Quantity to calculate margin",
         MarginFocus::Quantity},
        {"letters", marginInput(cash(), 5, "1a", 0), "Please enter Price to calculate margin", MarginFocus::Price},
        {"sign", marginInput(cash(), 5, "-1", 0), "Please enter Price to calculate margin", MarginFocus::Price},
        {"market price unknown", marginInput(unquoted, 5, "0", 1), "Please enter Price to calculate margin",
         MarginFocus::Price},
    };
    // A refusal never sets ask, so no request goes out. The focus names the field the form should
    // move to.
    for (const Case& c : cases) {
        const MarginPlan p = PlanMargin(c.in);
        EXPECT_EQ(p.refusal.text, c.text) << c.name;
        EXPECT_EQ(p.focus, c.focus) << c.name;
        EXPECT_FALSE(p.ask) << c.name;
    }
    // Only the locked terminal also cancels the form. The other refusals carry the caption
    // "Validation failed".
    EXPECT_TRUE(PlanMargin(locked).cancelForm);
    EXPECT_EQ(PlanMargin(noSec).refusal.caption, "Validation failed");
}

// A derivative buy is asked of the server with a 405 request. The reply is a 455 code, status 0, a
// text and then the echoed client, token and exchange. The last field is the rate the value is
// divided by.
TEST(MarginQuery, OptionAndCurrencyBuysAsk)
{
    OrderSecurity opt = cash();
    opt.series = "OC";
    opt.derivative = 1;
    opt.token = 500;
    const MarginInput in = marginInput(opt, 10, "100", 0);
    const MarginPlan p = PlanMargin(in);
    ASSERT_TRUE(p.ask);
    EXPECT_EQ(p.request, "RiskData=405|C1|U1|ABCDE|ABCDE|4|500|NN|1");
    MarginOutcome o = ReadMarginReply(in, p, "455|0|OK|ABCDE||500|NN|1|2.0");
    EXPECT_TRUE(o.hasMargin);
    EXPECT_EQ(o.message.text, "Required Margin to place this order is 500.00"); // 10 x 100 / 2
    EXPECT_EQ(o.message.caption, "Required Margin");

    OrderSecurity fx = cash();
    fx.exchange = "CN";
    fx.currency = 1;
    fx.derivative = 1;
    fx.series = "FC";
    fx.token = 77;
    fx.lotUnits = 1000;
    // The currency total is printed with four decimals where the others use two.
    MarginInput fin = marginInput(fx, 2000, "83.2500", 0); // 2 lots: the form's quantity holds the units
    fin.exchangeText = "NSE-FX";
    const MarginPlan fp = PlanMargin(fin);
    ASSERT_TRUE(fp.ask);
    EXPECT_EQ(fp.request, "RiskData=405|C1|U1|ABCDE|ABCDE|4|77|CN|2");
    o = ReadMarginReply(fin, fp, "455|0|OK|ABCDE||77|CN|2|83.25");
    EXPECT_EQ(o.message.text, "Required Margin to place this order is 166500.0000"); // 2 x 83.25 x 1000
}

// The margin the form shows for an order is what the broker's ledger takes
// for it: 15 % of a derivative's value, written as the multiple the form
// divides by exactly enough to come out to the paisa. An option sold, 750
// at 8.00 (6000.00), shows 900.00; a future sold, 50 at 200.00, 1500.00.
TEST(MarginQuery, TheBrokersRateIsItsLedgersShare)
{
    // Each request is split and answered by the desk's margin handler, so the rate in the reply
    // comes from the desk and not from a literal.
    tb::TsloDesk broker([](const std::string&, int) -> int64_t { return 0; });
    const struct {
        const char* name;
        const char* series;
        int quantity;
        const char* price;
        const char* shown;
    } cases[] = {
        {"option sold", "OS", 750, "8.00", "Required Margin to place this order is 900.00"},
        {"future sold", "FS", 50, "200.00", "Required Margin to place this order is 1500.00"},
    };
    // The future traced: 50 x 200.00 = 10000.00, and 15 % of that is 1500.00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrderSecurity sec = cash();
        sec.series = c.series;
        sec.derivative = 1;
        const MarginInput in = marginInput(sec, c.quantity, c.price, 1);
        const MarginPlan p = PlanMargin(in);
        ASSERT_TRUE(p.ask);
        const std::string reply = broker.margin(tb::splitRequest(p.request));
        EXPECT_EQ(ReadMarginReply(in, p, reply).message.text, c.shown) << reply;
    }
}

// With no strike, a sold future is valued at the entered price of 200.
TEST(MarginQuery, SellUsesTheStrikeOnlyWhenThereIsOne)
{
    OrderSecurity fut = cash();
    fut.series = "FS";
    fut.derivative = 1;
    MarginInput in = marginInput(fut, 50, "200", 1);
    MarginPlan p = PlanMargin(in);
    ASSERT_TRUE(p.ask);
    EXPECT_DOUBLE_EQ(p.price, 200);
    const MarginOutcome o = ReadMarginReply(in, p, "455|0|OK|ABCDE||2885|NN|1|5");
    EXPECT_EQ(o.message.text, "Required Margin to place this order is 2000.00"); // 50 x 200 / 5

    // A non-zero strike replaces the entered price for a sell, so the planned price becomes 180.
    fut.strike = 180;
    p = PlanMargin(marginInput(fut, 50, "200", 1));
    EXPECT_DOUBLE_EQ(p.price, 180);
}

// Every fault leaves hasMargin false. An empty reply, a wrong reply code or a rate at or below
// zero each give their own text with no caption. Status 1 shows the server's text under "Error". A
// token or client that differs from the request is a "Server Error" mismatch. Too few fields, or
// no rate, show nothing at all.
TEST(MarginQuery, ReplyFaults)
{
    OrderSecurity opt = cash();
    opt.series = "OS";
    opt.derivative = 1;
    const MarginInput in = marginInput(opt, 10, "100", 1);
    const MarginPlan p = PlanMargin(in);
    struct Case {
        const char* reply;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {"", "No response received from server", ""},
        {"455|0|OK", "", ""}, // fewer than 4 fields: nothing shown
        {"455|0|OK|ABCDE|", "", ""}, // no rate: nothing shown
        {"456|0|OK|ABCDE||2885|NN|1|2", "Invalid response received from server", ""},
        {"455|1|Client blocked|ABCDE", "Client blocked", "Error"},
        {"455|0|OK|ABCDE||9999|NN|1|2", "Mismatch in the send received data values", "Server Error"},
        {"455|0|OK|ZZZZZ||2885|NN|1|2", "Mismatch in the send received data values", "Server Error"},
        {"455|0|OK|ABCDE||2885|NN|1|0", "Zero multiple value received from server", ""},
        {"455|0|OK|ABCDE||2885|NN|1|-3", "Zero multiple value received from server", ""},
    };
    for (const Case& c : cases) {
        const MarginOutcome o = ReadMarginReply(in, p, c.reply);
        EXPECT_EQ(o.message.text, c.text) << c.reply;
        EXPECT_EQ(o.message.caption, c.caption) << c.reply;
        EXPECT_FALSE(o.hasMargin) << c.reply;
    }
}

// A commodity's margin is computed directly from the rate of 2, bypassing the reply parser.
TEST(MarginQuery, LotBasedFormulasAndAZeroDenominator)
{
    OrderSecurity com = cash();
    com.exchange = "MC";
    com.series = "CO";
    com.commodity = 1;
    com.marketLot = 10;
    com.lotUnits = 100;
    com.denominator = 100;
    com.strike = 50;
    // A "CO" sold: 4 lots (quantity 40) of 100 units priced per 100 are 40
    // priced units, valued at the strike over the rate: 40 x 50 / 2.
    MarginInput in = marginInput(com, 40, "60", 1);
    MarginPlan p = PlanMargin(in);
    double m = 0;
    std::string err;
    ASSERT_TRUE(ComputeMargin(in, p, 2, m, err));
    EXPECT_DOUBLE_EQ(m, 1000.0);

    // A zero denominator makes ComputeMargin fail with an error text instead of dividing.
    // ReadMarginReply then shows that same text and no margin.
    com.denominator = 0;
    in = marginInput(com, 40, "60", 1);
    p = PlanMargin(in);
    EXPECT_FALSE(ComputeMargin(in, p, 2, m, err));
    EXPECT_FALSE(err.empty());
    const MarginOutcome o = ReadMarginReply(in, p, "455|0|OK|ABCDE||2885|MC|0|2");
    EXPECT_FALSE(o.hasMargin);
    EXPECT_EQ(o.message.text, err);
}

// ---- trailing stop-loss requests -------------------------------------------

COrderData tsloOrder(short kind)
{
    // The values go into the request as they stand. Prices print with two decimals (25050 becomes
    // 25050.00), the spread with four (2.0000), and -1 marks an unused book-profit leg.
    COrderData d;
    CopyFixedText(d.client_id, "C1");
    CopyFixedText(d.client_code, "ABCDE");
    CopyFixedText(d.exchange, "NN");
    CopyFixedText(d.validity, "GFD");
    d.trailing_type = kind;
    d.side = 'B';
    d.trailing_side = 'S';
    d.quantity = 10;
    d.price = 25050;
    d.disclosed = 0;
    d.trigger = 24850;
    d.spread = 2;
    d.trailing_when = 0;
    d.bp_price = -1;
    d.bp_disclosed = -1;
    // The trailing order number is sent only by modify and cancel requests. A place request has no
    // number yet.
    d.trailing_order_no = 77;
    return d;
}

// Mode 1 places (code 121), mode 2 modifies (122) and mode 3 cancels (123). Mode 4 builds nothing
// and yields code 0.
TsloRequestContext tsloContext(int mode)
{
    TsloRequestContext c;
    c.mode = mode;
    c.userId = "U1";
    // The info text is copied into every request unchanged, which is why each golden text contains
    // it.
    c.infoText = "2.3.0.20 DEV1";
    return c;
}

TEST(TsloRequest, GoldenTexts)
{
    const OrderSecurity sec = cash();
    // After the kind comes "N" and the token. The final field follows auto_square_off: 0 here, 1
    // in the next request.
    EXPECT_EQ(BuildTsloRequest(tsloOrder(3), sec, tsloContext(1)).text,
              "NoOfOrders=1&OrderData1=121|C1|U1|ABCDE|ABCDE|3|N|2885|NN|B|10|25050.00|0|24850.00|S|2.0000|0.00|"
              "-1.00|-1|1|2.3.0.20 DEV1|GFD||4|0");
    COrderData bp = tsloOrder(4);
    // Kind 4 carries the book-profit price and disclosed quantity, which replace "-1.00|-1".
    bp.bp_price = 26000;
    bp.bp_disclosed = 0;
    bp.auto_square_off = 1;
    EXPECT_EQ(BuildTsloRequest(bp, sec, tsloContext(1)).text,
              "NoOfOrders=1&OrderData1=121|C1|U1|ABCDE|ABCDE|4|N|2885|NN|B|10|25050.00|0|24850.00|S|2.0000|0.00|"
              "26000.00|0|1|2.3.0.20 DEV1|GFD||4|1");
    // A modification whose trailing fields are locked sends them as -1.
    COrderData mod = tsloOrder(3);
    mod.spread = -1;
    mod.trigger = -1;
    mod.trailing_when = -1;
    mod.first_leg_traded = 4;
    // A modify request puts the trailing number 77 right after the kind, and the first leg's
    // traded 4 right after the quantity 10.
    const TsloRequest r = BuildTsloRequest(mod, sec, tsloContext(2));
    EXPECT_EQ(r.code, 122);
    EXPECT_EQ(r.text, "NoOfOrders=1&OrderData1=122|C1|U1|ABCDE|ABCDE|3|77|N|10|4|25050.00|0|-1.00|-1.0000|-1.00|"
                      "-1.00|-1|1|2.3.0.20 DEV1|GFD||4|0");
    // A cancel carries only the kind, the trailing number and the info text.
    EXPECT_EQ(BuildTsloRequest(tsloOrder(3), sec, tsloContext(3)).text,
              "NoOfOrders=1&OrderData1=123|C1|U1|ABCDE|ABCDE|3|77|2.3.0.20 DEV1||4");
    // No client-environment text, no request number.
    EXPECT_EQ(r.text.find("OrdReqNo"), std::string::npos);
    // Kind 0 also yields code 0, as does the unknown mode 4.
    EXPECT_EQ(BuildTsloRequest(tsloOrder(0), sec, tsloContext(1)).code, 0);
    EXPECT_EQ(BuildTsloRequest(tsloOrder(3), sec, tsloContext(4)).code, 0);
}

TEST(TsloRequest, InfoTextHoldsNoSeparators)
{
    // The request separates fields with | and pairs with & and =. If the info text held any of
    // these, it would split the request.
    SetInfoTextForTest("");
    const std::string info = GetInfoText();
    EXPECT_EQ(info.find_first_of("|&="), std::string::npos);
}

// A reply is valid only under its request's code: 121 expects 171 and 123 expects 173, so a 171
// reply to a 122 request is invalid. An accepted place turns each ". " into a line break and takes
// the trailing id from the sixth field. Fewer fields are Incomplete, with no message. Status 1 is
// Refused with the server's text.
TEST(TsloReply, Table)
{
    struct Case {
        int code;
        const char* reply;
        TsloReply::Kind kind;
        const char* message;
        int id;
    };
    const Case cases[] = {
        {122, "171|0|Modified.|||5", TsloReply::Kind::Invalid, "Invalid response received from server", 0},
        {121, "171|0|Order placed. Trailing starts on fill.|||42", TsloReply::Kind::Accepted,
         "Order placed\n Trailing starts on fill\n", 42},
        {121, "171|0|Order placed", TsloReply::Kind::Incomplete, "", 0},
        {121, "", TsloReply::Kind::Incomplete, "", 0},
        {121, "171|1|Insufficient funds|", TsloReply::Kind::Refused, "Insufficient funds", 0},
        {123, "173|0|Cancelled|", TsloReply::Kind::Accepted, "Cancelled", 0},
    };
    for (const Case& c : cases) {
        const TsloReply r = ParseTsloReply(c.code, c.reply);
        EXPECT_EQ(r.kind, c.kind) << c.reply;
        EXPECT_EQ(r.message, c.message) << c.reply;
        EXPECT_EQ(r.trailingId, c.id) << c.reply;
    }
    // A cancel accepted without a sixth field keeps id 0 and flags the id as missing.
    EXPECT_TRUE(ParseTsloReply(123, "173|0|Cancelled|").idMissing);
}

TEST(TsloPanel, KindsSidesAndTrigger)
{
    // An unset kind becomes 3 in mode 1, and the trailing side is the opposite of the order's
    // side. In modes 7, 8 and 14 the kind becomes 1 and the side is kept. A kind already set, such
    // as 5, is left alone.
    EXPECT_EQ(TsloKindOnExpand(0, 1), 3);
    EXPECT_EQ(TsloTrailSideOnExpand('B', 1), 'S');
    EXPECT_EQ(TsloTrailSideOnExpand('S', 1), 'B');
    for (int mode : {7, 8, 14}) {
        EXPECT_EQ(TsloKindOnExpand(0, mode), 1);
        EXPECT_EQ(TsloTrailSideOnExpand('B', mode), 'B');
    }
    EXPECT_EQ(TsloKindOnExpand(5, 1), 5);
    // Book profit moves 3 to 4 and 1 to 2, and clearing it moves 4 back to 3. Validation does the
    // same for an unset kind: 4 in mode 1, 2 in mode 2 and 1 without book profit in mode 7.
    EXPECT_EQ(TsloKindWithBookProfit(3, true), 4);
    EXPECT_EQ(TsloKindWithBookProfit(1, true), 2);
    EXPECT_EQ(TsloKindWithBookProfit(4, false), 3);
    EXPECT_EQ(TsloKindForValidation(0, true, 1), 4);
    EXPECT_EQ(TsloKindForValidation(0, true, 2), 2);
    EXPECT_EQ(TsloKindForValidation(0, false, 7), 1);

    // A step down never goes below zero: 0.03 - 0.05 stops at 0. A tick of zero steps by 0.01.
    EXPECT_DOUBLE_EQ(TsloSpinStep(0.03, -1, 0.05), 0.0);
    EXPECT_DOUBLE_EQ(TsloSpinStep(0.10, 1, 0.05), 0.15);
    EXPECT_DOUBLE_EQ(TsloSpinStep(1.00, 1, 0), 1.01);

    // The trailing side decides the direction (a buy order trails with side 'S').
    EXPECT_DOUBLE_EQ(TsloTrailingTrigger('B', 2, 100, 90), 102.0);
    // A trailing side of 'S' subtracts the spread: 100 - 2 = 98. A zero first price falls back to
    // 90, giving 88. A zero spread gives a negative trigger.
    EXPECT_DOUBLE_EQ(TsloTrailingTrigger('S', 2, 100, 90), 98.0);
    EXPECT_DOUBLE_EQ(TsloTrailingTrigger('S', 2, 0, 90), 88.0);
    EXPECT_LT(TsloTrailingTrigger('S', 0, 100, 90), 0);
    // The first flag picks the last argument (95). Otherwise the second flag picks the first price
    // (120). With both flags off, 3 picks 100 and 1 picks 95.
    EXPECT_DOUBLE_EQ(TsloTriggerBase(true, true, 120, 3, 100, 95), 95);
    EXPECT_DOUBLE_EQ(TsloTriggerBase(false, true, 120, 3, 100, 95), 120);
    EXPECT_DOUBLE_EQ(TsloTriggerBase(false, false, 0, 3, 100, 95), 100);
    EXPECT_DOUBLE_EQ(TsloTriggerBase(false, false, 0, 1, 100, 95), 95);
}

TEST(TsloPanel, ChecksOfTheTrailingFields)
{
    auto input = [] {
        TsloPanelInput in;
        in.kind = 3;
        in.spreadText = "2";
        in.ltpPaise = 10000; // 100.00
        return in;
    };
    // A valid panel with no book profit returns bpPrice -1 and keeps kind 3.
    TsloPanelOutcome o = CheckTsloPanel(input());
    EXPECT_TRUE(o.message.empty());
    EXPECT_DOUBLE_EQ(o.spread, 2);
    EXPECT_DOUBLE_EQ(o.trailingWhen, 0); // "Market"
    EXPECT_DOUBLE_EQ(o.bpPrice, -1);
    EXPECT_EQ(o.kind, 3);

    struct Case {
        const char* name;
        TsloPanelInput in;
        const char* message;
        int focus;
    };
    TsloPanelInput badSpread = input();
    badSpread.spreadText = "2a";
    TsloPanelInput zeroSpread = input();
    zeroSpread.spreadText = "";
    TsloPanelInput wideSpread = input();
    wideSpread.spreadText = "100";
    TsloPanelInput whenZero = input();
    whenZero.market = false;
    whenZero.whenText = "0";
    TsloPanelInput whenFar = input();
    whenFar.market = false;
    whenFar.whenText = "200.01";
    TsloPanelInput bpEmpty = input();
    bpEmpty.bookProfit = true;
    TsloPanelInput bpFar = input();
    bpFar.bookProfit = true;
    bpFar.bpPriceText = "250";
    // The "no spread" text prints the parsed spread with six decimals. The range bounds are judged
    // against the last price of 100.00.
    const Case cases[] = {
        {"bad spread", badSpread, "Please enter Valid Spread for the Order", tslopanel::kSpread},
        {"no spread", zeroSpread, "TSLO Spread cannot be Blank or Zero [0.000000].", tslopanel::kSpread},
        {"wide spread", wideSpread, "TSLO Spread is out of range.", tslopanel::kSpread},
        {"when zero", whenZero, "Trailing When cannot be Blank or Zero.", tslopanel::kWhenPrice},
        {"when far", whenFar, "Trailing When is out of range.", tslopanel::kWhenPrice},
        {"bp empty", bpEmpty, "Book Profit Price cannot be Blank or Zero.", tslopanel::kBpPrice},
        {"bp far", bpFar, "Book Profit Price is out of range.", tslopanel::kBpPrice},
    };
    for (const Case& c : cases) {
        const TsloPanelOutcome r = CheckTsloPanel(c.in);
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(r.focusId, c.focus) << c.name;
    }

    // An unset kind with book profit is returned as 4. Typed rupees come back in paise (104.50
    // becomes 10450, 101.25 becomes 10125), and the disclosed book-profit quantity stays -1.
    TsloPanelInput bp = input();
    bp.kind = 0;
    bp.bookProfit = true;
    bp.bpPriceText = "104.50";
    bp.market = false;
    bp.whenText = "101.25";
    o = CheckTsloPanel(bp);
    ASSERT_TRUE(o.message.empty()) << o.message;
    EXPECT_EQ(o.kind, 4);
    EXPECT_DOUBLE_EQ(o.bpPrice, 10450);
    EXPECT_DOUBLE_EQ(o.trailingWhen, 10125);
    EXPECT_EQ(o.bpDisclosed, -1);
}

TEST(OrderFormRules, SmartRoutingBrowserAndChargesAddress)
{
    bool info = false;
    // IOC validity and Delivery are refused, and the optional flag marks the IOC refusal as
    // informational. AMO is refused with the flag cleared. GFD Normal outside AMO returns an empty
    // string, which means allowed.
    EXPECT_EQ(SorRefusal("IOC", "Normal", false, &info), "Cannot Place Smart Order as IOC");
    EXPECT_TRUE(info);
    EXPECT_EQ(SorRefusal("GFD", "Delivery", false), "Cannot Place Smart Order as Delivery");
    EXPECT_EQ(SorRefusal("GFD", "Normal", true, &info), "Cannot Place Smart Order as AMO.");
    EXPECT_FALSE(info);
    EXPECT_EQ(SorRefusal("GFD", "Normal", false), "");

    // A command without %1 gets " %1" appended. A command that already holds %1 is kept.
    EXPECT_EQ(BrowserCommandWithArgument("firefox"), "firefox %1");
    EXPECT_EQ(BrowserCommandWithArgument("xdg-open %1"), "xdg-open %1");

    // The client user id is percent-encoded, so & becomes %26 and = becomes %3D, and it cannot
    // split the login data.
    EXPECT_EQ(EstimatedChargesText("U1", "C1", 104, "AB&C=1"), "LoginData=1002|U1|C1|104&ClientUserId=AB%26C%3D1");
    // An https base gets the fixed path and query appended. A file: address gives an empty result.
    EXPECT_EQ(EstimatedChargesAddress("https://web.example", "q"), "https://web.example/qtrade/qlogin.exe?q");
    EXPECT_EQ(EstimatedChargesAddress("file:///etc", "q"), "");
}

TEST(OrderFormRules, PriceSpinsStopAtZeroAndAtTheValueLimit)
{
    struct Case {
        double value;
        int direction;
        double step, limit, expected;
    };
    // A limit of 0 means no cap (4.30 becomes 4.35). A step that would pass the limit is not
    // taken: 999.99 stays 999.99 rather than being clamped. Stepping down from the limit is
    // allowed, and a zero step moves by 0.01.
    const Case cases[] = {
        {100.00, 1, 0.05, 1000000, 100.05}, {0.03, -1, 0.05, 1000000, 0.00},  {4.30, 1, 0.05, 0, 4.35},
        {999.95, 1, 0.05, 1000, 1000.00},   {1000.00, 1, 0.05, 1000, 1000.00}, {999.99, 1, 0.05, 1000, 999.99},
        {1000.00, -1, 0.05, 1000, 999.95},  {5.00, 1, 0, 1000, 5.01},           {2.0, 1, 1.0, 1000, 3.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PriceSpinStep(c.value, c.direction, c.step, c.limit), c.expected)
            << c.value << " " << c.direction << " " << c.step << " " << c.limit;
}

TEST(OrderFormRules, AHeldKeyAcceleratesAfterThreeSeconds)
{
    HeldKeyTracker hold;
    int64_t t = 10000;
    // Presses start at t = 10000. Thirty repeats bring t to 13000 with no acceleration. The 31st,
    // at 13100, is the first to report it.
    EXPECT_FALSE(hold.press(1, t));
    for (int i = 0; i < 30; ++i) // repeats every 100 ms for 3 s
        EXPECT_FALSE(hold.press(1, t += 100)) << i;
    EXPECT_TRUE(hold.press(1, t += 100));
    // Turning round, or letting go for more than 600 ms, starts a new hold.
    EXPECT_FALSE(hold.press(-1, t += 100));
    // A 3100 ms gap also restarts the hold, so the long press that follows counts from zero again.
    EXPECT_FALSE(hold.press(-1, t += 3100));
    EXPECT_FALSE(hold.press(-1, t += 700));
}

} // namespace

} // namespace test_tslo_margin

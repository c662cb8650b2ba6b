// The order checks: price texts, the tick rule and the check chain's messages
// in their order, with the box each one focuses.
#include "orders/OrderFormIds.h"
#include "orders/OrderValidation.h"

#include "app/base/FixedText.h"
#include "app/base/BoxNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace test_order_checks {

namespace {

using namespace orderform;

// An accepted text is ASCII digits only, after trimming blanks and tabs at both ends, with no
// sign. Its value must not exceed `most`; anything else gives nullopt.
TEST(BoxWholeNumber, TakesTheWholeTrimmedTextOrNothingUpToItsBound)
{
    struct Case {
        const char* text;
        long long most;
        std::optional<long long> value;
    };
    // The bounds are inclusive: INT_MAX itself passes and one more fails, 5000 passes under a
    // bound of 5000. The 23-digit text checks that an overflowing number is refused rather than
    // wrapped.
    const Case cases[] = {
        {"0", INT_MAX, 0},
        {"007", INT_MAX, 7},
        {"2147483646", INT_MAX, 2147483646LL},
        {"2147483647", INT_MAX, 2147483647LL},
        {"2147483648", INT_MAX, std::nullopt},
        {"99999999999999999999999", INT_MAX, std::nullopt},
        {"4999", 5000, 4999},
        {"5000", 5000, 5000},
        {"5001", 5000, std::nullopt},
        {"5", 3, std::nullopt},
        {"", INT_MAX, std::nullopt},
        {"1,000", INT_MAX, std::nullopt},
        {"10.5", INT_MAX, std::nullopt},
        {"2OO", INT_MAX, std::nullopt},
        {"+5", INT_MAX, std::nullopt},
        {"-5", INT_MAX, std::nullopt},
        {" 5", INT_MAX, 5},
        {"5 ", INT_MAX, 5},
        {"\t5\t", INT_MAX, 5},
        {"5 5", INT_MAX, std::nullopt},
        {" ", INT_MAX, std::nullopt},
        {"1e3", INT_MAX, std::nullopt},
        {"\xd9\xa5", INT_MAX, std::nullopt}, // an Arabic-Indic five is not an ASCII digit
    };
    // The case table has no names, so the message prints the text and its bound.
    for (const Case& c : cases)
        EXPECT_EQ(BoxWholeNumber(c.text, c.most), c.value) << '"' << c.text << "\" up to " << c.most;
}

// One row gives the text, the decimals its security allows, and the fault CheckPriceText must
// report.
struct PriceTextCase {
    const char* name;
    const char* text;
    int decimals;
    PriceTextFault fault;
};

class PriceTextTest : public ::testing::TestWithParam<PriceTextCase> {};

TEST_P(PriceTextTest, AcceptsOnlyDigitsAndOneDot)
{
    EXPECT_EQ(CheckPriceText(GetParam().text, GetParam().decimals), GetParam().fault) << GetParam().text;
}

// Cases are named through the last lambda so a failure shows its name in the test id. "2.001.50"
// reports SecondDot, not TooManyDecimals, so the second dot is found before the decimals are
// counted.
INSTANTIATE_TEST_SUITE_P(
    Table, PriceTextTest,
    ::testing::Values(PriceTextCase{"MarketZero", "0", 2, PriceTextFault::None},
                      PriceTextCase{"Plain", "1500.05", 2, PriceTextFault::None},
                      PriceTextCase{"Empty", "", 2, PriceTextFault::Empty},
                      PriceTextCase{"DotAlone", ".", 2, PriceTextFault::DotAlone},
                      PriceTextCase{"TwoDots", "12.5.0", 2, PriceTextFault::SecondDot},
                      PriceTextCase{"TwoDotsAfterThreeDecimals", "2.001.50", 2, PriceTextFault::SecondDot},
                      PriceTextCase{"ThreeDecimals", "12.345", 2, PriceTextFault::TooManyDecimals},
                      PriceTextCase{"FourDecimalsCurrency", "1.2345", 4, PriceTextFault::None},
                      PriceTextCase{"FiveDecimalsCurrency", "1.23456", 4, PriceTextFault::TooManyDecimals},
                      PriceTextCase{"Nan", "nan", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"Inf", "inf", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"UpperNan", "NAN", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"Exponent", "1e3", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"Hex", "0x1A", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"Negative", "-5", 2, PriceTextFault::BadCharacter},
                      PriceTextCase{"Blank", "1 5", 2, PriceTextFault::BadCharacter}),
    [](const auto& info) { return std::string(info.param.name); });

// The tick 500 is in 1/10000 rupee, shown as 0.05 in the OffTick message. The ltp 150000 is paise,
// 1500.00, and serves market orders' value.
OrderSecurity equity(int tick = 500, int lot = 1)
{
    OrderSecurity s;
    s.index = 3;
    s.token = 2885;
    s.wtoken = 5769;
    s.symbol = "RELIANCE";
    s.displayKey = "RELIANCE EQ";
    s.series = "EQ";
    s.exchange = "NN";
    s.marketLot = lot;
    s.tickSize = tick;
    s.ltp = 150000;
    return s;
}

// The currency future keeps equity's fields but has tick 25, shown as 0.0025 in the
// CurrencyOffTick message, and lot units of 1000.
OrderSecurity currencyFuture()
{
    OrderSecurity s = equity(25, 1);
    s.series = "FC";
    s.exchange = "CN";
    s.symbol = "USDINR";
    s.derivative = 1;
    s.currency = 1;
    s.lotUnits = 1000;
    return s;
}

TEST(TickRule, RoundsByPrintingNotTruncating)
{
    // RoundedUnits must round to the nearest unit. The next line shows a plain cast truncating to
    // 434, which would put 4.35 off a 5-paise tick.
    EXPECT_EQ(RoundedUnits(4.35 * 100), 435); // 434.99999999999994
    EXPECT_EQ(static_cast<long long>(4.35 * 100), 434);
    // Tick 500 is 5 paise. 4.35 is 435 paise, a multiple of 5; 1500.03 is 150003, which leaves 3
    // and so fails.
    EXPECT_TRUE(PriceOnTick(equity(500), 4.35));
    EXPECT_TRUE(PriceOnTick(equity(500), 1500.05));
    EXPECT_FALSE(PriceOnTick(equity(500), 1500.03));
    // Currency, tick 25 in 1/10000 rupee.
    EXPECT_TRUE(PriceOnTick(currencyFuture(), 1.2350));
    EXPECT_FALSE(PriceOnTick(currencyFuture(), 1.2345));
    // Commodity and BSE derivatives count the tick in paise.
    OrderSecurity gold = equity(5);
    gold.exchange = "MC";
    gold.commodity = 1;
    gold.derivative = 1;
    EXPECT_TRUE(PriceOnTick(gold, 4.35));
    EXPECT_FALSE(PriceOnTick(gold, 4.36));
}

TEST(TickRule, NoWholeDivisorIsRefusedNotDivided)
{
    double shown = -1;
    int decimals = 0;
    // A zero tick is refused, yet the out values are still filled (0 and 2 decimals), which is why
    // the chain's message reads "Tick Size :0.00".
    EXPECT_FALSE(PriceOnTick(equity(0), 10.00, &shown, &decimals));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(decimals, 2);
    // 50 ten-thousandths is half a paise; not being a whole number of paise, it is refused rather
    // than used as a divisor.
    EXPECT_FALSE(PriceOnTick(equity(50), 10.00)); // 50 / 100 is no divisor
    OrderSecurity noTick = currencyFuture();
    noTick.tickSize = 0;
    EXPECT_FALSE(PriceOnTick(noTick, 1.0));
}

// Records what the chain shows.
class RecordingPrompts final : public OrderPrompts {
public:
    // Every box the chain shows is kept in order; the chain tests expect exactly one.
    void box(Box kind, const std::string& text) override { shown.push_back({kind, text}); }
    bool askYesNo(const std::string& text, const std::string& caption) override
    {
        // The pair is stored as (caption, text), the reverse of the call's arguments; tests read
        // `.first` as the caption.
        questions.push_back({caption, text});
        return answer;
    }
    std::vector<std::pair<Box, std::string>> shown;
    std::vector<std::pair<std::string, std::string>> questions;
    // Confirmations are answered yes by default; tests set this to false to stop the chain right
    // after its question.
    bool answer = true;
};

// The one order mark, "Normal", has id 3, which is why a passing order's record carries order_mark
// 3.
OrderCheckContext context(const OrderSecurity& sec)
{
    OrderCheckContext c;
    c.hasActiveClient = true;
    c.activeClientId = "CID01";
    c.userId = "U1";
    c.security = sec;
    ExchangeSegment normal;
    normal.id = 3;
    CopyFixedText(normal.name, "Normal");
    normal.flag = 'A';
    c.marks = {normal};
    return c;
}

// This input passes the whole chain with equity(): 10 at 1500.05 is a value of 15000.50. Each
// chain case changes one field to make exactly one check fail.
OrderFormInput goodInput()
{
    OrderFormInput in;
    in.mode = 1;
    in.account = "ABC12";
    in.securityIndex = 3;
    in.actionIndex = 0;
    in.exchangeName = "NSE";
    in.orderType = "GFD";
    in.orderMarkName = "Normal";
    in.quantity = 10;
    in.priceText = "1500.05";
    in.triggerText = "0";
    return in;
}

// `change` edits a copy of the good input and context. `message` is the only box text expected.
// `focus` is the box id to focus, and 0 where the check focuses none.
struct ChainCase {
    const char* name;
    void (*change)(OrderFormInput&, OrderCheckContext&);
    const char* message;
    int focus;
};

class CheckChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(CheckChainTest, StopsAtTheFirstFaultWithItsMessageAndFocus)
{
    OrderFormInput in = goodInput();
    OrderCheckContext ctx = context(equity());
    GetParam().change(in, ctx);
    RecordingPrompts prompts;
    const ValidationOutcome out = ValidateOrder(in, ctx, prompts);
    // Result -1 with exactly one box shown proves the chain stops at its first fault.
    EXPECT_EQ(out.result, -1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].second, GetParam().message);
    EXPECT_EQ(out.focusId, GetParam().focus);
}

// Messages, typos included, must match exactly. AMO with SOR wins even when locked, so that check
// runs first. A lot of 0 is refused, never divided by. OverValueLimit is 1000 x 1500.05 = 1500050,
// over 1000000. Comma texts get a second line naming the mark to type.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckChainTest,
    ::testing::Values(
        ChainCase{"AmoWithSorFirstEvenWhenLocked",
                  [](OrderFormInput& i, OrderCheckContext& c) { i.amo = i.sor = true; c.terminalLocked = true; },
                  "Cannot Place Smart Order as AMO.", 0},
        ChainCase{"Locked", [](OrderFormInput&, OrderCheckContext& c) { c.terminalLocked = true; },
                  "Terminal is Locked. Pls Unlock to Place Order.", 0},
        ChainCase{"NoClient", [](OrderFormInput&, OrderCheckContext& c) { c.hasActiveClient = false; },
                  "Client not activated..", 0},
        ChainCase{"ShortAccount", [](OrderFormInput& i, OrderCheckContext&) { i.account = "AB1"; },
                  "Please Select proper Client for the Order", kAccount},
        ChainCase{"AccountPunctuation", [](OrderFormInput& i, OrderCheckContext&) { i.account = "AB|12"; },
                  "Please enter proper Client for the Order", kAccount},
        ChainCase{"NoSecurity", [](OrderFormInput& i, OrderCheckContext&) { i.securityIndex = -1; },
                  "Please Select proper Security for the Order", kSecurity},
        ChainCase{"NoExchange", [](OrderFormInput& i, OrderCheckContext&) { i.exchangeName.clear(); },
                  "Please Select proper exchange for the Order", kExchange},
        ChainCase{"NoOrderType", [](OrderFormInput& i, OrderCheckContext&) { i.orderType.clear(); },
                  "Please Select proper Time Restriction for the Order", kOrderType},
        ChainCase{"NoOrderMark", [](OrderFormInput& i, OrderCheckContext&) { i.orderMarkName.clear(); },
                  "Please Select proper Order Mark for the Order", kOrderMark},
        ChainCase{"NoSide", [](OrderFormInput& i, OrderCheckContext&) { i.actionIndex = -1; },
                  "Please Select Buy or Sell for the Order", kAction},
        ChainCase{"ZeroQuantity", [](OrderFormInput& i, OrderCheckContext&) { i.quantity = 0; },
                  "Please enter valid Quantity for the Order", kQuantity},
        ChainCase{"NotLotMultiple",
                  [](OrderFormInput& i, OrderCheckContext& c) { c.security.marketLot = 50; i.quantity = 75; },
                  "Please enter Quantity in mulitple of Market Lot :50", kQuantity},
        ChainCase{"ZeroLotNeverDivides", [](OrderFormInput&, OrderCheckContext& c) { c.security.marketLot = 0; },
                  "Please enter Quantity in mulitple of Market Lot :0", kQuantity},
        ChainCase{"OverQtyLimit", [](OrderFormInput& i, OrderCheckContext&) { i.quantity = 5001; },
                  "Please enter Quantity less than Order Qty Limit :5000", kQuantity},
        ChainCase{"EmptyPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText.clear(); },
                  "Please enter Price for the Order", kPrice},
        ChainCase{"NanPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "nan"; },
                  "Please enter Valid Price for the Order", kPrice},
        ChainCase{"InfPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "inf"; },
                  "Please enter Valid Price for the Order", kPrice},
        ChainCase{"ExponentPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "1e3"; },
                  "Please enter Valid Price for the Order", kPrice},
        ChainCase{"DotPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "."; },
                  "Please enter Valid Price for the Order.", kPrice},
        // A comma-decimal desktop's habit: the message says which mark to type.
        ChainCase{"CommaPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "1500,05"; },
                  "Please enter Valid Price for the Order\nPlease type the decimals after a full stop (for example "
                  "819.50).",
                  kPrice},
        ChainCase{"CommaTrigger", [](OrderFormInput& i, OrderCheckContext&) { i.triggerText = "1490,5"; },
                  "Please enter Valid Trigger Price for the Order\nPlease type the decimals after a full stop (for "
                  "example 819.50).",
                  kTrigger},
        ChainCase{"CommaQuantity",
                  [](OrderFormInput& i, OrderCheckContext&) {
                      // With quantityRead cleared the chain looks at quantityText, where "1,000"
                      // draws the hint to type digits alone.
                      i.quantityRead = false;
                      i.quantityText = "1,000";
                  },
                  "Please enter valid Quantity for the Order\nPlease type the digits alone, without a comma (for "
                  "example 1000).",
                  kQuantity},
        ChainCase{"CommaDisclosed",
                  [](OrderFormInput& i, OrderCheckContext&) {
                      // With disclosedRead cleared, "1,0" in disclosedText gets the same comma
                      // hint under the disclosed-quantity message.
                      i.disclosedRead = false;
                      i.disclosedText = "1,0";
                  },
                  "Please enter valid Disclosed Quantity.\nPlease type the digits alone, without a comma (for "
                  "example 1000).",
                  kDisclosed},
        ChainCase{"TwoDotsPrice", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "12.5.0"; },
                  "Please enter Valid Price for the Order. Only 1 decimal is allowed.", kPrice},
        ChainCase{"ThreeDecimals", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "12.345"; },
                  "Please enter Valid Price for the Order. Only 2 decimal position is allowed.", kPrice},
        ChainCase{"OffTick", [](OrderFormInput& i, OrderCheckContext&) { i.priceText = "1500.03"; },
                  "Please enter Price in mulitple of Tick Size :0.05", kPrice},
        ChainCase{"ZeroTickRefused", [](OrderFormInput&, OrderCheckContext& c) { c.security.tickSize = 0; },
                  "Please enter Price in mulitple of Tick Size :0.00", kPrice},
        ChainCase{"CurrencyOffTick",
                  [](OrderFormInput& i, OrderCheckContext& c) {
                      // 1.2345 is 12345 ten-thousandths, leaving 20 over the 25 tick, so the
                      // message shows the tick with four decimals.
                      c.security = currencyFuture();
                      i.exchangeName = "NSE-FX";
                      i.priceText = "1.2345";
                  },
                  "Please enter Price in mulitple of Tick Size :0.0025", kPrice},
        ChainCase{"OverValueLimit", [](OrderFormInput& i, OrderCheckContext&) { i.quantity = 1000; },
                  "Please enter Order Value less than Order Value Limit :1000000", kQuantity},
        ChainCase{"MarketOrderValueUsesLtp",
                  [](OrderFormInput& i, OrderCheckContext& c) {
                      // A price of 0 is a market order, so its value comes from the ltp set below.
                      i.priceText = "0";
                      i.quantity = 700;
                      c.security.ltp = 200000; // 2000 rupees x 700 = 1.4 million
                  },
                  "Please enter Order Value less than Order Value Limit :1000000", kQuantity},
        ChainCase{"NegativeDisclosed", [](OrderFormInput& i, OrderCheckContext&) { i.disclosed = -1; },
                  "Please enter valid Disclosed Quantity.", kDisclosed},
        ChainCase{"DisclosedOverQty",
                  [](OrderFormInput& i, OrderCheckContext& c) {
                      // Lot 5 keeps quantity 10 a lot multiple so the disclosed check is reached;
                      // 15 exceeds 10.
                      c.security.marketLot = 5;
                      i.disclosed = 15;
                  },
                  "Please enter Disclosed Quantity less than Order Quantity.", kDisclosed},
        ChainCase{"TriggerNan", [](OrderFormInput& i, OrderCheckContext&) { i.triggerText = "nan"; },
                  "Please enter Valid Trigger Price for the Order", kTrigger},
        ChainCase{"TriggerOffTick", [](OrderFormInput& i, OrderCheckContext&) { i.triggerText = "1490.01"; },
                  "Please enter Trigger Price in mulitple of Tick Size :0.05", kTrigger},
        ChainCase{"SmartOrderInDerivatives",
                  [](OrderFormInput& i, OrderCheckContext& c) {
                      // A derivative with the smart flag is refused with no box to focus.
                      c.security.derivative = 1;
                      i.sor = true;
                  },
                  "Error : Cannot Place Smart Order in FNO Segment.", 0},
        ChainCase{"ModifyAfterATrade",
                  [](OrderFormInput& i, OrderCheckContext& c) {
                      i.mode = 2;
                      i.orderNo = 1000001;
                      i.openQty = 10;
                      // The current open quantity, 4, differs from the form's 10, so the modify is
                      // refused; the lambda ignores its argument.
                      c.currentOpenQty = [](double) { return 4; };
                  },
                  "Open Qty has changed due to Trade Confirmation. Pls Re-Modify the Order.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckChain, FillsTheRecordInPaiseAndTheStoreRecordInRupees)
{
    RecordingPrompts prompts;
    const ValidationOutcome out = ValidateOrder(goodInput(), context(equity()), prompts);
    ASSERT_EQ(out.result, 0);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(prompts.questions.empty());
    // The order record holds paise (150005) while the store record holds rupees (1500.05), both
    // from the price text "1500.05".
    EXPECT_DOUBLE_EQ(out.data.price, 150005);
    EXPECT_EQ(out.data.side, 'B');
    EXPECT_EQ(out.data.amo, 'N');
    EXPECT_EQ(out.data.order_mark, 3);
    EXPECT_STREQ(out.data.client_id, "CID01");
    EXPECT_DOUBLE_EQ(out.info.price, 1500.05);
    EXPECT_STREQ(out.info.status, "NEWF");
    EXPECT_EQ(out.info.open_qty, 10);
    // The log line writes the trigger "0" as 0.00 while the price keeps its typed text.
    EXPECT_EQ(out.line, "Placing New Normal Buy Order for Client ABC12, Security RELIANCE EQ|NN, Qty 10, Price "
                        "1500.05 Trigger Price 0.00");
    // A disclosed quantity equal to the quantity passes; an order of value 0 at market too.
    OrderFormInput in = goodInput();
    // A disclosed quantity equal to the quantity passes, since only a greater one fails; `prompts`
    // is reused, and this run shows no box.
    in.disclosed = 10;
    in.priceText = "0";
    EXPECT_EQ(ValidateOrder(in, context(equity()), prompts).result, 0);
}

TEST(CheckChain, BeSeriesAlwaysAsksWithTheTradeForTradeNote)
{
    OrderSecurity be = equity();
    be.series = "BE";
    RecordingPrompts prompts;
    prompts.answer = false;
    // confirmOrders is not set, yet a BE security still asks; answering no makes the result -1.
    EXPECT_EQ(ValidateOrder(goodInput(), context(be), prompts).result, -1);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].first, "Do You want to place order");
    EXPECT_NE(prompts.questions[0].second.find("trade-for-trade group"), std::string::npos);
    // The question text must start with this header; its trade-for-trade note is only checked to
    // appear somewhere.
    EXPECT_EQ(prompts.questions[0].second.rfind("Placing New Order for\n\nClient Code\t\t:\tABC12\n", 0), 0u);
}

// A market order's confirmation shows its price in the format of the
// trigger beside it: "0.00" and "0.00", and a currency's "0.0000" twice.
TEST(CheckChain, AMarketOrdersConfirmationShowsItsPriceAsItsTrigger)
{
    OrderSecurity currency = equity();
    // Setting `currency` is what switches the zero shown to four decimals.
    currency.currency = true;
    for (const auto& [security, zero] : {std::pair{equity(), "0.00"}, std::pair{currency, "0.0000"}}) {
        RecordingPrompts prompts;
        prompts.answer = false;
        OrderCheckContext ctx = context(security);
        ctx.confirmOrders = true;
        OrderFormInput in = goodInput();
        in.priceText = "0";
        ValidateOrder(in, ctx, prompts);
        ASSERT_EQ(prompts.questions.size(), 1u);
        const std::string& text = prompts.questions[0].second;
        // Each zero is matched with its tab, colon and newline, so a price printed in a different
        // format than its trigger fails.
        EXPECT_NE(text.find(std::string("Price\t\t\t:\t") + zero + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Trigger Price\t\t:\t") + zero + "\n"), std::string::npos) << text;
    }
}

TEST(CheckChain, TheConfirmationBoxPutsEveryValueInOneColumn)
{
    RecordingPrompts prompts;
    prompts.answer = false;
    OrderCheckContext ctx = context(equity());
    ctx.confirmOrders = true;
    ValidateOrder(goodInput(), ctx, prompts);
    ASSERT_EQ(prompts.questions.size(), 1u);
    // ConfirmationBoxText turns the tab-aligned question into an HTML table of label, colon and
    // value cells.
    const std::string box = ConfirmationBoxText(prompts.questions[0].second).html;
    // Labels of any length, with two tabs or three, sit in the first cell and
    // their values in the third; nothing is left to tab stops.
    EXPECT_EQ(box.find('\t'), std::string::npos) << box;
    for (const char* label : {"Client Code", "Security", "Exchange", "Price", "Trigger Price", "Order Mark"})
        EXPECT_NE(box.find(std::string("<tr><td>") + label + "</td><td>&nbsp;:&nbsp;</td><td>"), std::string::npos)
            << label << " in " << box;
    EXPECT_NE(box.find("<td>Client Code</td><td>&nbsp;:&nbsp;</td><td>ABC12</td>"), std::string::npos) << box;
    EXPECT_EQ(box.rfind("<html><table", 0), 0u);
    // "<" and "&" are escaped, a blank line becomes a one-cell spacer row, and a line split at
    // tabs, colon and tab becomes three cells.
    EXPECT_EQ(ConfirmationBoxText("a<b & c\n\nL\t\t\t:\t1").html,
              "<html><table cellspacing=\"0\" cellpadding=\"1\"><tr><td colspan=\"3\">a&lt;b &amp; c</td></tr>"
              "<tr><td colspan=\"3\">&nbsp;</td></tr><tr><td>L</td><td>&nbsp;:&nbsp;</td><td>1</td></tr>"
              "</table></html>");
}

TEST(CheckChain, ModesOtherThanNewDropTheSmartFlag)
{
    OrderFormInput in = goodInput();
    // Mode 3 is the cancel path, as the log line's "Canceling" shows; the smart flag set here must
    // not survive.
    in.mode = 3;
    in.sor = true;
    in.orderNo = 1000001;
    RecordingPrompts prompts;
    const ValidationOutcome out = ValidateOrder(in, context(equity()), prompts);
    ASSERT_EQ(out.result, 0);
    EXPECT_FALSE(out.sorFlag);
    EXPECT_EQ(out.data.sor, 0);
    EXPECT_EQ(out.line.rfind("Canceling Normal Buy Order for Client ABC12, TWXS Order no 1000001,", 0), 0u);
    // The order's price as its box shows it, though a cancel sends none.
    EXPECT_NE(out.line.find(", Price " + in.priceText + " Trigger Price 0.00"), std::string::npos) << out.line;
}

} // namespace

} // namespace test_order_checks

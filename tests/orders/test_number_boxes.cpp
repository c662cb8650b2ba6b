// Every number box of order entry refuses a figure typed with a comma (a
// comma-decimal desktop's "1,50", a grouped "1,000") through the one
// refusal, which says what to type instead: the decimals after a full stop
// in a box of figures, the digits alone in a box of whole numbers. The same
// boxes typed right are taken. (The order form's own boxes are rows of the
// check chain's table; the alert box's and the option calculator's have
// their own tables.)
#include "orders/BasketMargin.h"
#include "orders/BasketRequest.h"
#include "orders/OrderMargin.h"
#include "orders/TsloOrder.h"

#include "app/base/BoxNumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace test_number_boxes {

namespace {

const char kFigureHint[] = "\nPlease type the decimals after a full stop (for example 819.50).";
const char kWholeHint[] = "\nPlease type the digits alone, without a comma (for example 1000).";

OrderSecurity equity()
{
    OrderSecurity s;
    s.index = 0;
    s.token = 1000;
    s.scripCode = 5000;
    s.exchange = "NN";
    s.displayKey = "SBIN";
    s.series = "EQ";
    s.tickSize = 500;
    s.marketLot = 1;
    s.lotUnits = 1;
    s.denominator = 1;
    s.ltp = 82000;
    return s;
}

// The trailing panel of a bracket buy at 820.00 with the market at 820.00.
std::string tsloRefusal(const std::function<void(TsloPanelInput&)>& typed)
{
    TsloPanelInput in;
    in.kind = 4;
    in.mode = 1;
    in.spreadEnabled = true;
    in.spreadText = "2";
    in.trailAtEnabled = true;
    in.market = false;
    in.whenText = "821";
    in.bookProfit = true;
    in.bpPriceText = "850";
    in.bpDisclosedText = "";
    in.entrySide = 'B';
    in.orderPricePaise = 82000;
    in.ltpPaise = 82000;
    typed(in);
    return CheckTsloPanel(in).message;
}

// A basket's leg of one buy of SBIN: 10 at 827.50, then what was typed.
void sbinLeg(BasketLegRow& r, const std::function<void(BasketLegRow&)>& typed)
{
    r.selected = true;
    r.secIndex = 0;
    r.name = "SBIN";
    r.action = "BUY";
    r.exchange = "NSE";
    r.mark = "Normal";
    r.quantity = "10";
    r.price = "827.50";
    typed(r);
}

// A basket of that leg.
std::string basketRefusal(const std::function<void(BasketLegRow&)>& typed)
{
    BasketForm form;
    form.client = "ABC12";
    sbinLeg(form.legs[0], typed);
    BasketContext ctx;
    ctx.userId = "U1";
    ctx.sessionId = "CID01";
    ctx.security = [](int) { return equity(); };
    ctx.markCode = [](const std::string&) { return 0; };
    ctx.takeRequestNumber = [] { return 1; };
    BasketRequest request;
    BasketFailure failure;
    return BuildBasketRequest(form, ctx, request, failure) ? std::string() : failure.text;
}

// The order form's margin query of 10 SBIN at 827.50.
std::string marginRefusal(const std::function<void(MarginInput&)>& typed)
{
    MarginInput in;
    in.clientCode = "ABC12";
    in.exchangeText = "NSE";
    in.quantity = 10;
    in.quantityText = "10";
    in.priceText = "827.50";
    in.security = equity();
    in.clientId = "CID01";
    in.userId = "U1";
    typed(in);
    return PlanMargin(in).refusal.text;
}

// The basket's margin of its first leg: 10 SBIN at 827.50.
std::string basketMarginRefusal(const std::function<void(BasketLegRow&)>& typed)
{
    BasketMarginInput in;
    in.selector = 1;
    in.client = "ABC12";
    in.clientId = "CID01";
    in.userId = "U1";
    sbinLeg(in.legs[0], typed);
    std::vector<BasketMarginLeg> legs;
    BasketFailure stop;
    std::string immediate;
    PrepareBasketMargin(in, [](int) { return equity(); }, legs, stop, immediate);
    return stop.text;
}

struct BoxCase {
    const char* box;
    std::function<std::string(const std::string& typed)> refusalOf; // empty: taken
    const char* right;  // the figure typed right: taken
    const char* comma;  // the same with a comma: refused
    const char* message;
    BoxKind kind;
};

} // namespace

TEST(NumberBoxes, ACommaIsRefusedWithWhatToTypeInEveryBox)
{
    const BoxCase cases[] = {
        {"trailing spread", [](const std::string& t) { return tsloRefusal([&](TsloPanelInput& i) { i.spreadText = t; }); },
         "1.50", "1,50", "Please enter Valid Spread for the Order", BoxKind::Figure},
        {"trailing when", [](const std::string& t) { return tsloRefusal([&](TsloPanelInput& i) { i.whenText = t; }); },
         "821.50", "821,50", "Please enter Valid Trailing Price for the Order", BoxKind::Figure},
        {"book-profit price",
         [](const std::string& t) { return tsloRefusal([&](TsloPanelInput& i) { i.bpPriceText = t; }); }, "850.50",
         "850,50", "Please enter Valid Book Profit Price for the Order", BoxKind::Figure},
        {"book-profit disclosed",
         [](const std::string& t) { return tsloRefusal([&](TsloPanelInput& i) { i.bpDisclosedText = t; }); }, "1000",
         "1,000", "Please enter Valid Book Profit Disclosed Qty for the Order", BoxKind::Whole},
        {"recommendation trigger",
         [](const std::string& t) {
             return tsloRefusal([&](TsloPanelInput& i) {
                 i.kind = 5;
                 i.triggerText = t;
             });
         },
         "810.50", "810,50", "Please enter Valid TSLO Trigger Price for the Order", BoxKind::Figure},
        {"basket price", [](const std::string& t) { return basketRefusal([&](BasketLegRow& r) { r.price = t; }); },
         "827.50", "827,50", "Please enter Valid Price for the Order", BoxKind::Figure},
        {"basket trigger", [](const std::string& t) { return basketRefusal([&](BasketLegRow& r) { r.trigger = t; }); },
         "820.50", "820,50", "Please enter Valid Trigger Price for the Order", BoxKind::Figure},
        {"basket quantity", [](const std::string& t) { return basketRefusal([&](BasketLegRow& r) { r.quantity = t; }); },
         "1000", "1,000", "Please enter Quantity for the Order", BoxKind::Whole},
        {"basket disclosed",
         [](const std::string& t) { return basketRefusal([&](BasketLegRow& r) { r.disclosed = t; }); }, "5", "1,0",
         "Please enter Disclosed Quantity in mulitple of Market Lot :1", BoxKind::Whole},
        {"margin price", [](const std::string& t) { return marginRefusal([&](MarginInput& i) { i.priceText = t; }); },
         "827.50", "827,50", "Please enter Price to calculate margin", BoxKind::Figure},
        {"margin quantity",
         [](const std::string& t) {
             return marginRefusal([&](MarginInput& i) {
                 i.quantityText = t;
                 i.quantity = static_cast<int>(BoxWholeNumber(t).value_or(0));
             });
         },
         "10", "1,0", "Please enter Quantity to calculate margin", BoxKind::Whole},
        {"basket margin quantity",
         [](const std::string& t) { return basketMarginRefusal([&](BasketLegRow& r) { r.quantity = t; }); }, "10",
         "1,0", "Please enter Quantity to calculate required margin", BoxKind::Whole},
        {"basket margin price",
         [](const std::string& t) { return basketMarginRefusal([&](BasketLegRow& r) { r.price = t; }); }, "827.50",
         "827,50", "Please enter valid Price to calculate required margin", BoxKind::Figure},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.box);
        EXPECT_EQ(c.refusalOf(c.right), "") << c.right << " is refused";
        EXPECT_EQ(c.refusalOf(c.comma), std::string(c.message) + (c.kind == BoxKind::Whole ? kWholeHint : kFigureHint));
    }
}

// What to type instead fits what was typed and the box: a grouped figure is
// told to leave the thousands commas out, a decimal comma to type a full
// stop, a whole number the digits alone with an example within the box's
// range (the lock time's at most 30).
TEST(NumberBoxes, TheHintFitsWhatWasTypedAndTheBox)
{
    const struct {
        const char* typed;
        BoxKind kind;
        long long most;
        const char* hint;
    } cases[] = {
        {"1,000.50", BoxKind::Figure, 1000, "\nPlease leave out the thousands commas (for example 1000.50)."},
        {"1,00,000", BoxKind::Figure, 1000, "\nPlease leave out the thousands commas (for example 1000.50)."},
        {"819,50", BoxKind::Figure, 1000, kFigureHint},
        {"1,000", BoxKind::Whole, 99999999, kWholeHint},
        {"1,5", BoxKind::Whole, 30, "\nPlease type the digits alone, without a comma (for example 30)."},
        {"819.50", BoxKind::Figure, 1000, ""},
        // A full stop in a box of whole numbers is told the same.
        {"5.0", BoxKind::Whole, 30, "\nPlease type the digits alone, without a full stop (for example 30)."},
        {"1.000", BoxKind::Whole, 99999999, "\nPlease type the digits alone, without a full stop (for example 1000)."},
        {"1.000,5", BoxKind::Whole, 100, "\nPlease type the digits alone, without a comma or a full stop (for example 100)."},
        {"5", BoxKind::Whole, 30, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxRefusal("M", c.typed, c.kind, c.most), std::string("M") + c.hint) << c.typed;
}

} // namespace test_number_boxes

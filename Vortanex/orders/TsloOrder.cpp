/*
 * Writes the request lines for trailing stop-loss and bracket orders, reads the server's replies,
 * and checks the trailing boxes of the order panel. BuildTsloRequest joins a COrderData into one
 * '|'-separated line whose code is 120 plus the mode (121 to 123), and ParseTsloReply takes only a
 * reply coded 50 above the request. The kind helpers map the trailing kind (1 to 5) as the panel
 * is expanded, book profit is toggled or validation runs. CheckTsloPanel checks spread, trailing
 * price, book profit and trigger in that order and stops at the first refusal. The info text sent
 * in each request is shared under a mutex so a test can fix it.
 */
#include "orders/TsloOrder.h"

#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/MachineDetails.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "watch/base/TextSplit.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace tslo_order_detail {
namespace {

std::mutex g_infoMutex;
std::string g_infoText; // guarded by g_infoMutex
// While set, GetInfoText returns g_infoText instead of building it from the device id.
bool g_infoSet = false; // guarded by g_infoMutex: a test's own text stands

std::string f2(double v) { return formatText("%.2lf", v); }
std::string f4(double v) { return formatText("%.4lf", v); }

// The line starts with the code, and each add puts a '|' before its value:
// Fields(121).add("A").add(5L) gives "121|A|5".
class Fields {
public:
    explicit Fields(int code) : m_text(std::to_string(code)) {}
    Fields& add(std::string_view v)
    {
        m_text += '|';
        m_text += v;
        return *this;
    }
    Fields& add(long v) { return add(std::to_string(v)); }
    Fields& add(char c) { return add(std::string_view(&c, 1)); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Modes 7, 8 and 14 act on an existing position, so they are treated like modify and cancel in the
// kind helpers.
bool squareOffMode(int mode) { return mode == 7 || mode == 8 || mode == 14; }

} // namespace
} // namespace tslo_order_detail

std::string TsloKindText(int kind)
{
    switch (kind) {
    case 1: return "TSLO Existing";
    case 2: return "Bracket Order Existing";
    case 3: return "TSLO New";
    case 4: return "Bracket Order New";
    case 5: return "Nifty Morrowpick";
    // Kinds outside 1 to 5 have no text.
    default: return {};
    }
}

std::string GetInfoText()
{
    {
        // The lock is released before the default text is built, so DeviceIdInRequest runs outside
        // it.
        std::lock_guard lock(tslo_order_detail::g_infoMutex);
        if (tslo_order_detail::g_infoSet)
            return tslo_order_detail::g_infoText;
    }
    // Made from the device id as it is now, so a device id read after the
    // first request is the one sent; written as every request writes it.
    return std::string(kBuildText) + " " + DeviceIdInRequest();
}

void SetInfoTextForTest(const std::string& text)
{
    std::lock_guard lock(tslo_order_detail::g_infoMutex);
    tslo_order_detail::g_infoText = text;
    // An empty text clears the test's text and brings back the built one.
    tslo_order_detail::g_infoSet = !text.empty();
}

TsloRequest BuildTsloRequest(const COrderData& d, const OrderSecurity& sec, const TsloRequestContext& ctx)
{
    TsloRequest out;
    // An out-of-range trailing type or mode returns the request with its default values, and no
    // line is built.
    if (d.trailing_type < 1 || d.trailing_type > 5 || ctx.mode < 1 || ctx.mode > 3)
        return out;
    const int code = 120 + ctx.mode;
    const std::string_view clientId = FixedTextView(d.client_id);
    const std::string_view client = FixedTextView(d.client_code);
    const std::string_view orderType = FixedTextView(d.validity);
    const char derivatives = sec.derivative == 1 ? 'Y' : 'N';
    // A user of type 'G' sends the security's wtoken in place of its token.
    const long token = ctx.userType == 'G' ? sec.wtoken : sec.token;
    tslo_order_detail::Fields r(code);
    // The client code is written twice, once in each of the fourth and fifth fields.
    r.add(clientId).add(ctx.userId).add(client).add(client).add(static_cast<long>(d.trailing_type));
    switch (code) {
    case 121:
        r.add(derivatives).add(token).add(FixedTextView(d.exchange)).add(d.side).add(static_cast<long>(d.quantity))
            .add(tslo_order_detail::f2(d.price)).add(static_cast<long>(d.disclosed)).add(tslo_order_detail::f2(d.trigger))
            .add(d.trailing_side).add(tslo_order_detail::f4(d.spread)).add(tslo_order_detail::f2(d.trailing_when))
            .add(tslo_order_detail::f2(d.bp_price)).add(static_cast<long>(d.bp_disclosed)).add("1").add(ctx.infoText)
            .add(orderType).add("").add("4").add(static_cast<long>(d.auto_square_off));
        break;
    case 122:
        r.add(static_cast<long>(d.trailing_order_no)).add(derivatives).add(static_cast<long>(d.quantity))
            .add(static_cast<long>(d.first_leg_traded)).add(tslo_order_detail::f2(d.price)).add(static_cast<long>(d.disclosed))
            .add(tslo_order_detail::f2(d.trigger)).add(tslo_order_detail::f4(d.spread)).add(tslo_order_detail::f2(d.trailing_when))
            .add(tslo_order_detail::f2(d.bp_price)).add(static_cast<long>(d.bp_disclosed)).add("1").add(ctx.infoText)
            .add(orderType).add("").add("4").add(static_cast<long>(d.auto_square_off));
        break;
    default:
        // The 123 line carries only the trailing order number, the info text, an empty field and
        // "4".
        r.add(static_cast<long>(d.trailing_order_no)).add(ctx.infoText).add("").add("4");
        break;
    }
    out.code = code;
    out.text = "NoOfOrders=1&OrderData1=" + r.text();
    return out;
}

TsloReply ParseTsloReply(int requestCode, std::string_view reply)
{
    TsloReply out;
    std::vector<std::string> f;
    SplitString(reply, '|', f);
    // Fewer than four fields gives the default reply kind with no message.
    if (reply.empty() || f.size() < 4)
        return out;
    // For a 121 request the first field must read 171; an empty first field is refused even if
    // strtol's 0 would match.
    if (std::strtol(f[0].c_str(), nullptr, 10) != requestCode + 50 || f[0].empty()) {
        out.kind = TsloReply::Kind::Invalid;
        out.message = "Invalid response received from server";
        return out;
    }
    // Any non-zero status field is a refusal, and field 2 is its text.
    if (std::strtol(f[1].c_str(), nullptr, 10) != 0) {
        out.kind = TsloReply::Kind::Refused;
        out.message = f[2];
        return out;
    }
    out.kind = TsloReply::Kind::Accepted;
    out.message = f[2];
    // Each '.' in an accepted message becomes a line break.
    for (char& c : out.message)
        if (c == '.')
            c = '\n';
    // The trailing id is field 5; with four or five fields the reply is accepted but marked as
    // missing it.
    if (f.size() > 5)
        out.trailingId = static_cast<int>(std::strtol(f[5].c_str(), nullptr, 10));
    else
        out.idMissing = true;
    return out;
}

// Square-off modes always open as kind 1; kind 5 is kept; mode 1 opens as kind 3; otherwise an
// unset kind 0 becomes 1 (kind 0 in mode 2 gives 1).
int TsloKindOnExpand(int kind, int mode)
{
    if (tslo_order_detail::squareOffMode(mode))
        return 1;
    if (kind == 5)
        return 5;
    if (mode == 1)
        return 3;
    return kind == 0 ? 1 : kind;
}

char TsloTrailSideOnExpand(char orderSide, int mode)
{
    // In mode 1 the trail runs against the order: 'B' gives 'S', and any other side gives 'B'.
    if (mode == 1)
        return orderSide == 'B' ? 'S' : 'B';
    return orderSide;
}

// Book profit moves kind 1 to 2 and 3 to 4, and clearing it moves them back; kind 5 and others are
// left alone.
int TsloKindWithBookProfit(int kind, bool bookProfit)
{
    if (bookProfit)
        return kind == 1 ? 2 : kind == 3 ? 4 : kind;
    return kind == 2 ? 1 : kind == 4 ? 3 : kind;
}

int TsloKindForValidation(int kind, bool bookProfit, int mode)
{
    if (kind != 0)
        return kind;
    // An unset kind is chosen by whether the mode acts on an existing order: mode 2 with book
    // profit gives 2, mode 1 without it gives 3.
    const bool existing = mode == 2 || mode == 3 || tslo_order_detail::squareOffMode(mode);
    if (bookProfit)
        return existing ? 2 : 4;
    return existing ? 1 : 3;
}

double TsloTriggerBase(bool legTrails, bool whenPriceReaches, double whenPrice, int kind, double orderPrice,
                       double lastPrice)
{
    double base;
    // A trailing leg takes precedence over the trigger price, which comes before the order price
    // of kinds 3 and 4; a zero base falls back to the last price.
    if (legTrails)
        base = lastPrice;
    else if (whenPriceReaches)
        base = whenPrice;
    else
        base = kind == 3 || kind == 4 ? orderPrice : 0;
    return base == 0 ? lastPrice : base;
}

double TsloTrailingTrigger(char trailSide, double spread, double basePrice, double lastPrice)
{
    // A spread that is zero, negative or NaN gives -1; otherwise a buy trail with spread 2 on base
    // 100 gives 102 and a sell trail gives 98.
    if (!(spread > 0))
        return -1;
    const double base = basePrice == 0 ? lastPrice : basePrice;
    return trailSide == 'B' ? base + spread : base - spread;
}

double TsloSpinStep(double value, int direction, double tickRupees)
{
    // Without a positive tick the step is 0.01, and the result is never below 0.
    const double step = tickRupees > 0 ? tickRupees : 0.01;
    double next = value + (direction > 0 ? step : -step);
    if (next < 0)
        next = 0;
    // Shown with at most four decimals: drop the binary residue.
    return std::round(next * 10000.0) / 10000.0;
}

namespace tslo_order_detail {
namespace {

// A panel box's figure: empty reads as 0 (refused as blank by each check),
// anything but one whole number is no figure at all.
std::optional<double> figure(const std::string& text)
{
    // Empty text reads as 0 so the zero checks refuse it with their blank message.
    return BoxNumberText(text).empty() ? std::optional<double>(0) : BoxFigure(text);
}

} // namespace
} // namespace tslo_order_detail

TsloPanelOutcome CheckTsloPanel(const TsloPanelInput& in)
{
    using namespace tslopanel;
    TsloPanelOutcome out;
    const double ltp = in.ltpPaise / 100.0;
    // With no last price (ltpPaise 0 or less) every out-of-range check is skipped.
    const bool ranged = in.ltpPaise > 0;
    // Each refusal returns a copy of out, keeping the values filled by earlier checks.
    auto refuse = [&out](const std::string& text, int focusId, bool info) {
        out.message = text;
        out.focusId = focusId;
        out.infoBox = info;
        return out;
    };
    if (in.spreadEnabled && (in.mode == 1 || in.mode == 2)) {
        const std::optional<double> typed = tslo_order_detail::figure(in.spreadText);
        if (!typed)
            return refuse(BoxRefusal("Please enter Valid Spread for the Order", in.spreadText), kSpread, false);
        const double spread = *typed;
        if (spread <= 0)
            return refuse(formatText("TSLO Spread cannot be Blank or Zero [%lf].", spread), kSpread, true);
        // The spread must stay below the last price: with LTP 250.00, a spread of 250 is refused.
        if (ranged && spread >= ltp)
            return refuse("TSLO Spread is out of range.", kSpread, true);
        out.spread = spread;
    }
    if (in.trailAtEnabled) {
        if (in.market) {
            out.trailingWhen = 0;
        } else {
            const std::optional<double> typed = tslo_order_detail::figure(in.whenText);
            if (!typed)
                return refuse(BoxRefusal("Please enter Valid Trailing Price for the Order", in.whenText), kWhenPrice, false);
            const double when = *typed;
            if (when <= 0)
                return refuse("Trailing When cannot be Blank or Zero.", kWhenPrice, true);
            // The trailing price may be at most twice the LTP: with LTP 250.00, 500.01 is refused.
            if (ranged && when * 100 > 2 * in.ltpPaise)
                return refuse("Trailing When is out of range.", kWhenPrice, true);
            // The price is stored in paise to two decimals: 123.456 rupees becomes 12345.6.
            out.trailingWhen = std::round(when * 100 * 100) / 100;
        }
    }
    if (in.bookProfit || in.kind == 5) {
        // Empty discloses nothing (-1); any other text is one whole number, never "1.5" read as 1.
        const std::optional<long long> bpDisclosed = BoxWholeNumber(in.bpDisclosedText);
        if (!in.bpDisclosedText.empty() && !bpDisclosed)
            return refuse(BoxRefusal("Please enter Valid Book Profit Disclosed Qty for the Order", in.bpDisclosedText,
                                     BoxKind::Whole),
                          kBpDisclosed, false);
        out.bpDisclosed = bpDisclosed ? static_cast<int>(*bpDisclosed) : -1;
        const std::optional<double> typed = tslo_order_detail::figure(in.bpPriceText);
        if (!typed)
            return refuse(BoxRefusal("Please enter Valid Book Profit Price for the Order", in.bpPriceText), kBpPrice, false);
        const double bp = *typed;
        if (bp <= 0)
            return refuse("Book Profit Price cannot be Blank or Zero.", kBpPrice, false);
        if (ranged && bp > 2 * ltp)
            return refuse("Book Profit Price is out of range.", kBpPrice, false);
        // A book profit on the loss side of the order's price would close the
        // position at a loss the moment it opens (a slip for 830 typed 810).
        const double reference = in.orderPricePaise > 0 ? in.orderPricePaise / 100.0 : ltp;
        // The order price is used when known and the LTP otherwise; with neither, the side checks
        // are skipped. A buy at 830 with book profit 810 is refused.
        if (reference > 0 && in.entrySide == 'B' && !(bp > reference))
            return refuse("Book Profit Price should be above the order price for a Buy", kBpPrice, false);
        if (reference > 0 && in.entrySide == 'S' && !(bp < reference))
            return refuse("Book Profit Price should be below the order price for a Sell", kBpPrice, false);
        out.bpPrice = std::round(bp * 100 * 100) / 100;
    }
    if (in.kind == 5) {
        const std::optional<double> typed = tslo_order_detail::figure(in.triggerText);
        if (!typed)
            return refuse(BoxRefusal("Please enter Valid TSLO Trigger Price for the Order", in.triggerText), kTrigger, false);
        const double trigger = *typed;
        if (trigger <= 0)
            return refuse("TSLO Trigger Price cannot be Blank or Zero.", kTrigger, false);
        if (ranged && trigger > 2 * ltp)
            return refuse("TSLO Trigger Price is out of range.", kTrigger, false);
        out.trigger = std::round(trigger * 100 * 100) / 100;
    }
    // An unset kind is resolved from book profit and mode only after every box has passed.
    out.kind = TsloKindForValidation(in.kind, in.bookProfit, in.mode);
    return out;
}

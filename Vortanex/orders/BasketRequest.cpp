/*
 * Validates a basket order form, turns its ticked rows into one '&'-joined request text, and reads
 * the server's per-leg replies. BuildBasketRequest checks the client and trading password and
 * writes a header whose transaction code depends on the form mode. For each ticked row it runs
 * checkLeg, which validates the row and converts it into LegValues, then appends an OrderDataN
 * record and a log line. BasketPriceOnTick serves both the price and the trigger checks.
 * ReadBasketReply splits a '~'-separated reply into results that BasketResultLine and
 * BasketReplyResult read.
 */
#include "orders/BasketRequest.h"

#include "app/base/MachineDetails.h"
#include "app/base/LogWriter.h"
#include "app/base/BoxNumber.h"
#include "watch/base/TextSplit.h"
#include "pf/number_text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace basket_request_detail {
namespace {

// The printf attribute lets the compiler check each call's arguments against its format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // A first pass with a null buffer only measures the length. The arguments are copied because a
    // va_list cannot be walked twice. A negative count yields an empty string.
    const int n = pf::c_vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        pf::c_vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The characters a client code or a price never holds.
constexpr const char* kBadClientChars = " \"@`|~!#$%^&*()_-=+\\;:'[{]}<,>/?";

// Refuses letters, any character from kBadClientChars (which include space and '-', so a negative
// price fails) and more than one '.'.
bool hasBadPriceChar(const std::string& s)
{
    for (char c : s)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr(kBadClientChars, c))
            return true;
    return std::count(s.begin(), s.end(), '.') > 1;
}

// More than `most` characters after the first '.'.
bool tooManyDecimals(const std::string& s, size_t most)
{
    // Example: "1.234" with most 2 fails on its three digits after the dot. "12" has no dot and
    // passes, and so does an empty string.
    const size_t dot = s.find('.');
    return dot != std::string::npos && s.size() - dot - 1 > most;
}

// A box's whole number (an empty box is 0); false when it holds anything
// else: a sign, a separator, a fraction. The legs' numbers are long long,
// bounded by the order limits further on.
bool readInt(const std::string& text, long long& out)
{
    const std::string t = trim(text);
    if (t.empty()) {
        out = 0;
        return true;
    }
    // A refused text still writes 0 to out before the function returns false.
    const std::optional<long long> v = BoxWholeNumber(t, LLONG_MAX);
    out = v.value_or(0);
    return v.has_value();
}

// Maps the exchange name on a row to the two-letter code put in the order record. Any other name
// gives an empty code, which checkLeg refuses.
std::string exchangeCode(const std::string& name)
{
    if (name == "NSE")
        return "NN";
    if (name == "BSE")
        return "BN";
    if (name == "NSE-FX")
        return "CN";
    if (name == "BSE-CDX")
        return "CB";
    if (name == "MCX-CM")
        return "MC";
    return {};
}

// "%.0lf" read back: a value that is 434.99999 in binary still counts as 435.
long long scaled(double v, double factor)
{
    char text[64];
    pf::c_snprintf(text, sizeof text, "%.0lf", v * factor);
    return std::strtoll(text, nullptr, 10);
}

} // namespace
} // namespace basket_request_detail

// Scales the price text to whole units and tests it against the tick size, which is stored on a
// different scale in each branch. tickText gets the tick in price form for the refusal message.
// Example for the last branch: tickSize 500 and price 12.35 give t 1235 and step 5. Since 1235 % 5
// is 0 the price passes, and tickText reads 0.05.
bool BasketPriceOnTick(const std::string& text, const OrderSecurity& sec, std::string& tickText)
{
    // An unreadable text counts as 0, which lies on any tick, so the callers parse the text first.
    const double v = BoxFigure(text).value_or(0);
    long long t = 0;
    long long step = 0;
    if (sec.currency) {
        // Currency: tickSize 25 and price 1.2350 give t 12350, which is a multiple of 25, and
        // tickText 0.0025.
        t = basket_request_detail::scaled(v, 10000);
        step = sec.tickSize;
        tickText = basket_request_detail::format("%0.4lf", sec.tickSize / 10000.0);
    } else if (sec.commodity || (sec.derivative == 1 && sec.exchange == "BN")) {
        t = basket_request_detail::scaled(v, 100);
        step = sec.tickSize;
        tickText = basket_request_detail::format("%0.2lf", sec.tickSize / 100.0);
    } else {
        t = basket_request_detail::scaled(v, 100);
        step = sec.tickSize / 100;
        tickText = basket_request_detail::format("%0.2lf", sec.tickSize / 10000.0);
    }
    if (step <= 0) {
        // A tick the rule cannot divide by: no price can be shown to be on it.
        WriteLog(0, "Basket tick test: tick size " + std::to_string(sec.tickSize) + " of " + sec.displayKey
                        + " cannot be used");
        return false;
    }
    return t % step == 0;
}

namespace basket_request_detail {
namespace {

// One checked leg in the form the order record needs: side 'B' or 'S', the two-letter exchange
// code, the mark code, the quantities, and price and trigger scaled by 100.
struct LegValues {
    char side = 'B';
    std::string exch;
    // Stays -1 when the context has no mark lookup.
    int markCode = -1;
    long long qty = 0;
    long long lots = 0;
    long long disclosed = 0;
    double price = 0;   // paise
    double trigger = 0; // paise
};

// Always returns false, so each check can return fail(...) in one statement.
bool fail(BasketFailure& f, std::string text, BasketFailure::Box box, int leg, BasketField focus, bool select = false)
{
    f.text = std::move(text);
    f.box = box;
    f.leg = leg;
    f.focus = focus;
    f.selectText = select;
    return false;
}

// Checks row k in a fixed order and stops at the first failure, so the user sees one message and
// one focus field at a time. Each later check relies on the earlier ones, e.g. the tick test runs
// only after the price has parsed. On success v holds the converted values.
bool checkLeg(const BasketForm& form, const BasketContext& ctx, int k, const OrderSecurity& sec, LegValues& v,
              BasketFailure& f)
{
    const BasketLegRow& row = form.legs[size_t(k)];
    if (row.secIndex == -1 || !sec.valid() || trim(row.name).empty())
        return fail(f, "Please select Security for placing the Order", BasketFailure::Ok, k, BasketField::None);
    if (row.action != "BUY" && row.action != "SELL")
        return fail(f, "Please Select proper Buy/Sell for the Order", BasketFailure::Ok, k, BasketField::Action);
    v.side = row.action == "BUY" ? 'B' : 'S';
    v.exch = exchangeCode(row.exchange);
    if (v.exch.empty())
        return fail(f, "Please Select proper exchange for the Order", BasketFailure::Ok, k, BasketField::Exchange);
    if (row.mark.empty())
        return fail(f, "Please Select proper Order Mark for the Order", BasketFailure::Ok, k, BasketField::Mark);
    v.markCode = ctx.markCode ? ctx.markCode(row.mark) : -1;
    long long lots = 0;
    if (!readInt(row.quantity, v.qty) || v.qty < 1)
        return fail(f, BoxRefusal("Please enter Quantity for the Order", row.quantity, BoxKind::Whole), BasketFailure::Ok, k,
                    BasketField::Quantity, true);
    const std::string lotMessage = format("Please enter Quantity in mulitple of Market Lot :%d", sec.marketLot);
    if (sec.marketLot <= 0 || v.qty % sec.marketLot != 0)
        return fail(f, lotMessage, BasketFailure::Info, k, BasketField::Quantity, true);
    // When squaring off, the quantity may not exceed the row's square-off quantity.
    if (form.mode == kBasketSquareOff && v.qty > row.squareOffQty)
        return fail(f, format("Please enter Quantity less than allowed Square-Off Qty :%d", row.squareOffQty),
                    BasketFailure::Plain, k, BasketField::Quantity, true);
    // "1.5" lots is no number of lots, never 1.
    if (!readInt(row.lots, lots))
        return fail(f, BoxRefusal("Please enter Quantity for the Order", row.lots, BoxKind::Whole), BasketFailure::Ok, k,
                    BasketField::Lots, true);
    // A currency leg must have at least one lot except when cancelling.
    v.lots = lots;
    // A currency leg goes out in lots: less than one would be an order of nothing.
    if (sec.currency && form.mode != kBasketCancel && v.lots < 1)
        return fail(f, "Please enter at least one Lot for the Order", BasketFailure::Ok, k, BasketField::Lots, true);
    const std::string discMessage
        = format("Please enter Disclosed Quantity in mulitple of Market Lot :%d", sec.marketLot);
    if (!readInt(row.disclosed, v.disclosed) || v.disclosed < 0)
        return fail(f, BoxRefusal(discMessage, row.disclosed, BoxKind::Whole), BasketFailure::Info, k,
                    BasketField::Disclosed);
    // For a commodity the disclosed box holds lots, so it is scaled to units first: 2 with a lot
    // of 10 becomes 20. The earlier lot check guarantees that marketLot is above zero, so the
    // modulo below cannot divide by zero.
    if (sec.commodity)
        v.disclosed *= sec.marketLot;
    // A disclosed quantity of 0 means none and skips the lot test.
    if (v.disclosed >= 1 && v.disclosed % sec.marketLot != 0)
        return fail(f, discMessage, BasketFailure::Info, k, BasketField::Disclosed);

    const std::string price = trim(row.price);
    if (price.empty())
        return fail(f, "Please enter Price for the Order", BasketFailure::Ok, k, BasketField::Price, true);
    if (hasBadPriceChar(price))
        return fail(f, BoxRefusal("Please enter Valid Price for the Order", price), BasketFailure::Ok, k,
                    BasketField::Price, true);
    if (sec.currency && tooManyDecimals(price, 4))
        return fail(f, "Please enter Valid Price for the Order. Only 4 decimal position is allowed.", BasketFailure::Ok,
                    k, BasketField::Price, true);
    if (!sec.currency && tooManyDecimals(price, 2))
        return fail(f, "Please enter Valid Price for the Order. Only 2 decimal position is allowed.", BasketFailure::Ok,
                    k, BasketField::Price, true);
    if (!BoxFigure(price))
        return fail(f, BoxRefusal("Please enter Valid Price for the Order", price), BasketFailure::Ok, k,
                    BasketField::Price, true);
    std::string tick;
    if (!BasketPriceOnTick(price, sec, tick))
        return fail(f, "Please enter Price in mulitple of Tick Size :" + tick, BasketFailure::Info, k,
                    BasketField::Price, true);
    // Currency prices use the same ×100 scale, e.g. 82.2525 becomes 8225.25.
    v.price = *BoxFigure(price) * 100;

    const std::string trigger = trim(row.trigger);
    // An empty trigger is allowed. The decimal checks pass it, because an empty string has no dot.
    if (!trigger.empty() && hasBadPriceChar(trigger))
        return fail(f, BoxRefusal("Please enter Valid Trigger Price for the Order", trigger), BasketFailure::Ok, k,
                    BasketField::Trigger);
    if (sec.currency && tooManyDecimals(trigger, 4))
        return fail(f, "Please enter Valid Trigger Price for the Order. Only 4 decimal position is allowed.",
                    BasketFailure::Ok, k, BasketField::Trigger);
    if (!sec.currency && tooManyDecimals(trigger, 2))
        return fail(f, "Please enter Valid Trigger Price for the Order. Only 2 decimal position is allowed.",
                    BasketFailure::Ok, k, BasketField::Trigger);
    if (!trigger.empty() && !BoxFigure(trigger))
        return fail(f, BoxRefusal("Please enter Valid Trigger Price for the Order", trigger), BasketFailure::Ok, k,
                    BasketField::Trigger);
    // An empty trigger gives 0, which also skips the tick test below.
    v.trigger = trigger.empty() ? 0 : *BoxFigure(trigger) * 100;
    if (v.trigger != 0 && !BasketPriceOnTick(trigger, sec, tick))
        return fail(f, "Please enter Trigger Price in mulitple of Tick Size :" + tick, BasketFailure::Info, k,
                    BasketField::Trigger);

    // The quantity and value limits apply only to new and modified orders. A limit of zero or less
    // is not enforced.
    if (form.mode == kBasketNew || form.mode == kBasketModify) {
        if (ctx.qtyLimit > 0 && v.qty > ctx.qtyLimit)
            return fail(f, format("Please enter Quantity less than Order Qty Limit :%d", ctx.qtyLimit),
                        BasketFailure::Info, k, BasketField::None);
        const std::string valueMessage
            = format("Please enter Order Value less than Order Value Limit :%.0lf", ctx.valueLimit);
        // Without a price the last traded price stands in on the same paise scale, and the
        // division by 100 below brings the value to rupees.
        const double p = v.price > 0 ? v.price : sec.ltp;
        double value = 0;
        if (sec.currency) {
            // A currency value is lot units times lots times price.
            value = double(sec.lotUnits) * double(v.lots) * p;
        } else if (sec.commodity) {
            if (sec.denominator == 0)
                return fail(f, valueMessage, BasketFailure::Info, k, BasketField::None);
            // The integer division runs before the multiply: lotUnits 100, qty 3 and denominator 7
            // give 300/7 = 42. A zero denominator is refused with the value-limit message because
            // it cannot be divided by.
            value = double((sec.lotUnits * v.qty) / sec.denominator) * p;
        } else {
            value = double(v.qty) * p;
        }
        value /= 100;
        if (ctx.valueLimit > 0 && value > ctx.valueLimit)
            return fail(f, valueMessage, BasketFailure::Info, k, BasketField::None);
    }
    return true;
}

} // namespace
} // namespace basket_request_detail

// Clears out and f, then either returns true with the request text, one log line and one row index
// per ticked leg, and any alert text, or stops at the first failure with f set and out partly
// filled. Legs are numbered from 1 in ticked-row order, so out.legs maps each OrderDataN back to
// its row.
bool BuildBasketRequest(const BasketForm& form, const BasketContext& ctx, BasketRequest& out, BasketFailure& f)
{
    out = {};
    f = {};
    const std::string client = basket_request_detail::trim(form.client);
    if (client.empty() || client.find_first_of(basket_request_detail::kBadClientChars) != std::string::npos)
        return basket_request_detail::fail(f, "Please Select proper Client for the Order", BasketFailure::Ok, -1, BasketField::Client);
    // The after-market flag goes into every record as 'Y' or 'N'.
    const char amo = form.amo ? 'Y' : 'N';
    std::string password;
    if (form.passwordAsked) {
        password = basket_request_detail::trim(form.password);
        if (password.empty())
            return basket_request_detail::fail(f, "Please enter Trading Password", BasketFailure::Ok, -1, BasketField::Password);
        // It goes into an '&'- and '='-keyed request as it is.
        if (password.find_first_of("&=%|~^") != std::string::npos || password.size() > 11)
            return basket_request_detail::fail(f, "The Trading Password cannot be sent: it may not hold & = % | ~ ^ or exceed 11 characters",
                                BasketFailure::Ok, -1, BasketField::Password);
    }
    // The ticked count becomes NoOfOrders. Every ticked row must then pass checkLeg, or the build
    // fails, so the count matches the records sent.
    int ticked = 0;
    for (const BasketLegRow& row : form.legs)
        ticked += row.selected;
    if (ticked == 0)
        return basket_request_detail::fail(f, "Please select checkbox for placing the Order", BasketFailure::Ok, -1, BasketField::None);
    // Mode 1 gives 311, mode 2 gives 321, mode 3 gives 331, and any other mode gives 301.
    const int transCode = form.mode == 1 ? 311 : form.mode == 2 ? 321 : form.mode == 3 ? 331 : 301;
    // The request number is 0 when the context supplies no provider.
    out.requestNumber = ctx.takeRequestNumber ? ctx.takeRequestNumber() : 0;
    // Only the square-off header carries DDSOrdNo.
    if (form.mode == kBasketSquareOff)
        out.text = basket_request_detail::format("OrdReqNo=%d&DDSId=%d&DDSOrdNo=%0.lf&NoOfOrders=%d&TransCode=%d&UserId=%s&ClientId=%s"
                                  "&ClientGrp=%s&SessionId=%s&TPassword=%s",
                                  out.requestNumber, form.ddsId, form.ddsOrderNo, ticked, transCode, ctx.userId.c_str(),
                                  client.c_str(), client.c_str(), ctx.sessionId.c_str(), password.c_str());
    else
        out.text = basket_request_detail::format("OrdReqNo=%d&DDSId=%d&NoOfOrders=%d&TransCode=%d&UserId=%s&ClientId=%s&ClientGrp=%s"
                                  "&SessionId=%s&TPassword=%s",
                                  out.requestNumber, form.ddsId, ticked, transCode, ctx.userId.c_str(), client.c_str(),
                                  client.c_str(), ctx.sessionId.c_str(), password.c_str());
    WriteLog(0, "Basket Order Ref No :" + std::to_string(out.requestNumber));

    // Computed once and appended to every record.
    const std::string env = DeviceIdInRequest(ctx.environment);
    for (int k = 0; k < kBasketLegCount; ++k) {
        const BasketLegRow& row = form.legs[size_t(k)];
        if (!row.selected)
            continue;
        const OrderSecurity sec = ctx.security ? ctx.security(row.secIndex) : OrderSecurity {};
        basket_request_detail::LegValues v;
        if (!basket_request_detail::checkLeg(form, ctx, k, sec, v, f))
            return false;
        const int n = int(out.lines.size()) + 1;
        const bool four = sec.currency != 0;
        // Currency legs send lots in the quantity field, and all other legs send units.
        const long long qtyField = four ? v.lots : v.qty;
        const double rupees = v.price / 100, triggerRupees = v.trigger / 100;
        const char* pf = four ? "%0.4lf" : "%0.2lf";
        auto num = [&](double x) { return basket_request_detail::format(pf, x); };
        std::string record;
        std::string line;
        const std::string head = basket_request_detail::format("%d|", sec.derivative);
        // A cancel record has no leading derivative field and uses the row's own client rather
        // than the form's.
        if (form.mode == kBasketCancel) {
            record = basket_request_detail::format("%s|%d|%0.lf|%d|%s|%s", row.legClient.c_str(), sec.derivative, row.orderNo,
                                    sec.scripCode, v.exch.c_str(), env.c_str());
            line = basket_request_detail::format("Placing Cancel Basket Order No :%d, %s %s Order for Client %s, Security %s|%s, Qty %lld, "
                                  "Price %s Trigger Price %s",
                                  n, row.mark.c_str(), row.action.c_str(), row.legClient.c_str(), sec.displayKey.c_str(),
                                  sec.exchange.c_str(), v.qty, num(rupees).c_str(), num(triggerRupees).c_str());
        } else if (form.mode == kBasketModify) {
            // A modify record carries the previous quantity and previous price, the price scaled
            // by 100, ahead of the new values.
            record = head
                + basket_request_detail::format("%0.lf|N|00:00:00:00|%d|%s|%c|%d|%lld|%s|%s|00-00-0000|%lld|%s|0|GFD|C|%d|%c|0|NA|%s",
                                 row.orderNo, sec.scripCode, v.exch.c_str(), v.side, row.previousQty, qtyField,
                                 num(row.previousPrice * 100).c_str(), num(v.price).c_str(), v.disclosed,
                                 num(v.trigger).c_str(), v.markCode, amo, env.c_str());
            line = basket_request_detail::format("Placing Modify Basket Order No :%d, %s %s Order for Client %s, Security %s|%s, Old Qty "
                                  "%d, New Qty %lld, Old Price %s, New Price %s Trigger Price %s",
                                  n, row.mark.c_str(), row.action.c_str(), client.c_str(), sec.displayKey.c_str(), sec.exchange.c_str(),
                                  row.previousQty, v.qty, num(row.previousPrice).c_str(), num(rupees).c_str(),
                                  num(triggerRupees).c_str());
        } else {
            record = head
                + basket_request_detail::format("N|00:00:00:00|%d|%s|%c|%lld|%s|00-00-0000|%lld|%s|0|GFD|C|%d|%c|0|NA|%s", sec.scripCode,
                                 v.exch.c_str(), v.side, qtyField, num(v.price).c_str(), v.disclosed,
                                 num(v.trigger).c_str(), v.markCode, amo, env.c_str());
            line = basket_request_detail::format("Placing Basket Order No :%d, %s %s Order for Client %s, Security %s|%s, Qty %lld, "
                                  "Price %s Trigger Price %s",
                                  n, row.mark.c_str(), row.action.c_str(), client.c_str(), sec.displayKey.c_str(), sec.exchange.c_str(),
                                  v.qty, num(rupees).c_str(), num(triggerRupees).c_str());
        }
        // Each record is keyed OrderData1, OrderData2 and so on, in the order the legs pass.
        out.text += basket_request_detail::format("&OrderData%d=", n) + record;
        out.lines.push_back(line);
        out.legs.push_back(k);
    }
    out.text += "&AClient=N";
    // The code is 301 whatever the mode.
    out.code = 301;
    // The length limit applies only when encryption is 2, and it is checked on the finished text.
    if (ctx.encryption == 2 && out.text.size() > kMaxRsaRequest)
        return basket_request_detail::fail(f,
                            "The basket request is too long for the secure connection (" + std::to_string(out.text.size())
                                + " characters, at most " + std::to_string(kMaxRsaRequest)
                                + "). Please place fewer orders in one basket.",
                            BasketFailure::Ok, -1, BasketField::None);
    // Alerts are gathered only for new orders, from securities whose two alert flags are both 1.
    if (form.mode == kBasketNew) {
        for (int k = 0; k < kBasketLegCount; ++k) {
            const BasketLegRow& row = form.legs[size_t(k)];
            if (!row.selected || !ctx.security)
                continue;
            const OrderSecurity sec = ctx.security(row.secIndex);
            if (!sec.valid() || sec.alertFlag1 != 1 || sec.alertFlag2 != 1)
                continue;
            const std::string text = sec.alertText + "\n" + sec.displayKey + "\n";
            // A leg's alert is skipped only when it equals all the text gathered so far, e.g. two
            // legs of the same security give one alert.
            if (out.alertText != text) {
                out.alertText += text;
                WriteLog(0, "secindex" + std::to_string(k + 1));
                WriteLog(0, out.alertText);
            }
        }
        if (!out.alertText.empty())
            out.alertText += " would you like to continue ?\n ";
    }
    return true;
}

// Each non-empty '~' record becomes one result: field 0 is the status, 2 the order number, 3 the
// result and 4 the message. The record index counts empty records too.
std::vector<BasketLegResult> ReadBasketReply(const std::string& reply)
{
    std::vector<BasketLegResult> out;
    std::vector<std::string> records;
    SplitString(reply, '~', records);
    std::vector<std::string> f;
    for (size_t n = 0; n < records.size(); ++n) {
        const std::string& rec = records[n];
        if (rec.empty())
            continue;
        f.clear();
        SplitString(rec, '|', f);
        f.resize(std::max<size_t>(f.size(), 5)); // a short record reads empty fields
        BasketLegResult r;
        r.status = std::atoi(f[0].c_str());
        r.orderNo = pf::c_strtod(f[2].c_str(), nullptr);
        // Status 9999 forces the result to 9999, whatever field 3 holds.
        r.result = r.status == 9999 ? 9999 : std::atoi(f[3].c_str());
        r.message = f[4];
        r.record = int(n);
        out.push_back(std::move(r));
    }
    return out;
}

std::string BasketResultLine(int n, const BasketLegResult& r)
{
    return basket_request_detail::format("Basket Order :%d, Message :%s", n, r.message.c_str());
}

// Gives the last record's result, or -1 when there are no records.
int BasketReplyResult(const std::vector<BasketLegResult>& results)
{
    return results.empty() ? -1 : results.back().result;
}

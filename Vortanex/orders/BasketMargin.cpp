/*
 * Checks the rows of a basket order form and works out the margin each chosen leg needs.
 * PrepareBasketMargin validates the client and each selected leg, and builds a pipe-separated risk
 * query text for each one. It can also settle a single bought option at once as quantity times
 * price. ReadBasketMarginReply checks each query's reply against the leg that was sent, then
 * passes the returned multiple to BasketLegMargin to get that leg's margin. BasketMarginText
 * formats the summed total for one leg or for the whole basket.
 */
#include "orders/BasketMargin.h"

#include "app/base/FigureText.h"
#include "app/base/LogWriter.h"
#include "app/base/BoxNumber.h"
#include "watch/base/TextSplit.h"
#include "server/InternetErrors.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace basket_margin_detail {
namespace {

// Characters that make a client code invalid and that no price may hold. The trailing space means
// an inner space is refused too, because trim removes only the outer ones.
constexpr const char* kBad = "`~!@#$%^&*()_-=+\\|;:\"'[]{}<,>/? ";

std::string trim(const std::string& s)
{
    // Only the space character is stripped, so tabs stay. An empty or all-space input gives an
    // empty string, which the callers treat as missing.
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The three series codes that the margin rules below treat as options.
bool isOption(const std::string& series) { return series == "OS" || series == "OC" || series == "OI"; }

std::string formatMoney(const char* fmt, double v)
{
    char text[160];
    // Mapping a zero to 0.0 turns a negative zero into a positive one, so the text never reads
    // -0.00.
    pf::c_snprintf(text, sizeof text, fmt, v == 0 ? 0.0 : v);
    return text;
}

} // namespace
} // namespace basket_margin_detail

// Fills legs with one entry per leg the selector picks: selector 6 takes every ticked row, and any
// other value s takes only row s-1. Returns false with stop filled at the first invalid leg. It
// also returns false, with immediate set and stop.text empty, when a single bought option needs no
// server query. On success stop is cleared again, so no stale leg index is left.
bool PrepareBasketMargin(const BasketMarginInput& in, const std::function<OrderSecurity(int)>& security,
                         std::vector<BasketMarginLeg>& legs, BasketFailure& stop, std::string& immediate)
{
    legs.clear();
    stop = {};
    immediate.clear();
    const std::string client = basket_margin_detail::trim(in.client);
    if (client.empty() || client.find_first_of(basket_margin_detail::kBad) != std::string::npos) {
        stop.text = "Please Select proper Client to calculate required margin";
        stop.focus = BasketField::Client;
        return false;
    }
    for (int k = 0; k < kBasketLegCount; ++k) {
        const BasketLegRow& row = in.legs[size_t(k)];
        // Example: selector 3 processes only row index 2. Selector 6 walks all ticked rows in
        // order, and the first bad one stops the whole basket.
        if (in.selector == 6 ? !row.selected : in.selector != k + 1)
            continue;
        // Set before the checks so that every failure below reports this leg.
        stop.leg = k;
        const OrderSecurity sec = row.secIndex >= 0 && security ? security(row.secIndex) : OrderSecurity {};
        if (!sec.valid()) {
            stop.text = "Please select Security for calculating required margin";
            return false;
        }
        const std::string qtyText = basket_margin_detail::trim(row.quantity);
        // An empty or unreadable quantity becomes 0 and so fails the test below.
        const long long q = BoxWholeNumber(qtyText).value_or(0);
        if (q < 1) {
            stop.text = BoxRefusal("Please enter Quantity to calculate required margin", qtyText, BoxKind::Whole);
            stop.focus = BasketField::Quantity;
            stop.selectText = true;
            return false;
        }
        // A lot of zero or less is refused before the modulo, which would otherwise divide by
        // zero. Example with lot 50: 100 passes and 120 fails.
        if (sec.marketLot <= 0 || q % sec.marketLot != 0) {
            char text[128];
            std::snprintf(text, sizeof text, "Please enter Quantity in mulitple of Market Lot :%d", sec.marketLot);
            stop.text = text;
            stop.focus = BasketField::Quantity;
            stop.selectText = true;
            return false;
        }
        const std::string price = basket_margin_detail::trim(row.price);
        // More than one '.', any letter, or any character from kBad rejects the price, e.g.
        // "12.5.0" or "-3".
        bool badPrice = price.empty() || std::count(price.begin(), price.end(), '.') > 1;
        for (char c : price)
            badPrice |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr(basket_margin_detail::kBad, c) != nullptr;
        if (badPrice) {
            stop.text = BoxRefusal("Please enter valid Price to calculate required margin", price);
            stop.focus = BasketField::Price;
            stop.selectText = true;
            return false;
        }
        if (row.action != "BUY" && row.action != "SELL") {
            stop.text = "Please enter proper action to calculate required margin";
            stop.focus = BasketField::Price;
            return false;
        }
        // The commodity formulas divide by the price denominator: a master
        // row without one cannot be priced.
        if (!CanPrice(sec.contract())) {
            stop.text = "Price denominator of the security is 0. Margin cannot be calculated.";
            return false;
        }
        BasketMarginLeg leg;
        leg.leg = k;
        leg.sec = sec;
        leg.quantity = q;
        leg.sell = row.action == "SELL";
        // Kind 2 for currency, 1 for other derivatives, 0 otherwise. It is sent in the query and
        // must come back unchanged in the reply.
        leg.kind = sec.currency ? 2 : sec.derivative ? 1 : 0;
        // An unreadable price reads as 0, which falls back to the last traded price below.
        double p = BoxFigure(price).value_or(0);
        if (basket_margin_detail::isOption(sec.series) && !sec.currency && !leg.sell) {
            // An option purchase needs its premium only.
            leg.margin = double(q) * p;
            // For a single-leg request the premium is the whole answer, so it is returned as text
            // with no query. In a basket the leg is kept with this margin and marked as needing no
            // query.
            if (in.selector != 6) {
                immediate = basket_margin_detail::formatMoney("Required Margin to place this order is %.2lf", leg.margin);
                return false;
            }
            leg.queryNeeded = false;
        }
        // An option sold is priced at its strike (one without a strike keeps
        // the entered price).
        if (basket_margin_detail::isOption(sec.series) && leg.sell && sec.strike > 0)
            p = sec.strike;
        // A price of zero or less uses the last traded price over 100, e.g. 12345 gives 123.45.
        if (p <= 0)
            p = sec.ltp / 100;
        leg.price = p;
        char text[256];
        // Fields in order: the literal 405, clientId, userId, the trimmed client twice, the
        // literal 4, token, exchange and kind. The reply's fields 3, 5, 6 and 7 are later compared
        // with the client, token, exchange and kind.
        std::snprintf(text, sizeof text, "RiskData=%ld|%s|%s|%s|%s|%ld|%ld|%s|%ld", 405L, in.clientId.c_str(),
                      in.userId.c_str(), client.c_str(), client.c_str(), 4L, long(sec.token), sec.exchange.c_str(),
                      long(leg.kind));
        leg.text = text;
        legs.push_back(std::move(leg));
    }
    stop = {};
    return true;
}

// Margin is quantity times price divided by the server's multiple, except that a bought "OC" needs
// its full value. Example: 100 × 250.0 with multiple 5 gives 5000. The caller passes only a
// multiple above zero.
double BasketLegMargin(const BasketMarginLeg& leg, double multiple)
{
    // The reference-rate factor f. The master sets none but 1 (and 0 on a row
    // without a watch token, which would price every margin at nothing); the
    // rate the reference-rate update writes later converts cross-currency
    // prices and is not this factor: the order form's margin of the same leg
    // uses none either.
    const double f = 1.0;
    const double value = double(leg.quantity) * leg.price;
    double margin = leg.sec.series == "OC" && !leg.sell ? f * value : f * value / multiple;
    if (leg.sec.commodity) {
        // The leg's worth in the contract's units (PrepareBasketMargin
        // refused a row without a denominator). A "CO" bought needs its
        // premium, a "CO" sold its value at the strike over the rate.
        const bool co = leg.sec.series == "CO";
        const double legValue = LegValue(leg.sec.contract(), leg.quantity, co && leg.sell ? leg.sec.strike : leg.price);
        margin = co && !leg.sell ? legValue : legValue / multiple;
    }
    return margin;
}

BasketMarginStep ReadBasketMarginReply(int status, const std::string& reply, const BasketMarginLeg& leg,
                                       const std::string& client)
{
    BasketMarginStep s;
    // An empty reply stops the whole basket.
    if (reply.empty()) {
        s.kind = BasketMarginStep::Stop;
        s.box = "No response received from server";
        return s;
    }
    // Any status other than 200 leaves the step kind at its default and sets only the box text.
    // Status 407 gets its own wording, and the rest go through InternetErrorText.
    if (status == 407 || status != 200) {
        s.box = status == 407 ? std::string("Proxy Authentication Failed") : InternetErrorText(status);
        return s;
    }
    std::vector<std::string> f;
    SplitString(reply, '|', f);
    // A reply with fewer than four fields is only logged, and the step carries no box text.
    if (f.size() < 4) {
        WriteLog(0, "Incomplete response received [" + reply + "]");
        return s;
    }
    if (f[0] != "455") {
        s.kind = BasketMarginStep::Stop;
        s.box = "Invalid response received from server";
        return s;
    }
    if (f[1] != "0") {
        s.kind = BasketMarginStep::Stop;
        s.box = f[2];
        s.caption = "Error";
        WriteLog(0, f[2]);
        return s;
    }
    // An error-free reply with fewer than nine fields returns the default step silently.
    if (f.size() < 9)
        return s;
    if (f[3] != client || f[5] != std::to_string(leg.sec.token) || f[6] != leg.sec.exchange
        || f[7] != std::to_string(leg.kind)) {
        WriteLog(0, "Mismatch in data sent and received [" + client + "][" + f[3] + "] [" + std::to_string(leg.sec.token)
                        + "][" + f[5] + "] [" + leg.sec.exchange + "][" + f[6] + "] [" + std::to_string(leg.kind) + "]["
                        + f[7] + "]");
        s.box = "Mismatch in the send received data values";
        s.caption = "Server Error";
        return s;
    }
    // Field 8 is the multiple. NaN and any value not above zero fail the test below.
    const double m = pf::c_strtod(f[8].c_str(), nullptr);
    if (!(m > 0)) {
        s.box = "Zero multiple value received from server";
        return s;
    }
    s.kind = BasketMarginStep::Add;
    s.margin = BasketLegMargin(leg, m);
    // Currency legs are shown with four decimals.
    s.four = leg.kind == 2;
    return s;
}

std::string BasketMarginText(double total, bool allLegs, bool four)
{
    return (allLegs ? "Total Required Margin to place this basket order is "
                    : "Required Margin to place this individual order is ")
        + securityFigureText(total, four ? 1 : 0);
}

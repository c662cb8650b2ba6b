/*
 * Works out four things for the order book: which right-click menu actions an order row allows,
 * the buy and sell totals and average prices over a set of order rows, the text box that shows
 * those totals, and which selected orders a basket cancel takes. The functions share no state and
 * call none of each other. The detail namespace only supplies a printf-style formatter, a
 * negative-zero cleaner and the test for lot-priced exchanges.
 */
#include "orders/OrderBookRules.h"

#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace order_book_rules_detail {
namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the length the full text would need, so it is clamped to the buffer: a
    // 600-character result keeps its first 511 characters, and an encoding error gives an empty
    // string.
    const int n = pf::c_vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// No "-0.00" in a box.
double clean(double v) { return v == 0 ? 0.0 : v; }

// On these exchanges the quantity counts lots, and the priced units come from the contract size,
// not from the quantity itself.
bool lotPricedExchange(std::string_view exch) { return exch == "MC" || exch == "NC"; }

} // namespace
} // namespace order_book_rules_detail

// Statuses are tried as open, finished, then pending. An unknown status is logged and leaves all
// three flags false, and history stays allowed.
OrderMenuState OrderMenuStateFor(const OrderInfo& rec)
{
    OrderMenuState state;
    const std::string_view status = FixedTextView(rec.status);
    if (IsOpenOrderStatus(status))
        state.modifyAllowed = true;
    else if (IsFinishedOrderStatus(status))
        state.finished = true;
    else if (IsPendingOrderStatus(status))
        state.pending = true;
    else
        WriteLog(0, "Order status found invalid [" + std::string(status) + "] when user right clicked");
    // A DDS-marked order can never be modified, even when its status is open.
    if (rec.order_mark == kDdsOrderMark)
        state.modifyAllowed = false;
    state.historyAllowed = true;
    return state;
}

// Each row gives two figures: qty, which is added to the side's quantity, and units, which the
// value and average are priced on. A currency row with lotUnits 1000 and quantity 2 gives qty 2000
// and units 2000.
OrderSummary SummariseOrders(const std::vector<std::pair<OrderInfo, OrderSecurity>>& rows)
{
    OrderSummary s;
    // The priced quantities behind each side's value: every row counts with
    // its own contract, so an average is a price whatever the rows mix.
    double buyUnits = 0, sellUnits = 0;
    for (const auto& [rec, sec] : rows) {
        const long long q = rec.total_qty;
        const double p = rec.price;
        // Any side letter other than 'B' is counted as a sell.
        const bool buy = rec.buy_sell[0] == 'B';
        long long qty = q;
        double units = 0;
        const std::string_view exch = FixedTextView(rec.exchange);
        if (sec.currency) {
            s.currency = true;
            qty = sec.lotUnits > 0 ? q * sec.lotUnits : q;
            units = double(qty);
        } else if (order_book_rules_detail::lotPricedExchange(exch)) {
            WriteLog(0, buy ? "Buy order summary" : "Sell order summary");
            WriteLog(0, order_book_rules_detail::format("quantity = [%lld] * market lot = [%d] * multiplier = [%d]/ denominator = "
                                       "[%d],order price =[%.2lf]",
                                       q, sec.marketLot, sec.lotUnits, sec.denominator, p));
            const ContractSize contract {true, sec.lotUnits, sec.denominator};
            // With a denominator of 0 the units stay 0, so the row adds its lots to the quantity
            // but nothing to the value.
            if (!CanPrice(contract))
                WriteLog(0, "Order summary: denominator 0, order " + pf::c_fixed(rec.order_no, 0)
                                + " counts its quantity only");
            else
                units = PricedUnits(contract, q * sec.marketLot);
        } else {
            units = double(q);
        }
        const double value = units * p;
        if (buy) {
            s.buyQty += qty;
            s.buyValue += value;
            buyUnits += units;
        } else {
            s.sellQty += qty;
            s.sellValue += value;
            sellUnits += units;
        }
    }
    // The average divides by units, not qty, so lot-priced rows give a price per unit. A value of
    // 5000 over 50 units averages 100. A side with no quantity or no units averages 0 rather than
    // dividing by zero.
    auto average = [](double value, long long qty, double units) {
        if (qty < 1 || units <= 0)
            return 0.0;
        return value / units;
    };
    s.buyAvg = average(s.buyValue, s.buyQty, buyUnits);
    s.sellAvg = average(s.sellValue, s.sellQty, sellUnits);
    return s;
}

std::string OrderSummaryText(const OrderSummary& s)
{
    std::string text = order_book_rules_detail::format(" %15s : %13lld %15s : %13lld\n", "Buy Qty", s.buyQty, "Sell Qty", s.sellQty);
    text += order_book_rules_detail::format(" %15s : %10.2lf %15s : %10.2lf\n", "Buy Value", order_book_rules_detail::clean(s.buyValue), "Sell Value",
                           order_book_rules_detail::clean(s.sellValue));
    // Currency averages show four decimals, and everything else shows two.
    text += order_book_rules_detail::format(s.currency ? " %15s : %10.4lf %15s : %10.4lf\n" : " %15s : %10.2lf %15s : %10.2lf\n",
                           "Buy Avg", order_book_rules_detail::clean(s.buyAvg), "Sell Avg", order_book_rules_detail::clean(s.sellAvg));
    return text;
}

// The count is checked before any row is read. Rows that are not open, DDS-marked, or SLO orders
// with mark 5 or 8 are skipped without error. The first kept row fixes the client.
BasketCancelPick PickBasketCancel(const std::vector<OrderInfo>& selected, int selectedCount)
{
    BasketCancelPick pick;
    if (selectedCount <= 0) {
        pick.error = "Please select at least one open order for Cancellation.";
        return pick;
    }
    if (selectedCount > kBasketLegs) {
        pick.error = "You can select max of 5 orders only.";
        return pick;
    }
    for (const OrderInfo& rec : selected) {
        const std::string_view status = FixedTextView(rec.status);
        if ((rec.order_mark == 5 || rec.order_mark == 8) && status == "SLO")
            continue;
        if (rec.order_mark == kDdsOrderMark || !IsOpenOrderStatus(status))
            continue;
        const std::string client(FixedTextView(rec.client_code));
        if (pick.legs.empty()) {
            pick.client = client;
        } else if (client != pick.client) {
            pick.error = "You cannot Cancel orders for multiple clients.";
            pick.destroyForm = true;
            pick.legs.clear();
            return pick;
        }
        // Open rows beyond the cap are dropped silently, but they are still checked for a
        // differing client.
        if (int(pick.legs.size()) < kBasketLegs)
            pick.legs.push_back(rec);
    }
    return pick;
}

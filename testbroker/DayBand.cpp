#include "DayBand.h"

#include "BrokerText.h"

#include <algorithm>

namespace tb {

DayBand dayBand(const Security& s, int64_t referencePaise)
{
    DayBand b;
    if (referencePaise <= 0)
        return b;
    const int64_t tick = detail::tickPaise(&s);
    const int64_t ref = referencePaise;
    int64_t below = 0, above = 0;
    if (s.isOption()) {
        // An option's premium can double or fall to nothing in a day: the
        // exchange's operating range is wide.
        above = std::max(ref, 20 * tick);
        below = ref;
    } else {
        b.percent = s.inst == "EQ" || s.inst == "A" ? (s.token % 3 == 0 ? 20 : s.token % 3 == 1 ? 10 : 5) : 10;
        above = below = ref * b.percent / 100;
    }
    above = std::max(above, kBandMinTicks * tick);
    below = std::max(below, kBandMinTicks * tick);
    // On the tick, inside the range: the upper bound rounded down, the
    // lower one up; never below one tick.
    b.upper = (ref + above) / tick * tick;
    b.lower = std::max(tick, (ref - below + tick - 1) / tick * tick);
    return b;
}

std::string bandRefusal(bool marketOn, const PriceBand& band, const std::string& exchange, int token,
                        const BandPrices& prices)
{
    // The band is the live market's: without it no market judges a price.
    if (!marketOn || !band)
        return {};
    const auto [lower, upper] = band(exchange, token);
    if (lower <= 0 || upper <= 0)
        return {};
    const auto outside = [lower = lower, upper = upper](double p) {
        return p > 0 && (p < static_cast<double>(lower) || p > static_cast<double>(upper));
    };
    const std::string range = " is outside the day's price band " + detail::rupeesText(static_cast<double>(lower), exchange)
        + " - " + detail::rupeesText(static_cast<double>(upper), exchange);
    if (outside(prices.price))
        return "Order price " + detail::rupeesText(prices.price, exchange) + range;
    if (outside(prices.trigger))
        return "Trigger price " + detail::rupeesText(prices.trigger, exchange) + range;
    if (outside(prices.bookProfit))
        return "Book profit price " + detail::rupeesText(prices.bookProfit, exchange) + range;
    return {};
}

} // namespace tb

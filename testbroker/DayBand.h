#pragma once
// The day's price band of a security: the one figure the circuit report
// publishes, the quote carries (its upper and lower circuit values), the
// price walk keeps to and every desk refuses an order outside of.
#include "Universe.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tb {

struct DayBand {
    int percent = 0;     // a share's or a future's band in % of the reference; 0 for an option's range
    int64_t lower = 0;   // paise; 0 and 0: no band (no price)
    int64_t upper = 0;
};

// The fewest ticks a band leaves either side of its reference price (a
// cheap contract's 5 % would be less than one tick).
inline constexpr int64_t kBandMinTicks = 5;

// The band around a reference price in paise (the previous close, or a price
// a test sets as the market's): a share's 5, 10 or 20 % by its token, a
// future's (and an index's walk) 10 %; an option's operating range is as wide as its premium again
// (at least 20 ticks) above it, and down to one tick. Every band lies on the
// tick and keeps at least kBandMinTicks either side (but never below one tick).
DayBand dayBand(const Security& s, int64_t referencePaise);

// The day's band of a security in paise, lower and upper (0 and 0 when the
// broker has none), as the desks ask it.
using PriceBand = std::function<std::pair<int64_t, int64_t>(const std::string& exchange, int token)>;

// The prices of a request that the band judges, in paise (0 or less: none).
struct BandPrices {
    double price = 0;
    double trigger = 0;
    double bookProfit = 0;
};

// Why a request's prices cannot be taken: one lies outside its security's
// band for the day, as the exchange refuses it. Empty when all lie inside,
// when there is no band, or while no market runs (`marketOn` false). The one
// guard of every desk, for new and modify, price, trigger and book profit.
std::string bandRefusal(bool marketOn, const PriceBand& band, const std::string& exchange, int token,
                        const BandPrices& prices);

} // namespace tb

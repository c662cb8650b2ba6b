/*
 * Makes the chart texts the broker serves for a security: eodChartText builds one record per
 * weekday before a given moment, and intradayChartText one trade a minute for a session. Both
 * derive prices from the security's reference price or its quote through random walks seeded by
 * the caller's seed and the watch token, so equal inputs give equal text. chartTokenOf reads the
 * token and flag out of a chart query.
 */
#include "ChartHistory.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace tb {
namespace {

// Rupees with two decimals, the form every chart price takes.
std::string price(double rupees)
{
    char buf[32];
    pf::c_snprintf(buf, sizeof buf, "%.2f", rupees);
    return buf;
}

// Epoch seconds to the local calendar, for the weekday and the date fields.
std::tm local(int64_t t)
{
    const time_t tt = time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

} // namespace

std::string eodChartText(const Security& s, int sessions, int64_t now, uint64_t seed)
{
    // Bounds the loop below; zero or a negative count gives empty text.
    sessions = std::clamp(sessions, 0, 20000);
    // The session days, newest first, then walked backwards from the
    // reference price so that the newest close is that price.
    std::vector<std::tm> days;
    int64_t t = now;
    // Saturdays and Sundays are skipped: with `now` on a Monday, Sunday and Saturday are passed
    // over and Friday is the first day taken.
    while (int(days.size()) < sessions) {
        t -= 86400;
        const std::tm tm = local(t);
        if (tm.tm_wday != 0 && tm.tm_wday != 6)
            days.push_back(tm);
    }
    std::mt19937_64 rng(seed ^ (uint64_t(s.wtoken) * 0x9e3779b97f4a7c15ULL));
    std::uniform_real_distribution<double> step(-0.02, 0.02);
    std::vector<std::string> records(days.size());
    // The newest day's close starts at the reference price in rupees, never under 1.
    double close = std::max(1.0, double(s.price) / 100.0);
    for (size_t i = 0; i < days.size(); ++i) {
        // Open within half a step (up to 1 %) of the close; high and low stretch up to 1 % beyond
        // the larger and smaller of the two.
        const double open = close * (1 + step(rng) / 2);
        const double high = std::max(open, close) * (1 + std::abs(step(rng)) / 2);
        const double low = std::min(open, close) * (1 - std::abs(step(rng)) / 2);
        const long volume = long(100000 + rng() % 20000000);
        char date[40];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", days[i].tm_mday, days[i].tm_mon + 1, days[i].tm_year + 1900);
        records[i] = std::string(date) + "|" + price(open) + "|" + price(high) + "|" + price(low) + "|" + price(close) +
                     "|" + std::to_string(volume) + "~";
        // The next older day closes within 2 % of this day's open, floored at 1 rupee.
        close = std::max(1.0, open * (1 + step(rng)));
    }
    std::string text;
    // Records were made newest first; reversing them writes the oldest first, so the text ends on
    // the reference close.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        text += *it;
    return text;
}

std::string intradayChartText(const Security& s, int64_t now, const Quote& day, uint64_t seed)
{
    const std::tm today = local(now);
    const bool weekday = today.tm_wday != 0 && today.tm_wday != 6;
    // tm_isdst -1 lets mktime settle daylight saving itself.
    auto at = [](std::tm tm, int hour, int minute) {
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = 0;
        tm.tm_isdst = -1;
        return int64_t(mktime(&tm));
    };
    int64_t from = at(today, 9, 0), to = now;
    // The trades agree with the day's figures while a session runs; before
    // the open and on a Saturday or Sunday the chart is the last weekday's
    // whole session, which closed at the quote's previous close.
    const bool session = weekday && from < now;
    double first = 0, last = 0, low = 0, high = 0;
    if (session) {
        // Missing figures fall back: last to the reference price, open to last, and low and high
        // always take in first and last.
        last = std::max(1.0, double(day.last > 0 ? day.last : s.price) / 100.0);
        first = day.open > 0 ? double(day.open) / 100.0 : last;
        low = std::min({first, last, day.low > 0 ? double(day.low) / 100.0 : first});
        high = std::max({first, last, day.high > 0 ? double(day.high) / 100.0 : first});
    } else {
        std::tm prev = today;
        // Steps back a day at noon and renormalises through mktime until a weekday is reached.
        do {
            prev.tm_mday -= 1;
            prev.tm_hour = 12;
            prev.tm_isdst = -1;
            const time_t t = mktime(&prev);
            localtime_r(&t, &prev);
        } while (prev.tm_wday == 0 || prev.tm_wday == 6);
        from = at(prev, 9, 0);
        // The extra second takes in the 15:30 minute: 09:00 to 15:30 gives 391 trades.
        to = at(prev, 15, 30) + 1;
        last = std::max(1.0, double(day.close > 0 ? day.close : s.price) / 100.0);
        std::mt19937_64 open(seed ^ uint64_t(s.wtoken) ^ uint64_t(from));
        first = last * (1 + std::uniform_real_distribution<double>(-0.01, 0.01)(open));
        low = std::min(first, last) * 0.99;
        high = std::max(first, last) * 1.01;
    }
    std::vector<int64_t> times;
    // One trade a minute, at most 30000.
    for (int64_t t = from; t < to && times.size() < 30000; t += 60)
        times.push_back(t);
    std::mt19937_64 rng(seed ^ (uint64_t(s.wtoken) * 0x2545f4914f6cdd1dULL) ^ uint64_t(from));
    std::uniform_real_distribution<double> step(-0.002, 0.002);
    // A walk from the open to the last price (a bridge: the walk less its
    // own drift), kept inside the day's low and high.
    std::vector<double> walk(times.size());
    // walk[0] is 0; each step moves up to 0.2 % of the first price either way.
    double w = 0;
    for (size_t i = 0; i < walk.size(); ++i) {
        walk[i] = w;
        w += first * step(rng);
    }
    std::vector<double> prices(times.size());
    const size_t n = prices.size();
    for (size_t i = 0; i < n; ++i) {
        const double along = n > 1 ? double(i) / double(n - 1) : 1.0;
        // Subtracting along times the walk's end makes the walk term 0 at both ends, so p runs
        // from first to last; with n = 3, along is 0, 0.5 and 1.
        const double p = first + (last - first) * along + walk[i] - along * (n ? walk[n - 1] : 0.0);
        prices[i] = std::clamp(p, low, high);
    }
    // The ends are pinned to the first and last prices exactly.
    if (n > 0) {
        prices[0] = first;
        prices[n - 1] = last;
    }
    std::string text = "0|OK~";
    const int lot = std::max(1, s.lot);
    for (size_t i = 0; i < times.size(); ++i)
        text += price(prices[i]) + "|" + std::to_string(lot * int(1 + rng() % 20)) + "|" + std::to_string(times[i]) + "~";
    return text;
}

bool chartTokenOf(const std::string& query, int& token, int& flag)
{
    const size_t at = query.find("ctoken=");
    if (at == std::string::npos)
        return false;
    // 7 is the length of "ctoken=".
    std::string rest = query.substr(at + 7);
    const size_t amp = rest.find('&');
    if (amp != std::string::npos)
        rest.resize(amp);
    // The separator is '|' or its escape %7C in either case; skip is its length.
    size_t sep = rest.find('|');
    size_t skip = 1;
    if (sep == std::string::npos) {
        sep = rest.find("%7C");
        if (sep == std::string::npos)
            sep = rest.find("%7c");
        skip = 3;
    }
    // A token with no digits before the separator is refused.
    if (sep == std::string::npos || sep == 0)
        return false;
    // stoi throws on text without a number or one out of range; either is taken as no token.
    try {
        token = std::stoi(rest.substr(0, sep));
        flag = std::stoi(rest.substr(sep + skip));
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace tb

/*
 * Turns '~'-ended, '|'-separated chart text into chartfeed records (end-of-day bars, or intraday
 * trades after a status header), converts between local calendar times, epoch seconds and chart
 * dates, and maps the interval and zoom menu entries to bar lengths and spans. Parsed trades can
 * be narrowed to one local day (ChartHistoryDay picks which), then FoldIntraday or FoldEod groups
 * them into ChartBar lists. Each bar also carries the last close of every compared series at its
 * date. The remaining helpers give the first visible window, zoom steps from a level, the
 * indicators that need open, high, low and close, and cache file names.
 */
#include "market/ChartSeries.h"

#include "market/ChartRecords.h"

#include "app/base/LogWriter.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

// Marks a compared series that has no close yet at a bar's date.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// Splits text into '~'-ended records (text after the last '~' is dropped)
// and calls f with each record's '|' fields; records or fields over the
// limits are skipped with one log line each.
template <class F>
void forEachRecord(std::string_view text, const char* what, F&& f)
{
    // Example: "a|b~c|d~e" gives two records, [a,b] and [c,d]; "e" has no closing '~' and is
    // dropped.
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t tilde = text.find('~', pos);
        if (tilde == std::string_view::npos)
            break;
        const std::string_view record = text.substr(pos, tilde - pos);
        pos = tilde + 1;
        if (record.size() > kChartRecordLimit) {
            WriteLog(1, std::string(what) + ": record of " + std::to_string(record.size()) + " characters skipped");
            continue;
        }
        std::vector<std::string_view> fields;
        size_t start = 0;
        bool tooLong = false;
        while (true) {
            const size_t bar = record.find('|', start);
            // The last field runs to the record's end, so "a||" gives three fields (two empty) and
            // an empty record gives one empty field.
            const std::string_view field = record.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
            if (field.size() > kChartFieldLimit)
                tooLong = true;
            fields.push_back(field);
            if (bar == std::string_view::npos)
                break;
            start = bar + 1;
        }
        if (tooLong) {
            WriteLog(1, std::string(what) + ": record with a field over " + std::to_string(kChartFieldLimit) +
                            " characters skipped");
            continue;
        }
        // A false return from f stops the scan of all remaining records, not just this one.
        if (!f(fields))
            return;
    }
}

// A decimal number filling the whole field (blanks around allowed).
bool number(std::string_view field, double& out)
{
    // Copied because strtod needs a terminated string and a string_view is not one.
    const std::string s(field);
    const char* b = s.c_str();
    while (*b == ' ')
        ++b;
    // An empty or all-blank field is not a number.
    if (!*b)
        return false;
    char* e = nullptr;
    const double v = pf::c_strtod(b, &e);
    while (e && *e == ' ')
        ++e;
    // Rejects a field with no digits, trailing junk such as "12x", or an infinite or NaN result; "
    // 1.5 " gives 1.5.
    if (e == b || (e && *e) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool validDate(int d, int m, int y)
{
    // February allows 29 in every year; the check covers only ranges, not leap years.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return y >= 1900 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1];
}

std::tm localOf(int64_t epoch)
{
    const time_t t = time_t(epoch);
    std::tm tm{};
    // Broken down in the local time zone, so every date and period derived from it follows local
    // time.
    localtime_r(&t, &tm);
    return tm;
}

// Days from 1 January 1970 to a civil date (proleptic Gregorian).
int64_t daysOfDate(int y, int m, int d)
{
    // Counts years from March so the leap day falls last; check: 1970-01-01 gives y 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The calendar period a day belongs to: its week (Monday to Sunday, named by
// its Monday), month, quarter or half-year. Two days share a period exactly
// when their keys match, so a holiday on a Monday or a missing week changes
// nothing.
int64_t periodKey(int64_t epoch, int interval)
{
    const std::tm tm = localOf(epoch);
    const int64_t year = tm.tm_year + 1900;
    switch (interval) {
    case 7: {
        const int64_t days = daysOfDate(int(year), tm.tm_mon + 1, tm.tm_mday);
        // tm_wday is 0 on Sunday, so Sunday goes back 6 days and Monday 0, keying the week by its
        // Monday's day number.
        const int64_t fromMonday = (tm.tm_wday + 6) % 7;
        return days - fromMonday;
    }
    // Counting from year zero makes each month, quarter and half-year key unique across years.
    case 30: return year * 12 + tm.tm_mon;
    case 90: return year * 4 + tm.tm_mon / 3;
    case 180: return year * 2 + tm.tm_mon / 6;
    // Other intervals all share key 0; FoldEod calls this only for 7, 30, 90 and 180.
    default: return 0;
    }
}

// The close of the series' last bar at or before date; NaN when none.
double lastCloseAtOrBefore(const std::vector<chartfeed>& bars, double date)
{
    // Bars must be sorted by date; adding kSameDate counts a bar dated a hair after date as at
    // that date.
    const auto it = std::upper_bound(bars.begin(), bars.end(), date + ChartRecords::kSameDate,
                                     [](double d, const chartfeed& f) { return d < f.date; });
    if (it == bars.begin())
        return kNoValue;
    return std::prev(it)->close;
}

} // namespace

// tm_isdst -1 lets mktime pick summer or winter time; mktime also normalises out-of-range fields,
// which ChartDayOf relies on for day+1.
int64_t ChartLocalEpoch(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

double ChartDateOfEpoch(int64_t epochSeconds)
{
    const std::tm tm = localOf(epochSeconds);
    return ChartDateOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int ParseEodChartText(std::string_view text, std::vector<chartfeed>& out)
{
    // Date and values carry over between records: a record without a valid date reuses the last
    // one, and an unparsable field keeps the previous record's value.
    int day = 0, month = 0, year = 2003;
    double values[5] = {0, 0, 0, 0, 0};
    bool dated = false;
    int added = 0;
    forEachRecord(text, "EodChartText", [&](const std::vector<std::string_view>& f) {
        if (!f.empty()) {
            int d = 0, m = 0, y = 0;
            char tail = 0;
            const std::string date(f[0]);
            // A count of exactly 3 means nothing follows the year: "5/3/2004x" fills the %c and
            // returns 4, so that date is ignored. The order is day/month/year.
            if (std::sscanf(date.c_str(), "%d/%d/%d%c", &d, &m, &y, &tail) == 3 && validDate(d, m, y)) {
                day = d;
                month = m;
                year = y;
                dated = true;
            }
        }
        // Fields 1 to 5 are open, high, low, close and volume; the volume is divided by one
        // million.
        for (size_t i = 1; i < f.size() && i <= 5; ++i) {
            double v = 0;
            if (number(f[i], v))
                values[i - 1] = (i == 5 && v != 0) ? v / 1000000.0 : v;
        }
        // Records before the first valid date are not charted, though their numbers still carry
        // into the next record.
        if (!dated)
            return true; // nothing to place the bar on yet
        chartfeed bar;
        // Each bar is placed at 16:30 local time on its day, both as epoch seconds and as a chart
        // date.
        bar.stamp = double(ChartLocalEpoch(year, month, day, 16, 30, 0));
        bar.date = ChartDateOf(year, month, day, 16, 30, 0);
        bar.open = values[0];
        bar.high = values[1];
        bar.low = values[2];
        bar.close = values[3];
        bar.volume = values[4];
        out.push_back(bar);
        ++added;
        return true;
    });
    return added;
}

bool ParseIntradayChartText(std::string_view text, std::vector<chartfeed>& out)
{
    // The first record is a header whose first field must be the number 0; anything else is logged
    // and stops parsing with false.
    bool header = true;
    bool ok = true;
    double price = 0, volume = 0;
    int64_t time = 0;
    forEachRecord(text, "IntradayChartText", [&](const std::vector<std::string_view>& f) {
        if (header) {
            header = false;
            double status = 0;
            if (f.empty() || !number(f[0], status) || status != 0) {
                WriteLog(1, "Intraday chart text: header status " + std::string(f.empty() ? "" : f[0]));
                ok = false;
                return false;
            }
            return true;
        }
        double v = 0;
        // Price, volume and time carry over from the previous trade when a field is missing or
        // unparsable.
        if (f.size() > 0 && number(f[0], v))
            price = v;
        if (f.size() > 1 && number(f[1], v))
            volume = v;
        // A time is taken only when strictly between 0 and 1e11 seconds; records before the first
        // such time are skipped.
        if (f.size() > 2 && number(f[2], v) && v > 0 && v < 1e11)
            time = int64_t(v);
        if (time <= 0)
            return true;
        chartfeed trade;
        trade.stamp = double(time);
        trade.date = ChartDateOfEpoch(time);
        trade.close = price;
        trade.volume = volume;
        out.push_back(trade);
        return true;
    });
    // False on a bad header, or when the text has no complete record at all so the header was
    // never seen.
    return ok && !header;
}

ChartDay ChartDayOf(int64_t now)
{
    const std::tm tm = localOf(now);
    ChartDay day;
    // The end is the next local midnight through mktime's normalising of day+1, so a day changing
    // summer time is not 86400 seconds long.
    day.start = ChartLocalEpoch(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0);
    day.end = ChartLocalEpoch(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1, 0, 0, 0);
    return day;
}

// Returns the parse status whatever was refused; only trades the day holds are appended to out.
bool ParseIntradayChartText(std::string_view text, std::vector<chartfeed>& out, const ChartDay& day)
{
    std::vector<chartfeed> all;
    const bool ok = ParseIntradayChartText(text, all);
    size_t refused = 0;
    for (const chartfeed& t : all) {
        if (day.holds(int64_t(t.stamp)))
            out.push_back(t);
        else
            ++refused;
    }
    if (refused > 0)
        WriteLog(0, "Intraday chart text: " + std::to_string(refused) + " trade(s) outside the day refused");
    return ok;
}

// Today when any trade falls today; otherwise the day of the latest trade before today, with
// later-than-today trades ignored; today when there is none. Example: trades only yesterday give
// yesterday.
ChartDay ChartHistoryDay(const std::vector<chartfeed>& trades, int64_t now)
{
    const ChartDay today = ChartDayOf(now);
    int64_t latest = 0;
    for (const chartfeed& t : trades) {
        const int64_t at = int64_t(t.stamp);
        if (today.holds(at))
            return today;
        if (at < today.start)
            latest = std::max(latest, at);
    }
    return latest > 0 ? ChartDayOf(latest) : today;
}

// --- intervals and zoom ------------------------------------------------------

std::vector<std::string> IntervalEntries(int kind)
{
    // The order of these entries matches the tables in IntervalOfEntry and the returns of
    // EntryOfInterval.
    if (kind == kChartEod)
        return {"Daily", "Weekly", "Monthly", "Quarterly", "Half Yearly"};
    return {"TickByTick", "1 Minute", "5 Minute", "15 Minute", "30 Minute"};
}

std::vector<std::string> ZoomEntries(int kind)
{
    if (kind == kChartEod)
        return {"Reset", "Weekly", "Monthly", "Quarterly", "Half Yearly", "Yearly"};
    return {"Intraday", "10 Minute", "20 Minute", "30 Minute", "60 Minute"};
}

// End of day sets only interval and leaves it unchanged on a bad entry. Intraday sets interval to
// 0 on a bad entry, and on a good one also sets style, with entry 0 taking a different style from
// the rest.
void IntervalOfEntry(int kind, int entry, int& interval, int& style)
{
    if (kind == kChartEod) {
        static const int days[] = {1, 7, 30, 90, 180};
        if (entry >= 0 && entry < 5)
            interval = days[entry];
        return;
    }
    static const int seconds[] = {0, 60, 300, 900, 1800};
    if (entry >= 0 && entry < 5) {
        interval = seconds[entry];
        style = entry == 0 ? 502 : 501;
    } else {
        interval = 0;
    }
}

// Any interval not listed maps to entry 0, as does any other chart kind.
int EntryOfInterval(int kind, int interval)
{
    if (kind == kChartEod) {
        switch (interval) {
        case 7: return 1;
        case 30: return 2;
        case 90: return 3;
        case 180: return 4;
        default: return 0;
        }
    }
    if (kind == kChartIntraday || kind == kChartIndex) {
        switch (interval) {
        case 60: return 1;
        case 300: return 2;
        case 900: return 3;
        case 1800: return 4;
        default: return 0;
        }
    }
    return 0;
}

// End of day: interval days, at least 1, in seconds. Intraday: under 60 becomes 1 second (also
// written back to interval), otherwise it is rounded down to whole minutes, so 90 gives 60.
int64_t BarLength(int kind, int& interval)
{
    if (kind == kChartEod)
        return int64_t(std::max(interval, 1)) * 86400;
    if (interval < 60) {
        interval = 1;
        return 1;
    }
    return int64_t(interval / 60) * 60;
}

// -1 means no limit; end-of-day spans are in days, intraday spans in minutes.
int ZoomSpan(int kind, int entry)
{
    if (kind == kChartEod) {
        static const int days[] = {-1, 7, 30, 90, 180, 365};
        return entry >= 0 && entry < 6 ? days[entry] : -1;
    }
    static const int minutes[] = {-1, 10, 20, 30, 60};
    return entry >= 0 && entry < 5 ? minutes[entry] : -1;
}

// --- folding ---------------------------------------------------------------

IntradayFold FoldIntraday(const std::deque<chartfeed>& queue, int64_t start, int64_t barLength, int span,
                          const std::vector<const ComparedTrades*>& compared)
{
    // An empty queue gives a default fold with no bars.
    IntradayFold fold;
    if (queue.empty())
        return fold;
    // At least 1 second, so the divisions and the while loop below always move forward.
    barLength = std::max<int64_t>(barLength, 1);
    const int64_t lastTime = int64_t(queue.back().stamp);
    // Each compared series is read once, front to back, so its trades must be sorted by stamp.
    std::vector<size_t> cursor(compared.size(), 0);
    std::vector<double> comparedLast(compared.size(), kNoValue);

    int64_t end = start + barLength;
    // A first trade after the first bar's end starts at its own bar: no
    // flat bars before the first trade.
    const int64_t first = int64_t(queue.front().stamp);
    // Example: start 0, length 60, first trade at 150: end 60 moves by ((150-60)/60+1)*60 = 120 to
    // 180, so the trade opens the bar ending at 180.
    if (first >= end)
        end += ((first - end) / barLength + 1) * barLength;

    ChartBar bar;
    bool traded = false;
    // A bar without trades is drawn flat at the latest close seen.
    double lastClose = queue.front().close;
    auto take = [&](const chartfeed& t) {
        if (!traded) {
            bar.open = bar.high = bar.low = bar.close = t.close;
            bar.volume = t.volume;
            traded = true;
        } else {
            bar.close = t.close;
            bar.high = std::max(bar.high, t.close);
            bar.low = std::min(bar.low, t.close);
            bar.volume += t.volume;
        }
        lastClose = t.close;
    };
    // Closes the current bar: a bar with no trade is flat at the last close with no volume, and
    // each compared series gives its last close at or before the bar's end, NaN before its first
    // trade.
    auto stamp = [&]() {
        if (!traded) {
            bar.open = bar.high = bar.low = bar.close = lastClose;
            bar.volume = 0;
        }
        bar.end = end;
        bar.date = ChartDateOfEpoch(end);
        bar.compared.assign(compared.size(), kNoValue);
        for (size_t s = 0; s < compared.size(); ++s) {
            const ComparedTrades& trades = *compared[s];
            while (cursor[s] < trades.size() && int64_t(trades[cursor[s]].stamp) <= end)
                comparedLast[s] = trades[cursor[s]++].close;
            bar.compared[s] = comparedLast[s];
        }
    };

    take(queue.front());
    for (size_t i = 1; i < queue.size(); ++i) {
        const chartfeed& t = queue[i];
        // More than a day without trades is jumped: the bar before the gap
        // closes and the trade's own bar follows it.
        if (int64_t(t.stamp) - end > 86400) {
            stamp();
            // The span is in minutes back from the newest trade, measured at the trade that closes
            // the bar; older bars are folded but not kept.
            if (span < 0 || (lastTime - int64_t(t.stamp)) / 60 <= span)
                fold.bars.push_back(bar);
            bar = ChartBar{};
            traded = false;
            end += ((int64_t(t.stamp) - end) / barLength + 1) * barLength;
        }
        // Emits one flat bar for each empty interval until the trade's bar is reached.
        while (int64_t(t.stamp) >= end) {
            stamp();
            if (span < 0 || (lastTime - int64_t(t.stamp)) / 60 <= span)
                fold.bars.push_back(bar);
            bar = ChartBar{};
            traded = false;
            end += barLength;
            // Tick by tick draws the trades themselves: no flat seconds.
            if (barLength == 1 && int64_t(t.stamp) >= end)
                end = int64_t(t.stamp) + 1;
        }
        take(t);
    }
    // The last bar is always kept, whatever the span, and also returned as the live bar to be
    // extended by later trades.
    stamp();
    fold.bars.push_back(bar);
    fold.live = bar;
    fold.nextEnd = end + barLength;
    fold.tradesUsed = int(queue.size());
    fold.lastMatched = true;
    return fold;
}

std::vector<ChartBar> FoldEod(const std::vector<chartfeed>& days, int interval, int span,
                              const std::vector<const std::vector<chartfeed>*>& compared)
{
    std::vector<ChartBar> out;
    if (days.empty())
        return out;
    // The span in days is measured back from the newest day, with kSameDate slack; days must be
    // sorted by date.
    const double newest = days.back().date;
    auto keep = [&](double date) { return span < 0 || newest - date <= double(span) + ChartRecords::kSameDate; };
    auto point = [&](const ChartBar& running, double date) {
        if (!keep(date))
            return;
        ChartBar p = running;
        p.date = date;
        p.compared.assign(compared.size(), kNoValue);
        // Each point gets every compared series' last close at or before the point's date, NaN if
        // none.
        for (size_t s = 0; s < compared.size(); ++s)
            p.compared[s] = lastCloseAtOrBefore(*compared[s], date);
        out.push_back(std::move(p));
    };
    // Daily or finer: every day becomes its own bar.
    if (interval <= 1) {
        for (const chartfeed& d : days) {
            ChartBar b;
            b.end = int64_t(d.stamp);
            b.open = d.open;
            b.high = d.high;
            b.low = d.low;
            b.close = d.close;
            b.volume = d.volume;
            point(b, d.date);
        }
        return out;
    }
    ChartBar running;
    int64_t periodStart = 0;
    double lastDate = 0; // the running period's last trading day
    auto startPeriod = [&](const chartfeed& d) {
        lastDate = d.date;
        running = ChartBar{};
        running.open = d.open;
        running.high = d.high;
        running.low = d.low;
        running.close = d.close;
        running.volume = d.volume;
        running.end = int64_t(d.stamp);
        periodStart = int64_t(d.stamp);
    };
    // Calendar intervals break when the period key changes; any other interval breaks once a day
    // lies more than interval days after the period's first day.
    auto breaks = [&](const chartfeed& d) {
        const int64_t at = int64_t(d.stamp);
        switch (interval) {
        case 7:
        case 30:
        case 90:
        case 180: return periodKey(at, interval) != periodKey(periodStart, interval);
        default: return at - periodStart > int64_t(interval) * 86400;
        }
    };
    startPeriod(days.front());
    for (size_t i = 1; i < days.size(); ++i) {
        const chartfeed& d = days[i];
        if (breaks(d)) {
            // Stamped with its own last day: the breaking day's date is the
            // open period's, and two points of one date would lose one.
            point(running, lastDate);
            startPeriod(d);
            continue;
        }
        // The period keeps its first day's open while high, low, close, volume and end follow
        // later days.
        lastDate = d.date;
        running.high = std::max(running.high, d.high);
        running.low = std::min(running.low, d.low);
        running.close = d.close;
        running.volume += d.volume;
        running.end = int64_t(d.stamp);
    }
    // The open period is emitted last, subject to the same span test.
    point(running, lastDate);
    return out;
}

VisibleWindow InitialWindow(int kind, int recordCount)
{
    // No records give an empty window.
    if (recordCount <= 0)
        return {};
    const int shown = kind == kChartIndex ? 200 : 90;
    // The window is 1-based and ends at the last record: 300 records give [210, 300], and 50 give
    // [1, 50].
    return {std::max(1, recordCount - shown), recordCount};
}

ZoomSteps ZoomStepsOf(int level)
{
    ZoomSteps z;
    // -1 means no change; 0 resets; other levels step by tens, so 25 gives 2 steps in and -30
    // gives 3 out, while -5 gives 0.
    if (level == -1)
        return z;
    if (level == 0)
        z.reset = true;
    else if (level > 0)
        z.in = level / 10;
    else
        z.out = -level / 10;
    return z;
}

const std::vector<std::string>& OhlcOnlyIndicators()
{
    static const std::vector<std::string> names = {
        "Williams %R", "Williams Accumulation Distribution", "Ultimate Oscillator", "True Range",
        "Parabolic SAR", "MACD", "Ease Of Movement", "Directional Movement System", "Chaikin Volatility",
        "Aroon", "Aroon Oscillator", "Commodity Channel Index", "Chaikin Money Flow", "Weighted Close",
        "Typical Price", "Median Price", "High Minus Low", "Fractal Chaos Bands", "High/Low Bands",
        "Swing Index", "Accumulative Swing Index", "Mass Index", "Money Flow Index", "Stochastic Oscillator",
        "Stochastic Momentum Index", "Fractal Chaos Oscillator", "Prime Number Oscillator",
        "Prime Number Bands", "MACD Histogram"};
    return names;
}

std::string IndicatorBaseName(const std::string& key)
{
    // Strips a trailing blank and number: "MACD 2" gives "MACD"; "Aroon Oscillator" and a trailing
    // "MACD " are returned unchanged.
    const size_t blank = key.rfind(' ');
    if (blank == std::string::npos || blank + 1 >= key.size())
        return key;
    for (size_t i = blank + 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9')
            return key;
    return key.substr(0, blank);
}

bool IsOhlcOnlyIndicator(const std::string& key)
{
    const auto& names = OhlcOnlyIndicators();
    const std::string base = IndicatorBaseName(key);
    // Matches the base name or the full key, so a listed name that itself ended in digits would
    // still match.
    return std::find(names.begin(), names.end(), base) != names.end() ||
           std::find(names.begin(), names.end(), key) != names.end();
}

bool ChartTakesOhlcIndicators(int style, int interval)
{
    (void)interval;
    // The interval is ignored; only styles 502 and 503 refuse these indicators.
    return style != 502 && style != 503;
}

std::string EodCacheFileName(int token, int year, int month, int day)
{
    char name[96];
    // Day and month are zero-padded and the year follows the month directly: token 7 on 5 March
    // 2004 gives "EChart_7_05.032004.dat".
    std::snprintf(name, sizeof name, "EChart_%d_%02d.%02d%d.dat", token, day, month, year);
    return name;
}

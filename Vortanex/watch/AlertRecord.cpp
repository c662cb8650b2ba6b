/*
 * Converts alert records to and from '|'-separated file lines, tests an alert's condition against
 * a quote, and builds an alert's key and description texts. FormatLine writes its fields in the
 * positions ParseFields reads, with both times as six fields each through AlertTimeFields and
 * readTime. Free text goes through AlertFileText so that it stays one field of one line.
 * kAlertTypes ties each alert type to the quote field it watches, and ParseFields refuses a record
 * whose quote field does not match its type.
 */
#include "watch/AlertRecord.h"

#include "app/base/TextFormat.h"
#include "server/SecurityRecord.h"

#include "pf/clock.h"
#include "pf/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

// Indexed by alert type; the second value is the quote field that ParseFields requires a record of
// that type to carry.
const AlertType kAlertTypes[kAlertTypeCount] = {
    {"Bid Price", 0, 100}, {"Ask Price", 2, 100}, {"LTP", 4, 100},       {"% Change", 10, 100},
    {"Total Sell", 11, 1}, {"Total Buy", 12, 1},  {"TTQ", 13, 1},        {"NetChange", 18, 100},
};

namespace {

bool readLong(const std::string& text, long& out)
{
    // The whole text must be a decimal number; an empty text fails because from_chars reads
    // nothing.
    const char* first = text.data();
    const char* last = first + text.size();
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

bool readDouble(const std::string& text, double& out)
{
    // Refuses trailing characters and any result that is infinite or NaN.
    if (text.empty())
        return false;
    char* end = nullptr;
    out = pf::c_strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// Six fields from `first` as a local time; 0 fields empty leaves `out`. False
// when a field does not read or is out of range.
bool readTime(const std::vector<std::string>& f, size_t first, int64_t& out)
{
    // Callers must supply at least first + 6 fields; ParseFields checks for 23.
    for (size_t i = first; i < first + 6; ++i)
        if (f[i].empty())
            return true; // a time is taken only when all six fields are there
    long v[6];
    for (size_t i = 0; i < 6; ++i)
        if (!readLong(f[first + i], v[i]))
            return false;
    // Day 31 passes for every month, and mktime then rolls it over: a 31 in a 30-day month becomes
    // the 1st of the next month.
    if (v[0] < 1900 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] < 0 || v[3] > 23 || v[4] < 0 ||
        v[4] > 59 || v[5] < 0 || v[5] > 59)
        return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(v[0] - 1900);
    tm.tm_mon = static_cast<int>(v[1] - 1);
    tm.tm_mday = static_cast<int>(v[2]);
    tm.tm_hour = static_cast<int>(v[3]);
    tm.tm_min = static_cast<int>(v[4]);
    tm.tm_sec = static_cast<int>(v[5]);
    // A value of -1 lets mktime decide whether daylight saving applies at that time.
    tm.tm_isdst = -1;
    out = static_cast<int64_t>(std::mktime(&tm));
    return true;
}

std::string formatPart(const AlertRecord& r, int typedDecimals)
{
    // The leading '|' puts the first value in field 1, matching ParseFields. Field 6 is always
    // written as 0, and the closing '|' leaves an empty last field.
    return formatText("|%d|%d|%d|%.4lf|%d|%d|%s|%s|%s|%d|%.*lf|%s|", r.secIndex, r.quoteField, r.criteria, r.trigger,
                      r.recurring ? 1 : 0, 0, AlertFileText(r.name).c_str(), AlertTimeFields(r.setTime).c_str(),
                      AlertTimeFields(r.trackedTime).c_str(), r.type, typedDecimals, r.typed,
                      AlertFileText(r.description).c_str());
}

} // namespace

const char* AlertCriteriaText(int criteria)
{
    // Any criteria other than kCriteriaBelow reads as ">=".
    return criteria == kCriteriaBelow ? "<" : ">=";
}

int AlertValueDecimals(int type, std::string_view exchange)
{
    // Types 4 to 6 (Total Sell, Total Buy, TTQ) are whole quantities. Other types get 4 decimals
    // for exchange "CN" and 2 elsewhere.
    if (type >= 4 && type <= 6)
        return 0;
    return exchange == "CN" ? 4 : 2;
}

// A new record's set time is the current clock time.
AlertRecord::AlertRecord() : setTime(pf::clock().nowSeconds()) {}

std::string AlertRecord::FormatLine() const
{
    // The typed value gets 2 decimals here and 4 in FormatLine4: 101.23456 gives "101.23" and
    // "101.2346".
    return formatPart(*this, 2);
}

std::string AlertRecord::FormatLine4() const
{
    return formatPart(*this, 4);
}

bool AlertRecord::ParseFields(const std::vector<std::string>& f)
{
    // Fields left empty keep the record's current value, except criteria, which is required.
    if (f.size() < 23)
        return false;
    long v = 0;
    if (!f[1].empty()) {
        if (!readLong(f[1], v))
            return false;
        secIndex = static_cast<int>(v);
    }
    // The type is read before the quote-field check, which looks up kAlertTypes by it; the range
    // check keeps that lookup in bounds.
    if (!f[20].empty()) {
        if (!readLong(f[20], v) || v < 0 || v >= kAlertTypeCount)
            return false;
        type = static_cast<int>(v);
    }
    if (!f[2].empty()) {
        if (!readLong(f[2], v))
            return false;
        quoteField = static_cast<int>(v);
    }
    // The quote field indexes the quote values: it must be the type's own.
    if (quoteField != kAlertTypes[type].quoteField)
        return false;
    // An alert without its criteria could never fire and would be written
    // back as -1, then dropped at the next start: refused here instead.
    if (f[3].empty() || !readLong(f[3], v) || (v != kCriteriaAtOrAbove && v != kCriteriaBelow))
        return false;
    criteria = static_cast<int>(v);
    if (!f[4].empty() && !readDouble(f[4], trigger))
        return false;
    if (!f[5].empty()) {
        if (!readLong(f[5], v))
            return false;
        recurring = v != 0;
    }
    // Any text in field 6 clears triggered; FormatLine always writes 0 there.
    if (!f[6].empty())
        triggered = false;
    name = f[7];
    if (!readTime(f, 8, setTime) || !readTime(f, 14, trackedTime))
        return false;
    if (!f[21].empty() && !readDouble(f[21], typed))
        return false;
    description = f[22];
    return true;
}

bool AlertRecord::conditionHolds(const QuoteData& quote) const
{
    const double value = ColumnKindValue(quote, quoteField);
    // A NaN value or trigger never fires. Example: with trigger 100, a below alert fires at 99.5
    // and an at-or-above alert fires at 100.
    if (std::isnan(value) || std::isnan(trigger))
        return false;
    return criteria == kCriteriaBelow ? value < trigger : value >= trigger;
}

std::string AlertKey(int type, std::string_view displayKey, int criteria, double typed, int decimals)
{
    // Example: type 2, "ABC", at or above, typed 100 with 2 decimals gives "2~ABC~>=~100.00".
    return formatText("%d~%.*s~%s~%.*lf", type, static_cast<int>(displayKey.size()), displayKey.data(),
                      AlertCriteriaText(criteria), decimals, typed);
}

std::string AlertDescription(int type, std::string_view displayKey, std::string_view exchangeName, int criteria,
                             double typed, int decimals)
{
    // A type out of range gives an empty type name. Type 2 gives text such as "LTP of ABC [EX] >=
    // 100.00".
    const char* typeName = type >= 0 && type < kAlertTypeCount ? kAlertTypes[type].name : "";
    return AlertFileText(formatText("%s of %.*s [%.*s] %s %.*lf", typeName, static_cast<int>(displayKey.size()),
                                    displayKey.data(), static_cast<int>(exchangeName.size()), exchangeName.data(),
                                    AlertCriteriaText(criteria), decimals, typed));
}

std::string AlertFileText(std::string_view text)
{
    // '|', CR and LF become spaces, so the text stays one field of one line.
    std::string out(text);
    for (char& c : out)
        if (c == '|' || c == '\r' || c == '\n')
            c = ' ';
    return out;
}

std::string AlertTimeFields(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Six fields in readTime's order, in local time, so a stored time reads back as the same
    // second.
    return pf::c_strftime("%Y|%m|%d|%H|%M|%S", tm);
}

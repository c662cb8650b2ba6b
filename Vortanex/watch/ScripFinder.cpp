/*
 * Answers the two security-finding dialogs by scanning rows of a SecurityTable. Most scans use
 * only the rows whose first character matches the typed text (rangeOf), or the whole table when
 * that text is empty. The add-scrip search (FindScrips) filters rows by name or code, instrument
 * type, exchange, expiry and strike, then groups each symbol's contracts and orders them by date.
 * The scrip-search lists each narrow by the other filters (othersMatch) and remove duplicates with
 * OnceList. SearchDisplayKey and SearchChoice then turn the filled filters into one row index.
 */
#include "watch/ScripFinder.h"

#include "app/base/ExchangeNames.h"
#include "server/ExpiryDates.h"
#include "server/SecurityTable.h"
#include "pf/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace scrip_finder_detail {
namespace {

bool isOneOf(std::string_view v, std::initializer_list<std::string_view> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

// "CM" and "IN" fall in none of the three sets, so callers that must drop them test for them on
// their own.
bool isCash(std::string_view t) { return isOneOf(t, {"EQ", "BE"}); }
bool isFuture(std::string_view t) { return isOneOf(t, {"FS", "FI", "FC", "CF", "CI"}); }
bool isOption(std::string_view t) { return isOneOf(t, {"OS", "OI", "OC", "CO"}); }

// The rows to scan for a text: the group of its first character (the
// table's range, empty for a character it does not index), or every row.
SecurityTable::Range rangeOf(const SecurityTable& table, std::string_view text)
{
    // With no text there is no first character to index by, so the whole table is the range.
    if (text.empty())
        return {0, table.count()};
    // The cast keeps bytes above 127 from turning into negative bucket numbers.
    return table.bucket(static_cast<unsigned char>(text.front()));
}

// An empty filter accepts every field value.
bool matches(std::string_view filter, std::string_view field) { return filter.empty() || filter == field; }

// A list that takes each value once, in the order met; the set keeps a
// thousand-strike list from being searched once per strike.
struct OnceList {
    // Held by reference, so the caller's vector must outlive the OnceList.
    std::vector<std::string>& list;
    std::unordered_set<std::string> seen;
    // The set starts with whatever the list already holds, so those values are never appended a
    // second time.
    explicit OnceList(std::vector<std::string>& l) : list(l), seen(l.begin(), l.end()) {}
    void add(std::string value)
    {
        if (seen.insert(value).second)
            list.push_back(std::move(value));
    }
};

// Any expiry text that ParseExpiryDate throws on counts as date 0 and sorts by that value.
int64_t expiryDate(std::string_view text)
{
    try {
        return ParseExpiryDate(text);
    } catch (...) {
        return 0;
    }
}

} // namespace
} // namespace scrip_finder_detail

std::string StrikeText(const SecurityRecord& s)
{
    char text[64];
    // For example, strike 82.5 prints "82.5000" when currency is 1 and "82.50" otherwise. Lists
    // and display keys compare strikes as this text.
    pf::c_snprintf(text, sizeof text, s.currency == 1 ? "%0.4lf" : "%0.2lf", s.strike);
    return text;
}

std::vector<int> FindScrips(const SecurityTable& table, const ScripQuery& q)
{
    std::vector<int> out;
    int code = 0;
    // from_chars reads only the leading digits, so "12ab" searches code 12. A code of 0, or text
    // that does not start with a digit, disables the code search.
    const bool byCode = !q.code.empty() &&
                        std::from_chars(q.code.data(), q.code.data() + q.code.size(), code).ec == std::errc() &&
                        code != 0;
    // With neither a name nor a usable code there is nothing to match.
    if (q.name.empty() && !byCode)
        return out;
    // The range follows the name. When a name and a code are both given, code matches are looked
    // for only among rows of the name's first letter.
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, q.name);
    // Expiry and strike filters can only be met when futures or options are ticked. Otherwise any
    // value other than "ALL" rejects every row.
    const bool narrowed = q.future || q.option;
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        const std::string_view t = s.inst_type.view();
        if (t == "IN")
            continue;
        const bool named = !q.name.empty() && s.displayKeyStartsWith(q.name);
        // A row passes when either its display key starts with the name or its scrip code equals
        // the code.
        if (!named && !(byCode && s.scrip_code == code))
            continue;
        // "others" means any type outside the cash, future and option sets, except "CM". "IN" rows
        // were already skipped.
        const bool typeOk = (q.cash && scrip_finder_detail::isCash(t)) || (q.future && scrip_finder_detail::isFuture(t)) ||
                            (q.option && scrip_finder_detail::isOption(t)) ||
                            (q.others && !scrip_finder_detail::isCash(t) && !scrip_finder_detail::isFuture(t) && !scrip_finder_detail::isOption(t) &&
                             t != "CM");
        if (!typeOk)
            continue;
        // An empty exchange list rejects every row.
        if (std::find(q.exchanges.begin(), q.exchanges.end(), s.market_exchange.view()) == q.exchanges.end())
            continue;
        if (q.expiry != "ALL" && !(narrowed && s.expiry.view() == q.expiry))
            continue;
        if (q.strike != "ALL" && !(narrowed && StrikeText(s) == q.strike))
            continue;
        out.push_back(i);
    }
    // A symbol's contracts nearest expiry first, as its expiry list shows
    // them ("29DEC26" before "26JAN27", whatever their letters say); the
    // table's order otherwise.
    struct Dated {
        size_t symbolAt; // where the symbol's first contract stands in the table's order
        int64_t date;
        int index;
    };
    std::vector<Dated> dated;
    dated.reserve(out.size());
    std::unordered_map<std::string_view, size_t> firstOf;
    for (int i : out) {
        const SecurityRecord& s = table.row(i);
        // emplace keeps the first position a symbol was given. Its rows are grouped at the place
        // of its first row, so table order A, B, A gives A, A, B. The keys are views into the
        // table's rows.
        const size_t at = firstOf.emplace(s.symbol.view(), firstOf.size()).first->second;
        // Rows with no expiry take date 0, which puts them ahead of that symbol's dated contracts.
        dated.push_back({at, s.expiry.empty() ? 0 : scrip_finder_detail::expiryDate(s.expiry.view()), i});
    }
    // stable_sort keeps table order among rows of one symbol with equal dates.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        return a.symbolAt != b.symbolAt ? a.symbolAt < b.symbolAt : a.date < b.date;
    });
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = dated[k].index;
    return out;
}

void ScripExpiriesAndStrikes(const SecurityTable& table, std::string_view symbol, bool withStrikes,
                             std::vector<std::string>& expiries, std::vector<std::string>& strikes)
{
    // Both outputs are cleared first, so an empty symbol returns two empty lists.
    expiries.clear();
    strikes.clear();
    if (symbol.empty())
        return;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, symbol);
    scrip_finder_detail::OnceList e(expiries), k(strikes);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        // Only rows with exactly this symbol and derivative set to 1 add values.
        if (s.symbol.view() != symbol || s.derivative != 1)
            continue;
        if (!s.expiry.empty())
            e.add(std::string(s.expiry.view()));
        // Strikes of zero or below, as on futures, are never listed.
        if (withStrikes && s.strike > 0)
            k.add(StrikeText(s));
    }
    // Nearest first, as the chain lists them: "29DEC26" before "26JAN27",
    // whatever their letters say.
    std::stable_sort(expiries.begin(), expiries.end(), [](const std::string& a, const std::string& b) {
        // The date is parsed again on each comparison. Unparseable expiries count as 0 and keep
        // their met order among themselves.
        return scrip_finder_detail::expiryDate(a) < scrip_finder_detail::expiryDate(b);
    });
}

bool SearchFilters::allEmpty() const
{
    return symbol.empty() && exchange.empty() && series.empty() && expiry.empty() && strike.empty() &&
           optionType.empty();
}

const char* SearchExchangeName(std::string_view code) { return ExchangeDisplayName(code, {"NN", "BN", "CN", "MC"}); }

std::string SearchExchangeCode(std::string_view name)
{
    // Tries each offered code in turn; a name that none of them maps to gives "".
    for (const char* code : {"NN", "BN", "CN", "MC"})
        if (name == SearchExchangeName(code))
            return code;
    return {};
}

namespace scrip_finder_detail {
namespace {

// The five filters besides the symbol.
bool othersMatch(const SecurityRecord& s, const SearchFilters& f, bool withExpiry = true, bool withStrike = true)
{
    return matches(f.exchange, s.market_exchange.view()) && matches(f.series, s.inst_type.view()) &&
           (!withExpiry || matches(f.expiry, s.expiry.view())) && (!withStrike || f.strike.empty() || f.strike == StrikeText(s)) &&
           matches(f.optionType, s.option_type.view());
}

} // namespace
} // namespace scrip_finder_detail

std::vector<std::string> SearchSymbols(const SecurityTable& table, const SearchFilters& f, bool dropped)
{
    std::vector<std::string> out;
    // A single typed character is not searched, and neither is a form with no filter set.
    if (f.allEmpty() || f.symbol.size() == 1)
        return out;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    scrip_finder_detail::OnceList once(out);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        if (f.symbol.empty()) {
            // With no symbol the scan covers the whole table and stops at the first "IN" row it
            // meets.
            if (s.inst_type.view() == "IN")
                break;
            if (!scrip_finder_detail::othersMatch(s, f))
                continue;
            once.add(std::string(s.symbol.view()));
            // While the list is closed, the scan stops once 16 distinct symbols are found.
            if (!dropped && out.size() > 15)
                break;
        } else if (s.symbol.view().substr(0, f.symbol.size()) == f.symbol && scrip_finder_detail::othersMatch(s, f)) {
            once.add(std::string(s.symbol.view()));
        }
    }
    return out;
}

std::vector<std::string> SearchExchanges(const SecurityTable& table, const SearchFilters& f)
{
    std::vector<std::string> out;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    for (int i = r.first; i < r.last; ++i) {
        const std::string_view code = table.row(i).market_exchange.view();
        const std::string name = SearchExchangeName(code);
        // Codes with no display name are skipped, and duplicates are found by name.
        if (name.empty() || std::find(out.begin(), out.end(), name) != out.end())
            continue;
        // BSE goes to the front whenever it is met; the others keep the order met.
        if (code == "BN") {
            out.insert(out.begin(), name);
        } else {
            out.push_back(name);
        }
        // Four distinct names means every offered exchange is already in the list.
        if (out.size() == 4)
            break; // every name of the map is listed
    }
    return out;
}

std::vector<std::string> SearchSeries(const SecurityTable& table, const SearchFilters& f)
{
    std::vector<std::string> out;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    // The series of the typed symbol when it names any security: the list
    // then offers what that symbol trades in, not its whole letter's.
    bool exact = false;
    // This first pass only decides whether the typed symbol exists exactly in its bucket.
    for (int i = r.first; i < r.last && !exact && !f.symbol.empty(); ++i)
        exact = table.row(i).symbol.view() == f.symbol;
    for (int i = r.first; i < r.last; ++i) {
        const std::string_view t = table.row(i).inst_type.view();
        if (exact && table.row(i).symbol.view() != f.symbol)
            continue;
        // Empty, "CM" and "IN" series are never offered.
        if (t.empty() || t == "CM" || t == "IN" || std::find(out.begin(), out.end(), t) != out.end())
            continue;
        // "EQ" is put first whenever it is met.
        if (t == "EQ")
            out.insert(out.begin(), std::string(t));
        else
            out.emplace_back(t);
    }
    return out;
}

std::vector<std::string> SearchExpiries(const SecurityTable& table, const SearchFilters& f)
{
    std::vector<std::pair<int64_t, std::string>> dated;
    // The expiry filter itself is left out, so choosing an expiry still lists every expiry that
    // the other filters allow.
    const bool narrowed = !f.symbol.empty() || !f.exchange.empty() || !f.series.empty() || !f.strike.empty() ||
                          !f.optionType.empty();
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        if (s.expiry.empty())
            continue;
        if (narrowed && (!(f.symbol.empty() || s.symbol.view() == f.symbol) || !scrip_finder_detail::othersMatch(s, f, false)))
            continue;
        const std::string e(s.expiry.view());
        if (std::any_of(dated.begin(), dated.end(), [&](const auto& d) { return d.second == e; }))
            continue;
        const int64_t date = scrip_finder_detail::expiryDate(e);
        // upper_bound places each new expiry after any with an equal date, so the list stays in
        // date order. Unparseable expiries go to the front as 0.
        const auto at = std::upper_bound(dated.begin(), dated.end(), date,
                                         [](int64_t d, const auto& item) { return d < item.first; });
        dated.insert(at, {date, e});
    }
    std::vector<std::string> out;
    for (auto& d : dated)
        out.push_back(std::move(d.second));
    return out;
}

std::vector<std::string> SearchStrikes(const SecurityTable& table, const SearchFilters& f)
{
    std::vector<std::string> out;
    // The strike filter is left out, for the same reason as with expiries. Strikes keep the order
    // met, not numeric order.
    const bool narrowed = !f.symbol.empty() || !f.exchange.empty() || !f.series.empty() || !f.expiry.empty() ||
                          !f.optionType.empty();
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    scrip_finder_detail::OnceList once(out);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        if (s.strike <= 0)
            continue;
        if (narrowed &&
            (!(f.symbol.empty() || s.symbol.view() == f.symbol) || !scrip_finder_detail::othersMatch(s, f, true, false)))
            continue;
        once.add(StrikeText(s));
    }
    return out;
}

std::vector<std::string> SearchOptionTypes(std::string_view series)
{
    // Only option series offer the call and put types.
    if (scrip_finder_detail::isOption(series))
        return {"CE", "PE"};
    return {};
}

std::string SearchListingExchange(const SecurityTable& table, const SearchFilters& f)
{
    if (f.symbol.empty())
        return {};
    static constexpr const char* kOrder[] = {"NN", "BN", "CN", "MC"};
    bool listed[4] = {};
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        if (s.symbol.view() != f.symbol || s.inst_type.view() == "IN")
            continue;
        // The chosen exchange already lists the symbol, so no switch is needed and the scan stops.
        if (s.market_exchange.view() == f.exchange)
            return {};
        for (int k = 0; k < 4; ++k)
            if (s.market_exchange.view() == kOrder[k])
                listed[k] = true;
    }
    // The exchanges are tried in kOrder, not in the order met. Exchange codes outside kOrder are
    // never suggested.
    for (int k = 0; k < 4; ++k)
        if (listed[k])
            return kOrder[k];
    return {};
}

std::string SearchMissingField(const SearchFilters& f)
{
    if (f.symbol.empty())
        return "Please enter the Symbol";
    if (f.exchange.empty())
        return "Please select the Exchange";
    if (f.series.empty())
        return "Please select the Series";
    const bool future = scrip_finder_detail::isFuture(f.series), option = scrip_finder_detail::isOption(f.series);
    // Futures need an expiry. Options also need a strike and an option type, checked in that
    // order.
    if ((future || option) && f.expiry.empty())
        return "Please select the Expiry";
    if (option && f.strike.empty())
        return "Please select the Strike";
    if (option && f.optionType.empty())
        return "Please select the Option Type";
    return {};
}

bool SearchSymbolKnown(const SecurityTable& table, std::string_view symbol)
{
    if (symbol.empty())
        return false;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, symbol);
    // Only the symbol's letter bucket is scanned, which is enough because an exact match shares
    // its first character.
    for (int i = r.first; i < r.last; ++i)
        if (table.row(i).symbol.view() == symbol)
            return true;
    return false;
}

std::string SearchDisplayKey(const SearchFilters& f)
{
    const std::string_view t = f.series;
    if (t == "IN")
        return {};
    // For example, symbol "ABC" with series "FS" and expiry "29DEC26" gives "ABC~FS~29DEC26". An
    // option adds the strike text and the option type, and every other series gives "ABC~EQ"-style
    // keys.
    if (scrip_finder_detail::isFuture(t))
        return f.symbol + "~" + f.series + "~" + f.expiry;
    if (scrip_finder_detail::isOption(t))
        return f.symbol + "~" + f.series + "~" + f.expiry + "~" + f.strike + "~" + f.optionType;
    return f.symbol + "~" + f.series;
}

int SearchChoice(const SecurityTable& table, const SearchFilters& f)
{
    const std::string key = SearchDisplayKey(f);
    if (key.empty())
        return -1;
    const SecurityTable::Range r = scrip_finder_detail::rangeOf(table, f.symbol);
    for (int i = r.first; i < r.last; ++i) {
        const SecurityRecord& s = table.row(i);
        // The first row in the bucket with this key on the chosen exchange code wins.
        if (s.displayKeyIs(key) && s.market_exchange.view() == f.exchange)
            return i;
    }
    return -1;
}

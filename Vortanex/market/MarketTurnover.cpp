/*
 * Reads the turnover server's reply and turns it into records, grid rows, chart slices, CSV text
 * and web addresses for the market dialog. ParseTurnoverReply splits the reply into '*' records of
 * ',' fields and reads each record's fields from the mode's FieldOffset; the caller gets back
 * either records or a message box. MergeTurnover then stores the records by name in a TurnoverMap,
 * which the row builders read. Volumes are formatted through TwoPlaces. The URL builders
 * percent-encode their key and return an empty text unless the result passes IsWebAddress.
 */
#include "market/MarketTurnover.h"

#include "app/base/BoundedNumber.h"
#include "watch/base/TextSplit.h"
#include "pf/number_text.h"
#include "pf/url_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace mt {

namespace {

// Drops leading and trailing white space; the unsigned char cast keeps std::isspace defined for
// bytes above 127.
std::string trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

// Far above any count of stocks: three of them add up within a long.
constexpr long long kMaxCount = 1000000000000LL;

} // namespace

// Example: -0.004 prints as "-0.00" and is returned as "0.00", while -0.01 keeps its sign as
// "-0.01".
std::string TwoPlaces(double v)
{
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, "%.2lf", v);
    // No "-0.00": a change that rounds to nothing shows unsigned.
    if (buf[0] == '-' && std::string_view(buf + 1).find_first_not_of("0.") == std::string_view::npos)
        return buf + 1;
    return buf;
}

std::string TurnoverRequest(int mode) { return mode == 1 ? "mktcaptok=1" : "mktcaptok=2"; }

// The offset is the index of the name field. In mode 1 the label is field 0 and the name is field
// 1, so a record needs 9 fields. In any other mode the label and name are fields 3 and 4, so a
// record needs 12.
int FieldOffset(int mode) { return mode == 1 ? 1 : 4; }

// The checks run in this order: a reply with neither separator is a message; an empty split is a
// data error; a first record starting "-1" is an error box; a lone record that is too short is a
// message; otherwise every record that is long enough is read.
TurnoverReply ParseTurnoverReply(std::string_view reply, int mode)
{
    TurnoverReply out;
    // A text that is neither records nor fields is the server's own message;
    // a single record without '*' (an error record among them) is read.
    if (reply.find('*') == std::string_view::npos && reply.find(',') == std::string_view::npos) {
        out.boxText = std::string(reply);
        out.boxCaption = "Server Message";
        return out;
    }
    const std::vector<std::string> records = SplitFields(reply, '*');
    if (records.empty()) {
        out.boxText = "Unable to get market turnover information";
        out.boxCaption = "Data Error";
        return out;
    }
    const std::vector<std::string> first = SplitFields(records[0], ',');
    if (trimmed(first[0]) == "-1") {
        const auto field = [&first](size_t i) { return i < first.size() ? trimmed(first[i]) : std::string(); };
        // Example: a first record "-1,42,No data" gives "Error : [42] : No data"; a field that is
        // absent reads as empty.
        out.boxText = "Error : [" + field(1) + "] : " + field(2);
        out.boxCaption = "Vortanex";
        out.countsAsLoad = true;
        return out;
    }
    const size_t b = static_cast<size_t>(FieldOffset(mode));
    // A message with commas is still the server's message: one text, not
    // enough fields for a record.
    if (reply.find('*') == std::string_view::npos && first.size() < b + 8) {
        out.boxText = std::string(reply);
        out.boxCaption = "Server Message";
        return out;
    }
    // Blank and short records are skipped without an error, so ok can be true with no records
    // read.
    for (const std::string& text : records) {
        if (trimmed(text).empty())
            continue;
        const std::vector<std::string> f = SplitFields(text, ',');
        if (f.size() < b + 8)
            continue; // too short for the offset
        const auto num = [&f](size_t i) { return pf::c_strtod(trimmed(f[i]).c_str(), nullptr); };
        const auto count = [&f](size_t i) {
            // Counts are clamped to plus or minus kMaxCount before narrowing; a field with no
            // digits reads as 0.
            return static_cast<long>(Bounded(std::strtoll(trimmed(f[i]).c_str(), nullptr, 10), -kMaxCount, kMaxCount));
        };
        TurnoverRecord r;
        r.label = trimmed(f[b - 1]);
        r.name = trimmed(f[b]);
        r.upVolume = num(b + 1);
        r.upCount = count(b + 2);
        r.downVolume = num(b + 3);
        r.downCount = count(b + 4);
        r.neutralVolume = num(b + 5);
        r.neutralCount = count(b + 6);
        r.totalVolume = num(b + 7);
        // The total count is the sum of the three counts and is not read from the reply; the total
        // volume is read from its own field.
        r.totalCount = r.upCount + r.downCount + r.neutralCount;
        // The exchange id always comes from field 2, whatever the offset, and is clamped into int
        // range.
        if (mode == 2 || mode == 6)
            r.exchangeId = static_cast<int>(Bounded<long>(count(2), INT_MIN, INT_MAX));
        out.records.push_back(std::move(r));
    }
    out.ok = true;
    out.countsAsLoad = true;
    return out;
}

// A later record whose name is already present replaces the earlier one whole. The returned names
// keep every record, so a repeated name appears twice.
std::vector<std::string> MergeTurnover(TurnoverMap& map, const std::vector<TurnoverRecord>& records)
{
    std::vector<std::string> names;
    for (const TurnoverRecord& r : records) {
        map[r.name] = r;
        names.push_back(r.name);
    }
    return names;
}

std::vector<GridRow> MarketTurnoverRows(const TurnoverMap& map, const std::string& name)
{
    const auto it = map.find(name);
    if (it == map.end())
        return {};
    const TurnoverRecord& r = it->second;
    // Counts go out as whole numbers; volumes as two-place decimals.
    return {{{"Up", TwoPlaces(r.upVolume), std::to_string(r.upCount)}, 0},
            {{"Down", TwoPlaces(r.downVolume), std::to_string(r.downCount)}, 1},
            {{"Neutral", TwoPlaces(r.neutralVolume), std::to_string(r.neutralCount)}, 2},
            {{"Total", TwoPlaces(r.totalVolume), std::to_string(r.totalCount)}, 3}};
}

// Rows follow the map's key order, so indices come out sorted by name. Equal up and down volumes,
// both 0 included, get image 1.
std::vector<GridRow> IndicesTurnoverRows(const TurnoverMap& map, int exchangeId)
{
    std::vector<GridRow> rows;
    for (const auto& [name, r] : map)
        if (r.exchangeId == exchangeId)
            rows.push_back({{name, TwoPlaces(r.totalVolume)}, r.downVolume >= r.upVolume ? 1 : 0});
    return rows;
}

// Example: a count of 12 shows as "12.00". The images 4 and 5 are fixed per row.
std::vector<GridRow> IndexDetailRows(const TurnoverRecord& r)
{
    // The counts are shown as decimals here, converted before formatting.
    return {{{"Volume (in Crores)", TwoPlaces(r.upVolume), TwoPlaces(r.downVolume), TwoPlaces(r.neutralVolume)}, 4},
            {{"Stocks", TwoPlaces(static_cast<double>(r.upCount)), TwoPlaces(static_cast<double>(r.downCount)),
              TwoPlaces(static_cast<double>(r.neutralCount))},
             5}};
}

// Only exact zeros are dropped; a negative volume still becomes a slice.
std::vector<Slice> PieSlices(const TurnoverRecord& r)
{
    std::vector<Slice> out;
    if (r.upVolume != 0)
        out.push_back({"UP", r.upVolume});
    if (r.downVolume != 0)
        out.push_back({"DOWN", r.downVolume});
    if (r.neutralVolume != 0)
        out.push_back({"NEUTRAL", r.neutralVolume});
    return out;
}

// Both tests need a strict maximum: with up 5, down 5 and neutral 1 neither test holds, and the
// rotation is 0.
int PieRotation(const TurnoverRecord& r)
{
    if (r.neutralVolume > r.upVolume && r.neutralVolume > r.downVolume)
        return -180;
    if (r.downVolume > r.upVolume && r.downVolume > r.neutralVolume)
        return 180;
    return 0;
}

// Every cell, the last of a line included, is followed by a comma, so each line ends in ",\n". An
// empty caption list also gives an empty text.
std::string GridCsv(const std::vector<std::string>& captions, const std::vector<std::vector<std::string>>& rows)
{
    if (captions.empty() || rows.empty())
        return {};
    std::string out;
    for (const std::string& c : captions)
        out += CsvField(c) + ",";
    out += "\n";
    for (const auto& row : rows) {
        for (const std::string& cell : row)
            out += CsvField(cell) + ",";
        out += "\n";
    }
    return out;
}

bool IsWebAddress(std::string_view url)
{
    const auto starts = [url](std::string_view p) {
        if (url.size() <= p.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i])
                return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string CompanyProfileUrl(std::string_view base, std::string_view key)
{
    // Trailing slashes are stripped so that the path is joined with exactly one. An empty base or
    // one that is not a web address gives an empty result.
    std::string b(base);
    while (!b.empty() && b.back() == '/')
        b.pop_back();
    const std::string url = b + "/jsp/EquitySearch.jsp?searchstring=" + pf::percentEncoded(key);
    return IsWebAddress(url) ? url : std::string();
}

std::string NewsUrl(std::string_view newsUrl, std::string_view symbol)
{
    // Only the first "%s" is replaced. A pattern without one is used unchanged, and the symbol is
    // then left out.
    std::string pattern = newsUrl.empty() ? std::string("https://news.google.com/search?q=%s") : std::string(newsUrl);
    const size_t at = pattern.find("%s");
    const std::string url =
        at == std::string::npos ? pattern : pattern.substr(0, at) + pf::percentEncoded(symbol) + pattern.substr(at + 2);
    return IsWebAddress(url) ? url : std::string();
}

} // namespace mt

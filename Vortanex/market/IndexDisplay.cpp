/*
 * Formats index data for the index view and the indices bar, and reads and writes the bar's stored
 * line of index ids. Stored values are kept in hundredths; every text path divides them through
 * scaled() and then picks two or four decimals from the exchange code or the name. IndicesLine and
 * ReadIndicesLine are inverses over positive ids. ChooseBarIndices turns the read entries into
 * four table positions, with default fallbacks.
 */
#include "market/IndexDisplay.h"

#include "app/base/AppSettings.h"
#include "app/base/ExchangeNames.h"
#include "app/base/FigureText.h"
#include "app/base/TextFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace index_display_detail {
namespace {

double scaled(double hundredths)
{
    // Zero, including -0.0, returns +0.0, so no negative zero reaches the text. Otherwise 12345
    // gives 123.45.
    return hundredths == 0 ? 0.0 : hundredths / 100;
}

} // namespace
} // namespace index_display_detail

std::string IndexExchangeName(std::string_view code) { return ExchangeDisplayName(code); }

std::string IndexValueText(double hundredths, std::string_view code)
{
    const bool four = code == "CN" || code == "CB" || code == "CM";
    return figureText(index_display_detail::scaled(hundredths), four ? 4 : 2);
}

int IndexDirectionIcon(short tick)
{
    // Tick 2 maps to 90, tick 3 to 10, and every other code to 45.
    return tick == 2 ? 90 : tick == 3 ? 10 : 45;
}

bool IsCurrencyPairName(std::string_view name)
{
    // substr clamps to the name's length, so a name shorter than six characters is compared whole
    // and never matches. Longer names match by prefix, so any name starting with a listed pair
    // counts.
    if (name.substr(0, 6) == "USDINR")
        return true;
    static const char* const pairs[] = {"GBPINR", "JPYINR", "EURINR", "EURUSD", "GBPUSD", "USDJPY"};
    for (const char* p : pairs)
        if (name.substr(0, 6) == p)
            return true;
    return false;
}

std::string IndexButtonText(const IndexRecord& index, bool compact)
{
    // strnlen bounds the read to the fixed array, so a name that fills the array without a
    // terminator still ends there.
    const std::string name(index.name, strnlen(index.name, sizeof index.name));
    const int decimals = IsCurrencyPairName(name) ? 4 : 2;
    // A change too small to show is shown unsigned: never "-0.00 %".
    const std::string v = figureText(index_display_detail::scaled(index.values[0]), decimals);
    const std::string c = figureText(index_display_detail::scaled(index.values[5]), decimals);
    const std::string p = figureText(index_display_detail::scaled(index.values[6]), decimals);
    const char* gap = compact ? " " : "\n";
    // Compact gives "name value(change) percent %" on one line. Otherwise the name, the value, the
    // bracketed change and the percent each sit on their own line.
    return name + gap + v + (compact ? "(" : "\n(") + c + ")" + gap + p + " %";
}

int IndexButtonImage(double previous, double value)
{
    // The comparison is exact, so any difference at all counts as down or up.
    if (value == previous)
        return 252;
    return value < previous ? 253 : 254;
}

std::filesystem::path IndicesFilePath(const std::filesystem::path& dataFolder, std::string_view userId)
{
    return dataFolder / ("Indices_" + std::string(userId) + ".dat");
}

std::string IndicesLine(const std::array<int, 4>& ids)
{
    std::string line;
    for (int id : ids)
        if (id > 0)
            line += std::to_string(id) + "~";
    return line;
}

std::vector<int> ReadIndicesLine(std::string_view line)
{
    std::vector<int> out;
    size_t pos = 0;
    // Using <= lets an empty line run once, and find's npos is clamped to the end. For example,
    // "101~205~\r\n" yields 101, 205, and a trailing "\r\n" that trims to empty and is skipped.
    while (pos <= line.size()) {
        const size_t end = std::min(line.find('~', pos), line.size());
        std::string item(line.substr(pos, end - pos));
        while (!item.empty() && (item.back() == ' ' || item.back() == '\r' || item.back() == '\n'))
            item.pop_back();
        if (!item.empty())
            out.push_back(std::atoi(item.c_str()));
        if (end >= line.size())
            break;
        pos = end + 1;
    }
    return out;
}

BarChoice ChooseBarIndices(const std::vector<IndexRecord>& indices, const std::vector<int>& feedWatchTokens,
                           const std::optional<std::vector<int>>& entries)
{
    BarChoice choice;
    // Entries of 0 or below never match. byWatchToken also stops at the shorter of the two tables.
    auto byBroadcast = [&](int id) {
        for (size_t i = 0; i < indices.size(); ++i)
            if (id > 0 && indices[i].feedCode == id)
                return static_cast<int>(i);
        return -1;
    };
    auto byWatchToken = [&](int token) {
        for (size_t i = 0; i < indices.size() && i < feedWatchTokens.size(); ++i)
            if (token > 0 && feedWatchTokens[i] == token)
                return static_cast<int>(i);
        return -1;
    };
    auto taken = [&](int number) {
        return std::find(choice.indexNumbers.begin(), choice.indexNumbers.end(), number) != choice.indexNumbers.end();
    };
    // Both an absent entry list and an empty one ask for a rewrite.
    const std::vector<int> given = entries ? *entries : std::vector<int>{};
    if (given.empty())
        choice.rewrite = true;
    // Only the first four entries are used. An unknown entry, or one naming an index already
    // placed, leaves its place at -1 and logs its zero-based place.
    for (size_t place = 0; place < 4; ++place) {
        if (place >= given.size())
            continue;
        int n = byBroadcast(given[place]);
        if (n < 0)
            n = byWatchToken(given[place]);
        if (n >= 0 && !taken(n)) {
            choice.indexNumbers[place] = n;
        } else {
            choice.notFound.push_back(formatText("Index Wtoken [%d] not Found at %d.", given[place],
                                                 static_cast<int>(place)));
        }
    }
    for (size_t place = 0; place < 4; ++place) {
        if (choice.indexNumbers[place] >= 0)
            continue;
        // Every place still unfilled asks for a rewrite.
        if (place < given.size() || given.empty() || place >= given.size())
            choice.rewrite = true;
        int pick = -1;
        // Default tokens are tried as watch tokens first, then as broadcast ids. This is the
        // reverse of the order used for stored entries.
        for (int token : kDefaultIndexTokens) {
            int n = byWatchToken(token);
            if (n < 0)
                n = byBroadcast(token);
            if (n >= 0 && !taken(n)) {
                pick = n;
                break;
            }
        }
        // If no default is free, the first untaken table index is used. With fewer than four
        // indices, the remaining places stay -1.
        for (size_t i = 0; pick < 0 && i < indices.size(); ++i)
            if (!taken(static_cast<int>(i)))
                pick = static_cast<int>(i);
        choice.indexNumbers[place] = pick;
    }
    return choice;
}

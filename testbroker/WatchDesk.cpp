// The watch desk ("/qtrade/Glenvarro.exe", "WD="): the users' watch lists
// and the server categories, market status, scrip details, market depth,
// indices, gainers and losers, most active, option chains and the options
// watch list, answered from the demo market's quotes.
#include "TestBroker.h"

#include "BrokerText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace tb {

// Answers one watch-desk request by its code: each branch builds "code|status|message" followed by
// records joined with '^' or '~', and any code not handled here gets an empty string. Quotes are
// read through quoteLocked and watch lists kept in m_lists, both under m_mutex.
std::string TestBroker::watchReply(const RecordedRequest& req)
{
    const std::vector<std::string>& f = req.request.fields;
    const std::string code = req.request.code();
    // Held for the whole reply, because the branches read quotes and add, rename or delete entries
    // of m_lists.
    std::lock_guard lock(m_mutex);
    // Only codes 100 to 104 pick the user's lists by field 2; every other code binds lists to the
    // entry under the empty key, which operator[] creates on first use. Code 107 finds its user's
    // lists itself, from the decoded text.
    auto& lists = m_lists[code == "104" || code == "100" || code == "101" || code == "102" || code == "103"
                              ? detail::field(f, 2)
                              : std::string()];
    if (code == "115") {
        std::string s = "115|0|OK";
        // One "^exchange|status" per exchange, in the map's key order.
        for (const auto& [e, st] : m_marketStatus)
            s += "^" + e + "|" + st;
        return s;
    }
    if (code == "112") {
        // Scrip details: "WD=112|session|token|exchange|4", one record of
        // fields 0-50 from the security's quote and master.
        const Security* s = m_universe->byToken(detail::field(f, 3), detail::toInt(detail::field(f, 2)));
        if (!s)
            return "112|1|Security not found";
        // A copy of the quote, where the depth branch binds a reference.
        const Quote q = quoteLocked(s->wtoken);
        const bool commodity = s->exchange == "MC";
        // Fields 0-50; those not set below stay empty, so the joined record still carries all 51
        // positions.
        std::vector<std::string> v(51);
        // The first ten characters of the "date" time stamp, used for both date fields.
        const std::string today = detail::timeStamp("date").substr(0, 10);
        v[0] = detail::paiseText(q.avg);
        v[1] = detail::paiseText(q.high);
        v[2] = detail::paiseText(q.low);
        v[3] = detail::paiseText(q.last);
        v[5] = detail::paiseText(q.open);
        v[6] = detail::paiseText(q.close);
        v[7] = today;
        v[8] = today;
        v[12] = v[13] = "-";
        v[14] = "Normal market trading in this contract until its expiry";
        v[17] = std::to_string(q.openInterest);
        // The day's open interest range is made up around the current value, the low kept at zero:
        // 600 gives a high of 1600 and a low of 0, 5000 gives 6000 and 4000.
        v[18] = std::to_string(q.openInterest + 1000);
        v[19] = std::to_string(q.openInterest > 1000 ? q.openInterest - 1000 : 0);
        // yearHigh and yearLow are in rupees; times 100, rounded, they become paise (1234.567
        // gives 123457).
        v[20] = detail::paiseText(std::llround(s->yearHigh * 100));
        v[21] = detail::paiseText(std::llround(s->yearLow * 100));
        v[22] = detail::paiseText(q.upperBand);
        v[23] = detail::paiseText(q.lowerBand);
        v[25] = detail::paiseText(q.close);
        v[27] = std::to_string(s->lot * 1000);
        // The last price times the lot times 10, in paise: last 10000 with lot 50 gives 5000000.
        v[28] = detail::paiseText(q.last * s->lot * 10);
        v[29] = "0";
        v[30] = v[31] = s->expiry.empty() ? "-" : s->expiry;
        v[32] = commodity ? "1 KGS" : "1";
        // An ISIN-like code built from the token: token 25 gives "INE10002501".
        v[34] = "INE" + std::to_string(100000 + s->token) + "01";
        v[35] = detail::paiseText(q.upperBand);
        v[36] = detail::paiseText(q.lowerBand);
        if (commodity) {
            v[37] = v[17];
            v[38] = "1 KGS";
            v[39] = std::to_string(s->lot);
            v[40] = v[41] = v[42] = v[43] = s->expiry;
            v[44] = detail::paiseText(s->tick);
            v[45] = std::to_string(s->lot);
            v[46] = v[47] = "0";
            v[48] = "1";
            v[50] = "KGS";
        }
        return "112|0|OK^" + detail::join(v, '|');
    }
    if (code == "108") {
        // Market depth: "WD=108|id|token|exchange|4": the header with the
        // totals, then five levels (bid price, orders, qty, offer price,
        // orders, qty) joined by '~'.
        const Security* s = m_universe->byToken(detail::field(f, 3), detail::toInt(detail::field(f, 2)));
        if (!s)
            return "108|1|Security not found";
        const Quote& q = quoteLocked(s->wtoken);
        const int64_t tick = detail::tickPaise(s);
        std::vector<std::string> rows;
        // Bid k is k+1 ticks under the last price, never under one tick; offer k is k+1 ticks over
        // it. Orders run 1, 3, 5, 7, 9 and quantities grow as bidQty or askQty times k+1. Last
        // 10000 with a tick of 5 gives bids 9995 down to 9975 and offers 10005 up to 10025.
        for (int k = 0; k < 5; ++k)
            rows.push_back(detail::paiseText(std::max<int64_t>(tick, q.last - (k + 1) * tick)) + "|"
                           + std::to_string(1 + k * 2) + "|" + std::to_string(q.bidQty * (k + 1)) + "|"
                           + detail::paiseText(q.last + (k + 1) * tick) + "|" + std::to_string(1 + k * 2) + "|"
                           + std::to_string(q.askQty * (k + 1)));
        // Two empty fields stand before the buy and sell totals in the header.
        return "108|0|OK|||" + std::to_string(q.totalBuy) + "|" + std::to_string(q.totalSell) + "^"
            + detail::join(rows, '~');
    }
    if (code == "113" || code == "114") {
        // Top gainers and losers (113) or most active (114) of an exchange:
        // "token|exch|..." in rupees, ranked by change or by traded volume.
        const std::string exch = detail::field(f, 2);
        std::vector<std::pair<int64_t, std::string>> ranked;
        for (const Security& s : m_universe->securities()) {
            // Only the equities of the asked exchange; futures, options and indices are passed
            // over.
            if (s.exchange != exch || s.inst != "EQ")
                continue;
            const Quote& q = quoteLocked(s.wtoken);
            // The change is printed with paiseText, the same formatting as the prices.
            const int64_t change = detail::changeHundredths(q.last, q.close); // hundredths of a percent
            const std::string pct = detail::paiseText(change);
            std::string row = std::to_string(s.token) + "|" + s.exchange + "|";
            if (code == "113")
                row += detail::paiseText(q.open) + "|" + detail::paiseText(q.high) + "|" + detail::paiseText(q.low)
                    + "|" + detail::paiseText(q.last) + "|" + detail::paiseText(q.close) + "|" + pct + "|"
                    + std::to_string(q.volume);
            else
                row += std::to_string(q.volume) + "|" + detail::paiseText(q.volume * q.last) + "|"
                    + detail::paiseText(q.last) + "|" + detail::paiseText(q.close) + "|" + pct + "|-|-";
            // Gainers first, the largest rise first, then the losers, the
            // largest fall first, then the unchanged; the most active by volume.
            const int64_t group = change > 0 ? 0 : change < 0 ? 1 : 2;
            const int64_t within = change > 0 ? -change : change;
            // For 113 the key is group times 10^9 plus the signed change: a rise of 250 ranks at
            // -250, a fall of 120 at 10^9-120 (after a fall of 500 at 10^9-500), an unchanged
            // share at 2·10^9. For 114 the key is minus the volume, so the largest volume comes
            // first.
            ranked.emplace_back(code == "113" ? group * 1000000000 + within : -q.volume, row);
        }
        // Stable, so securities with equal keys keep the universe's order.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Every matching equity is returned; the list is not cut to a top few.
        std::string out = code + "|0|OK";
        for (const auto& [rank, row] : ranked)
            out += "^" + row;
        return out;
    }
    if (code == "111") {
        std::vector<std::string> rows = {"111|0|OK"};
        for (const Security* s : m_universe->indices()) {
            const Quote q = quoteLocked(s->wtoken);
            // Unlike the other codes, prices here are raw paise integers, and the change is last
            // minus close in paise.
            rows.push_back(std::to_string(s->token) + "|" + s->name + "|" + s->symbol + "|" + s->exchange + "|"
                           + std::to_string(q.last) + "|" + std::to_string(q.high) + "|" + std::to_string(q.low) + "|"
                           + std::to_string(q.open) + "|" + std::to_string(q.close) + "|"
                           + std::to_string(q.last - q.close) + "|" + std::to_string(std::llround(s->yearHigh * 100))
                           + "|" + std::to_string(std::llround(s->yearLow * 100)) + "|" + std::to_string(s->wtoken));
        }
        return detail::join(rows, '^');
    }
    if (code == "100") {
        std::vector<std::string> rows;
        // Each list as "id|name", joined by '~'; a user with no lists gets the bare header.
        for (const WatchList& l : lists)
            rows.push_back(std::to_string(l.id) + "|" + l.name);
        return rows.empty() ? "100|0|OK" : "100|0|OK^" + detail::join(rows, '~');
    }
    if (code == "117") {
        // An option chain: "WD=117|session|token|exchange|4".
        std::vector<std::string> rows;
        // The token is field 2 and the exchange field 3; at most 60 options are listed. An unknown
        // security gives an empty chain, not an error, and the reply is coded 167.
        if (const Security* s = m_universe->byToken(detail::field(f, 3), detail::toInt(detail::field(f, 2))))
            for (const Security* o : m_universe->optionChain(*s, 60))
                rows.push_back(std::to_string(o->token) + "|" + o->exchange);
        return rows.empty() ? "167|0|OK" : "167|0|OK^" + detail::join(rows, '~');
    }
    if (code == "104") {
        const int id = detail::toInt(detail::field(f, 3));
        std::vector<std::string> rows;
        // Server category members come first, then the rows of the user's own list with this id. A
        // row whose token the universe does not know is shown with "-" as its symbol.
        for (const Security* s : m_universe->categoryMembers(id))
            rows.push_back(std::to_string(s->token) + "|" + s->symbol + "|" + s->exchange);
        for (const WatchList& l : lists)
            if (l.id == id)
                for (const auto& [token, exch] : l.rows) {
                    const Security* s = m_universe->byToken(exch, token);
                    rows.push_back(std::to_string(token) + "|" + (s ? s->symbol : std::string("-")) + "|" + exch);
                }
        return rows.empty() ? "154|0|OK" : "154|0|OK^" + detail::join(rows, '~');
    }
    if (code == "101") {
        // The new list takes the next id from m_nextListId and the name in field 3, starts with no
        // rows, and is added even when a list of that name already exists.
        lists.push_back(WatchList{m_nextListId++, detail::field(f, 3), {}});
        return "101|0|Watch List Added||" + std::to_string(lists.back().id);
    }
    if (code == "103" || code == "102") {
        // A rename (103) reads its id from field 3 and the new name from field 5; a delete (102)
        // reads its id from field 4.
        const int id = detail::toInt(detail::field(f, code == "103" ? 3 : 4));
        for (auto it = lists.begin(); it != lists.end(); ++it)
            if (it->id == id) {
                if (code == "102") {
                    // Returns at once, since erase invalidates the iterator the loop would
                    // advance.
                    lists.erase(it);
                    return "102|0|Watch List Deleted";
                }
                it->name = detail::field(f, 5);
                return "103|0|Watch List Renamed";
            }
        return code + "|1|Watch List not found";
    }
    if (code == "107") {
        // "WD=107|session|user|name|count^token|exch|state~...~|4"
        const std::string& text = req.decoded.text;
        const size_t caret = text.find('^');
        // The head is read from the decoded text after its three leading characters up to the
        // first '^', so head[2] is the user and head[3] the list name; the rows follow the '^'.
        const std::vector<std::string> head = detail::split(text.substr(3, caret == std::string::npos ? std::string::npos : caret - 3), '|');
        auto& userLists = m_lists[detail::field(head, 2)];
        const std::string name = detail::field(head, 3);
        // Saving is by name: the last list of that name is reused, otherwise a list is created,
        // and its rows are then replaced wholesale.
        WatchList* list = nullptr;
        for (WatchList& l : userLists)
            if (l.name == name)
                list = &l;
        if (!list) {
            userLists.push_back(WatchList{m_nextListId++, name, {}});
            list = &userLists.back();
        }
        list->rows.clear();
        if (caret != std::string::npos)
            for (const std::string& row : detail::split(text.substr(caret + 1), '~')) {
                const std::vector<std::string> rf = detail::split(row, '|');
                // A row with fewer than three fields or an empty token is skipped, such as the
                // trailing "|4" after the last '~'.
                if (rf.size() < 3 || rf[0].empty())
                    continue;
                // The row carries the market watch's exchange name.
                static const std::map<std::string, std::string> codes = {
                    {"NSE", "NN"}, {"BSE", "BN"}, {"NSE-FX", "CN"}, {"BSE-CDX", "CB"}, {"MCX-SX", "CM"}, {"MCX-CM", "MC"}};
                const auto code = codes.find(rf[1]);
                // An exchange name missing from the table is stored as sent.
                const std::string exch = code == codes.end() ? rf[1] : code->second;
                list->rows.emplace_back(detail::toInt(rf[0]), exch);
            }
        return "107|0|Watch List Saved||" + std::to_string(list->id);
    }
    if (code == "121") {
        // The options watch list: a few index options.
        std::vector<std::string> rows;
        // The first four index options in universe order, each with a trailing "0".
        for (const Security& s : m_universe->securities())
            if (s.inst == "OI" && rows.size() < 4)
                rows.push_back(std::to_string(s.token) + "|" + s.exchange + "|0");
        return rows.empty() ? "121|0|OK" : "121|0|OK^" + detail::join(rows, '~');
    }
    // Codes not handled here get an empty reply.
    return {};
}

} // namespace tb

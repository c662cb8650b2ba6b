/*
 * Builds the pipe-separated request texts of the watch-list server calls and parses their replies.
 * Session fields come from the logged-in user's record, and ExchangeWatchText sends a text through
 * a ServerAccess and turns the reply into a WatchReply. BuildRiskList fills a watch list with the
 * client's holdings or positions. It takes them from the in-memory risk records when there are
 * any; otherwise it asks the server and looks up each token and exchange in the security table.
 */
#include "watch/WatchlistServer.h"

#include "server/SecurityTable.h"
#include "server/ServerAccess.h"

#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "orders/PositionRecords.h"
#include "watch/base/TextSplit.h"
#include "watch/base/WatchlistTable.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace watchlist_server_detail {
namespace {

bool parseInt(std::string_view text, int& out)
{
    // Leading spaces and tabs and trailing blanks and line ends are dropped. The rest must be a
    // number from end to end, so "12x" and "+5" give false.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// A risk row is keyed by the security's wtoken and carries state 1 and origin '0', the marks a row
// keeps until a save stores it.
WatchRowEntry riskRow(const SecurityRecord& s, int index)
{
    WatchRowEntry r;
    r.token = s.wtoken;
    r.securityIndex = index;
    r.state = 1;
    r.origin = '0';
    return r;
}

} // namespace
} // namespace watchlist_server_detail

WatchSession CurrentWatchSession()
{
    WatchSession s;
    // The fixed-size user fields are copied into owned strings.
    s.sessionId = std::string(FixedTextView(pv_user_info.session_id));
    s.userId = std::string(FixedTextView(pv_user_info.user_id));
    s.clientCode = std::string(FixedTextView(pv_user_info.client_code));
    s.encrypt = pv_user_info.encrypt;
    return s;
}

WatchReply ParseWatchReply(int status, std::string_view body)
{
    WatchReply r;
    r.status = status;
    // Only a 200 reply is parsed; any other status leaves every has-flag false.
    if (status != 200)
        return r;
    std::vector<std::string> f;
    SplitString(body, '|', f);
    for (std::string& field : f)
        field = watchlist_server_detail::trimmed(field);
    // Fields count from 0: in "a|0|Saved|b|57" the result is 0, the message "Saved" and the id 57.
    // A missing or non-numeric field leaves its has-flag false.
    if (f.size() > 1)
        r.hasResult = watchlist_server_detail::parseInt(f[1], r.result);
    if (f.size() > 2)
        r.message = f[2];
    if (f.size() > 4)
        r.hasId = watchlist_server_detail::parseInt(f[4], r.id);
    return r;
}

std::string WatchlistRequestText(const WatchSession& s, int action, int listId, std::string_view name,
                                 std::string_view secondName)
{
    const std::string n(name), second(secondName);
    // Actions 1, 2 and 3 map onto the three list requests; any other action gives empty text.
    switch (action) {
    case 1:
        return formatText("WD=101|%s|%s|%s|0|%d", s.sessionId.c_str(), s.userId.c_str(), n.c_str(), 4);
    case 2:
        return formatText("WD=103|%s|%s|%d|%s|%s|%d", s.sessionId.c_str(), s.userId.c_str(), listId, n.c_str(),
                          second.c_str(), 4);
    case 3:
        return formatText("WD=102|%s|%s|%s|%d|%d", s.sessionId.c_str(), s.userId.c_str(), n.c_str(), listId, 4);
    default:
        return {};
    }
}

std::string SaveWatchlistText(const WatchSession& s, std::string_view listName, const std::vector<SaveRow>& rows)
{
    const std::string name(listName);
    // One row {123, "NSE", 1} gives "WD=107|sid|uid|List|1^123|NSE|1~|4". Exchange names are cut
    // to 9 characters.
    const std::string head = formatText("WD=107|%s|%s|%s|%d^", s.sessionId.c_str(), s.userId.c_str(), name.c_str(),
                                        static_cast<int>(rows.size()));
    // Built without a fixed buffer: a hundred rows do not fit the old one.
    std::string body;
    for (const SaveRow& r : rows)
        body += std::to_string(r.exchangeToken) + "|" + r.exchange.substr(0, 9) + "|" + std::to_string(r.state) + "~";
    return head + body + "|" + std::to_string(4);
}

bool RequestFitsEncoding(int encrypt, std::string_view text)
{
    // Only encrypt mode 2 has a size limit; every other mode accepts any length.
    return encrypt != 2 || text.size() <= kRsaRequestLimit;
}

WatchReply ExchangeWatchText(ServerAccess& server, int encrypt, int transCode, const std::string& text,
                             ExchangeCancel* cancel)
{
    // With a cancel given, the request can be ended early. The reason is copied for every status
    // so the caller can explain a failure.
    const ServerReply reply = cancel ? server.requestServerCancellable(encrypt, transCode, text, *cancel)
                                     : server.requestServer(encrypt, transCode, text);
    WatchReply r = ParseWatchReply(reply.status, reply.body);
    r.reason = reply.reason;
    if (reply.status == 200)
        WriteLog(3, formatText("Response Len <%ld>", static_cast<long>(reply.body.size())));
    return r;
}

std::string RiskRequestText(const WatchSession& s, int code)
{
    return formatText("RiskData=%d|%s|%s|%s|%s|%d&AClient=N", code, s.sessionId.c_str(), s.userId.c_str(),
                      s.clientCode.c_str(), s.clientCode.c_str(), 4);
}

std::vector<RiskSecurity> ParseHoldingsReply(std::string_view body)
{
    std::vector<RiskSecurity> out;
    // Records start after the first '~' and are separated by '^'. "h~|501|NSE^502|BSE^" gives
    // 501/NSE and 502/BSE; the leading empty field of a record that opens with '|' is dropped.
    const size_t tilde = body.find('~');
    if (tilde == std::string_view::npos)
        return out;
    std::string_view rest = body.substr(tilde + 1);
    while (true) {
        const size_t caret = rest.find('^');
        const std::string record = watchlist_server_detail::trimmed(rest.substr(0, caret));
        // The first empty record ends the list, even one that comes before a later '^'.
        if (record.empty())
            break;
        std::vector<std::string> f;
        SplitString(record, '|', f);
        if (!f.empty() && f.front().empty())
            f.erase(f.begin());
        RiskSecurity s;
        if (f.size() >= 2 && watchlist_server_detail::parseInt(f[0], s.token)) {
            s.exchange = f[1];
            out.push_back(std::move(s));
        }
        if (caret == std::string_view::npos)
            break;
        rest.remove_prefix(caret + 1);
    }
    return out;
}

std::vector<RiskSecurity> ParsePositionsReply(std::string_view body)
{
    std::vector<RiskSecurity> out;
    std::vector<std::string> items;
    SplitString(body, '~', items);
    // The records are the second '~' item, and the first empty one ends the loop.
    if (items.size() < 2)
        return out;
    std::vector<std::string> records;
    SplitString(items[1], '^', records);
    for (const std::string& record : records) {
        if (record.empty())
            break;
        std::vector<std::string> f;
        SplitString(record, '|', f);
        // Records with fewer than 32 fields, or with "P" in field 31, are skipped, matching the
        // memory path's exclusion of "P" positions.
        if (f.size() < 32 || f[31] == "P")
            continue;
        RiskSecurity s;
        if (!watchlist_server_detail::parseInt(f[0], s.token))
            continue;
        s.exchange = f[1];
        out.push_back(std::move(s));
    }
    return out;
}

int BuildRiskList(RiskListKind kind, int watchIndex, const SecurityTable& table, ClientRiskRecords& records,
                  ServerAccess& server, const WatchSession& session)
{
    const bool holdings = kind == RiskListKind::Holdings;
    const char* name = holdings ? "Get_Investments" : "Get_Positions";
    std::vector<WatchRowEntry> rows;
    int capacity = 10;
    // Adds one security, skipping indexes the table rejects and tokens already in the rows.
    // Capacity grows by 10 each time the rows fill it: 10 rows keep 10, 11 rows give 20, and an
    // empty list still has 10.
    const auto add = [&](int index) {
        if (!table.valid(index))
            return;
        const int wtoken = table.row(index).wtoken;
        for (const WatchRowEntry& r : rows)
            if (r.token == wtoken) {
                if (!holdings)
                    WriteLog(3, formatTextCapped(511, "Token already in watch %s %d", table.row(index).displayKey().c_str(),
                                                 index));
                return;
            }
        if (static_cast<int>(rows.size()) >= capacity)
            capacity += 10;
        rows.push_back(watchlist_server_detail::riskRow(table.row(index), index));
    };
    try {
        std::vector<int> fromMemory;
        {
            // The records are copied under their lock, so table lookups and logging run without
            // holding it.
            std::lock_guard lock(records.mutex);
            if (holdings) {
                for (const HoldingRecord& h : records.holdings)
                    fromMemory.push_back(h.sec_index);
            } else {
                for (const PositionRecord& p : records.positions)
                    if (p.margin_type != "P")
                        fromMemory.push_back(p.sec_index);
                    else
                        fromMemory.push_back(-2); // present but excluded: the memory path still holds
            }
        }
        // Any record at all, even an excluded "P" position, keeps the server from being asked.
        if (!fromMemory.empty()) {
            WriteLog(3, holdings ? "Get_Investments :Getting Stock details from memory "
                                 : "Getting position details from memory");
            for (int index : fromMemory)
                add(index);
        } else {
            WriteLog(3, holdings ? "Get_Investments :Getting Stock details from server"
                                 : "Get_Positions :Getting Positions details from server");
            const std::string text = RiskRequestText(session, holdings ? 413 : 412);
            WriteLog(3, text);
            const ServerReply reply = server.requestServer(session.encrypt, holdings ? 413 : 412, text);
            WriteLog(3, formatTextCapped(511, "%s reply [%d] %s", name, reply.status, reply.body.c_str()));
            // A failed reply adds nothing, and the list is still replaced, so it ends up empty.
            if (reply.status == 200)
                for (const RiskSecurity& s : holdings ? ParseHoldingsReply(reply.body) : ParsePositionsReply(reply.body))
                    add(table.searchToken(s.token, s.exchange));
        }
    } catch (...) {
        // Rows gathered before an exception still replace the list below.
        WriteLog(0, std::string("Exception in ") + name);
    }
    const int n = static_cast<int>(rows.size());
    WatchlistTable::instance().replaceRows(watchIndex, std::move(rows), capacity);
    if (holdings)
        WriteLog(3, "Exit Get_Investments");
    return n;
}

int BuildHoldingsList(int watchIndex, ServerAccess& server)
{
    const auto table = SecurityTable::current();
    // Without a security table, the list is left as it was and 0 is returned.
    if (!table)
        return 0;
    return BuildRiskList(RiskListKind::Holdings, watchIndex, *table, ActiveClientRiskRecords(), server,
                         CurrentWatchSession());
}

int BuildPositionsList(int watchIndex, ServerAccess& server)
{
    const auto table = SecurityTable::current();
    if (!table)
        return 0;
    return BuildRiskList(RiskListKind::Positions, watchIndex, *table, ActiveClientRiskRecords(), server,
                         CurrentWatchSession());
}

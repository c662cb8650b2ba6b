/*
 * Builds the body of a trade report reply: a "611|0|OK|count~" header followed by one pipe-joined
 * row per trade, with rows separated by "^". Rows come from desk orders that have traded, filtered
 * by the client in request field 4. When field 7 is "2", two fixed earlier trades are put in
 * front.
 */
#include "TradeReport.h"

#include "BrokerText.h"
#include "OrderReport.h"
#include "Universe.h"
#include "pf/number_text.h"

#include <cstdio>

namespace tb {
namespace testbroker_trade_report_detail {
namespace {

// An absent field reads as empty, so a request without a client leaves client empty, and every
// order matches.
std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }


std::string securityText(const Universe& universe, const std::string& exchange, int token)
{
    if (const Security* s = universe.byToken(exchange, token))
        return s->reportName();
    return std::to_string(token);
}

// Each row has seventeen fields: the client appears twice, the two fields before the security name
// stay empty, and a token the universe does not know shows as its number.
std::string row(const Universe& universe, int64_t orderNo, int token, const std::string& exchange, char side,
                int qty, double paise, const std::string& time, int mark, const std::string& client)
{
    const std::vector<std::string> f = {
        "611",
        client,
        std::to_string(token),
        exchange,
        std::to_string(orderNo),
        detail::bookTradeNoText(orderNo),
        detail::tradeNoText(orderNo),
        side == 'B' ? "Buy" : "Sell",
        std::to_string(qty),
        detail::rupeesText(paise, exchange),
        time,
        std::to_string(mark),
        client,
        "",
        "",
        securityText(universe, exchange, token),
        orderMarkName(mark),
    };
    std::string out;
    for (size_t i = 0; i < f.size(); ++i)
        out += (i ? "|" : "") + f[i];
    return out;
}

} // namespace
} // namespace testbroker_trade_report_detail

std::string tradeReportBody(const std::vector<DeskOrder>& orders, const Universe& universe,
                            const std::vector<std::string>& fields)
{
    const std::string client = testbroker_trade_report_detail::field(fields, 4);
    const bool previous = testbroker_trade_report_detail::field(fields, 7) == "2";
    std::vector<std::string> rows;
    if (previous) {
        int added = 0;
        for (const Security& s : universe.securities()) {
            // Takes at most two non-index securities: first the earliest NN or MC one as a buy,
            // then the next MC one as a sell. They are numbered 900001 and 900002, each with
            // quantity 1 at the security's price.
            if (added < 2 && !s.isIndex() && (s.exchange == "NN" || s.exchange == "MC") && (added == 0 || s.exchange == "MC")) {
                rows.push_back(testbroker_trade_report_detail::row(universe, 900001 + added, s.token, s.exchange, added ? 'S' : 'B', 1,
                                           static_cast<double>(s.price), "09-Dec-2026 10:00:00", 0, client));
                ++added;
            }
        }
    }
    for (const DeskOrder& o : orders) {
        // Skips orders with no traded quantity or traded price, and other clients' orders when a
        // client is given.
        if (tradedQuantity(o) <= 0 || o.tradedPaise <= 0 || (!client.empty() && o.clientCode != client))
            continue;
        rows.push_back(testbroker_trade_report_detail::row(universe, o.orderNo, o.token, o.exchange, o.side, tradedQuantity(o), o.tradedPaise,
                                   o.tradeTime, o.orderMark, o.clientCode));
    }
    // For example, two rows give "611|0|OK|2~row1^row2", and none gives "611|0|OK|0~".
    std::string out = "611|0|OK|" + std::to_string(rows.size()) + "~";
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? "^" : "") + rows[i];
    return out;
}

} // namespace tb

/*
 * Builds the trade-report request and turns the server's reply into trade rows. The reply is a
 * '|'-separated header up to the first '~' (field 1 an error code, field 2 its message, field 3
 * the trade count), then '^'-separated records, each of them '|'-separated fields.
 * ReadTradeReportReply stops at the first bad status or header with a message to show. Otherwise
 * it keeps at most ten records past the announced count and skips empty or oversized records.
 * TradePriceText prints a loaded trade's price by its security's currency flag when the security
 * is known.
 */
#include "orders/TradeReport.h"

#include "app/base/FigureText.h"
#include "app/base/LogWriter.h"
#include "server/OrderSecurity.h"
#include "watch/base/TextSplit.h"
#include "server/InternetErrors.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace trade_report_detail {
namespace {

// Out-of-range indexes give an empty string, so a short record reads its missing fields as empty
// (0 for numbers) instead of failing.
std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

// True only when strtoll consumes the whole text: "0" passes, while "12x" and "" fail.
bool readWhole(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

} // namespace
} // namespace trade_report_detail

std::string BuildTradeReportRequest(const TradeReportParams& p)
{
    char text[256];
    // Only the three strings and the previous-trades flag vary; for client "A", user "U", code "C"
    // and previous trades the result is "ReportData=610|A|U|4|C|0|1|2|0&AClient=N".
    std::snprintf(text, sizeof text, "ReportData=%d|%s|%s|%d|%s|%d|%d|%d|0", 610, p.clientId.c_str(), p.userId.c_str(),
                  4, p.clientCode.c_str(), 0, 1, p.previousTrades ? 2 : 0);
    return std::string(text) + "&AClient=N";
}

TradeReportOutcome ReadTradeReportReply(int status, const std::string& reply, const std::string& client,
                                        int (*securityOf)(int token, const std::string& exchange))
{
    TradeReportOutcome out;
    out.kind = TradeReportOutcome::ErrorBox;
    // 407 is tested before the general non-200 case so a proxy refusal gets its own text.
    if (status == 407) {
        out.text = "Proxy Authentication Failed";
        return out;
    }
    if (status != 200) {
        out.text = InternetErrorText(status);
        return out;
    }
    WriteLog(0, "TradeView Response Len <" + std::to_string(reply.size()) + ">");
    if (reply.empty()) {
        out.text = "Server Error. Please Try Again...";
        return out;
    }
    // With no '~' the whole reply is the header and no records are split.
    const size_t tilde = reply.find('~');
    const std::string head = reply.substr(0, tilde);
    std::vector<std::string> header;
    SplitString(head, '|', header);
    const std::string error = trade_report_detail::field(header, 1);
    long long code = 0;
    // The error field must be a whole number and the header must have at least three fields.
    if (!trade_report_detail::readWhole(error, code) || header.size() < 3) {
        out.text = "Unable to download Trade Report. Please Try Again...";
        WriteLog(0, "Trade report header not understood: [" + head.substr(0, 200) + "]");
        return out;
    }
    if (code != 0) {
        WriteLog(3, "Trade report error: " + trade_report_detail::field(header, 2));
        // Code 1205 is reported without a box; any other non-zero code shows the server's field-2
        // text.
        out.kind = code == 1205 ? TradeReportOutcome::Silent : TradeReportOutcome::ErrorBox;
        out.text = trade_report_detail::field(header, 2);
        return out;
    }
    long long count = 0;
    if (!trade_report_detail::readWhole(trade_report_detail::field(header, 3), count) || count < 0) {
        out.text = "Unable to download Trade Report. Please Try Again...";
        return out;
    }
    WriteLog(0, "Trades Ctr <" + std::to_string(count) + ">");
    std::vector<std::string> records;
    if (tilde != std::string::npos)
        SplitString(std::string_view(reply).substr(tilde + 1), '^', records);
    // For 3 announced trades at most 13 records are kept; the count is capped at 1000000 first so
    // the sum cannot grow without bound.
    const size_t most = static_cast<size_t>(std::min<long long>(count, 1000000)) + 10;
    if (records.size() > most) {
        WriteLog(0, "Trade report: " + std::to_string(records.size()) + " records for " + std::to_string(count)
                        + " announced, the rest refused");
        records.resize(most);
    }
    out.kind = TradeReportOutcome::Load;
    out.trades.reserve(records.size());
    std::vector<std::string> f;
    for (const std::string& rec : records) {
        // An empty record, such as the one after a trailing '^', is skipped.
        if (rec.empty())
            continue;
        if (rec.size() > kTradeRecordMax) {
            WriteLog(0, "Trade record over " + std::to_string(kTradeRecordMax) + " characters refused");
            continue;
        }
        f.clear();
        SplitString(rec, '|', f);
        if (std::any_of(f.begin(), f.end(), [](const std::string& s) { return s.size() > kTradeFieldMax; })) {
            WriteLog(0, "Trade record with a field over " + std::to_string(kTradeFieldMax) + " characters refused");
            continue;
        }
        TradeInfo t;
        t.token = std::atoi(trade_report_detail::field(f, 2).c_str());
        t.exchange = trade_report_detail::field(f, 3).substr(0, 2);
        t.order_no = pf::c_strtod(trade_report_detail::field(f, 4).c_str(), nullptr);
        t.trade_no = pf::c_strtod(trade_report_detail::field(f, 5).c_str(), nullptr);
        t.exch_trade_no = trade_report_detail::field(f, 6);
        t.buy_sell = trade_report_detail::field(f, 7).substr(0, 4);
        t.side = t.buy_sell.empty() ? 0 : t.buy_sell[0];
        t.quantity = std::atoi(trade_report_detail::field(f, 8).c_str());
        t.price = pf::c_strtod(trade_report_detail::field(f, 9).c_str(), nullptr);
        t.time = trade_report_detail::field(f, 10);
        t.order_mark = std::atoi(trade_report_detail::field(f, 11).c_str());
        t.client_code = trade_report_detail::field(f, 12).substr(0, 10);
        t.security = trade_report_detail::field(f, 15);
        std::replace(t.security.begin(), t.security.end(), '-', '~');
        t.mark_name = trade_report_detail::field(f, 16);
        t.sec_index = securityOf ? securityOf(t.token, t.exchange) : -1;
        // The row is the trade's position among kept trades, so skipped records leave no gaps.
        t.row = static_cast<int>(out.trades.size());
        out.trades.push_back(std::move(t));
    }
    char text[160];
    // The total is the number of trades loaded, which can differ from the announced count.
    std::snprintf(text, sizeof text, "Trade Report Downloaded Successfully for Client :%s, Total Trades :%d",
                  client.c_str(), static_cast<int>(out.trades.size()));
    out.text = text;
    return out;
}

std::string TradePriceText(const TradeInfo& trade)
{
    // The security's own flag when it is known, its exchange otherwise.
    int currency = -1;
    // currency stays -1 when the index is negative or the security is not valid.
    if (trade.sec_index >= 0) {
        const OrderSecurity sec = OrderSecurityAt(trade.sec_index);
        if (sec.valid())
            currency = sec.currency;
    }
    return securityFigureText(trade.price, currency, trade.exchange);
}

/*
 * Builds the order report request, classifies the server's reply into an outcome kind for the
 * caller, and formats one stored order into display texts. ReadOrderReportReply checks the status
 * first, then splits the body on '~'. Record 0 is a '|' header with the error code and text at
 * fields 1 and 2 and an optional count at field 3; record 1 holds the '^'-separated rows.
 * FormatOrderRow falls back on the global pv_user_info segment table to name a mark when the
 * record carries no name.
 */
#include "orders/OrderReportRequest.h"

#include "app/base/FigureText.h"
#include "app/base/TextFormat.h"

#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/SessionRecord.h"
#include "orders/OrderInfo.h"
#include "watch/base/TextSplit.h"
#include "server/InternetErrors.h"

#include "pf/number_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

OrderReportRequestBlock g_OrderReportRequest;

namespace order_report_request_detail {
namespace {

// Any of these characters, the blank included, makes a dealer client code invalid.
constexpr std::string_view kRefusedClientChars = "`~!@#$%^&*()_-=+\\|;:\"'[{]}<,>/? ";

// A count field: an optional sign and digits, blanks around them; an empty
// field is no orders.
bool readCount(const std::string& text, long long& out)
{
    // A blank or all-whitespace count reads as 0, which later becomes a Clear outcome.
    if (text.find_first_not_of(" \t") == std::string::npos) {
        out = 0;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text with no leading number, such as "abc", or a value outside long long fails. strtoll
    // itself skips leading whitespace.
    if (end == text.c_str() || errno == ERANGE)
        return false;
    // Trailing blanks and tabs are allowed, so "12 " reads 12 and "12 x" fails.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    out = v;
    return true;
}

} // namespace
} // namespace order_report_request_detail

bool IsValidDealerClient(std::string_view code)
{
    // The code must be exactly five characters, so "AB12" is refused even if it contains no listed
    // character.
    if (code.size() != 5)
        return false;
    return code.find_first_of(order_report_request_detail::kRefusedClientChars) == std::string_view::npos;
}

std::string BuildOrderReportRequest(const OrderReportParams& p)
{
    char prefix[64];
    // For account "A", user "U", client "C12", all clients, not previous orders and acting for the
    // client, the result is "ReportData=600|A|U|4|C12|1|0|0|0&AClient=Y".
    std::snprintf(prefix, sizeof prefix, "ReportData=%d|", 600);
    std::string out = prefix;
    out += p.account + "|" + p.userId + "|4|" + p.clientCode + "|";
    out += p.allClients ? "1|0|" : "0|1|";
    out += p.previousOrders ? "2|0" : "0|0";
    out += p.actingForClient ? "&AClient=Y" : "&AClient=N";
    return out;
}

OrderReportOutcome ReadOrderReportReply(int status, const std::string& reply, long length)
{
    OrderReportOutcome out;
    out.kind = OrderReportOutcome::ErrorBox;
    // Status 407 gets its own text before the general internet error table is consulted.
    if (status == 407) {
        out.text = "Proxy Authentication Failed";
        return out;
    }
    if (status != 200) {
        out.text = InternetErrorText(status);
        return out;
    }
    WriteLog(0, "OrderView Response Len <" + std::to_string(length) + ">");
    // Both the transport's length and the body must be non-empty; either one missing gives the
    // download error box.
    if (length <= 0 || reply.empty()) {
        out.text = "Unable to download Order Report 2";
        return out;
    }
    std::vector<std::string> records;
    SplitString(reply, '~', records);
    // An empty first record leaves no header to read, so the reply is logged in full and reported
    // as unidentified.
    if (records.empty() || records[0].empty()) {
        WriteLog(0, "Unidentified Response Len <" + std::to_string(length) + "> data : [" + reply + "]");
        out.kind = OrderReportOutcome::Unidentified;
        out.text = "Unidentified response received from server";
        return out;
    }
    std::vector<std::string> header;
    SplitString(records[0], '|', header);
    // With fewer than three header fields there is no error text at field 2 to show.
    if (header.size() < 3) {
        out.text = "No response received from server";
        return out;
    }
    const long error = std::strtol(header[1].c_str(), nullptr, 10);
    if (error != 0) {
        // Error 1205 goes to the message bar; any other nonzero code goes to an error box, each
        // with header field 2 as text.
        out.kind = error == 1205 ? OrderReportOutcome::BarMessage : OrderReportOutcome::ErrorBox;
        out.text = header[2];
        return out;
    }
    // The count must be a number: a header whose count is not one is not a
    // report the book can trust.
    long long count = 0;
    // With exactly three header fields the count stays 0 and the outcome is Clear; only a present
    // but unreadable count is unidentified.
    if (header.size() > 3 && !order_report_request_detail::readCount(header[3], count)) {
        WriteLog(0, "Unidentified Response Len <" + std::to_string(length) + "> count : [" + header[3] + "]");
        out.kind = OrderReportOutcome::Unidentified;
        out.text = "Unidentified response received from server";
        return out;
    }
    // The clamp keeps negative counts at 0 and huge ones within int, so "-3" ends as Clear rather
    // than a negative row count.
    out.count = static_cast<int>(std::clamp<long long>(count, 0, INT32_MAX));
    if (out.count < 1) {
        out.kind = OrderReportOutcome::Clear;
        out.count = 0;
        return out;
    }
    out.kind = OrderReportOutcome::Load;
    if (records.size() > 1)
        SplitString(records[1], '^', out.rows);
    // What the store takes is bounded by the rows the reply carries.
    out.count = static_cast<int>(std::min<size_t>(static_cast<size_t>(out.count), out.rows.size()));
    if (out.count < 1)
        out.kind = OrderReportOutcome::Clear;
    return out;
}

// "CM" maps to MCX-SX only when withMcxSx is set; any unknown code gives an empty name.
std::string OrderMarketName(std::string_view exchange, bool withMcxSx)
{
    if (exchange == "NN")
        return "NSE";
    if (exchange == "BN")
        return "BSE";
    if (exchange == "CN")
        return "NSE-FX";
    if (exchange == "CB")
        return "BSE-CDX";
    if (exchange == "MC")
        return "MCX-CM";
    if (exchange == "CM" && withMcxSx)
        return "MCX-SX";
    return {};
}

std::string OrderPriceText(double price, bool fourDecimals)
{
    return figureText(price, fourDecimals ? 4 : 2);
}

// An exchange counts as currency when figureDecimals reports 4 decimals for it.
bool IsCurrencyExchange(std::string_view exchange) { return figureDecimals(-1, exchange) == 4; }

OrderRowTexts FormatOrderRow(const OrderInfo& record, bool fourDecimals)
{
    OrderRowTexts t;
    t.market = OrderMarketName(FixedTextView(record.exchange), true);
    t.orderNo = pf::c_fixed(record.order_no, 0);
    const std::string_view side = FixedTextView(record.buy_sell);
    // "B" and "S" are spelled out; any other stored side text is shown as it is.
    if (side == "B")
        t.buySell = "Buy";
    else if (side == "S")
        t.buySell = "Sell";
    else
        t.buySell = std::string(side);
    t.price = OrderPriceText(record.price, fourDecimals);
    t.trigger = OrderPriceText(record.trigger, fourDecimals);
    t.mark = std::string(FixedTextView(record.mark_name));
    if (t.mark.empty()) {
        // A placed order knows its mark by id: the name is the mark table's.
        const int n = std::min<int>(pv_user_info.segment_count, static_cast<int>(pv_user_info.segments.size()));
        for (int i = 0; i < n; ++i)
            if (pv_user_info.segments[static_cast<size_t>(i)].id == record.order_mark) {
                t.mark = std::string(FixedTextView(pv_user_info.segments[static_cast<size_t>(i)].name));
                break;
            }
    }
    return t;
}

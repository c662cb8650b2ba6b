#include "OrderReport.h"

#include "BrokerText.h"
#include "Universe.h"
#include "pf/number_text.h"

#include <cstdio>
#include <cstdlib>

namespace tb {
namespace order_report_detail {
namespace {

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

// A price in paise as rupees with the decimals of the security's kind: a
// currency's four, so that a modify of its lots sends the price it had.
std::string rupees(const std::string& paise, const std::string& exchange)
{
    return detail::rupeesText(pf::c_strtod(paise.c_str(), nullptr), exchange);
}

} // namespace
} // namespace order_report_detail

std::string orderReportBody(
    const std::vector<DeskOrder>& orders, const Universe& universe, const std::vector<std::string>& fields)
{
    const std::string client = order_report_detail::field(fields, 4);
    const bool oneClient = order_report_detail::field(fields, 6) == "1";
    const bool previous = order_report_detail::field(fields, 7) == "2";
    std::vector<std::string> rows;
    for (const DeskOrder& o : orders) {
        if (oneClient && o.clientCode != client)
            continue;
        std::string name = std::to_string(o.token);
        if (const Security* s = universe.byToken(o.exchange, o.token))
            name = s->reportName();
        std::vector<std::string> f = {
            std::to_string(o.code),
            o.clientCode, // the client id of the wire: the account, never a session
            std::to_string(o.token),
            o.exchange,
            std::to_string(o.orderNo),
            detail::exchangeOrderNoText(o.orderNo),
            o.side == 'B' ? "Buy" : "Sell",
            std::to_string(o.quantity),
            order_report_detail::rupees(o.pricePaise, o.exchange),
            std::to_string(waitingQuantity(o)), // nothing of a cancelled or refused order is open
            o.time,
            o.status,
            order_report_detail::rupees(o.triggerPaise, o.exchange),
            "0",
            std::to_string(o.orderMark),
            o.clientCode,
            "0",
            o.userId,
            name,
            orderMarkName(o.orderMark),
        };
        if (previous)
            f.push_back("1");
        std::string row;
        for (size_t i = 0; i < f.size(); ++i)
            row += (i ? "|" : "") + f[i];
        rows.push_back(row);
    }
    std::string out = "600|0|Order Report|" + std::to_string(rows.size()) + "~";
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? "^" : "") + rows[i];
    return out;
}

std::string orderMarkName(int mark)
{
    switch (mark) {
    case 0:
        return "Normal";
    case 1:
        return "Delivery";
    case 2:
        return "BNST";
    case 4:
        return "MTF";
    case 5:
        return "Stop Loss";
    case 7:
        return "DDS";
    case 12:
        return "MIS Options";
    default:
        return {};
    }
}

} // namespace tb

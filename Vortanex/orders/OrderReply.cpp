/*
 * Parses the two pipe-separated order reply formats into structs, classifies transaction codes and
 * request statuses, and builds the text for an order whose fate is unknown. Both parsers first
 * require field 0 to pass ReplyStatus; a field 0 that reads as 9999 is a refusal carrying
 * kOrderRefusedText. RequestWasSent decides whether a failure happened before anything left, and
 * OrderStateUnknownText names the status when the order may already stand.
 */
#include "orders/OrderReply.h"

#include "app/base/SmallUtilities.h"
#include "watch/base/TextSplit.h"

#include "pf/http_call.h"
#include "pf/number_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace order_reply_detail {
namespace {

std::string_view trimWhite(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Non-numeric or empty text gives 0, because strtol and c_strtod are called without checking the
// end pointer.
long toLong(std::string_view s) { return std::strtol(std::string(s).c_str(), nullptr, 10); }
double toDouble(std::string_view s) { return pf::c_strtod(std::string(s).c_str(), nullptr); }

} // namespace
} // namespace order_reply_detail

PlainOrderReply ParsePlainOrderReply(std::string_view reply)
{
    PlainOrderReply out;
    // A leading bar is skipped, so "|0|x|12|y|ok" and "0|x|12|y|ok" yield the same field indices.
    size_t pos = !reply.empty() && reply.front() == '|' ? 1 : 0;
    // The `pos <= size` test lets a trailing empty field be read. The first empty field ends the
    // loop, so nothing after a blank field is ever read.
    for (int index = 0; pos <= reply.size(); ++index) {
        const size_t bar = reply.find('|', pos);
        const std::string_view field =
            order_reply_detail::trimWhite(reply.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
        if (field.empty())
            break;
        // A field 0 that is not a reply status stops parsing with orderReply false, leaving
        // orderNo and message at their defaults.
        if (index == 0) {
            out.orderReply = ReplyStatus(field) != -1;
            if (!out.orderReply)
                break;
        }
        if (index == 0 && order_reply_detail::toLong(field) == 9999) {
            out.refused = true;
            out.message = kOrderRefusedText;
            break;
        }
        // Only field 2 (order number) and field 4 (message) are kept. For example,
        // "0|A|12345|B|Placed" gives orderNo 12345 and message "Placed".
        if (index == 2)
            out.orderNo = order_reply_detail::toDouble(field);
        else if (index == 4)
            out.message = std::string(field);
        if (bar == std::string_view::npos)
            break;
        pos = bar + 1;
    }
    return out;
}

SmartOrderReply ParseSmartOrderReply(std::string_view reply)
{
    SmartOrderReply out;
    std::vector<std::string> f;
    SplitString(reply, '|', f);
    // Missing fields read as empty strings, which the number readers turn into 0.
    auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
    out.orderReply = ReplyStatus(field(0)) != -1;
    if (!out.orderReply)
        return out;
    if (order_reply_detail::toLong(field(0)) == 9999) {
        out.refused = true;
        out.text = kOrderRefusedText;
        return out;
    }
    out.text = field(4);
    // A nonzero field 3 means not accepted: the text is field 4 and fills stays empty.
    if (order_reply_detail::toLong(field(3)) != 0)
        return out;
    out.accepted = true;
    std::vector<std::string> routes;
    SplitString(field(10), '^', routes);
    // The first fill takes its order number from field 2, its quantity from field 7 and its price
    // from field 8.
    out.fills.push_back({order_reply_detail::toDouble(field(2)), static_cast<int>(order_reply_detail::toLong(field(7))),
                         order_reply_detail::toDouble(field(8))});
    // Field 10 is split on '^'. A nonzero first part adds a second fill whose order number is the
    // second part (0 if there is none), with quantity field 14 and price field 15, and appends
    // field 12 to the text.
    if (!routes.empty() && order_reply_detail::toLong(routes[0]) != 0) {
        const double second = routes.size() > 1 ? order_reply_detail::toDouble(routes[1]) : 0;
        out.text += "\n" + field(12);
        out.fills.push_back({second, static_cast<int>(order_reply_detail::toLong(field(14))), order_reply_detail::toDouble(field(15))});
    }
    // A nonzero field 9 appends the remaining quantity as received, for example "\nRemaining Order
    // Qty : 50".
    const long remaining = order_reply_detail::toLong(field(9));
    if (remaining != 0)
        out.text += "\nRemaining Order Qty : " + field(9);
    return out;
}

bool IsOrderTransCode(int code)
{
    switch (code) {
    case 101: case 102: case 103: case 106:
    case 110:
    case 121: case 122: case 123:
    case 201: case 202: case 203: case 204:
    case 301:
        return true;
    default:
        return false;
    }
}

// Only -1 and the listed connect-stage errors count as not sent. Every other status, including
// HTTP error codes such as 500, counts as sent.
bool RequestWasSent(int status)
{
    switch (status) {
    case -1:
    case pf::HttpCall::ErrBadUrl:
    case pf::HttpCall::ErrNameNotResolved:
    case pf::HttpCall::ErrCannotConnect:
    case pf::HttpCall::ErrSecureChannel:
    case pf::HttpCall::ErrSecureFailure:
        return false;
    default:
        return true;
    }
}

// The reason goes into a 96-byte buffer; snprintf truncates a longer error message instead of
// overrunning it.
std::string OrderStateUnknownText(int status, bool notOrderReply)
{
    char reason[96];
    if (status == 200 && notOrderReply)
        std::snprintf(reason, sizeof reason, "the reply was not an order reply");
    else if (status == 200)
        std::snprintf(reason, sizeof reason, "empty reply");
    else if (status == 407)
        std::snprintf(reason, sizeof reason, "Proxy Authentication Failed");
    else if (status >= 12000)
        std::snprintf(reason, sizeof reason, "%s [%d]", pf::HttpCall::errorMessage(status), status);
    else
        std::snprintf(reason, sizeof reason, "Internet Connectivity Error [%d]", status);
    return std::string("Order status unknown (") + reason
        + "): the order was sent but its reply did not arrive. Please check the Order Book before placing it again.";
}

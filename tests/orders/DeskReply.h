#pragma once
// What a broker's order reply tells the trader, as the terminal reads it: a
// refusal is the 9999 record or the order's own rejection (status 1 in field
// 1, its reason where the form shows the server's message).
#include "orders/OrderReply.h"

#include <string>

inline PlainOrderReply deskReply(const std::string& reply)
{
    PlainOrderReply r = ParsePlainOrderReply(reply);
    const size_t bar = reply.find('|');
    r.refused = r.refused || (bar != std::string::npos && reply.compare(bar + 1, 2, "1|") == 0);
    return r;
}

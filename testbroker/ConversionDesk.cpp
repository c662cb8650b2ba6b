/*
 * Answers position conversion against the risk book: the query reads client and position fields
 * out of the '~' and '|' separated RiskData item and reports the margin and convertible quantity
 * of a matching open position. The request is checked as an order record before the desk converts
 * it.
 */
#include "ConversionDesk.h"

#include "OrderRecord.h"

#include <cstdlib>
#include <vector>

namespace tb {
namespace conversion_desk_detail {
namespace {

// Always gives at least one field; empty text gives one empty field and adjacent separators give
// empty ones.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// A field past the end reads as empty.
std::string at(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

} // namespace
} // namespace conversion_desk_detail

std::string conversionQueryReply(const RequestText& request, RiskDesk& desk)
{
    const auto it = request.items.find("RiskData");
    // A missing RiskData item reads as empty text, so every field below is empty.
    const std::string value = it == request.items.end() ? std::string() : it->second;
    const std::vector<std::string> parts = conversion_desk_detail::split(value, '~');
    const std::vector<std::string> head = conversion_desk_detail::split(conversion_desk_detail::at(parts, 0), '|');
    const std::vector<std::string> pos = conversion_desk_detail::split(conversion_desk_detail::at(parts, 1), '|');
    const std::string client = conversion_desk_detail::at(head, 3);
    const std::string token = conversion_desk_detail::at(pos, 0), exch = conversion_desk_detail::at(pos, 1), product = conversion_desk_detail::at(pos, 2);
    // A position filled today is as convertible as one held from before.
    for (const auto& row : desk.openPositions(client))
        if (conversion_desk_detail::at(row, 0) == token && conversion_desk_detail::at(row, 1) == exch && conversion_desk_detail::at(row, 10) == product)
            return "420|0|||" + desk.availableMargin(client) + "|||"
                + std::to_string(std::labs(std::atol(conversion_desk_detail::at(row, 6).c_str())));
    return "420|1|Position not found";
}

std::string conversionReply(const RequestText& request, RiskDesk& desk, const AccountCheck& account)
{
    const auto it = request.items.find("OrderData1");
    const std::vector<std::string> f = recordFields(it == request.items.end() ? std::string() : it->second);
    const ConversionRecord rec = readConversion(f);
    // The one rule for an odd record, as at every desk that books.
    OrderRecordFacts facts;
    facts.user = rec.user;
    facts.client = rec.client;
    facts.namesOrder = false;
    RecordChecks checks;
    checks.account = account;
    // The shared record check comes first, then the record's own fault; the first refusal found is
    // the reply.
    if (const std::string odd = oddOrderRecord(f, facts, checks); !odd.empty())
        return "160|1|" + odd + "||";
    if (!rec.invalid.empty())
        return "160|1|" + rec.invalid + "||";
    // An empty reason from the desk means the conversion took place.
    const std::string why = desk.convertToDelivery(rec.client, rec.exchange, rec.token, rec.quantity);
    return why.empty() ? "160|0|Position converted to delivery successfully||" : "160|1|" + why + "||";
}

} // namespace tb

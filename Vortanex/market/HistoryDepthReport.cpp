/*
 * Builds the broker report requests, gives each report's column layout, and turns replies into
 * rows of display text. ReportColumns fixes each report's columns, and every parser pushes exactly
 * that many cells per row in the same order. ParseReport and ParseTsloHistory split a reply into a
 * header and records, check the header's status field before reading any record, and reformat
 * fields by type. MarketLotRows needs no reply: it builds its rows from the security table. All of
 * them share the anonymous-namespace helpers, so a missing field reads as an empty string and a
 * number that does not scan reads as 0.
 */
#include "market/HistoryDepthReport.h"

#include "app/base/FigureText.h"
#include "app/base/ExchangeNames.h"
#include "app/base/TextFormat.h"

#include "server/SecurityTable.h"
#include "pf/number_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace hd {

namespace {

// Casts to unsigned char because std::isspace is undefined for negative char values. The result
// views the same storage as s.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Cuts at sep; the last piece needs no closing separator, so a text ending
// in sep gives no empty piece after it.
std::vector<std::string_view> cut(std::string_view s, char sep)
{
    // For example "a^^b" gives "a", "", "b"; "^a" gives "", "a"; an empty text gives no pieces at
    // all.
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < s.size()) {
        const size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            break;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

// Unlike cut, this always gives at least one field, and a trailing '|' gives an empty last field:
// " 1| x |" gives "1", "x", "". Each field is trimmed and copied, so the result outlives the reply
// text.
std::vector<std::string> fieldsOf(std::string_view record)
{
    std::vector<std::string> out;
    record = trimmed(record);
    size_t start = 0;
    for (;;) {
        const size_t bar = record.find('|', start);
        out.emplace_back(trimmed(record.substr(start, bar == std::string_view::npos ? std::string_view::npos
                                                                                     : bar - start)));
        if (bar == std::string_view::npos)
            return out;
        start = bar + 1;
    }
}

// A past-the-end index returns a shared static empty string, so a short record reads its missing
// fields as "". The reference stays valid for the program's life.
const std::string& at(const std::vector<std::string>& f, size_t i)
{
    static const std::string empty;
    return i < f.size() ? f[i] : empty;
}

double number(const std::string& s) { return pf::c_strtod(s.c_str(), nullptr); }
// Any text after the digits is ignored, and an empty or non-numeric field gives 0.
long integer(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

// For example -0.004 with "%0.2lf" prints "-0.00"; only '0' and '.' follow the sign, so "0.00" is
// returned.
std::string money(double v, const char* format = "%0.2lf")
{
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, format, v);
    // A value that rounds to zero shows without a sign.
    if (buf[0] == '-' && std::string_view(buf + 1).find_first_not_of("0.") == std::string_view::npos)
        return buf + 1;
    return buf;
}

// Joins up to three pieces; b defaults to empty.
std::string fixed(std::string_view prefix, std::string_view a, std::string_view b = {})
{
    std::string s(prefix);
    s += a;
    s += b;
    return s;
}

} // namespace

// Each entry is a header, an alignment and a width. The count and order must match the cells the
// parsers push: 13 for order history, 7 for depth, 9 for indices, 5 for market lots, 8 for both
// ranked reports and 19 for TSLO. An unknown type gets no columns.
std::vector<Column> ReportColumns(int type)
{
    const Align L = Align::Left, R = Align::Right, C = Align::Centre;
    switch (type) {
    case kOrderHistory:
        return {{"Sr. No", R, 25},          {"Ord Qty/Lot", R, 80},  {"Ord Price", R, 50},    {"Filled Qty/Lot", R, 80},
                {"Activity Time", L, 120},  {"Action", L, 120},      {"Status", L, 50},       {"Disc. Qty/Lot", R, 80},
                {"Trg. Prc", R, 50},        {"Qty Rest.", R, 50},    {"Time Rest.", L, 80},   {"Exch Ord No.", L, 120},
                {"Reject Reason", L, 150}};
    case kMarketDepth:
        return {{"Sr. No", R, 25},      {"Bid Price", R, 80},    {"Bid Orders", R, 80}, {"Bid Qty", R, 80},
                {"Offer Price", R, 80}, {"Offer Orders", R, 80}, {"Offer Qty", R, 80}};
    case kIndices:
        return {{"Name", L, 100},       {"Index Value", R, 80}, {"High", R, 80},        {"Low", R, 80},
                {"Open", R, 80},        {"Close", R, 80},       {"% Change", R, 80},    {"Yearly High", R, 80},
                {"Yearly Low", R, 80}};
    case kMarketLot:
        return {{"Security/Commodity", L, 120}, {"ME", L, 80}, {"Lot Size", R, 80}, {"Qty Unit", L, 120},
                {"Price Unit", L, 120}};
    case kGainerLoser:
        return {{"Security Name", L, 100}, {"Open", R, 80}, {"High", R, 80},     {"Low", R, 80},
                {"LTP", R, 80},            {"Close", R, 80}, {"% Change", R, 80}, {"TTQ", R, 80}};
    case kActiveScrips:
        return {{"Security Name", L, 100}, {"TTQ", R, 80},      {"Traded Value", R, 100}, {"LTP", R, 80},
                {"Close", R, 80},          {"% Change", R, 80}, {"Ex Date", L, 80},       {"Remarks", L, 150}};
    case kTsloHistory:
        return {{"Special Order No.", C, 85}, {"PRNX Order No", L, 120},  {"Special Order Leg", R, 60},
                {"Buy / Sell", L, 70},        {"Order Qty / Lot", R, 60}, {"Order Price", R, 60},
                {"Disc. Qty", R, 60},         {"Trade Qty", R, 60},       {"Book Profit Price", R, 60},
                {"Book Profit Disc. Qty", R, 60}, {"Trailing Price", R, 60}, {"Spread", R, 120},
                {"SLO Price", R, 120},        {"Status", L, 50},          {"Remark", L, 50},
                {"Order Source", R, 50},      {"Activity Time", L, 120},  {"User ID", L, 80},
                {"Auto Sqr. Off", L, 80}};
    default:
        return {};
    }
}

// Market lots fall to 0 here because MarketLotRows builds them from the local table rather than
// from a reply.
int ReportTransCode(int type)
{
    switch (type) {
    case kOrderHistory: return 505;
    case kMarketDepth: return 7;
    case kIndices: return 9;
    case kGainerLoser: return 20;
    case kActiveScrips: return 21;
    case kTsloHistory: return 650;
    default: return 0;
    }
}

// The order number is printed with no decimals, and the client code is written twice. Order 1234
// as a derivative gives "ReportData=505|<client>|<user>|<code>|<code>|4&OrderData=1234-Y".
std::string OrderHistoryRequest(std::string_view clientId, std::string_view userId, std::string_view clientCode,
                                double orderNo, bool derivative)
{
    char tail[64];
    pf::c_snprintf(tail, sizeof tail, "|4&OrderData=%.0lf-%c", orderNo, derivative ? 'Y' : 'N');
    std::string s = "ReportData=505|";
    s.append(clientId).append("|").append(userId).append("|").append(clientCode).append("|").append(clientCode);
    return s + tail;
}

// Token 42 on "NN" gives "WD=108|<client>|42|NN|4".
std::string MarketDepthRequest(std::string_view clientId, int token, std::string_view exchange)
{
    return fixed("WD=108|", clientId, "|") + std::to_string(token) + "|" + std::string(exchange) + "|4";
}

std::string IndicesRequest(std::string_view clientId) { return fixed("WD=111|", clientId, "|ALL|4"); }

// Gainer/loser asks with 113; every other type asks with 114.
std::string RankedRequest(int type, std::string_view clientId, std::string_view exchange)
{
    return fixed(type == kGainerLoser ? "WD=113|" : "WD=114|", clientId, "|") + std::string(exchange) + "|4";
}

std::string TsloHistoryRequest(std::string_view clientId, std::string_view userId, std::string_view clientCode,
                               int specialNo)
{
    std::string s = "ReportData=650|";
    s.append(clientId).append("|").append(userId).append("|4|").append(clientCode).append("|");
    return s + std::to_string(specialNo);
}

std::vector<std::string> ExchangeItems() { return {"Select", "NSE", "BSE", "MCX-CM"}; }

// "Select" and any name not listed map to an empty code. NCDEX-CM maps even though ExchangeItems
// does not offer it.
std::string ExchangeCodeOf(std::string_view text)
{
    if (text == "NSE")
        return "NN";
    if (text == "BSE")
        return "BN";
    if (text == "NCDEX-CM")
        return "NC";
    if (text == "MCX-CM")
        return "MC";
    return {};
}

std::string ErrorCaption(int type)
{
    switch (type) {
    case kOrderHistory: return "Order History Report Error";
    case kMarketDepth: return "Market Depth Report Error";
    case kIndices: return "Indices Report Error";
    case kGainerLoser: return "Top Gainer Loser Report Error";
    case kActiveScrips: return "Top Active Scripts Report Error";
    default: return "Server Message";
    }
}

// Order history, TSLO and market lot get an empty caption.
std::string EmptyReplyCaption(int type)
{
    switch (type) {
    case kMarketDepth: return "Market Depth Report";
    case kIndices: return "Indices Report";
    case kGainerLoser: return "Top Gainer/Loser Report";
    case kActiveScrips: return "Top Active Scripts Report";
    default: return {};
    }
}

// Only kinds 1 to 5 have a name; any other kind gives an empty string.
std::string TsloKindText(int kind)
{
    switch (kind) {
    case 1: return "TSLO Existing";
    case 2: return "Bracket Order Existing";
    case 3: return "TSLO New";
    case 4: return "Bracket Order New";
    case 5: return "Morrowpick Order";
    default: return {};
    }
}

ReportResult ParseReport(int type, std::string_view reply, const SecurityTable* table, int depthDecimals)
{
    ReportResult out;
    // Order history ends its header at '~' and separates rows with '^'. Market depth does the
    // reverse: '^' ends the header and '~' separates rows. The other reports use '^' for both.
    const char headSep = type == kOrderHistory ? '~' : '^';
    const char rowSep = type == kMarketDepth ? '~' : '^';
    // With no separator, the whole reply is read as the header.
    const size_t end = reply.find(headSep);
    const std::vector<std::string> head = fieldsOf(reply.substr(0, end));
    // The status is header field 1, and field 2 holds the server's text. A missing status field
    // reads as 0 and is taken as success.
    if (integer(at(head, 1)) != 0) {
        out.status = -1;
        out.boxText = at(head, 2);
        out.boxCaption = ErrorCaption(type);
        return out;
    }
    // Depth totals come from header fields 5 and 6, and they are kept even when no records follow.
    if (type == kMarketDepth) {
        out.totalBuy = at(head, 5);
        out.totalSell = at(head, 6);
    }
    // A reply that is only a header gives no rows.
    if (end == std::string_view::npos)
        return out;
    // Counts every non-blank record, including ranked rows skipped later. Only market depth shows
    // the count.
    int record = 0;
    for (std::string_view text : cut(reply.substr(end + 1), rowSep)) {
        text = trimmed(text);
        if (text.empty())
            continue;
        ++record;
        const std::vector<std::string> f = fieldsOf(text);
        ReportRow row;
        switch (type) {
        case kOrderHistory:
            // Header fields 0 and 12 are left out, which gives the 13 order history cells.
            for (size_t i = 1; i <= 11; ++i)
                row.cells.push_back(at(f, i));
            row.cells.push_back(at(f, 13));
            row.cells.push_back(at(f, 14));
            break;
        case kMarketDepth:
            // The Sr. No cell is the record's 1-based count among non-blank records.
            row.cells.push_back(std::to_string(record));
            for (size_t i = 0; i <= 5; ++i) {
                // The broker writes its prices in rupees with two decimals,
                // whatever the security's.
                const bool price = (i == 0 || i == 3) && !at(f, i).empty();
                row.cells.push_back(price ? figureText(number(at(f, i)), depthDecimals) : at(f, i));
            }
            break;
        case kIndices:
            row.cells.push_back(at(f, 0));
            // Index values come in paise.
            for (size_t i = 1; i <= 8; ++i)
                row.cells.push_back(money(number(at(f, i)) / 100.0));
            break;
        case kGainerLoser:
        case kActiveScrips: {
            // The exchange code is at most four characters; a longer field is
            // cut, never copied past its end.
            const std::string exch = at(f, 1).substr(0, 4);
            // With no table the index is -1, so every ranked row is skipped.
            const int index = table ? table->searchToken(static_cast<int>(integer(at(f, 0))), exch) : -1;
            if (index < 0)
                continue; // a row is never built from a security the table lacks
            row.cells.push_back(std::string(table->row(index).displayKey().view()));
            row.securityIndex = index;
            if (type == kGainerLoser) {
                // Open, high, low, LTP and close get two decimals; the change and TTQ fields are
                // copied as sent.
                for (size_t i = 2; i <= 6; ++i)
                    row.cells.push_back(money(number(at(f, i))));
                row.cells.push_back(at(f, 7));
                row.cells.push_back(at(f, 8));
            } else {
                row.cells.push_back(at(f, 2));
                for (size_t i = 3; i <= 6; ++i)
                    row.cells.push_back(money(number(at(f, i))));
                row.cells.push_back(at(f, 7));
                row.cells.push_back(at(f, 8));
            }
            break;
        }
        // A type with no row layout here returns at its first record with no rows.
        default:
            return out;
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

ReportResult ParseTsloHistory(std::string_view reply, const TsloContext& order)
{
    ReportResult out;
    const std::vector<std::string_view> records = cut(reply, '~');
    // Clears any rows already parsed and returns a copy of the result, so each check can return it
    // directly.
    const auto fail = [&out](std::string text, std::string caption) {
        out.status = -1;
        out.rows.clear();
        out.boxText = std::move(text);
        out.boxCaption = std::move(caption);
        return out;
    };
    const std::vector<std::string> head = fieldsOf(records.empty() ? std::string_view() : records[0]);
    // A header needs status, message and special order number, so fewer than 4 fields is refused.
    if (head.size() < 4)
        return fail("Invalid response received.", "Vortanex");
    if (integer(head[1]) != 0)
        return fail(head[2], "Server Message");
    // A reply for a different special order is refused rather than shown.
    if (integer(head[3]) != order.specialNo)
        return fail("Incorrect Special Order Indicator received.", "Vortanex");
    if (records.size() < 2 || trimmed(records[1]).empty())
        return fail("Blank response received from Server.", "Vortanex");

    // Currency orders show four decimals; all others show two.
    const char* priceFormat = order.currency ? "%.4lf" : "%.2lf";
    const auto price = [priceFormat](const std::string& s) {
        const double v = number(s);
        // An exact -1 marks an absent price and shows as "-"; count does the same for quantities.
        return v == -1 ? std::string("-") : money(v, priceFormat);
    };
    const auto count = [](const std::string& s) {
        const long v = integer(s);
        return v == -1 ? std::string("-") : std::to_string(v);
    };
    // Kept across records, so a leg carried over from the previous record inserts no header.
    long lastLeg = -1;
    for (size_t r = 1; r < records.size(); ++r) {
        bool firstOfRecord = true;
        for (std::string_view text : cut(records[r], '^')) {
            const std::vector<std::string> f = fieldsOf(text);
            // A sub-record with fewer than 19 fields is dropped without error, since f[18] is read
            // below.
            if (f.size() < 19)
                continue;
            // The header is filled from the caller's order and not from the reply, and only once a
            // valid row exists.
            if (firstOfRecord) {
                out.headerFilled = true;
                out.clientCode = order.clientCode;
                out.specialNo = std::to_string(order.specialNo);
                out.kindText = TsloKindText(order.kind);
                out.securityKey = order.securityKey;
            }
            const long leg = integer(f[2]);
            const bool newLeg = leg != lastLeg;
            lastLeg = leg;
            // For kinds 3 to 5, a leg change to any leg but 1 inside one record inserts a marker
            // row. The first row of a record never gets one. The marker has 19 cells to fit the
            // column count.
            if (newLeg && leg != 1 && !firstOfRecord && order.kind >= 3 && order.kind <= 5) {
                ReportRow header;
                header.cells.assign(19, std::string());
                header.cells[0] = "Leg2 Order Data";
                header.legHeader = true;
                out.rows.push_back(std::move(header));
            }
            firstOfRecord = false;
            ReportRow row;
            row.cells.push_back(std::to_string(integer(f[0])));
            // The order number is printed with no decimals.
            row.cells.push_back(money(number(f[1]), "%0.lf"));
            row.cells.push_back(std::to_string(leg));
            // Only the first character of the buy/sell field is kept.
            row.cells.push_back(f[3].substr(0, 1));
            row.cells.push_back(std::to_string(integer(f[4])));
            row.cells.push_back(price(f[5]));
            row.cells.push_back(count(f[6]));
            row.cells.push_back(count(f[7]));
            row.cells.push_back(price(f[8]));
            row.cells.push_back(count(f[9]));
            row.cells.push_back(price(f[10]));
            row.cells.push_back(price(f[11]));
            row.cells.push_back(price(f[12]));
            for (size_t i = 13; i <= 17; ++i)
                row.cells.push_back(f[i]);
            // The auto square-off flag applies to kind 5 only: 1 shows "Yes" and any other value
            // "No".
            row.cells.push_back(order.kind == 5 ? (integer(f[18]) == 1 ? "Yes" : "No") : "-");
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

// Walks the table in order and keeps derivative rows only.
std::vector<ReportRow> MarketLotRows(const SecurityTable& table)
{
    std::vector<ReportRow> rows;
    std::string lastSymbol;
    for (int i = 0; i < table.count(); ++i) {
        const SecurityRecord& s = table.row(i);
        if (!s.derivative)
            continue;
        const std::string symbol(s.symbol.view());
        // Only a repeat of the symbol just added is skipped, so a symbol that returns after a
        // different one gets a second row. The first derivative row is always added.
        if (!rows.empty() && symbol == lastSymbol)
            continue;
        lastSymbol = symbol;
        const std::string_view exch = s.market_exchange.view();
        ReportRow row;
        row.securityIndex = i;
        // Every exchange a derivative trades on is named, the currency
        // segments' among them.
        row.cells = {symbol, ExchangeDisplayName(exch, {"NN", "BN", "CN", "CB", "MC"}), std::to_string(s.market_lot), "",
                     ""};
        // Quantity and price units are filled only for NC and MC rows that carry extras; other
        // rows leave them blank.
        if ((exch == "NC" || exch == "MC") && s.extras) {
            row.cells[3] = s.extras->price_quantity;
            row.cells[4] = s.extras->price_unit;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace hd

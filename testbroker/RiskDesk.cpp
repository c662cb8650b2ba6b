#include "RiskDesk.h"

#include "BrokerText.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace tb {

namespace {

long toLong(const std::string& s)
{
    return std::strtol(s.c_str(), nullptr, 10);
}

std::string num(double v)
{
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string num(long long v)
{
    return std::to_string(v);
}

const Security* first(const Universe& u, const std::string& exchange, const std::string& inst, size_t skip = 0,
                      const std::string& symbol = {})
{
    for (const Security& s : u.securities())
        if (s.exchange == exchange && s.inst == inst && (symbol.empty() || s.symbol == symbol) && skip-- == 0)
            return &s;
    return nullptr;
}

// How the risk replies count a security's quantities, the terminal's rules
// read backwards. Today's positions (415) count every contract in lots:
// value / (lots x market lot) / multiplier is the price again, and the
// profit multiplies the lots by the lot (a commodity's lot holds units per
// lot / price denominator priced quantities; a currency's lot its
// multiplier's units, which the row's multiplier carries). The open
// positions (412) count shares and exchange derivatives in units (their
// profit is q x price - value) and currency and commodity contracts in lots
// (their profit multiplies q by the contract). An order's quantity is in
// lots for a currency and in units for everything else.
bool isCurrency(const Security& s)
{
    return s.exchange == "CN" || s.exchange == "CB";
}

bool isCommodity(const Security& s)
{
    return s.exchange == "MC";
}

long lotOf(const Security& s)
{
    return s.lot > 0 ? s.lot : 1;
}

// An order's quantity per lot.
long orderUnitsPerLot(const Security& s)
{
    return isCurrency(s) ? 1 : lotOf(s);
}

// A today's row's multiplier: the units of a currency lot, else 1.
double todaysMultiplier(const Security& s)
{
    return isCurrency(s) && s.multiplier > 0 ? s.multiplier : 1;
}

// The priced quantities of one lot of a today's row, its multiplier included:
// a today's value is price x lots x this.
double pricedPerLot(const Security& s)
{
    double priced = static_cast<double>(lotOf(s)) * todaysMultiplier(s);
    if (isCommodity(s) && s.multiplier > 0)
        priced *= static_cast<double>(s.multiplier) / (s.denominator > 0 ? s.denominator : 1);
    return priced;
}

// An order quantity as an open position's quantity.
long openQuantity(const Security& s, long orderQty)
{
    return isCommodity(s) ? orderQty / lotOf(s) : orderQty;
}

// A 412 row of 39 fields: quantities and values (paise) of one position; its
// average is the value over the quantity.
std::vector<std::string> positionRow(const Security& s, int product, long buyQty, long long buyPaise, long sellQty,
                                     long long sellPaise, const std::string& marginType, double multiplier,
                                     const std::string& displayName = {})
{
    std::vector<std::string> f(RiskDesk::kPositionFields);
    const long net = buyQty - sellQty;
    const long long netPaise = buyPaise - sellPaise;
    f[0] = num(static_cast<long long>(s.token));
    f[1] = s.exchange;
    f[2] = "0";
    f[3] = "0";
    f[4] = "0";
    f[5] = "0";
    f[6] = num(static_cast<long long>(net));
    f[7] = num(static_cast<long long>(netPaise));
    f[8] = "0";
    f[9] = "0";
    f[10] = num(static_cast<long long>(product));
    f[11] = "0";
    for (int i = 12; i <= 24; ++i)
        f[static_cast<size_t>(i)] = "0";
    f[17] = "1";
    f[25] = displayName.empty() ? s.symbol : displayName;
    f[26] = f[27] = "";
    const long qty = buyQty > 0 && sellQty == 0 ? buyQty : (sellQty > 0 && buyQty == 0 ? sellQty : 0);
    const long long paise = buyQty > 0 && sellQty == 0 ? buyPaise : sellPaise;
    const double avg = qty != 0 ? static_cast<double>(paise) / 100.0 / static_cast<double>(qty) : 0.0;
    f[28] = num(avg);
    f[29] = num(multiplier);
    f[30] = num(static_cast<long long>(std::llabs(netPaise) / 5));
    f[31] = marginType;
    f[32] = f[33] = f[34] = f[35] = "0";
    f[36] = "0";
    f[37] = "0";
    f[38] = "0";
    return f;
}

// A 413 row of 29 fields.
std::vector<std::string> holdingRow(const Security& s, int type, long prev, long hold, const std::string& avgCost)
{
    std::vector<std::string> f(RiskDesk::kHoldingFields, "0");
    f[0] = num(static_cast<long long>(s.token));
    f[1] = s.exchange;
    f[8] = num(static_cast<long long>(prev));
    f[9] = num(static_cast<long long>(prev * s.price));
    f[10] = num(static_cast<long long>(type));
    f[12] = "20"; // haircut %
    f[13] = num(static_cast<long long>(hold));
    f[15] = "0";
    f[16] = num(static_cast<long long>(s.price));
    for (int i = 17; i <= 27; ++i)
        f[static_cast<size_t>(i)] = "";
    f[28] = avgCost;
    return f;
}

// A 415 row of 36 fields.
std::vector<std::string> todaysRow(const Security& s, int product, long bq, long long bPaise, long sq, long long sPaise,
                                   long boq, long long boPaise, long soq, long long soPaise, double multiplier,
                                   long long buyAvgPaise = 0, long long sellAvgPaise = 0)
{
    std::vector<std::string> f(RiskDesk::kTodaysFields, "0");
    f[0] = num(static_cast<long long>(s.token));
    f[1] = s.exchange;
    f[2] = "";
    f[3] = num(static_cast<long long>(bq));
    f[4] = num(bPaise);
    f[5] = num(static_cast<long long>(sq));
    f[6] = num(sPaise);
    f[7] = num(static_cast<long long>(bq - sq));
    f[8] = num(bPaise - sPaise);
    f[9] = num(static_cast<long long>(boq));
    f[10] = num(boPaise);
    f[11] = num(static_cast<long long>(soq));
    f[12] = num(soPaise);
    f[16] = num(static_cast<long long>(product));
    f[17] = f[18] = f[19] = "";
    f[21] = num(multiplier);
    f[34] = num(buyAvgPaise);
    f[35] = num(sellAvgPaise);
    // A Maxivane (5) or product 8 position of a security that is no currency
    // carries its average in rupees, the price its profit is reckoned from:
    // the bought average of a long position, the sold one of a short.
    if ((product == 5 || product == 8) && !isCurrency(s) && bq != sq)
        f[20] = num(static_cast<double>(bq > sq ? buyAvgPaise : sellAvgPaise) / 100.0);
    return f;
}

} // namespace

RiskDesk::RiskDesk(const Universe& universe, Orders orders) : m_universe(universe), m_orders(std::move(orders)) {}

RiskBook RiskDesk::seeded() const
{
    RiskBook b;
    const Universe& u = m_universe;
    b.limits.assign(58, "0");
    b.limits[0] = "";
    b.limits[1] = "";
    b.limits[2] = "ABC12";
    b.limits[3] = "500000";
    b.limits[4] = "350000";
    b.limits[5] = "200000";
    b.limits[6] = "150000";
    b.limits[7] = "80000";
    b.limits[8] = "60000";
    b.limits[9] = "40000";
    b.limits[10] = "30000";
    b.limits[11] = "1000,2000,3000,4000,5000";
    b.limits[12] = "500,1500,2500,3500,4500";
    b.limits[13] = "N";
    b.limits[14] = "750000"; // total margin
    b.limits[15] = "120000"; // margin utilised
    b.limits[16] = "400000"; // cash balance
    b.limits[17] = "150000"; // stock margin
    b.limits[30] = "90000";  // funding total
    b.limits[31] = "25000";  // funding utilised
    b.limits[39] = "-1";     // debtors: none
    b.limits[42] = "400000";
    b.limits[45] = "10,20,30,40,50";
    b.limits[47] = "120000";
    b.limits[48] = "100000,0,50000,25000,10000";
    b.limits[49] = "0,0,0,0,0";
    b.limits[50] = "0,0,0,0,0";
    b.limits[51] = "60000";
    b.limits[52] = "15000";
    b.limits[53] = "630000,1,2,3,4,5,6,7,8";
    b.limits[54] = "65000";
    b.limits[56] = "15:15:00";
    b.limits[57] = "1250.50";

    const Security* eq1 = first(u, "NN", "EQ", 0);
    const Security* eq2 = first(u, "NN", "EQ", 1);
    const Security* eq3 = first(u, "NN", "EQ", 2);
    const Security* fut1 = first(u, "NN", "FI", 0);
    const Security* fut2 = first(u, "NN", "FI", 1);
    const Security* usd = first(u, "CN", "FC", 0, "USDINR");
    const Security* mcx = first(u, "MC", "CF", 0);
    if (eq1)
        b.positions.push_back(positionRow(*eq1, 0, 10, 10 * eq1->price, 0, 0, "N", 1));
    if (eq2)
        b.positions.push_back(positionRow(*eq2, 5, 0, 0, 5, 5 * eq2->price, "N", 1));
    if (eq3)
        b.positions.push_back(positionRow(*eq3, 12, 20, 20 * eq3->price, 0, 0, "N", 1));
    if (fut1 && fut2) {
        b.positions.push_back(positionRow(*fut1, 0, 0, 0, 0, 0, "P", 1, "NIFTY CALENDAR SPREAD"));
        b.positions.push_back(positionRow(*fut1, 0, fut1->lot, fut1->lot * fut1->price, 0, 0, "S", 1));
        b.positions.push_back(positionRow(*fut2, 0, 0, 0, fut2->lot, fut2->lot * fut2->price, "R", 1));
    }
    if (usd)
        b.positions.push_back(positionRow(*usd, 0, 2, 2 * usd->price, 0, 0, "N", 1));
    if (mcx)
        b.positions.push_back(positionRow(*mcx, 0, 1, mcx->price, 0, 0, "N", 1));

    const Security* h1 = first(u, "NN", "EQ", 3);
    const Security* h2 = first(u, "BN", "A", 4);
    const Security* h3nn = first(u, "NN", "EQ", 5);
    const Security* h3bn = h3nn ? first(u, "BN", "A", 0, h3nn->symbol) : nullptr;
    if (h1) {
        b.holdings.push_back(holdingRow(*h1, 1, 100, 0, num(static_cast<double>(h1->price) / 100 * 0.9)));
        b.holdings.push_back(holdingRow(*h1, 4, 40, 0, num(static_cast<double>(h1->price) / 100 * 0.95)));
    }
    if (h2)
        b.holdings.push_back(holdingRow(*h2, 1, 60, 0, num(static_cast<double>(h2->price) / 100 * 1.1)));
    if (h3nn && h3bn) {
        b.holdings.push_back(holdingRow(*h3nn, 9, 30, 0, "NA"));
        b.holdings.push_back(holdingRow(*h3bn, 9, 30, 0, "NA"));
    }

    for (int i = 0; i < 3; ++i) {
        const Security* s = first(u, "NN", "EQ", static_cast<size_t>(6 + i));
        if (!s)
            continue;
        std::string name = s->symbol + " EQ";
        b.unbilled.push_back({name, "12DEC2026", num(100.0 * (i + 1) * 1000), "1", "1", num(100.0 * (i + 1) * 1000),
                              "0", num(100.0 * (i + 1) * 1000), "0"});
    }
    b.unbilledTotal = "600000.00";
    b.unbilledHoldValue = "0.00";

    const Security* opt = first(u, "NN", "OI", 0);
    if (opt) // one lot bought
        b.todays.push_back(todaysRow(*opt, 0, 1, opt->lot * opt->price, 0, 0, 0, 0, 0, 0, 1, opt->price, 0));
    if (eq1) // bought and sold out: no row, but it counts in the sums
        b.todays.push_back(todaysRow(*eq1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    return b;
}

RiskBook& RiskDesk::bookLocked(const std::string& client)
{
    auto it = m_books.find(client);
    if (it == m_books.end()) {
        RiskBook b;
        if (client == "ABC12")
            b = seeded();
        else
            b.limits.assign(58, "0");
        it = m_books.emplace(client, std::move(b)).first;
    }
    return it->second;
}

void RiskDesk::editBook(const std::string& client, const std::function<void(RiskBook&)>& edit)
{
    std::lock_guard lock(m_mutex);
    edit(bookLocked(client));
}

RiskBook RiskDesk::book(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    return bookLocked(client);
}

std::vector<std::vector<std::string>> RiskDesk::openPositions(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    return positionsWithFills(bookLocked(client), client);
}

void RiskDesk::refuseNext(int type, int status, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_refusals[type] = {status, text};
}

namespace {

struct Fill {
    long buyQty = 0;
    long long buyPaise = 0;
    long sellQty = 0;
    long long sellPaise = 0;
    long buyOpen = 0;
    long long buyOpenPaise = 0;
    long sellOpen = 0;
    long long sellOpenPaise = 0;
};

long long paiseOf(const std::string& text)
{
    return std::llround(pf::c_strtod(text.c_str(), nullptr));
}

} // namespace

namespace {

// An order's product as its fills count now: a Maxivane (5) position
// converted to delivery counts as delivery (1).
int convertedMark(const RiskBook& b, const DeskOrder& o)
{
    const bool converted = o.orderMark == 5
        && std::find(b.convertedFills.begin(), b.convertedFills.end(), std::make_pair(o.exchange, o.token))
            != b.convertedFills.end();
    return converted ? 1 : o.orderMark;
}

} // namespace

std::vector<std::vector<std::string>> RiskDesk::positionsWithFills(const RiskBook& b, const std::string& client) const
{
    std::vector<std::vector<std::string>> rows = b.positions;
    std::map<std::tuple<std::string, int, int>, Fill> fills;
    for (const DeskOrder& o : m_orders()) {
        const int traded = o.quantity - o.openQty;
        if (o.clientCode != client || traded <= 0)
            continue;
        Fill& f = fills[{o.exchange, o.token, convertedMark(b, o)}];
        const long long paise = (o.tradedPaise ? o.tradedPaise : paiseOf(o.pricePaise)) * traded;
        if (o.side == 'B') {
            f.buyQty += traded;
            f.buyPaise += paise;
        } else {
            f.sellQty += traded;
            f.sellPaise += paise;
        }
    }
    for (const auto& [key, f] : fills) {
        const auto& [exchange, token, mark] = key;
        const Security* s = m_universe.byToken(exchange, token);
        if (!s)
            continue;
        bool merged = false;
        for (std::vector<std::string>& row : rows) {
            if (toLong(row[0]) != token || row[1] != exchange || toLong(row[10]) != mark || row[31] == "P")
                continue;
            const long per = isCommodity(*s) ? lotOf(*s) : 1;
            row[6] = num(static_cast<long long>(toLong(row[6]) + openQuantity(*s, f.buyQty) - openQuantity(*s, f.sellQty)));
            row[7] = num(static_cast<long long>(std::llround(pf::c_strtod(row[7].c_str(), nullptr)) + f.buyPaise / per
                                                - f.sellPaise / per));
            merged = true;
            break;
        }
        if (!merged) {
            const long per = isCommodity(*s) ? lotOf(*s) : 1;
            rows.push_back(positionRow(*s, mark, openQuantity(*s, f.buyQty), f.buyPaise / per,
                                       openQuantity(*s, f.sellQty), f.sellPaise / per, "N", 1));
        }
    }
    return rows;
}

std::vector<std::vector<std::string>> RiskDesk::todaysWithOrders(const RiskBook& b, const std::string& client) const
{
    std::vector<std::vector<std::string>> rows = b.todays;
    std::map<std::tuple<std::string, int, int>, Fill> fills;
    for (const DeskOrder& o : m_orders()) {
        if (o.clientCode != client || o.status == "CAN")
            continue;
        Fill& f = fills[{o.exchange, o.token, convertedMark(b, o)}];
        const int traded = o.quantity - o.openQty;
        const long long price = o.tradedPaise ? o.tradedPaise : paiseOf(o.pricePaise);
        if (o.side == 'B') {
            f.buyQty += traded;
            f.buyPaise += price * traded;
            f.buyOpen += o.openQty;
            f.buyOpenPaise += paiseOf(o.pricePaise) * o.openQty;
        } else {
            f.sellQty += traded;
            f.sellPaise += price * traded;
            f.sellOpen += o.openQty;
            f.sellOpenPaise += paiseOf(o.pricePaise) * o.openQty;
        }
    }
    for (const auto& [key, f] : fills) {
        const auto& [exchange, token, mark] = key;
        const Security* s = m_universe.byToken(exchange, token);
        if (!s)
            continue;
        // The order quantities in lots, their values in paise of the priced
        // quantities those lots hold (the sums of price x order quantity
        // divided by the order quantity of a lot are sums of price x lots).
        const long per = orderUnitsPerLot(*s);
        const double priced = pricedPerLot(*s);
        const auto value = [&](long long pricesTimesQty) {
            return std::llround(static_cast<double>(pricesTimesQty) / static_cast<double>(per) * priced);
        };
        // The traded prices' averages, and the profit of the quantity bought
        // and sold back today: a closed position keeps both.
        const long long buyAvg = f.buyQty > 0 ? std::llround(static_cast<double>(f.buyPaise) / f.buyQty) : 0;
        const long long sellAvg = f.sellQty > 0 ? std::llround(static_cast<double>(f.sellPaise) / f.sellQty) : 0;
        const long closed = std::min(f.buyQty, f.sellQty) / per;
        std::vector<std::string> row =
            todaysRow(*s, mark, f.buyQty / per, value(f.buyPaise), f.sellQty / per, value(f.sellPaise),
                      f.buyOpen / per, value(f.buyOpenPaise), f.sellOpen / per, value(f.sellOpenPaise),
                      todaysMultiplier(*s), buyAvg, sellAvg);
        if (closed > 0)
            row[13] = num(std::llround(static_cast<double>(closed) * static_cast<double>(sellAvg - buyAvg) * priced));
        // The day's trades of a position the book already holds today join
        // its row, so a square-off brings that position to zero.
        std::vector<std::string>* held = nullptr;
        for (size_t i = 0; i < b.todays.size(); ++i)
            if (toLong(rows[i][0]) == token && rows[i][1] == exchange && toLong(rows[i][16]) == mark)
                held = &rows[i];
        if (!held) {
            rows.push_back(std::move(row));
            continue;
        }
        std::vector<std::string>& h = *held;
        const auto add = [&](size_t k) { h[k] = num(static_cast<long long>(toLong(h[k]) + toLong(row[k]))); };
        const auto addPaise = [&](size_t k) { h[k] = num(paiseOf(h[k]) + paiseOf(row[k])); };
        // Averages weighted by the lots they are of, in paise per unit.
        const auto average = [&](size_t avg, size_t qty) {
            const long before = toLong(h[qty]), now = toLong(row[qty]);
            if (before + now > 0)
                h[avg] = num(std::llround((static_cast<double>(paiseOf(h[avg])) * before
                                           + static_cast<double>(paiseOf(row[avg])) * now)
                                          / static_cast<double>(before + now)));
        };
        average(34, 3);
        average(35, 5);
        for (size_t k : {3, 5, 9, 11})
            add(k);
        for (size_t k : {4, 6, 10, 12})
            addPaise(k);
        h[7] = num(static_cast<long long>(toLong(h[3]) - toLong(h[5])));
        h[8] = num(paiseOf(h[4]) - paiseOf(h[6]));
        const long closedAll = std::min(toLong(h[3]), toLong(h[5]));
        h[13] = num(std::llround(static_cast<double>(closedAll)
                                 * static_cast<double>(paiseOf(h[35]) - paiseOf(h[34])) * priced));
    }
    return rows;
}

std::string RiskDesk::pledge(const std::string& itemValue, RiskBook& b)
{
    // "419|id|user|client|kind|4|n~tok|ex|qty^tok|ex|qty~"
    const std::vector<std::string> parts = detail::split(itemValue, '~');
    std::vector<std::string> answers;
    for (const std::string& item : detail::split(detail::field(parts, 1), '^')) {
        if (item.empty())
            continue;
        const std::vector<std::string> f = detail::split(item, '|');
        const long token = toLong(detail::field(f, 0));
        const std::string exchange = detail::field(f, 1);
        const long qty = toLong(detail::field(f, 2));
        std::string text = "Holding not found";
        for (std::vector<std::string>& h : b.holdings) {
            const long type = toLong(h[10]);
            if (toLong(h[0]) != token || h[1] != exchange || (type != 1 && type != 9))
                continue;
            const long balance = toLong(h[8]) - toLong(h[13]) - toLong(h[4]) - toLong(h[6]);
            if (qty < 1 || qty > balance) {
                text = "Quantity exceeds the stock balance";
                break;
            }
            h[10] = type == 1 ? "9" : "1";
            text = type == 1 ? "Marked to margin funding" : "Marked to delivery";
            break;
        }
        answers.push_back(std::to_string(token) + "|" + text);
    }
    return "419|0|OK~" + detail::join(answers, '^');
}

std::string RiskDesk::reply(const RequestText& r)
{
    const int type = static_cast<int>(toLong(r.code()));
    const std::string client = detail::field(r.fields, 3);
    std::lock_guard lock(m_mutex);
    const auto refusal = m_refusals.find(type);
    if (refusal != m_refusals.end()) {
        const auto [status, text] = refusal->second;
        m_refusals.erase(refusal);
        return std::to_string(type) + "|" + std::to_string(status) + "|" + text + "|0~";
    }
    RiskBook& b = bookLocked(client);
    switch (type) {
    case 411: {
        std::vector<std::string> limits = b.limits;
        limits.resize(58, "0");
        limits[2] = client;
        // The MIS fetch (no final field 4) answers the same record: its
        // fields 56 and 57 are what it reads.
        return "411|0|OK|" + std::to_string(b.segments) + "~" + detail::join(limits, '|');
    }
    case 412:
    case 413: {
        const auto rows = type == 412 ? positionsWithFills(b, client) : b.holdings;
        std::vector<std::string> lines;
        for (const auto& row : rows)
            lines.push_back(detail::join(row, '|'));
        return std::to_string(type) + "|0|OK|" + std::to_string(rows.size()) + "~" + detail::join(lines, '^') + "^";
    }
    case 414: {
        std::vector<std::string> lines;
        for (const auto& row : b.unbilled)
            lines.push_back(detail::join(row, '|'));
        return "414|0|OK~" + detail::join(lines, '^') + "~" + b.unbilledTotal + "~" + b.unbilledHoldValue;
    }
    case 415: {
        const auto rows = todaysWithOrders(b, client);
        std::string body = "415|0|OK|" + std::to_string(rows.size()) + "|" + detail::field(r.fields, 2) + "|" + client + "~";
        for (const auto& row : rows)
            body += detail::join(row, '|') + "^";
        return body;
    }
    case 419: {
        const auto it = r.items.find("RiskData");
        return pledge(it == r.items.end() ? std::string() : it->second, b);
    }
    default: break;
    }
    return {};
}

} // namespace tb

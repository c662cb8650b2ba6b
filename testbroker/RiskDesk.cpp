#include "RiskDesk.h"

#include "BrokerText.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace tb {

using detail::paiseAmountText;
using detail::priceDecimals;
using detail::rupeesText;

namespace {

long toLong(const std::string& s)
{
    return std::strtol(s.c_str(), nullptr, 10);
}

double toDouble(const std::string& s)
{
    return pf::c_strtod(s.c_str(), nullptr);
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
// read backwards. Today's positions (415) count every contract in lots; the
// open positions (412) count shares and exchange derivatives in units and
// currency and commodity contracts in lots. An order's quantity is in lots
// for a currency and in units for everything else. Whatever a report counts
// in, a value it writes is in rupees of what is held: its priced
// quantities (a currency lot's contract units, a commodity lot's units per
// lot / price denominator, a unit of anything else) times the price, and
// today's multiplier is a reference rate (1 for a pair quoted in rupees).
bool isCurrency(const Security& s)
{
    return s.exchange == "CN" || s.exchange == "CB";
}

bool isCommodity(const Security& s)
{
    return s.exchange == "MC";
}

// The share of a position's value that the margin it uses is: a delivery
// share's whole value, an intraday share's fifth (the marks 5, 8 and 12), an
// option bought its whole premium, any other derivative position (futures,
// options sold, currency and commodity contracts) 15 %.
// The pair of the limits' available list (field 53) a security's trades
// use: 1 the equity derivatives, 2 currency, 4 commodity; 0 for shares,
// which use the whole figures alone.
int limitsPairOf(const Security& s)
{
    if (isCurrency(s))
        return 2;
    if (isCommodity(s))
        return 4;
    return s.inst == "EQ" || s.inst == "A" ? 0 : 1;
}

double marginShare(const Security& s, int mark, bool bought)
{
    if (s.inst == "EQ" || s.inst == "A")
        return mark == 5 || mark == 8 || mark == 12 ? 0.2 : 1.0;
    return s.isOption() && bought ? 1.0 : 0.15;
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

// The rate today's multiplier carries: rupees per unit of the quote's
// currency. Every pair of the demo is quoted in rupees.
double todaysMultiplier(const Security&)
{
    return 1;
}

// The priced quantities one lot holds: a today's value is price x lots x this.
double pricedPerLot(const Security& s)
{
    double priced = static_cast<double>(lotOf(s));
    if (isCurrency(s) && s.multiplier > 0)
        priced *= s.multiplier;
    if (isCommodity(s) && s.multiplier > 0)
        priced *= static_cast<double>(s.multiplier) / (s.denominator > 0 ? s.denominator : 1);
    return priced;
}

// The priced quantities of one unit an open position (412) counts in.
double openPricedPerUnit(const Security& s)
{
    return isCurrency(s) || isCommodity(s) ? pricedPerLot(s) : 1;
}

// An order quantity as an open position's quantity.
long openQuantity(const Security& s, long orderQty)
{
    return isCommodity(s) ? orderQty / lotOf(s) : orderQty;
}

// The value in paise of orders whose prices times order quantities sum to
// this: the priced quantities their lots hold at those prices.
double orderValuePaise(const Security& s, double pricesTimesOrderQty)
{
    return pricesTimesOrderQty / static_cast<double>(orderUnitsPerLot(s)) * pricedPerLot(s);
}

// The value in paise of an open position's quantity at a price in paise.
double openValuePaise(const Security& s, long qty, double pricePaise)
{
    return static_cast<double>(qty) * openPricedPerUnit(s) * pricePaise;
}

// The one costing of a position, which every report writes from: what it
// holds, at what cost, and what the part closed realised. Its buys and its
// sells (a carried position's quantity at its average counted as buys when
// long, sells when short), in the open report's quantities and in paise of
// what they hold. An open long's cost is its buys' average, a short's its
// sells' average, its net value that average times the net quantity
// (negative when short); the closed quantity realised its two averages'
// difference. So realised + unrealised at any last price is the day's cash
// result, whatever the order of the fills.
struct Costing {
    long net = 0;
    double netValue = 0; // paise
    double realised = 0; // paise
};

Costing costOf(long bought, double boughtPaise, long sold, double soldPaise)
{
    Costing c;
    c.net = bought - sold;
    const double buyAverage = bought > 0 ? boughtPaise / static_cast<double>(bought) : 0;
    const double sellAverage = sold > 0 ? soldPaise / static_cast<double>(sold) : 0;
    c.realised = static_cast<double>(std::min(bought, sold)) * (sellAverage - buyAverage);
    c.netValue = static_cast<double>(c.net) * (c.net > 0 ? buyAverage : sellAverage);
    return c;
}

// A position's buys and sells as costOf takes them.
struct Trades {
    long bought = 0;
    double boughtPaise = 0;
    long sold = 0;
    double soldPaise = 0;

    // A position held at its average (its net quantity and net value):
    // bought when long, sold when short.
    void hold(long net, double value)
    {
        if (net > 0) {
            bought += net;
            boughtPaise += value;
        } else if (net < 0) {
            sold -= net;
            soldPaise -= value;
        }
    }
    Costing cost() const { return costOf(bought, boughtPaise, sold, soldPaise); }
};

// What a position of this kind uses of the margin, in paise: its open
// quantity at its cost, by its kind's share.
double marginOfPosition(const Security& s, int mark, const Costing& c)
{
    return c.net == 0 ? 0.0 : std::fabs(c.netValue) * marginShare(s, mark, c.net > 0);
}

// An open position's average: its value over its priced quantities.
std::string openAverageText(const Security& s, double valuePaise, long qty)
{
    const double priced = static_cast<double>(std::labs(qty)) * openPricedPerUnit(s);
    return rupeesText(priced > 0 ? std::fabs(valuePaise) / priced : 0.0, s.exchange);
}

// Writes a position's costing into its 412 row: the net quantity and value,
// the realised profit (field 11), the average and what it uses (field 30).
void writeCosting(std::vector<std::string>& f, const Security& s, const Costing& c, double marginPaise,
                  double realisedBefore = 0)
{
    f[6] = num(static_cast<long long>(c.net));
    f[7] = paiseAmountText(c.netValue, s.exchange);
    f[11] = paiseAmountText(realisedBefore + c.realised, s.exchange);
    f[28] = openAverageText(s, c.netValue, c.net);
    f[30] = paiseAmountText(std::trunc(marginPaise), s.exchange);
}

// What of a holding row is free: held, less what is pledged, sold or
// blocked already.
long holdingBalance(const std::vector<std::string>& h)
{
    return toLong(h[8]) - toLong(h[13]) - toLong(h[4]) - toLong(h[6]);
}

bool isIntraday(int mark)
{
    return mark == 5 || mark == 8 || mark == 12;
}

// The holding type a share sold under a mark is delivered from: the
// margin-funding holding (9) for the funding marks, the delivery holding
// (1) for the other delivery marks; none for an intraday mark.
int holdingTypeFor(const Security& s, int mark)
{
    if (isIntraday(mark) || (s.inst != "EQ" && s.inst != "A"))
        return 0;
    return mark == 4 || mark == 9 ? 9 : 1;
}

// A position's costing as its 412 row holds it.
Costing rowCosting(const std::vector<std::string>& row)
{
    Costing c;
    c.net = toLong(row[6]);
    c.netValue = pf::c_strtod(row[7].c_str(), nullptr);
    c.realised = pf::c_strtod(row[11].c_str(), nullptr);
    return c;
}

// The free holding of each security and type: held, less what is pledged
// or blocked, before the day's sales are taken out of it.
using FreeHoldings = std::map<std::tuple<int, std::string, int>, long>;

FreeHoldings freeHoldings(const std::vector<std::vector<std::string>>& holdings)
{
    FreeHoldings free;
    for (const std::vector<std::string>& h : holdings)
        free[{static_cast<int>(toLong(h[0])), h[1], static_cast<int>(toLong(h[10]))}] +=
            toLong(h[8]) - toLong(h[13]) - toLong(h[4]);
    return free;
}

// What each position uses, written into its row (field 30): its kind's
// share of its cost, less the part of a delivery sale its free holding
// delivers (that part uses nothing). A security's free holding serves the
// sales of every mark once, in the rows' order, so two marks never sell the
// same shares twice. Returns what the day's sales took of each holding.
FreeHoldings settleMargins(std::vector<std::vector<std::string>>& rows, const Universe& u,
                           const std::vector<std::vector<std::string>>& holdings)
{
    FreeHoldings free = freeHoldings(holdings);
    FreeHoldings taken;
    for (std::vector<std::string>& row : rows) {
        if (row[31] == "P")
            continue;
        const Security* s = u.byToken(row[1], static_cast<int>(toLong(row[0])));
        if (!s)
            continue;
        const int mark = static_cast<int>(toLong(row[10]));
        const Costing c = rowCosting(row);
        double share = 1;
        if (const int type = holdingTypeFor(*s, mark); c.net < 0 && type != 0) {
            const std::tuple<int, std::string, int> key{s->token, s->exchange, type};
            long& pool = free[key];
            const long covered = std::clamp(pool, 0L, -c.net);
            pool -= covered;
            taken[key] += covered;
            share = static_cast<double>(-c.net - covered) / static_cast<double>(-c.net);
        }
        row[30] = paiseAmountText(std::trunc(marginOfPosition(*s, mark, c) * share), s->exchange);
    }
    return taken;
}

// The holdings with the day's sales out of them: each holding's traded
// quantity (field 6, which the stock balance subtracts) and value (field 7)
// take what the sales took of its security and type, in the holdings' order.
std::vector<std::vector<std::string>> holdingsAfterSales(std::vector<std::vector<std::string>> holdings,
                                                         FreeHoldings taken,
                                                         const std::vector<std::vector<std::string>>& rows,
                                                         const Universe& u)
{
    // The sales' value per share, from the averages of the short rows that
    // sell out of a holding of that type (an intraday short sells none).
    std::map<std::tuple<int, std::string, int>, std::pair<long, double>> sold;
    for (const std::vector<std::string>& row : rows) {
        const Security* s = u.byToken(row[1], static_cast<int>(toLong(row[0])));
        const int type = s ? holdingTypeFor(*s, static_cast<int>(toLong(row[10]))) : 0;
        if (row[31] != "P" && toLong(row[6]) < 0 && type != 0) {
            auto& [qty, value] = sold[{static_cast<int>(toLong(row[0])), row[1], type}];
            qty -= toLong(row[6]);
            value -= pf::c_strtod(row[7].c_str(), nullptr);
        }
    }
    for (std::vector<std::string>& h : holdings) {
        long& left = taken[{static_cast<int>(toLong(h[0])), h[1], static_cast<int>(toLong(h[10]))}];
        const long take = std::clamp(left, 0L, toLong(h[8]) - toLong(h[13]) - toLong(h[4]) - toLong(h[6]));
        if (take <= 0)
            continue;
        left -= take;
        const auto& [qty, value] = sold[{static_cast<int>(toLong(h[0])), h[1], static_cast<int>(toLong(h[10]))}];
        h[6] = num(static_cast<long long>(toLong(h[6]) + take));
        h[7] = num(static_cast<long long>(std::llround(pf::c_strtod(h[7].c_str(), nullptr)
                                                       + (qty > 0 ? value * static_cast<double>(take) / static_cast<double>(qty) : 0))));
    }
    return holdings;
}

// A 412 row of 39 fields of one position, its costing and what it uses
// written by writeCosting.
std::vector<std::string> positionRow(const Security& s, int product, const Costing& c, double marginPaise,
                                     const std::string& marginType, double multiplier,
                                     const std::string& displayName = {})
{
    std::vector<std::string> f(RiskDesk::kPositionFields);
    f[0] = num(static_cast<long long>(s.token));
    f[1] = s.exchange;
    f[2] = "0";
    f[3] = "0";
    f[4] = "0";
    f[5] = "0";
    f[8] = "0";
    f[9] = "0";
    f[10] = num(static_cast<long long>(product));
    f[11] = "0";
    for (int i = 12; i <= 24; ++i)
        f[static_cast<size_t>(i)] = "0";
    f[17] = "1";
    f[25] = displayName.empty() ? s.symbol : displayName;
    f[26] = f[27] = "";
    f[29] = num(multiplier);
    f[31] = marginType;
    writeCosting(f, s, c, marginPaise);
    f[32] = f[33] = f[34] = f[35] = "0";
    f[36] = "0";
    f[37] = "0"; // the allowable quantity: settleAllowable writes it from the quantity held
    f[38] = "0";
    return f;
}

// What a conversion to delivery allows of each open position (field 37):
// all of a Maxivane (5) position as it is held now, after its fills,
// conversions and merges, and nothing of any other product.
void settleAllowable(std::vector<std::vector<std::string>>& rows)
{
    for (std::vector<std::string>& row : rows)
        row[37] = toLong(row[10]) == 5 && row[31] != "P" ? num(static_cast<long long>(std::labs(toLong(row[6]))))
                                                         : std::string("0");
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
std::vector<std::string> todaysRow(const Security& s, int product, long bq, double bPaise, long sq, double sPaise,
                                   long boq, double boPaise, long soq, double soPaise, double multiplier,
                                   double buyAvgPaise = 0, double sellAvgPaise = 0)
{
    std::vector<std::string> f(RiskDesk::kTodaysFields, "0");
    const auto paise = [&s](double v) { return paiseAmountText(v, s.exchange); };
    f[0] = num(static_cast<long long>(s.token));
    f[1] = s.exchange;
    f[2] = "";
    f[3] = num(static_cast<long long>(bq));
    f[4] = paise(bPaise);
    f[5] = num(static_cast<long long>(sq));
    f[6] = paise(sPaise);
    f[7] = num(static_cast<long long>(bq - sq));
    f[8] = paise(bPaise - sPaise);
    f[9] = num(static_cast<long long>(boq));
    f[10] = paise(boPaise);
    f[11] = num(static_cast<long long>(soq));
    f[12] = paise(soPaise);
    f[16] = num(static_cast<long long>(product));
    f[17] = f[18] = f[19] = "";
    f[21] = num(multiplier);
    f[34] = paise(buyAvgPaise);
    f[35] = paise(sellAvgPaise);
    // A Maxivane (5) or product 8 position of a security that is no currency
    // carries its average in rupees, the price its profit is reckoned from:
    // the bought average of a long position, the sold one of a short.
    if ((product == 5 || product == 8) && !isCurrency(s) && bq != sq)
        f[20] = rupeesText(bq > sq ? buyAvgPaise : sellAvgPaise, s.exchange);
    return f;
}

// The broker's usual limits of a new account (ABC12's from the start):
// before the day's trades move what is used and available.
std::vector<std::string> seededLimits()
{
    RiskBook b;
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
    // The options bought of each segment (field 11) and what of it is
    // available (field 12, from the ledger).
    b.limits[11] = "500000,2000,100000,4000,500000";
    b.limits[12] = b.limits[11];
    b.limits[13] = "N";
    // The statement adds up in every column: a total less what is used is
    // what is available, what is used being what the ledger's positions use
    // (limitsLocked). All segments: 6000000 cash + 200000 margin of open
    // derivative positions + 150000 stock margin = 6350000, enough for the
    // carried positions of the demo account and a day's trading beside them
    // (a GOLD lot's 15 % alone is over a million).
    b.limits[14] = "6350000"; // total margin
    b.limits[15] = "0";       // margin utilised: the ledger's
    b.limits[16] = "6000000"; // cash balance
    b.limits[17] = "150000";  // stock margin
    b.limits[18] = "200000";  // margin of open derivative positions
    b.limits[30] = "90000";   // funding total
    b.limits[31] = "0";       // funding utilised
    b.limits[39] = "-1";      // debtors: none
    b.limits[42] = "6000000";
    b.limits[45] = "10,20,30,40,50";
    // Each segment's futures-and-options-sold total (field 48) and options
    // bought total (field 11): the totals' cells skip segment 1 while the
    // available row's pairs (field 53: the whole figure, then a pair per
    // column) follow the totals' columns; the ledger writes the available
    // pairs and the one utilised figure of the segment columns (field 47).
    // Each is enough for a lot of the demo's contracts of its segment.
    b.limits[47] = "0";
    b.limits[48] = "3000000,0,500000,25000,3000000";
    b.limits[49] = "0,0,0,0,0";
    b.limits[50] = "0,0,0,0,0";
    b.limits[51] = "60000";
    b.limits[52] = "15000";
    b.limits[53] = "6350000,3000000,500000,500000,100000,25000,4000,3000000,500000,0,0";
    b.limits[54] = "65000";
    b.limits[56] = "15:15:00";
    b.limits[57] = "1250.50";
    return b.limits;
}

} // namespace

RiskDesk::RiskDesk(const Universe& universe, Orders orders) : m_universe(universe), m_orders(std::move(orders)) {}

RiskBook RiskDesk::seeded() const
{
    RiskBook b;
    const Universe& u = m_universe;
    b.limits = seededLimits();

    const Security* eq1 = first(u, "NN", "EQ", 0);
    const Security* eq2 = first(u, "NN", "EQ", 1);
    const Security* eq3 = first(u, "NN", "EQ", 2);
    const Security* fut1 = first(u, "NN", "FI", 0);
    const Security* fut2 = first(u, "NN", "FI", 1);
    const Security* usd = first(u, "CN", "FC", 0, "USDINR");
    const Security* mcx = first(u, "MC", "CF", 0);
    // A position's quantity (in the report's unit) and its value at the
    // reference price.
    const auto held = [](const Security& s, int product, long bought, long sold, const std::string& margin,
                         const std::string& name = {}) {
        const double price = static_cast<double>(s.price);
        const Costing c = costOf(bought, openValuePaise(s, bought, price), sold, openValuePaise(s, sold, price));
        return positionRow(s, product, c, marginOfPosition(s, product, c), margin, 1, name);
    };
    if (eq1)
        b.positions.push_back(held(*eq1, 0, 10, 0, "N"));
    if (eq2)
        b.positions.push_back(held(*eq2, 5, 0, 5, "N"));
    if (eq3)
        b.positions.push_back(held(*eq3, 12, 20, 0, "N"));
    if (fut1 && fut2) {
        b.positions.push_back(held(*fut1, 0, 0, 0, "P", "NIFTY CALENDAR SPREAD"));
        b.positions.push_back(held(*fut1, 0, fut1->lot, 0, "S"));
        b.positions.push_back(held(*fut2, 0, 0, fut2->lot, "R"));
    }
    if (usd)
        b.positions.push_back(held(*usd, 0, 2, 0, "N"));
    if (mcx)
        b.positions.push_back(held(*mcx, 0, 1, 0, "N"));

    const Security* h1 = first(u, "NN", "EQ", 3);
    const Security* h2 = first(u, "BN", "A", 4);
    const Security* h3nn = first(u, "NN", "EQ", 5);
    const Security* h3bn = h3nn ? first(u, "BN", "A", 0, h3nn->symbol) : nullptr;
    if (h1) {
        b.holdings.push_back(holdingRow(*h1, 1, 100, 0, num(static_cast<double>(h1->price) / 100 * 0.9)));
        // Held under margin funding too: type 9, the funding mark's.
        b.holdings.push_back(holdingRow(*h1, 9, 40, 0, num(static_cast<double>(h1->price) / 100 * 0.95)));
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

    // The demo account uses some of its margin funding.
    b.limits[31] = "25000";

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
        if (client == "ABC12") {
            b = seeded();
        } else {
            // A new account holds nothing, so it uses nothing: the ledger
            // finds no position, and its whole total is available.
            b.limits = seededLimits();
        }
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
    RiskBook& b = bookLocked(client);
    return ledgerLocked(b, client).positions;
}

std::vector<std::vector<std::string>> RiskDesk::holdings(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    RiskBook& b = bookLocked(client);
    return ledgerLocked(b, client).holdings;
}

void RiskDesk::refuseNext(int type, int status, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_refusals[type] = {status, text};
}

namespace {

struct Fill {
    long buyQty = 0;
    double buyPaise = 0;
    long sellQty = 0;
    double sellPaise = 0;
    long buyOpen = 0;
    double buyOpenPaise = 0;
    long sellOpen = 0;
    double sellOpenPaise = 0;
};

// A security's fills as the open report counts them.
Trades tradesOf(const Security& s, const Fill& f)
{
    return {openQuantity(s, f.buyQty), orderValuePaise(s, f.buyPaise), openQuantity(s, f.sellQty),
            orderValuePaise(s, f.sellPaise)};
}

double paiseOf(const std::string& text)
{
    return pf::c_strtod(text.c_str(), nullptr);
}

} // namespace

namespace {

using Fills = std::map<std::tuple<std::string, int, int>, Fill>;

// The client's fills (and, with open, the untraded part of their orders) by
// exchange, token and product, the book's conversions applied: the converted
// quantity of a Maxivane position moves to delivery at the position's
// average, its side's count and value with it.
Fills fillsOf(const std::vector<DeskOrder>& orders, const RiskBook& b, const std::string& client, bool open)
{
    Fills fills;
    for (const DeskOrder& o : orders) {
        // Only trades move a position: what a cancelled order traded stays,
        // a refused order traded nothing, and what still waits in the book
        // shows only as the open orders' quantity (today's positions).
        const int traded = tradedQuantity(o);
        const long untraded = open ? waitingQuantity(o) : 0;
        if (o.clientCode != client || (traded <= 0 && untraded <= 0))
            continue;
        Fill& f = fills[{o.exchange, o.token, o.orderMark}];
        const double price = o.tradedPaise > 0 ? o.tradedPaise : paiseOf(o.pricePaise);
        if (o.side == 'B') {
            f.buyQty += traded;
            f.buyPaise += price * traded;
            f.buyOpen += untraded;
            f.buyOpenPaise += paiseOf(o.pricePaise) * untraded;
        } else {
            f.sellQty += traded;
            f.sellPaise += price * traded;
            f.sellOpen += untraded;
            f.sellOpenPaise += paiseOf(o.pricePaise) * untraded;
        }
    }
    for (const RiskBook::Conversion& c : b.conversions) {
        const auto from = fills.find({c.exchange, c.token, 5});
        if (from == fills.end())
            continue;
        Fill& maxivane = from->second;
        Fill& delivery = fills[{c.exchange, c.token, 1}];
        long& qty = c.longPosition ? maxivane.buyQty : maxivane.sellQty;
        double& value = c.longPosition ? maxivane.buyPaise : maxivane.sellPaise;
        const long moved = std::min(c.quantity, qty);
        if (moved <= 0)
            continue;
        // The value at the average of when it was converted: fills after it
        // keep their own prices in what stays Maxivane.
        const double movedValue = moved == c.quantity && c.paise > 0
            ? c.paise
            : value * static_cast<double>(moved) / static_cast<double>(qty);
        qty -= moved;
        value -= movedValue;
        (c.longPosition ? delivery.buyQty : delivery.sellQty) += moved;
        (c.longPosition ? delivery.buyPaise : delivery.sellPaise) += movedValue;
    }
    return fills;
}

} // namespace

RiskDesk::Ledger RiskDesk::ledgerLocked(const RiskBook& b, const std::string& client) const
{
    Ledger ledger;
    std::vector<std::vector<std::string>>& rows = ledger.positions;
    rows = b.positions;
    for (const auto& [key, f] : fillsOf(m_orders(client), b, client, false)) {
        const auto& [exchange, token, mark] = key;
        const Security* s = m_universe.byToken(exchange, token);
        if (!s || (f.buyQty == 0 && f.sellQty == 0))
            continue;
        bool merged = false;
        for (std::vector<std::string>& row : rows) {
            if (toLong(row[0]) != token || row[1] != exchange || toLong(row[10]) != mark || row[31] == "P")
                continue;
            // The row's own position at its average, then the day's fills.
            Trades t = tradesOf(*s, f);
            t.hold(toLong(row[6]), paiseOf(row[7]));
            writeCosting(row, *s, t.cost(), 0, paiseOf(row[11]));
            merged = true;
            break;
        }
        if (!merged)
            rows.push_back(positionRow(*s, mark, tradesOf(*s, f).cost(), 0, "N", 1));
    }
    const FreeHoldings taken = settleMargins(rows, m_universe, b.holdings);
    settleAllowable(rows);
    ledger.holdings = holdingsAfterSales(b.holdings, taken, rows, m_universe);
    return ledger;
}

RiskDesk::LedgerFigures RiskDesk::figuresOf(const Ledger& ledger) const
{
    LedgerFigures out;
    for (const std::vector<std::string>& row : ledger.positions) {
        if (row[31] == "P")
            continue;
        const Security* s = m_universe.byToken(row[1], static_cast<int>(toLong(row[0])));
        if (!s)
            continue;
        const double used = paiseOf(row[30]) / 100;
        out.used += used;
        out.realised += paiseOf(row[11]) / 100;
        if (const int pair = limitsPairOf(*s); pair > 0 && used != 0)
            out.bySegment[pair][s->isOption() && toLong(row[6]) > 0 ? 1 : 0] += used;
    }
    return out;
}

std::vector<std::vector<std::string>> RiskDesk::todaysWithOrders(const RiskBook& b, const std::string& client) const
{
    std::vector<std::vector<std::string>> rows = b.todays;
    for (const auto& [key, f] : fillsOf(m_orders(client), b, client, true)) {
        // Named copies: the lambdas below capture them, which some
        // compilers do not allow of a structured binding.
        const std::string exchange = std::get<0>(key);
        const int token = std::get<1>(key);
        const int mark = std::get<2>(key);
        const Security* s = m_universe.byToken(exchange, token);
        if (!s)
            continue;
        // The order quantities in lots, their values in paise of the priced
        // quantities those lots hold.
        const long per = orderUnitsPerLot(*s);
        const double priced = pricedPerLot(*s);
        // Whole paise, and a currency's sub-paise to its two decimals.
        const int decimals = priceDecimals(exchange) - 2;
        const auto rounded = [decimals](double paise) {
            const double scale = decimals > 0 ? 100.0 : 1.0;
            return std::round(paise * scale) / scale;
        };
        const auto value = [&](double pricesTimesQty) { return rounded(orderValuePaise(*s, pricesTimesQty)); };
        // The traded prices' averages, and the profit of the quantity bought
        // and sold back today: a closed position keeps both.
        const double buyAvg = f.buyQty > 0 ? rounded(f.buyPaise / f.buyQty) : 0;
        const double sellAvg = f.sellQty > 0 ? rounded(f.sellPaise / f.sellQty) : 0;
        const long closed = std::min(f.buyQty, f.sellQty) / per;
        std::vector<std::string> row =
            todaysRow(*s, mark, f.buyQty / per, value(f.buyPaise), f.sellQty / per, value(f.sellPaise),
                      f.buyOpen / per, value(f.buyOpenPaise), f.sellOpen / per, value(f.sellOpenPaise),
                      todaysMultiplier(*s), buyAvg, sellAvg);
        // The profit of what was bought and sold back, from the values: an
        // average rounded to the paisa, times the quantity, is off by up to
        // half a paisa a unit.
        if (closed > 0)
            row[13] = paiseAmountText(
                rounded(static_cast<double>(closed) * priced * (f.sellPaise / f.sellQty - f.buyPaise / f.buyQty)),
                exchange);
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
        const auto addPaise = [&](size_t k) { h[k] = paiseAmountText(paiseOf(h[k]) + paiseOf(row[k]), exchange); };
        // Averages weighted by the lots they are of, in paise per unit.
        const auto average = [&](size_t avg, size_t qty) {
            const long before = toLong(h[qty]), now = toLong(row[qty]);
            if (before + now > 0)
                h[avg] = paiseAmountText(
                    rounded((paiseOf(h[avg]) * before + paiseOf(row[avg]) * now) / static_cast<double>(before + now)),
                    exchange);
        };
        average(34, 3);
        average(35, 5);
        for (size_t k : {3, 5, 9, 11})
            add(k);
        for (size_t k : {4, 6, 10, 12})
            addPaise(k);
        h[7] = num(static_cast<long long>(toLong(h[3]) - toLong(h[5])));
        h[8] = paiseAmountText(paiseOf(h[4]) - paiseOf(h[6]), exchange);
        // The row's values are in paise of its lots' priced quantities.
        const long boughtLots = toLong(h[3]), soldLots = toLong(h[5]);
        const long closedAll = std::min(boughtLots, soldLots);
        if (closedAll > 0)
            h[13] = paiseAmountText(rounded(static_cast<double>(closedAll)
                                            * (paiseOf(h[6]) / static_cast<double>(soldLots)
                                               - paiseOf(h[4]) / static_cast<double>(boughtLots))),
                                    exchange);
    }
    return rows;
}

std::string RiskDesk::pledge(const std::string& itemValue, RiskBook& b,
                             const std::vector<std::vector<std::string>>& afterSales)
{
    // "419|id|user|client|kind|4|n~tok|ex|qty^tok|ex|qty~": kind 0 marks
    // delivery holdings (type 1) to margin funding (type 9), kind 1 marks
    // margin funding back to delivery; each item for its own quantity.
    const std::vector<std::string> parts = detail::split(itemValue, '~');
    const long kind = toLong(detail::field(detail::split(detail::field(parts, 0), '|'), 4));
    const long from = kind == 1 ? 9 : 1;
    const long to = kind == 1 ? 1 : 9;
    std::vector<std::string> answers;
    std::map<std::pair<long, std::string>, long> movedNow; // by this request, per security
    for (const std::string& item : detail::split(detail::field(parts, 1), '^')) {
        if (item.empty())
            continue;
        const std::vector<std::string> f = detail::split(item, '|');
        const long token = toLong(detail::field(f, 0));
        const std::string exchange = detail::field(f, 1);
        // The one reading of a record's number: anything but a whole
        // quantity of its range moves nothing.
        const std::optional<long long> read = recordWhole(detail::field(f, 2), 1, kMostRecordQuantity);
        if (!read) {
            answers.push_back(std::to_string(token) + "|Invalid Quantity (" + detail::field(f, 2).substr(0, 40) + ")");
            continue;
        }
        const long qty = static_cast<long>(*read);
        std::string text = kind == 1 ? "No margin funding holding to mark to delivery"
                                     : "No delivery holding to mark to margin funding";
        for (size_t i = 0; i < b.holdings.size(); ++i) {
            std::vector<std::string>& h = b.holdings[i];
            if (toLong(h[0]) != token || h[1] != exchange || toLong(h[10]) != from)
                continue;
            const long held = toLong(h[8]);
            // The free holding of the security and type, after the day's
            // sales of every mark took theirs (and what this request moved).
            long balance = 0;
            for (const std::vector<std::string>& a : afterSales)
                if (toLong(a[0]) == token && a[1] == exchange && toLong(a[10]) == from)
                    balance += holdingBalance(a);
            balance -= movedNow[{token, exchange}];
            if (qty < 1 || qty > balance) {
                text = "Quantity exceeds the stock balance (" + std::to_string(std::max(0L, balance)) + " free)";
                break;
            }
            movedNow[{token, exchange}] += qty;
            // The quantity moves, at the holding's value per share; a
            // holding left with none goes.
            const double value = paiseOf(h[9]);
            const double moved = held > 0 ? value * static_cast<double>(qty) / static_cast<double>(held) : 0;
            std::vector<std::string> into = h;
            into[8] = num(static_cast<long long>(qty));
            into[9] = num(static_cast<long long>(std::llround(moved)));
            into[10] = num(static_cast<long long>(to));
            into[13] = into[4] = into[6] = "0";
            h[8] = num(static_cast<long long>(held - qty));
            h[9] = num(static_cast<long long>(std::llround(value - moved)));
            // The moved quantity joins the security's holding of the other
            // type, or becomes one beside its holdings: the grid groups a
            // security's consecutive holdings.
            bool merged = false;
            size_t lastOfSecurity = i;
            for (size_t k = 0; k < b.holdings.size(); ++k) {
                std::vector<std::string>& other = b.holdings[k];
                if (toLong(other[0]) != token || other[1] != exchange)
                    continue;
                lastOfSecurity = k;
                if (toLong(other[10]) == to && !merged) {
                    other[8] = num(static_cast<long long>(toLong(other[8]) + qty));
                    other[9] = num(static_cast<long long>(std::llround(paiseOf(other[9]) + moved)));
                    merged = true;
                }
            }
            if (!merged)
                b.holdings.insert(b.holdings.begin() + static_cast<std::ptrdiff_t>(lastOfSecurity + 1), std::move(into));
            if (held - qty == 0)
                b.holdings.erase(b.holdings.begin() + static_cast<std::ptrdiff_t>(i));
            text = kind == 1 ? "Marked to delivery" : "Marked to margin funding";
            break;
        }
        answers.push_back(std::to_string(token) + "|" + text);
    }
    return "419|0|OK~" + detail::join(answers, '^');
}

std::string RiskDesk::convertToDelivery(const std::string& client, const std::string& exchange, int token,
                                        long quantity)
{
    std::lock_guard lock(m_mutex);
    RiskBook& b = bookLocked(client);
    if (quantity < 1)
        return "Quantity not convertible";
    // The Maxivane position as the report shows it: the book's own row and
    // the day's fills together. A conversion may take all of it, no more.
    long held = 0;
    const Ledger ledger = ledgerLocked(b, client);
    for (const std::vector<std::string>& row : ledger.positions)
        if (toLong(row[0]) == token && row[1] == exchange && toLong(row[10]) == 5 && row[31] != "P")
            held += toLong(row[6]);
    if (held == 0 || quantity > std::labs(held))
        return "Quantity not convertible";
    // A position whose cover stop still waits in the book is the stop's:
    // converted, the stop would later close an intraday position that no
    // longer exists and open one the other way.
    for (const DeskOrder& o : m_orders(client))
        if (o.coverOf != 0 && waitingQuantity(o) > 0 && o.clientCode == client && o.exchange == exchange
            && o.token == token && o.orderMark == 5)
            return "Position has a pending cover order (" + std::to_string(o.orderNo)
                + "): cancel it or let it trade before converting";
    const long sign = held < 0 ? -1 : 1;
    const Security* s = m_universe.byToken(exchange, token);
    // A share sold short goes into delivery only against shares held to
    // deliver: the client's free delivery holding, after the day's sales of
    // every mark took theirs.
    if (sign < 0 && s && (s->inst == "EQ" || s->inst == "A")) {
        long deliverable = 0;
        for (const std::vector<std::string>& h : ledger.holdings)
            if (toLong(h[0]) == token && h[1] == exchange && toLong(h[10]) == 1)
                deliverable += holdingBalance(h);
        if (quantity > deliverable)
            return "Short position can be converted to delivery only against holdings: "
                + std::to_string(std::max(0L, deliverable)) + " held to deliver";
    }
    long remaining = quantity;
    // First the book's own Maxivane row (on the held side): the converted
    // quantity becomes a delivery row of its own at the row's average; the
    // rest stays.
    // A converted quantity joins the security's delivery row, as a pledge
    // joins its holding: one row however often it is converted.
    const auto joinDelivery = [&](const std::vector<std::string>& from, long qty, double value) {
        for (std::vector<std::string>& row : b.positions) {
            if (toLong(row[0]) != token || row[1] != exchange || toLong(row[10]) != 1 || row[31] == "P")
                continue;
            // The delivery row's position and the converted one, each at
            // its average, costed as one.
            Trades t;
            t.hold(toLong(row[6]), paiseOf(row[7]));
            t.hold(qty, value);
            if (s) {
                writeCosting(row, *s, t.cost(), 0, paiseOf(row[11]));
            } else {
                row[6] = num(static_cast<long long>(t.bought - t.sold));
                row[7] = paiseAmountText(t.boughtPaise - t.soldPaise, exchange);
            }
            return;
        }
        std::vector<std::string> delivery = from;
        delivery[10] = "1";
        delivery[6] = num(static_cast<long long>(qty));
        delivery[7] = paiseAmountText(value, exchange);
        b.positions.push_back(std::move(delivery));
    };
    for (size_t i = 0; i < b.positions.size() && remaining > 0; ++i) {
        if (toLong(b.positions[i][0]) != token || b.positions[i][1] != exchange || toLong(b.positions[i][10]) != 5
            || b.positions[i][31] == "P")
            continue;
        const long net = toLong(b.positions[i][6]);
        if (net == 0 || (net < 0 ? -1 : 1) != sign)
            continue;
        const long take = std::min(remaining, std::labs(net));
        remaining -= take;
        const double value = paiseOf(b.positions[i][7]);
        const double moved = value * static_cast<double>(take) / static_cast<double>(std::labs(net));
        // A copy: joining may add a row, which moves the book's rows.
        std::vector<std::string> row = b.positions[i];
        row[6] = num(static_cast<long long>(net - sign * take));
        row[7] = paiseAmountText(value - moved, exchange);
        b.positions[i] = row;
        joinDelivery(row, sign * take, moved);
        if (take == std::labs(net)) {
            b.positions.erase(b.positions.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
    if (remaining == 0)
        return {};
    // The rest from the day's Maxivane fills of the held side, at their
    // average when converted.
    // The open position counts a commodity in lots, its fills in units.
    const long units = s && isCommodity(*s) ? remaining * lotOf(*s) : remaining;
    const Fills now = fillsOf(m_orders(client), b, client, false);
    const auto f = now.find({exchange, token, 5});
    double paise = 0;
    if (f != now.end()) {
        const long qty = sign > 0 ? f->second.buyQty : f->second.sellQty;
        const double value = sign > 0 ? f->second.buyPaise : f->second.sellPaise;
        paise = qty > 0 ? value * static_cast<double>(std::min(units, qty)) / static_cast<double>(qty) : 0;
    }
    b.conversions.push_back({exchange, token, units, sign > 0, paise});
    return {};
}

std::vector<std::string> RiskDesk::limitsLocked(const RiskBook& b, const std::string& client,
                                               const LedgerFigures& t) const
{
    std::vector<std::string> limits = b.limits;
    limits.resize(58, "0");
    limits[2] = client;
    // The ledger's figures: what the positions realised today is part of
    // the total (its own line, field 20), what they use (carried ones too)
    // is utilised, and the total less what is utilised is what is
    // available. Each segment's pair of the available list is its column's
    // totals (fields 48 and 11) less what its own positions use; the one
    // utilised figure every segment column shows (field 47) is what the
    // derivative segments use together.
    const auto plus = [&](std::string& field, double by) { field = num(pf::c_strtod(field.c_str(), nullptr) + by); };
    plus(limits[14], t.realised);
    plus(limits[20], t.realised);
    limits[15] = num(t.used);
    std::vector<std::string> available = detail::split(limits[53], ',');
    available.resize(std::max<size_t>(available.size(), 11), "0");
    available[0] = num(pf::c_strtod(limits[14].c_str(), nullptr) - t.used);
    const std::vector<std::string> futuresTotals = detail::split(limits[48], ',');
    const std::vector<std::string> optionsTotals = detail::split(limits[11], ',');
    std::vector<std::string> optionsAvailable = optionsTotals;
    double derivatives = 0;
    for (int pair = 1; pair <= 4; ++pair) {
        // The segment whose totals stand in the pair's columns: the totals
        // skip segment 1, the available list does not.
        const size_t segment = pair == 1 ? 0 : static_cast<size_t>(pair);
        const auto used = t.bySegment.find(pair);
        const double futuresUsed = used == t.bySegment.end() ? 0 : used->second[0];
        const double optionsUsed = used == t.bySegment.end() ? 0 : used->second[1];
        derivatives += futuresUsed + optionsUsed;
        available[static_cast<size_t>(2 * pair - 1)] = num(toDouble(detail::field(futuresTotals, segment)) - futuresUsed);
        available[static_cast<size_t>(2 * pair)] = num(toDouble(detail::field(optionsTotals, segment)) - optionsUsed);
        if (segment < optionsAvailable.size())
            optionsAvailable[segment] = num(toDouble(optionsTotals[segment]) - optionsUsed);
    }
    limits[47] = num(derivatives);
    limits[12] = detail::join(optionsAvailable, ',');
    limits[53] = detail::join(available, ',');
    return limits;
}

std::string RiskDesk::availableMargin(const std::string& client)
{
    std::lock_guard lock(m_mutex);
    RiskBook& b = bookLocked(client);
    const std::vector<std::string> limits = limitsLocked(b, client, figuresOf(ledgerLocked(b, client)));
    return num(toDouble(detail::split(limits[53], ',')[0]));
}

std::string RiskDesk::marginRefusal(const std::string& client, const std::string& exchange, int token, int mark,
                                    char side, long quantity, double pricePaise)
{
    const Security* s = m_universe.byToken(exchange, token);
    if (!s || quantity <= 0 || pricePaise <= 0)
        return {};
    std::lock_guard lock(m_mutex);
    RiskBook& b = bookLocked(client);
    const Ledger ledger = ledgerLocked(b, client);
    // The position as it would stand with the order traded, costed as the
    // ledger costs it; what it would use beyond what it uses now is what
    // the order needs. A closing order needs nothing.
    std::vector<std::vector<std::string>> after = ledger.positions;
    Fill order;
    (side == 'B' ? order.buyQty : order.sellQty) = quantity;
    (side == 'B' ? order.buyPaise : order.sellPaise) = pricePaise * static_cast<double>(quantity);
    Trades t = tradesOf(*s, order);
    bool held = false;
    for (std::vector<std::string>& row : after) {
        if (toLong(row[0]) != token || row[1] != exchange || toLong(row[10]) != mark || row[31] == "P")
            continue;
        t.hold(toLong(row[6]), paiseOf(row[7]));
        writeCosting(row, *s, t.cost(), 0, 0);
        held = true;
        break;
    }
    if (!held)
        after.push_back(positionRow(*s, mark, t.cost(), 0, "N", 1));
    settleMargins(after, m_universe, b.holdings);
    const LedgerFigures now = figuresOf(ledger);
    const LedgerFigures then = figuresOf(Ledger{after, {}});
    const double required = then.used - now.used;
    if (required < 0.005)
        return {};
    const std::vector<std::string> limits = limitsLocked(b, client, now);
    const std::vector<std::string> available = detail::split(limits[53], ',');
    const auto refusal = [&](double left) {
        return "Insufficient margin: required " + num(required) + ", available " + num(std::max(0.0, left));
    };
    if (const int pair = limitsPairOf(*s); pair > 0) {
        const auto column = static_cast<size_t>(2 * pair - 1 + (s->isOption() && side == 'B' ? 1 : 0));
        const auto it = then.bySegment.find(pair);
        const auto was = now.bySegment.find(pair);
        const size_t c = column - static_cast<size_t>(2 * pair - 1);
        const double segmentRequired = (it == then.bySegment.end() ? 0 : it->second[c])
                                       - (was == now.bySegment.end() ? 0 : was->second[c]);
        const double left = toDouble(detail::field(available, column));
        if (segmentRequired >= 0.005 && segmentRequired > left + 0.005)
            return "Insufficient margin: required " + num(segmentRequired) + ", available " + num(std::max(0.0, left));
    }
    const double whole = toDouble(detail::field(available, 0));
    if (required > whole + 0.005)
        return refusal(whole);
    return {};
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
    case 411:
        // The MIS fetch (no final field 4) answers the same record: its
        // fields 56 and 57 are what it reads.
        return "411|0|OK|" + std::to_string(b.segments) + "~"
            + detail::join(limitsLocked(b, client, figuresOf(ledgerLocked(b, client))), '|');
    case 412:
    case 413: {
        const Ledger ledger = ledgerLocked(b, client);
        const auto& rows = type == 412 ? ledger.positions : ledger.holdings;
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
        return pledge(it == r.items.end() ? std::string() : it->second, b, ledgerLocked(b, client).holdings);
    }
    default: break;
    }
    return {};
}

} // namespace tb

/*
 * Provides the quantity, average, profit-and-loss and number-text helpers that the risk window
 * shares. A report's quantity becomes a HeldQuantity (lots and units) through ReportedUnit and
 * HeldOf. PricedHeld turns those units into the priced quantity that averages divide by and P&L
 * multiplies by. OpenPositionPl and TodaysPl choose a formula by currency, commodity and product
 * code. ApplyTodaysTick rebuilds a today's row from its traded figures and reports how much its
 * P&L moved. No function keeps state between calls; only SetHeldQuantities and ApplyTodaysTick
 * write, and only into the record passed.
 */
#include "positions/PositionMath.h"

#include "app/base/BoundedNumber.h"
#include "app/base/FigureText.h"
#include "pf/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PositionMath {

double NoNegativeZero(double x)
{
    // x == 0.0 is also true for -0.0, so both zeros come back as +0.
    return x == 0.0 ? 0.0 : x;
}

std::string FormatNumber(const char* format, double value)
{
    // Infinity and NaN print as 0.
    if (!std::isfinite(value))
        value = 0;
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, format, NoNegativeZero(value));
    // A value that rounds to zero at the shown decimals prints "-0.00".
    if (buf[0] == '-') {
        bool zero = true;
        for (const char* p = buf + 1; *p; ++p)
            if (*p >= '1' && *p <= '9')
                zero = false;
        if (zero)
            std::memmove(buf, buf + 1, std::strlen(buf));
    }
    return buf;
}

std::string FormatPrice(double value, bool currency)
{
    return securityFigureText(value, currency ? 1 : 0);
}

std::string FormatQty(long qty)
{
    return std::to_string(qty);
}

int DivisorOf(int value)
{
    return value == 0 ? 1 : value;
}

double DivisorOf(double value)
{
    // A non-finite value also counts as 1, so a bad multiplier cannot turn a result into infinity
    // or NaN.
    return value == 0.0 || !std::isfinite(value) ? 1.0 : value;
}

ContractSize ContractOf(const RiskSecurityFacts& s)
{
    return {s.commodity, s.price_multiplier, DivisorOf(s.price_divisor)};
}

double PricedHeld(const RiskSecurityFacts& s, const HeldQuantity& q)
{
    // A currency's lot holds its contract's units, each priced: the reports'
    // multiplier is the reference rate that turns the quote's currency into
    // rupees (1 for a pair quoted in rupees), never the lot's size.
    if (s.currency)
        return static_cast<double>(q.units);
    return PricedUnits(ContractOf(s), q.units);
}

long long UnitsPerLotOf(const RiskSecurityFacts& s)
{
    return UnitsPerLot(s.currency, s.lot, s.price_multiplier);
}

// A derivative share counts in lots on the today's report and in units on the others. Currency and
// commodity contracts always count in lots, and plain shares always in units.
QuantityUnit ReportedUnit(int reportType, const RiskSecurityFacts& s)
{
    if (s.currency || s.commodity)
        return QuantityUnit::Lots;
    if (reportType == kRiskTodays && s.derivative)
        return QuantityUnit::Lots;
    return QuantityUnit::Units;
}

HeldQuantity HeldOf(long long reported, int reportType, const RiskSecurityFacts& s)
{
    return HeldIn(reported, ReportedUnit(reportType, s), UnitsPerLotOf(s));
}

long long ConversionQuantity(const HeldQuantity& held, const RiskSecurityFacts& s)
{
    // Always uses the open-positions count, whichever report the held quantity came from.
    return QuantityIn(held, ReportedUnit(kRiskPositions, s));
}

void SetHeldQuantities(PositionRecord& p, int reportType, const RiskSecurityFacts& s)
{
    p.held = HeldOf(p.net_qty, reportType, s);
}

void SetHeldQuantities(TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    r.bought = HeldOf(r.buy_traded_qty, kRiskTodays, s);
    r.sold = HeldOf(r.sell_traded_qty, kRiskTodays, s);
    r.held = HeldOf(r.net_qty, kRiskTodays, s);
    r.open_bought = HeldOf(r.buy_open_qty, kRiskTodays, s);
    r.open_sold = HeldOf(r.sell_open_qty, kRiskTodays, s);
}

double LastRupees(const RiskSecurityFacts& s)
{
    return s.last_paise == 0 ? 0.0 : s.last_paise / 100.0;
}

bool IsOptionSeries(const std::string& series)
{
    return series == "OS" || series == "OI" || series == "OC" || series == "CO";
}

// A currency multiplies units by the record's multiplier, a commodity by its priced quantity, and
// products 5 and 8 by the price multiplier. Other shares: long 10 at A 100 with V 0 and L 105
// gives (105−100)·10 = 50; long 10 with V 1000 and L 105 gives 10·105 − 1000 = 50. A missing price
// (A or L not above 0) leaves 0.
double OpenPositionPl(const PositionRecord& p, const RiskSecurityFacts& s, double L)
{
    const double A = p.avg_price;
    const double V = p.net_value;
    const HeldQuantity& q = p.held;
    double pl = 0;
    if (s.currency) {
        if (q.units != 0 && A > 0 && L > 0)
            pl = (L - A) * static_cast<double>(q.units) * DivisorOf(p.multiplier);
    } else if (s.commodity) {
        if (A > 0 && L > 0)
            pl = PricedHeld(s, q) * (L - A);
    } else if (q.units != 0) {
        const double units = static_cast<double>(q.units);
        if (p.product_code == 5 || p.product_code == 8) {
            if (A > 0 && L > 0)
                pl = (L - A) * units * DivisorOf(s.price_multiplier);
        } else if (L > 0) {
            // A long position with no value, or a short one with a negative value, is priced from
            // the average. Otherwise the market value of the units is compared with the value
            // held.
            if ((units > 0 && V == 0) || (units < 0 && V < 0))
                pl = (L - A) * units;
            else
                pl = units * L - V;
        }
    }
    return NoNegativeZero(pl);
}

namespace {

// Rounds through "%.4lf" and back, so the number equals what the four-decimal text shows, e.g.
// 2.5/3 becomes 0.8333.
double cutToFourDecimals(double x)
{
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, "%.4lf", std::isfinite(x) ? x : 0.0);
    return NoNegativeZero(pf::c_strtod(buf, nullptr));
}

} // namespace

double TodaysAverage(double value, const HeldQuantity& qty, const RiskSecurityFacts& s, double multiplier)
{
    const double q = PricedHeld(s, qty);
    // A zero or non-finite priced quantity gives 0 before any division. Example: value 1000,
    // priced quantity 8 and multiplier 0 (counted as 1) give 125.
    if (q == 0 || !std::isfinite(q))
        return 0;
    return cutToFourDecimals(value / q / DivisorOf(multiplier));
}

double TodaysOpenAverage(double value, const HeldQuantity& qty, const RiskSecurityFacts& s, double multiplier)
{
    // An open quantity is priced as a traded one: its average is a price.
    return TodaysAverage(value, qty, s, multiplier);
}

double TodaysBuyAverage(const TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    if (IsOptionSeries(s.series))
        return r.buy_avg;
    return TodaysAverage(r.buy_traded_value, r.bought, s, r.multiplier);
}

double TodaysSellAverage(const TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    if (IsOptionSeries(s.series))
        return r.sell_avg;
    return TodaysAverage(r.sell_traded_value, r.sold, s, r.multiplier);
}

double TodaysPlBuyAverage(const TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    // When nothing was bought on the day, the computed average would be 0, so the server's buy
    // average is used instead.
    if (IsOptionSeries(s.series) || r.bought.units == 0)
        return r.buy_avg;
    return TodaysAverage(r.buy_traded_value, r.bought, s, r.multiplier);
}

double TodaysPlSellAverage(const TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    if (IsOptionSeries(s.series) || r.sold.units == 0)
        return r.sell_avg;
    return TodaysAverage(r.sell_traded_value, r.sold, s, r.multiplier);
}

// Products 5 and 8 (not currency) use avg_price, scaled by the multiplier only for commodities.
// Other rows price a long position from the buy average and a short one from the sell average; a
// flat position gives 0. Example: priced quantity 2, L 110, buy average 100, multiplier 1 gives
// 20.
double TodaysPl(const TodaysPositionRecord& r, const RiskSecurityFacts& s)
{
    const double L = r.ltp;
    const double priced = PricedHeld(s, r.held);
    const double multiplier = DivisorOf(r.multiplier);
    double pl = 0;
    if ((r.product_code == 5 || r.product_code == 8) && !s.currency) {
        if (r.avg_price > 0)
            pl = (L - r.avg_price) * priced * (s.commodity ? multiplier : 1.0);
    } else if (r.held.sign() > 0) {
        pl = (L - TodaysPlBuyAverage(r, s)) * priced * multiplier;
    } else if (r.held.sign() < 0) {
        pl = (L - TodaysPlSellAverage(r, s)) * priced * multiplier;
    }
    return NoNegativeZero(std::isfinite(pl) ? pl : 0.0);
}

double ApplyTodaysTick(TodaysPositionRecord& r, const RiskSecurityFacts& s, double L)
{
    // ltp, net quantity and value must be set before TodaysPl, which reads all three.
    r.ltp = L;
    // The traded quantities are the server's: their difference stays an int.
    r.net_qty = BoundedIntSum(r.buy_traded_qty, -static_cast<long long>(r.sell_traded_qty));
    r.held = HeldOf(r.net_qty, kRiskTodays, s);
    r.net_value = NoNegativeZero(r.buy_traded_value - r.sell_traded_value);
    const double old = r.unrealised_pl;
    r.unrealised_pl = TodaysPl(r, s);
    // Returns the new unrealised P&L minus the old one; positive when the tick raised it.
    return r.unrealised_pl - old;
}

} // namespace PositionMath

/*
 * Builds order entry's snapshots of security master rows and finds securities for it.
 * OrderSecurityAt copies one row of the current SecurityTable, together with its quote. The
 * finders scan the same table by symbol and exchange. OrderTwinOnExchange and OrderResolveTyped
 * both build on OrderFindOnExchange. Each call takes the table afresh from
 * SecurityTable::current() and gives -1, or an invalid record, when there is no table or no match.
 */
#include "server/OrderSecurity.h"

#include "server/SecurityTable.h"

// Example: a tick of 5 on "NC" is 0.05 rupee, and a tick of 500 on "NN" is also 0.05 rupee.
double OrderSecurity::tickRupees() const
{
    if (bseDerivative() || exchange == "NC" || exchange == "MC")
        return tickSize / 100.0;
    return tickSize / 10000.0;
}

OrderSecurity OrderSecurityAt(int index)
{
    OrderSecurity s;
    const auto table = SecurityTable::current();
    if (!table || !table->valid(index))
        return s;
    const SecurityRecord& r = table->row(index);
    s.index = index;
    s.token = r.token;
    s.wtoken = r.wtoken;
    s.scripCode = r.scrip_code;
    s.symbol = r.symbol.view();
    s.displayKey = r.displayKey().view();
    s.series = r.inst_type.view();
    s.exchange = r.market_exchange.view();
    s.derivative = r.derivative;
    s.currency = r.currency;
    s.commodity = r.commodity;
    s.marketLot = r.market_lot;
    s.tickSize = r.tick_size;
    // A multiplier of zero or less counts as one unit per lot, so a lot is never taken as zero
    // units here.
    s.lotUnits = r.multiplier > 0 ? r.multiplier : 1;
    s.denominator = r.denominator();
    s.strike = r.strike;
    // The quote is read once for all three prices; its slots 0, 2 and 4 give the bid, ask and last
    // price.
    const QuoteData q = r.quote();
    s.bid = q.quote[0];
    s.ask = q.quote[2];
    s.ltp = q.quote[4];
    s.alertFlag1 = r.auxInt1();
    s.alertFlag2 = r.auxInt2();
    // Without extras, the alert text and the price unit and quantity stay empty.
    if (r.extras) {
        s.alertText = r.extras->description;
        s.priceUnit = r.extras->price_unit;
        s.priceQuantity = r.extras->price_quantity;
    }
    return s;
}


int OrderSearchToken(int token, const std::string& exchange) { return Search_Token(token, exchange); }

std::string BookSecurityName(int token, const std::string& exchange, std::string_view reported)
{
    if (const auto table = SecurityTable::current()) {
        const int row = table->searchToken(token, exchange);
        if (table->valid(row))
            return std::string(table->row(row).displayKey().view());
    }
    // Not in today's table: the report's own name, as it came ('-' also
    // stands inside symbols such as "BAJAJ-AUTO").
    return std::string(reported);
}

namespace order_security_detail {
namespace {

bool isCashRow(const SecurityRecord& r)
{
    return !r.derivative && !r.currency && !r.commodity && !(r.inst_type == "IN");
}

} // namespace
} // namespace order_security_detail

int OrderFindOnExchange(const std::string& symbol, const std::string& exchange, const std::string& series,
                        bool cashOnly)
{
    const auto table = SecurityTable::current();
    if (!table || symbol.empty() || exchange.empty())
        return -1;
    int cash = -1;
    int any = -1;
    for (int i = 0; i < table->count(); ++i) {
        const SecurityRecord& r = table->row(i);
        if (!(r.symbol == symbol) || !(r.market_exchange == exchange))
            continue;
        // A series match returns at once, even when a cash row came earlier; otherwise the scan
        // runs to the end.
        if (!series.empty() && r.inst_type == series)
            return i;
        if (cash < 0 && order_security_detail::isCashRow(r))
            cash = i;
        if (any < 0)
            any = i;
    }
    if (cash >= 0)
        return cash;
    return cashOnly ? -1 : any;
}

int OrderTwinOnExchange(const OrderSecurity& sec, const std::string& exchange)
{
    const bool cash = !sec.inLots();
    // For a security in lots, cashOnly is set. A missing series can then still yield the cash row,
    // which the series test below turns into -1.
    const int found = OrderFindOnExchange(sec.symbol, exchange, sec.series, !cash);
    if (found < 0 || (!cash && OrderSecurityAt(found).series != sec.series))
        return -1;
    return found;
}

int OrderResolveTyped(const std::string& text, const std::string& exchange)
{
    if (text.empty())
        return -1;
    if (!exchange.empty())
        if (const int found = OrderFindOnExchange(text, exchange, {}, false); found >= 0)
            return found;
    // The form's own exchange, when it is in this list, is scanned again with the same result.
    for (const char* exch : kOrderExchangeOrder)
        if (const int found = OrderFindOnExchange(text, exch, {}, false); found >= 0)
            return found;
    // Last, the table's search by symbol or code, on any exchange.
    return Search_SymbolOrCode(text);
}

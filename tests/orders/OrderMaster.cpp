/*
 * Turns the test broker's universe into the terminal's security master. recordOf maps each
 * tb::Security to a SecurityRecord, and publishRows builds the rows into a fresh SecurityTable and
 * publishes it as the current table. FindSecurity and SetQuote then read that table.
 * PublishBrokerMaster is PublishBrokerMasterWithout with a filter that drops nothing.
 * PublishBrokerMasterWith appends extra securities and stable-sorts them by first letter before
 * publishing. UnpublishMaster publishes null, after which FindSecurity returns -1.
 */
#include "OrderMaster.h"

#include "Universe.h"
#include "server/SecurityTable.h"

#include <algorithm>
#include <memory>

namespace ordertest {

void PublishBrokerMaster(const tb::Universe& universe, bool fileKeys)
{
    // The filter answers false for every security, so all of them are kept.
    PublishBrokerMasterWithout(universe, [](const tb::Security&) { return false; }, fileKeys);
}

namespace order_master_detail {

SecurityRecord recordOf(const tb::Security& s, bool fileKeys)
{
    SecurityRecord r;
    r.token = s.token;
    r.wtoken = s.wtoken;
    r.scrip_code = s.scripCode;
    r.symbol.assign(s.symbol);
    if (fileKeys) {
        std::string key = s.securityText();
        // Only the separator changes, so a security text "A|B|C" becomes the key "A~B~C".
        std::replace(key.begin(), key.end(), '|', '~');
        r.setDisplayKey(key);
    } else {
        // The short key joins symbol, instrument and exchange with single spaces.
        r.setDisplayKey(s.symbol + " " + s.inst + " " + s.exchange);
    }
    r.inst_type.assign(s.inst);
    r.market_exchange.assign(s.exchange);
    r.market_lot = s.lot;
    r.tick_size = s.tick;
    r.multiplier = s.multiplier;
    r.strike = s.strike;
    // The extras are written only for a positive denominator; otherwise the record's extras are
    // not touched.
    if (s.denominator > 0) {
        // What a commodity's price is for, as the master's fields 11-13 say.
        SecurityExtras& x = r.extrasForWrite();
        x.price_unit = s.priceUnit;
        x.price_quantity = s.priceQuantity;
        x.denominator = s.denominator;
    }
    // The flags are derived last, after every field they could depend on has been filled.
    DeriveSecurityFlags(r);
    return r;
}

void publishRows(SecurityRows rows)
{
    auto table = std::make_shared<SecurityTable>();
    // Each publish builds a new table, and the published table is then shared through the
    // shared_ptr.
    table->build(std::move(rows), SecurityTable::Build::Full, true);
    SecurityTable::publish(table);
}

} // namespace order_master_detail

void PublishBrokerMasterWithout(const tb::Universe& universe, const std::function<bool(const tb::Security&)>& drop,
                                bool fileKeys)
{
    SecurityRows rows;
    for (const tb::Security& s : universe.securities())
        if (!drop(s))
            rows.push_back(order_master_detail::recordOf(s, fileKeys));
    order_master_detail::publishRows(std::move(rows));
}

void PublishBrokerMasterWith(const tb::Universe& universe, const std::vector<tb::Security>& more)
{
    SecurityRows rows;
    for (const tb::Security& s : universe.securities())
        rows.push_back(order_master_detail::recordOf(s, false));
    for (const tb::Security& s : more)
        rows.push_back(order_master_detail::recordOf(s, false));
    // The table's letter buckets take a symbol's rows together.
    std::stable_sort(rows.begin(), rows.end(), [](const SecurityRecord& a, const SecurityRecord& b) {
        return a.symbol.view().substr(0, 1) < b.symbol.view().substr(0, 1);
    });
    order_master_detail::publishRows(std::move(rows));
}

void UnpublishMaster() { SecurityTable::publish(nullptr); }

int FindSecurity(const std::string& exchange, const std::string& inst)
{
    const auto table = SecurityTable::current();
    // A linear scan that returns the first matching row; it returns -1 when nothing matches or no
    // table is published.
    for (int i = 0; table && i < table->count(); ++i)
        if (table->row(i).market_exchange == exchange && table->row(i).inst_type == inst)
            return i;
    return -1;
}

void SetQuote(int index, double bidPaise, double askPaise)
{
    // The values go into quote slots 0 and 2 as given, without any conversion.
    SecurityTable::current()->row(index).updateQuote([&](QuoteData& q) {
        q.quote[0] = bidPaise;
        q.quote[2] = askPaise;
    });
}

} // namespace ordertest

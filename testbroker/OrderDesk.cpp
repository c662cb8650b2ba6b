/*
 * Runs a test broker's order desk: it takes single-order requests, checks them, keeps every order
 * (rejected ones included) in an in-memory book indexed by client account, and answers with
 * pipe-separated reply lines. Each change also yields "130," confirmations for the owner's feed.
 * Work on the book is done under m_mutex by the *Locked methods. Confirmations are gathered into a
 * list while the lock is held and pushed only after it is released. reply runs the margin check
 * before taking the lock, because that check reads the account's orders through the desk.
 * matchMarket, called from outside, fires waiting stop-loss orders and fills resting limits
 * against each security's last price.
 */
#include "OrderDesk.h"

#include "BrokerText.h"
#include "OrderRecord.h"

#include "pf/clock.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tb {
namespace order_desk_detail {
namespace {

// strtol stops at the first non-digit, so text with no leading number gives 0 rather than an
// error; the long is narrowed to int.
int toInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }
int64_t toInt64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

// A price in paise as a confirmation carries one: two decimals (a
// currency's sub-paise among them).
std::string paise(double p) { return pf::c_fixed(p, 2); }

// Callers treat a result of zero or less as "no price" (a market order) or "no trigger".
double paiseValue(const std::string& text) { return pf::c_strtod(text.c_str(), nullptr); }


// What the one rule for an odd record reads of a single order's record.
OrderRecordFacts recordFacts(const SingleOrderRecord& rec, const std::string& owner, bool exchangeTokens)
{
    // A cancel record names no new order, so namesOrder is false and oddOrderRecord skips its side
    // and security checks.
    OrderRecordFacts facts;
    facts.user = owner;
    facts.client = rec.client;
    facts.namesOrder = !rec.cancel();
    facts.side = rec.side;
    facts.exchange = rec.exchange;
    facts.sentToken = rec.sentToken;
    facts.exchangeToken = exchangeTokens;
    return facts;
}

} // namespace
} // namespace order_desk_detail

// These are the final statuses; openOrderLocked refuses to modify or cancel an order in any of
// them.
bool isDoneStatus(const std::string& status) { return status == "TRAD" || status == "CAN" || status == "REJ"; }

int tradedQuantity(const DeskOrder& o) { return o.filled; }

// cancel sets "CAN" but leaves openQty as it was, so this returns 0 for it and for every other
// status outside the three waiting ones.
int waitingQuantity(const DeskOrder& o)
{
    return o.status == "OPN" || o.status == "SLO" || o.status == "AMO" ? o.openQty : 0;
}

bool isCoverMark(int mark) { return mark == 5 || mark == 8; }

// Example: a mark-5 order with code 101 (not 106 or 204), coverOf 0 and trigger 9500 is a cover
// entry; the same order with trigger 0 is a plain order, and a cover leg (coverOf set) never
// counts as one.
bool carriesCoverStop(const DeskOrder& o, double triggerPaise)
{
    const bool squareOff = o.code == 106 || o.code == 204;
    return !squareOff && o.coverOf == 0 && isCoverMark(o.orderMark) && triggerPaise > 0;
}

// Checks run in a fixed order and the first failure's text is returned; an empty string means the
// record passed. *token is written only when the record names an order and its security resolves.
std::string oddOrderRecord(const std::vector<std::string>& fields, const OrderRecordFacts& facts,
                           const RecordChecks& checks, int* token)
{
    if (fields.size() > kOrderRecordFields)
        return "Invalid order request";
    for (const std::string& field : fields)
        if (field.size() > kOrderFieldWidth)
            return "Invalid order request: a field is too long";
    // An order of no user would be everybody's: its confirmations would go
    // to every user's feed.
    if (facts.user.empty())
        return "Invalid order request: no user";
    if (checks.account)
        if (std::string why = checks.account(facts.user, facts.client); !why.empty())
            return why;
    if (!facts.namesOrder)
        return {};
    if (facts.side != "B" && facts.side != "S")
        return "Invalid side: it should be B or S";
    // Without a securityOf callback the sent token is taken as the exchange token. Otherwise the
    // callback is given the user only when the sent token is not already an exchange token.
    int exchangeToken = facts.sentToken;
    if (checks.securityOf) {
        exchangeToken = checks.securityOf(facts.exchange, facts.sentToken, facts.exchangeToken ? std::string() : facts.user);
        // A lookup that gives zero or a negative token means the security is unknown on that
        // exchange.
        if (exchangeToken <= 0)
            return "Security not found on exchange " + facts.exchange;
    }
    if (token)
        *token = exchangeToken;
    return {};
}

// The security lookup is fixed here. The account, tick and margin checks are set later through
// their setters.
OrderDesk::OrderDesk(FeedPush push, LastPrice lastPrice, SecurityOf securityOf)
    : m_push(std::move(push)), m_lastPrice(std::move(lastPrice))
{
    m_checks.securityOf = std::move(securityOf);
}

void OrderDesk::setAccountCheck(AccountCheck check)
{
    std::lock_guard lock(m_mutex);
    m_checks.account = std::move(check);
}

void OrderDesk::setTickCheck(TickCheck check)
{
    std::lock_guard lock(m_mutex);
    m_checks.tick = std::move(check);
}

// Only positive prices are checked, so a market price of 0 or an absent trigger is skipped.
// Example: price 0 with trigger 10005 checks only 10005. The first refusal wins.
std::string offTickRefusal(const RecordChecks& checks, const std::string& exchange, int token,
                           std::initializer_list<double> prices)
{
    if (!checks.tick)
        return {};
    for (const double p : prices)
        if (p > 0)
            if (std::string why = checks.tick(exchange, token, p); !why.empty())
                return why;
    return {};
}

void OrderDesk::setPriceBand(PriceBand band)
{
    std::lock_guard lock(m_mutex);
    m_band = std::move(band);
}

// reply answers the next `times` requests with "9999|1|0|0|" plus the message. It counts them down
// before any other check, so even unknown records use one up. Passing 0 turns it off.
void OrderDesk::refuseNext(int times, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_refuse = times;
    m_refuseText = message;
}

void OrderDesk::setConfirmations(bool on)
{
    std::lock_guard lock(m_mutex);
    m_confirmations = on;
}

void OrderDesk::setMatching(bool on)
{
    std::lock_guard lock(m_mutex);
    m_matching = on;
}

// Returns a copy taken under the lock, so callers can read it after the desk has moved on.
std::vector<DeskOrder> OrderDesk::orders() const
{
    std::lock_guard lock(m_mutex);
    return {m_orders.begin(), m_orders.end()};
}

// m_byAccount holds positions in m_orders. Merging those of several accounts and sorting them
// gives the orders in the order they were placed. An account with no orders adds nothing.
std::vector<DeskOrder> OrderDesk::ordersOf(const std::set<std::string>& accounts) const
{
    std::lock_guard lock(m_mutex);
    std::vector<size_t> places;
    for (const std::string& account : accounts)
        if (const auto it = m_byAccount.find(account); it != m_byAccount.end())
            places.insert(places.end(), it->second.begin(), it->second.end());
    std::sort(places.begin(), places.end()); // the book's order
    std::vector<DeskOrder> out;
    out.reserve(places.size());
    for (size_t place : places)
        out.push_back(m_orders[place]);
    return out;
}

// The returned reference points into m_orders. Callers must not keep it across another keepLocked,
// because the append can move the stored orders.
DeskOrder& OrderDesk::keepLocked(DeskOrder o)
{
    m_byAccount[o.clientCode].push_back(m_orders.size());
    m_orders.push_back(std::move(o));
    return m_orders.back();
}

// Counts every request that reaches the locked part of reply, refused and unknown ones included.
int OrderDesk::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The feed's order confirmation: "130," then '|' fields: 1 kind, 2 token,
// 3 exchange, 5 client, 6 side, 7 order number, 9 quantity, 10 price (paise),
// 11 trigger (paise), 13 status (five characters at most), 14 time, 15 exchange order number, 16
// exchange trade number, 21 reason.
std::string orderConfirmation(const DeskOrder& o, int kind, int qty, const std::string& pricePaise,
                              const std::string& reason)
{
    // Fields 0 to 21. The ones not set below stay empty, so the text carries empty fields between
    // consecutive pipes.
    std::vector<std::string> f(22);
    f[0] = std::string(1, '1'); // not = "1": GCC 12 at -O3 misreads that assignment as an overlapping copy
    // The kinds used in this file: 0 placed, 2 modified, 3 cancelled, 4 rejected, 6 modify
    // rejected, 7 triggered, 100 traded.
    f[1] = std::to_string(kind);
    f[2] = std::to_string(o.token);
    f[3] = o.exchange;
    f[5] = o.clientCode;
    f[6] = std::string(1, o.side);
    f[7] = std::to_string(o.orderNo);
    f[9] = std::to_string(qty);
    f[10] = pricePaise;
    f[11] = o.triggerPaise;
    f[13] = o.status;
    f[14] = o.time;
    f[15] = detail::exchangeOrderNoText(o.orderNo);
    // Only a trade confirmation (kind 100) carries a trade number.
    f[16] = kind == 100 ? detail::tradeNoText(o.orderNo) : std::string();
    f[21] = reason;
    std::string out = "130,";
    // The first field follows the "130," prefix directly, with no pipe before it.
    for (size_t i = 0; i < f.size(); ++i)
        out += (i ? "|" : "") + f[i];
    return out;
}

// Every change of an order appends one snapshot to its history, and orderHistoryBody turns each
// snapshot into one row. The same clock reading stamps the order's time.
void recordOrderEvent(DeskOrder& o, const char* action)
{
    DeskEvent e;
    e.action = action;
    e.status = o.status;
    e.quantity = o.quantity;
    e.filled = tradedQuantity(o);
    e.pricePaise = o.pricePaise;
    e.triggerPaise = o.triggerPaise;
    const pf::LocalTime t = pf::clock().localNow();
    e.time = detail::historyTimeText(t);
    o.events.push_back(std::move(e));
    // The confirmations and the books show when it happened.
    o.time = detail::clockText(t);
    // Only the first "TRAD" event sets the trade time; later events leave it alone.
    if (o.status == "TRAD" && o.tradeTime.empty())
        o.tradeTime = detail::tradeTimeText(t);
}

// The order number is the text before the first '-'. If there is no dash, substr takes the whole
// text. The first order with that number is answered; the caller decides which orders are passed
// in.
std::string orderHistoryBody(const std::vector<DeskOrder>& orders, const std::string& orderData)
{
    const size_t dash = orderData.find('-');
    const int64_t no = order_desk_detail::toInt64(orderData.substr(0, dash));
    for (const DeskOrder& o : orders) {
        if (o.orderNo != no)
            continue;
        // A price of the history is the book's: rupees with the kind's
        // decimals, never the paise the request carried.
        const auto rupees = [&o](const std::string& paise) {
            return detail::rupeesText(order_desk_detail::paiseValue(paise), o.exchange);
        };
        std::vector<std::string> rows;
        for (size_t i = 0; i < o.events.size(); ++i) {
            const DeskEvent& e = o.events[i];
            // A cancel shows a fixed reason, a rejection the stored reason, and any other status
            // "-".
            const std::string reason = e.status == "CAN"   ? std::string("Cancelled by user")
                                       : e.status == "REJ" ? o.rejectReason
                                                           : std::string("-");
            // Fields 0-14: order no, serial, quantity, price, filled, time,
            // action, status, disclosed, trigger, quantity and time
            // restrictions, (unused), exchange order no, reject reason.
            rows.push_back(std::to_string(o.orderNo) + "|" + std::to_string(i + 1) + "|" + std::to_string(e.quantity)
                           + "|" + rupees(e.pricePaise) + "|" + std::to_string(e.filled) + "|" + e.time + "|"
                           + e.action + "|" + e.status + "|0|" + rupees(e.triggerPaise) + "|"
                           + (o.validity.empty() ? "DAY" : o.validity) + "|" + (o.validity == "IOC" ? "IOC" : "-")
                           + "||" + detail::exchangeOrderNoText(o.orderNo) + "|" + reason);
        }
        // Rows follow '~' and are joined by '^'. One row per event, numbered from 1.
        std::string body = "505|0|OK~";
        for (size_t i = 0; i < rows.size(); ++i)
            body += (i ? "^" : "") + rows[i];
        return body;
    }
    return "505|1|Order not found";
}

// Fills all of the open quantity at once at the given price; there are no partial fills.
void OrderDesk::tradeLocked(DeskOrder& o, double pricePaise, std::vector<std::string>& pushes)
{
    const int qty = o.openQty;
    o.openQty = 0;
    o.filled += qty;
    o.status = "TRAD";
    o.tradedPaise = pricePaise;
    recordOrderEvent(o, "Order Traded");
    if (m_confirmations)
        pushes.push_back(orderConfirmation(o, 100, qty, order_desk_detail::paise(pricePaise)));
    // A cover entry places its stop leg once: coverLeg stays non-zero after the first placement.
    if (o.coverEntry && o.coverLeg == 0)
        placeCoverLegLocked(o, pushes);
}

// The leg takes the opposite side for exactly the entry's traded quantity. It waits as "SLO" at
// the entry's trigger and gets its own order number. coverOf and coverLeg link the two orders both
// ways, and because the leg's coverOf is set, carriesCoverStop never treats the leg as an entry.
void OrderDesk::placeCoverLegLocked(DeskOrder& entry, std::vector<std::string>& pushes)
{
    DeskOrder leg;
    leg.orderNo = m_nextOrderNo++;
    leg.code = entry.code;
    leg.clientCode = entry.clientCode;
    leg.userId = entry.userId;
    leg.owner = entry.owner;
    leg.token = entry.token;
    leg.exchange = entry.exchange;
    leg.side = entry.side == 'B' ? 'S' : 'B';
    leg.quantity = leg.openQty = tradedQuantity(entry);
    // Once triggered it leaves at the market: a stop that protects a
    // position must trade.
    leg.pricePaise = "0.00";
    leg.triggerPaise = entry.triggerPaise;
    leg.validity = entry.validity;
    leg.orderMark = entry.orderMark;
    leg.environment = entry.environment;
    leg.status = "SLO";
    leg.coverOf = entry.orderNo;
    entry.coverLeg = leg.orderNo;
    // The entry is a reference into m_orders: everything taken from it is
    // taken before the push below may move it.
    DeskOrder& stored = keepLocked(std::move(leg));
    recordOrderEvent(stored, "Order Placed");
    if (m_confirmations)
        pushes.push_back(orderConfirmation(stored, 0, stored.quantity, stored.pricePaise));
}

// The stop must lie on the loss side of the price the entry will trade at. Example: a market Buy
// with last 10000 paise accepts trigger 9900 but refuses 10050 as not below the last price. A
// resting Buy limit at 9800 with last 10000 does not cross, so its trigger must be below 9800.
std::string OrderDesk::coverStopLocked(const DeskOrder& o, double triggerPaise) const
{
    const double limit = order_desk_detail::paiseValue(o.pricePaise);
    const int64_t last = m_lastPrice ? m_lastPrice(o.exchange, o.token) : 0;
    // A market entry trades at the last price; so does a limit that crosses
    // the market as it arrives. A resting limit (or an after-market order)
    // trades at its limit, later.
    const bool meetsMarket = o.status != "AMO"
        && (limit <= 0 || (m_matching && limitFillPaise(o.side, limit, false, last).has_value()));
    const bool atLast = last > 0 && meetsMarket;
    const double entry = atLast ? static_cast<double>(last) : limit;
    // A market order with no last price has nothing to compare with and is not checked.
    if (entry <= 0)
        return {};
    const std::string where = atLast ? "the last price" : "the order price";
    if (o.side == 'B' && triggerPaise >= entry)
        return "Cover stop should be below " + where + " for a Buy";
    if (o.side != 'B' && triggerPaise <= entry)
        return "Cover stop should be above " + where + " for a Sell";
    return {};
}

// The third band price passed is 0.
std::string OrderDesk::outsideBandLocked(const DeskOrder& o, double pricePaise, double triggerPaise) const
{
    return bandRefusal(m_matching, m_band, o.exchange, o.token, BandPrices{pricePaise, triggerPaise, 0});
}

// Finds the order by number and owner, so another user's order reads as "Order not found". On
// success it sets found and returns empty.
std::string OrderDesk::openOrderLocked(int code, int64_t orderNo, const std::string& user, DeskOrder*& found)
{
    for (DeskOrder& o : m_orders) {
        if (o.orderNo != orderNo || o.owner != user)
            continue;
        if (isDoneStatus(o.status))
            return orderRejection(code, "Order is not open");
        found = &o;
        return {};
    }
    return orderRejection(code, "Order not found");
}

// Clearing resting makes an arrival fill at the last price rather than at the limit. Only an "OPN"
// order with open quantity meets the market; "SLO" and "AMO" orders wait.
void OrderDesk::arriveLocked(DeskOrder& o, std::vector<std::string>& pushes)
{
    o.resting = false;
    if (!m_matching || !m_lastPrice || o.status != "OPN" || o.openQty <= 0)
        return;
    const int64_t last = m_lastPrice(o.exchange, o.token);
    if (last > 0)
        meetLocked(o, last, pushes);
}

// Market orders (limit 0 or less) fill at last. A Buy fills when last is at or below its limit, a
// Sell when last is at or above it. Example: Buy limit 10000 with last 9950 fills at 9950 on
// arrival, or at 10000 if resting; last 10010 gives no fill.
std::optional<double> limitFillPaise(char side, double limitPaise, bool resting, int64_t lastPaise)
{
    const double last = static_cast<double>(lastPaise);
    if (limitPaise <= 0)
        return last;
    if (side == 'B' ? last > limitPaise : last < limitPaise)
        return std::nullopt;
    return resting ? limitPaise : last;
}

// An order that does not fill now is marked resting, so a later fill in matchMarket is at its own
// limit.
void OrderDesk::meetLocked(DeskOrder& o, int64_t last, std::vector<std::string>& pushes)
{
    if (const std::optional<double> fill =
            limitFillPaise(o.side, order_desk_detail::paiseValue(o.pricePaise), o.resting, last))
        tradeLocked(o, *fill, pushes);
    else
        o.resting = true;
}

// Example: with last 10000, a Buy stop with trigger 10000 is refused (it must be above), while a
// Sell stop with trigger 9990 is accepted.
std::string OrderDesk::passedTriggerLocked(const DeskOrder& o, double triggerPaise) const
{
    if (!m_matching || !m_lastPrice || triggerPaise <= 0)
        return {};
    const int64_t last = m_lastPrice(o.exchange, o.token);
    if (last <= 0)
        return {};
    if (o.side == 'B' && triggerPaise <= static_cast<double>(last))
        return "Trigger price should be above the last traded price for a Buy stop-loss order";
    if (o.side != 'B' && triggerPaise >= static_cast<double>(last))
        return "Trigger price should be below the last traded price for a Sell stop-loss order";
    return {};
}

// Rejections of the record's format or ticks return before an order number is taken, and those
// orders are not kept. Rejections by band, cover stop or passed trigger are kept with status
// "REJ", a history event and a kind-4 confirmation. An order that passes every check is stored,
// confirmed and then meets the market at once.
std::string OrderDesk::newOrder(const SingleOrderRecord& rec, int token, const RequestText& r,
                                const std::string& user, std::vector<std::string>& pushes)
{
    const int code = rec.code;
    const bool squareOff = rec.squareOff();
    DeskOrder o;
    o.code = code;
    o.owner = user;
    o.token = token;
    o.exchange = rec.exchange;
    o.side = rec.side.empty() ? ' ' : rec.side[0];
    o.quantity = o.openQty = order_desk_detail::toInt(rec.quantity);
    o.pricePaise = rec.price;
    o.orderMark = rec.mark;
    o.userId = rec.user;
    o.clientCode = rec.client;
    o.amo = rec.amo.empty() ? 'N' : rec.amo[0];
    o.triggerPaise = rec.trigger;
    o.validity = rec.validity;
    o.environment = rec.environment;
    const auto it = r.items.find("OrdReqNo");
    // A request with no OrdReqNo item gets -1.
    o.requestNumber = it == r.items.end() ? -1 : order_desk_detail::toInt(it->second);
    if (o.token <= 0 || !recordWhole(rec.quantity, 1, kMostRecordQuantity))
        return orderRejection(code, "Invalid order");
    if (!squareOff && !recordWhole(rec.disclosed, 0, kMostRecordQuantity))
        return orderRejection(code, "Invalid Disclosed Quantity");
    if (!recordAmount(o.pricePaise, kMostRecordPaise)
        || (!o.triggerPaise.empty() && !recordAmount(o.triggerPaise, kMostRecordPaise)))
        return orderRejection(code, "Invalid order price");
    if (const std::string off = offTickRefusal(m_checks, o.exchange, o.token,
                                               {order_desk_detail::paiseValue(o.pricePaise),
                                                order_desk_detail::paiseValue(o.triggerPaise)});
        !off.empty())
        return orderRejection(code, off);
    o.orderNo = m_nextOrderNo++;
    // An after-market order waits for the next session. The trigger of a
    // cover mark is its cover leg's stop: the entry itself is a plain
    // order, and its stop must lie on the loss side of it. Any other order
    // with a trigger is a stop-loss order and waits for it, unless the
    // market has passed it already: then it would fire at once, and the
    // broker refuses it as the exchange would.
    const double trigger = order_desk_detail::paiseValue(o.triggerPaise);
    // Worked out before the status, because a cover entry's trigger must not make it "SLO".
    o.coverEntry = carriesCoverStop(o, trigger);
    // "AMO" wins over "SLO". Square-off orders never become stop-loss orders. Any other order
    // keeps the status it was built with.
    if (o.amo == 'Y')
        o.status = "AMO";
    else if (!squareOff && trigger > 0 && !o.coverEntry)
        o.status = "SLO";
    // The band check runs first; its refusal means the cover-stop and trigger checks are not made.
    std::string refused = outsideBandLocked(o, order_desk_detail::paiseValue(o.pricePaise), trigger);
    if (refused.empty())
        refused = o.coverEntry ? coverStopLocked(o, trigger)
                  : o.status == "SLO" ? passedTriggerLocked(o, trigger)
                                      : std::string();
    if (!refused.empty()) {
        // A rejected order keeps its full quantity for the confirmation but has nothing open.
        o.status = "REJ";
        o.openQty = 0;
        o.rejectReason = refused;
    }
    // The order is copied into the book, and from here on only the stored copy is changed.
    DeskOrder& stored = keepLocked(o);
    const std::string number = std::to_string(stored.orderNo);
    if (!refused.empty()) {
        recordOrderEvent(stored, "Order Rejected");
        if (m_confirmations)
            pushes.push_back(orderConfirmation(stored, 4, stored.quantity, stored.pricePaise, refused));
        return std::to_string(code) + "|0|" + number + "|0|Order Rejected. TWXS Order No : " + number + ". " + refused;
    }
    recordOrderEvent(stored, "Order Placed");
    if (m_confirmations)
        pushes.push_back(orderConfirmation(stored, 0, stored.quantity, stored.pricePaise));
    // A market order, or a limit that crosses the market, can trade inside this call, and its
    // trade confirmation follows the placed one.
    arriveLocked(stored, pushes);
    return std::to_string(code) + "|0|" + number + "|0|Order Placed Successfully. TWXS Order No : " + number;
}

// Only an open order of the same owner can be modified. Every check runs before anything is
// written, so a refused modify leaves the order exactly as it was.
std::string OrderDesk::modify(const SingleOrderRecord& rec, const std::string& user, std::vector<std::string>& pushes)
{
    const int code = rec.code;
    const int64_t no = order_desk_detail::toInt64(rec.orderNo);
    DeskOrder* found = nullptr;
    if (const std::string refused = openOrderLocked(code, no, user, found); !refused.empty())
        return refused;
    DeskOrder& o = *found;
    const std::string& qtyText = rec.quantity;
    const std::string& price = rec.price;
    const std::string& trigger = rec.trigger;
    if (!recordWhole(qtyText, 1, kMostRecordQuantity))
        return orderRejection(code, "Quantity should be greater than zero");
    if (!recordWhole(rec.disclosed, 0, kMostRecordQuantity))
        return orderRejection(code, "Invalid Disclosed Quantity");
    if (!recordAmount(price, kMostRecordPaise) || (!trigger.empty() && !recordAmount(trigger, kMostRecordPaise)))
        return orderRejection(code, "Invalid order price");
    if (const std::string off = offTickRefusal(m_checks, o.exchange, o.token,
                                               {order_desk_detail::paiseValue(price), order_desk_detail::paiseValue(trigger)});
        !off.empty())
        return orderRejection(code, off);
    // A trigger added to an open order makes it a stop-loss order (and one
    // taken away an open one). Only an order still waiting for its trigger,
    // or one whose trigger changes, is checked against the market and armed:
    // a triggered order that rests keeps standing when the form sends its
    // trigger again. A cover entry's trigger is its leg's stop, checked
    // against the entry's new price.
    const double triggerValue = order_desk_detail::paiseValue(trigger);
    // Compared as numbers, so "100" and "100.00" count as the same trigger.
    const bool triggerChanged = triggerValue != order_desk_detail::paiseValue(o.triggerPaise);
    const bool cover = carriesCoverStop(o, triggerValue);
    // Example: a waiting "SLO" order that resends its trigger is armed and checked again. An "OPN"
    // order that was already triggered and resends the same trigger is not armed and stays open.
    const bool arm = o.status != "AMO" && !cover && triggerValue > 0 && (o.status == "SLO" || triggerChanged);
    // The copy carries the new price, so coverStopLocked judges the stop against it without
    // touching o.
    DeskOrder changed = o;
    changed.pricePaise = price;
    std::string refused = outsideBandLocked(o, order_desk_detail::paiseValue(price), triggerValue);
    // A cover leg stands for its entry's traded quantity: it sells (buys
    // back) what the entry bought (sold), no more and no less.
    if (refused.empty() && o.coverOf != 0 && order_desk_detail::toInt(qtyText) != o.openQty)
        refused = "The quantity of a cover order's stop leg follows its entry's traded quantity ("
            + std::to_string(o.openQty) + ")";
    if (refused.empty())
        refused = cover ? coverStopLocked(changed, triggerValue)
                  : arm ? passedTriggerLocked(o, triggerValue)
                        : std::string();
    if (!refused.empty()) {
        // The kind-6 confirmation carries the order's unchanged quantity and price together with
        // the reason.
        if (m_confirmations)
            pushes.push_back(orderConfirmation(o, 6, o.openQty, o.pricePaise, refused));
        return std::to_string(code) + "|0|" + std::to_string(no) + "|0|Order Modify Rejected. " + refused;
    }
    // The quantity sent is the new open quantity, and the total becomes that plus what has already
    // traded.
    o.openQty = order_desk_detail::toInt(qtyText);
    o.quantity = o.openQty + tradedQuantity(o);
    o.pricePaise = price;
    // An empty trigger is stored as "0.00", which paiseValue reads as no trigger.
    o.triggerPaise = trigger.empty() ? std::string("0.00") : trigger;
    // A cover stop taken away leaves a plain order: it trades with no leg.
    o.coverEntry = cover;
    // An armed order waits again. A waiting order whose trigger was removed becomes a plain open
    // order. Any other status is kept.
    if (arm)
        o.status = "SLO";
    else if (o.status == "SLO" && triggerValue <= 0)
        o.status = "OPN";
    recordOrderEvent(o, "Order Modified");
    if (m_confirmations)
        pushes.push_back(orderConfirmation(o, 2, o.openQty, o.pricePaise));
    // A new price is met anew: on arrival at the last price, later at its own.
    arriveLocked(o, pushes);
    return std::to_string(code) + "|0|" + std::to_string(no) + "|0|Order Modified Successfully";
}

// Only the status changes: openQty is kept, so the kind-3 confirmation reports the quantity that
// was still open.
std::string OrderDesk::cancel(const SingleOrderRecord& rec, const std::string& user, std::vector<std::string>& pushes)
{
    const int code = rec.code;
    const int64_t no = order_desk_detail::toInt64(rec.orderNo);
    DeskOrder* found = nullptr;
    if (const std::string refused = openOrderLocked(code, no, user, found); !refused.empty())
        return refused;
    DeskOrder& o = *found;
    o.status = "CAN";
    recordOrderEvent(o, "Order Cancelled");
    if (m_confirmations)
        pushes.push_back(orderConfirmation(o, 3, o.openQty, o.pricePaise));
    return std::to_string(code) + "|0|" + std::to_string(no) + "|0|Order Cancelled Successfully";
}

void OrderDesk::setMarginCheck(MarginCheck check)
{
    m_marginCheck = std::move(check);
}

// Returns empty for any record the desk will refuse for other reasons, so that the desk gives that
// refusal instead. The checks are copied under the lock but run outside it.
std::string OrderDesk::marginRefusal(const SingleOrderRecord& rec, const std::vector<std::string>& fields,
                                     const std::string& owner, bool exchangeTokens) const
{
    if (!m_marginCheck || !rec.known() || rec.cancel())
        return {};
    const OrderRecordFacts facts = order_desk_detail::recordFacts(rec, owner, exchangeTokens);
    RecordChecks checks;
    {
        std::lock_guard lock(m_mutex);
        checks = m_checks;
    }
    int token = 0;
    const std::optional<long long> quantity = recordWhole(rec.quantity, 1, kMostRecordQuantity);
    const std::optional<double> price = recordAmount(rec.price, kMostRecordPaise);
    // A record refused for what it is gets that refusal from the desk.
    if (!oddOrderRecord(fields, facts, checks, &token).empty() || token <= 0 || !quantity || !price)
        return {};
    long asked = static_cast<long>(*quantity);
    // A market order is priced at the last price for the check. With no last price it is 0, and
    // the check is skipped below.
    double paise = *price > 0 ? *price : static_cast<double>(m_lastPrice ? m_lastPrice(rec.exchange, token) : 0);
    // Example: an open order for 10 at 10000 paise stands at 100000; a modify to 8 at 10000 asks
    // for 80000 and needs no check, while 12 at 10000 asks for 120000 and is checked.
    if (rec.modify()) {
        // A modify needs only what it asks for beyond the order as it stands.
        const int64_t no = std::strtoll(rec.orderNo.c_str(), nullptr, 10);
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_orders.begin(), m_orders.end(),
                                     [&](const DeskOrder& o) { return o.orderNo == no && o.owner == owner; });
        if (it == m_orders.end())
            return {};
        const double before = order_desk_detail::paiseValue(it->pricePaise);
        const double was = (before > 0 ? before : paise) * static_cast<double>(it->openQty);
        if (paise * static_cast<double>(asked - it->filled) <= was)
            return {};
        asked -= it->filled;
    }
    if (paise <= 0 || asked <= 0)
        return {};
    return m_marginCheck(rec.client, rec.exchange, token, rec.mark, rec.side.empty() ? 'B' : rec.side[0], asked,
                         paise);
}

// Returns an empty string when there is no "OrderData1" item or the record is of no known kind.
// Every check happens under the lock before the record is dispatched to modify, cancel or
// newOrder.
std::string OrderDesk::reply(const RequestText& request, const std::string& user, bool exchangeTokens)
{
    const auto it = request.items.find("OrderData1");
    if (it == request.items.end())
        return {};
    const std::vector<std::string> f = recordFields(it->second);
    const SingleOrderRecord rec = readSingleOrder(f);
    // An empty user falls back to the user named in the record.
    const std::string owner = user.empty() ? rec.user : user;
    // The broker's risk check, before the desk takes its lock: the check
    // reads the account's orders through the desk.
    const std::string margin = marginRefusal(rec, f, owner, exchangeTokens);
    std::vector<std::string> pushes;
    std::string out;
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
        if (m_refuse > 0) {
            --m_refuse;
            return "9999|1|0|0|" + m_refuseText;
        }
        if (!rec.known())
            return {};
        int token = 0;
        if (const std::string odd = oddOrderRecord(f, order_desk_detail::recordFacts(rec, owner, exchangeTokens), m_checks,
                                                   &token);
            !odd.empty())
            return orderRejection(rec.code, odd);
        if (!margin.empty())
            return orderRejection(rec.code, margin);
        if (rec.modify())
            out = modify(rec, owner, pushes);
        else if (rec.cancel())
            out = cancel(rec, owner, pushes);
        else
            out = newOrder(rec, token, request, owner, pushes);
    }
    // Confirmations go to the owner after the lock is released, in the order they were made.
    for (const std::string& m : pushes)
        if (m_push)
            m_push(owner, m);
    return out;
}

// Scans the book in placement order. A stop-loss order whose trigger is reached becomes open, and
// a kind-7 confirmation is sent before it arrives in the book. Open orders are met at the current
// last price. The loop reads m_orders.size() on every pass, so a cover leg appended by a trade
// here is examined in this same scan.
void OrderDesk::matchMarket()
{
    std::vector<std::pair<std::string, std::string>> pushes;
    {
        std::lock_guard lock(m_mutex);
        if (!m_matching || !m_lastPrice)
            return;
        for (size_t i = 0; i < m_orders.size(); ++i) {
            DeskOrder& o = m_orders[i];
            if (o.openQty <= 0 || (o.status != "OPN" && o.status != "SLO"))
                continue;
            const int64_t last = m_lastPrice(o.exchange, o.token);
            if (last <= 0)
                continue;
            std::vector<std::string> out;
            if (o.status == "SLO") {
                // A stop-loss order waits until the market reaches its
                // trigger, then stands as a limit order at its price,
                // arriving in the book at that moment.
                const double trigger = order_desk_detail::paiseValue(o.triggerPaise);
                // Example: a Sell stop with trigger 9500 fires once last is 9500 or lower, such as
                // 9480.
                const bool reached = o.side == 'B' ? last >= trigger : last <= trigger;
                if (!reached)
                    continue;
                o.status = "OPN";
                recordOrderEvent(o, "Order Triggered");
                if (m_confirmations)
                    out.push_back(orderConfirmation(o, 7, o.openQty, o.pricePaise));
                arriveLocked(o, out);
            } else {
                meetLocked(o, last, out);
            }
            // The order is read again by index because a cover leg appended during the trade can
            // move the stored orders, leaving the reference o stale.
            for (std::string& m : out)
                pushes.emplace_back(m_orders[i].owner, std::move(m));
        }
    }
    for (const auto& [user, m] : pushes)
        if (m_push)
            m_push(user, m);
}

} // namespace tb

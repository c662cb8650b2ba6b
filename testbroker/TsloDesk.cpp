#include "TsloDesk.h"

#include "BrokerText.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tb {
namespace tslo_desk_detail {
namespace {

std::string at(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }
int toInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// Why a book profit cannot be taken for an entry of that side at that
// price: it lies on the loss side of it. Empty when it lies beyond it, or
// the entry's price is not known.
std::string bookProfitSide(char side, double entryPaise, double bookProfitPaise)
{
    if (entryPaise <= 0)
        return {};
    if (side == 'B' && bookProfitPaise <= entryPaise)
        return "Book Profit Price should be above the order price for a Buy";
    if (side == 'S' && bookProfitPaise >= entryPaise)
        return "Book Profit Price should be below the order price for a Sell";
    return {};
}

std::string record(const RequestText& r)
{
    const auto it = r.items.find("OrderData1");
    return it == r.items.end() ? std::string() : it->second;
}

// Rupees of a paise value with the decimals of the exchange's kind; -1
// stays "-1".
std::string rupees(double paise, const std::string& exchange)
{
    return paise < 0 ? std::string("-1") : detail::rupeesText(paise, exchange);
}

bool done(const std::string& status) { return isDoneStatus(status); }

int64_t legOrderNo(const TsloOrder& o, const TsloLeg& l)
{
    return o.exchangeOrderNo + (l.leg == 2 ? 500000000 : 0);
}

void addEvent(const TsloOrder& o, TsloLeg& l, const char* action, const pf::LocalTime& when)
{
    TsloLeg::Event e;
    e.action = action;
    e.status = l.status;
    e.quantity = l.quantity;
    e.traded = l.traded;
    e.pricePaise = l.pricePaise;
    e.triggerPaise = o.triggerPaise;
    e.time = when;
    l.events.push_back(std::move(e));
}

void addEvent(const TsloOrder& o, TsloLeg& l, const char* action)
{
    addEvent(o, l, action, pf::clock().localNow());
}

// The leg stands at the exchange as an order from its next event on.
void orderLeg(TsloLeg& l)
{
    l.ordered = true;
    l.orderedFrom = l.events.size();
}

// The leg as the order desk's record of an order.
DeskOrder legOrder(const TsloOrder& o, const TsloLeg& l)
{
    DeskOrder d;
    d.orderNo = legOrderNo(o, l);
    d.code = 121;
    d.clientCode = o.clientCode;
    d.userId = o.userId;
    d.owner = o.userId;
    d.token = o.token;
    d.exchange = o.exchange;
    d.side = l.side;
    d.quantity = l.quantity;
    d.openQty = l.status == "TRAD" ? 0 : l.quantity - l.traded;
    d.filled = l.traded;
    d.pricePaise = pf::c_fixed(l.pricePaise > 0 ? l.pricePaise : 0, 2);
    d.triggerPaise = "0.00";
    d.validity = o.orderType;
    d.status = l.status == "TRAD" || l.status == "CAN" ? l.status : std::string("OPN");
    d.tradedPaise = l.tradedPaise > 0 ? l.tradedPaise : 0;
    d.tradeTime = l.tradeTime;
    d.time = l.events.empty() ? o.time : detail::clockText(l.events.back().time);
    for (size_t i = std::min(l.orderedFrom, l.events.size()); i < l.events.size(); ++i) {
        const TsloLeg::Event& e = l.events[i];
        DeskEvent de;
        de.action = e.action;
        de.status = e.status == "TRAD" || e.status == "CAN" ? e.status : std::string("OPN");
        de.quantity = e.quantity;
        de.filled = e.traded;
        de.pricePaise = pf::c_fixed(e.pricePaise > 0 ? e.pricePaise : 0, 2);
        de.triggerPaise = "0.00";
        de.time = detail::historyTimeText(e.time);
        d.events.push_back(std::move(de));
    }
    return d;
}

std::string confirmationOf(const TsloOrder& o, const TsloLeg& l, int kind, int qty, double pricePaise)
{
    return orderConfirmation(legOrder(o, l), kind, qty, pf::c_fixed(pricePaise > 0 ? pricePaise : 0, 2));
}

} // namespace
} // namespace tslo_desk_detail

TsloDesk::TsloDesk(LastPrice lastPrice, FeedPush push, SecurityOf securityOf)
    : m_lastPrice(std::move(lastPrice)), m_push(std::move(push))
{
    m_checks.securityOf = std::move(securityOf);
}

bool TsloDesk::handles(const RequestText& request)
{
    if (request.keyword != "NoOfOrders")
        return false;
    const int code = tslo_desk_detail::toInt(tslo_desk_detail::at(recordFields(tslo_desk_detail::record(request)), 0));
    return code >= 121 && code <= 123;
}

void TsloDesk::refuseNext(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_refuse = true;
    m_refuseText = message;
}

void TsloDesk::failReportWith1205(bool on)
{
    std::lock_guard lock(m_mutex);
    m_report1205 = on;
}

void TsloDesk::refuseNextMargin(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_refuseMargin = true;
    m_refuseMarginText = message;
}

void TsloDesk::falseEchoNextMargin()
{
    std::lock_guard lock(m_mutex);
    m_falseEcho = true;
}

void TsloDesk::setMarginRate(const std::string& exchange, int kind, double rate)
{
    std::lock_guard lock(m_mutex);
    m_rates[exchange + "/" + std::to_string(kind)] = rate;
}

void TsloDesk::setPriceBand(PriceBand band)
{
    std::lock_guard lock(m_mutex);
    m_band = std::move(band);
}

void TsloDesk::setAccountCheck(AccountCheck check)
{
    std::lock_guard lock(m_mutex);
    m_checks.account = std::move(check);
}

void TsloDesk::setTickCheck(TickCheck check)
{
    std::lock_guard lock(m_mutex);
    m_checks.tick = std::move(check);
}

void TsloDesk::setMatching(bool on)
{
    std::lock_guard lock(m_mutex);
    m_matching = on;
}

std::vector<TsloOrder> TsloDesk::orders() const
{
    std::lock_guard lock(m_mutex);
    return m_orders;
}

std::vector<DeskOrder> TsloDesk::legOrders() const
{
    return legOrdersOf({});
}

std::vector<DeskOrder> TsloDesk::legOrdersOf(const std::set<std::string>& accounts) const
{
    std::lock_guard lock(m_mutex);
    std::vector<DeskOrder> out;
    const auto legsOf = [&out](const TsloOrder& o) {
        for (const TsloLeg& l : o.legs)
            if (l.ordered)
                out.push_back(tslo_desk_detail::legOrder(o, l));
    };
    if (accounts.empty()) {
        for (const TsloOrder& o : m_orders)
            legsOf(o);
        return out;
    }
    // The accounts' own orders, in the book's order.
    std::vector<size_t> at;
    for (const std::string& account : accounts)
        if (const auto it = m_byAccount.find(account); it != m_byAccount.end())
            at.insert(at.end(), it->second.begin(), it->second.end());
    std::sort(at.begin(), at.end());
    for (const size_t i : at)
        legsOf(m_orders[i]);
    return out;
}

void TsloDesk::pushAll(const std::string& user, const std::vector<std::string>& pushes)
{
    // An order without a user reaches nobody: "" would be every user.
    if (m_push && !user.empty())
        for (const std::string& m : pushes)
            m_push(user, m);
}

std::vector<std::string> TsloDesk::requests(int code) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_requests.find(code);
    return it == m_requests.end() ? std::vector<std::string>() : it->second;
}

std::string TsloDesk::reply(const RequestText& request)
{
    const std::string text = tslo_desk_detail::record(request);
    const std::vector<std::string> f = recordFields(text);
    const TsloRecord rec = readTsloRecord(f);
    std::vector<std::string> pushes;
    std::string out;
    {
        std::lock_guard lock(m_mutex);
        out = replyLocked(rec, text, f, pushes);
    }
    pushAll(rec.user, pushes);
    return out;
}

std::string TsloDesk::bandRefusalLocked(const TsloOrder& o, const BandPrices& prices) const
{
    return bandRefusal(m_matching, m_band, o.exchange, o.token, prices);
}

std::string TsloDesk::replyLocked(const TsloRecord& rec, const std::string& text, const std::vector<std::string>& f,
                                  std::vector<std::string>& pushes)
{
    const int code = rec.code;
    const std::string head = std::to_string(code + 50) + "|";
    m_requests[code].push_back(text);
    if (m_refuse) {
        m_refuse = false;
        return head + "1|" + m_refuseText + "|||0";
    }
    // A new order names its security; a modify or a cancel names its order
    // by the special number.
    OrderRecordFacts facts;
    facts.user = rec.user;
    facts.client = rec.client;
    facts.namesOrder = code == 121;
    facts.side = rec.side;
    facts.exchange = rec.exchange;
    facts.sentToken = rec.sentToken;
    int token = 0;
    if (const std::string odd = oddOrderRecord(f, facts, m_checks, &token); !odd.empty())
        return head + "1|" + odd + "|||0";
    // Every number it carries reads whole, or nothing is booked.
    if (!rec.invalid.empty())
        return head + "1|" + rec.invalid + "|||0";
    if (code == 121)
        return placeLocked(rec, token, head, pushes);
    auto it = std::find_if(m_orders.begin(), m_orders.end(), [&](const TsloOrder& o) {
        return o.specialNo == rec.specialNo && o.userId == rec.user && o.clientCode == rec.client;
    });
    if (it == m_orders.end())
        return head + "1|TSLO order not found|||0";
    TsloOrder& o = *it;
    const bool allDone = std::all_of(o.legs.begin(), o.legs.end(), [](const TsloLeg& l) { return tslo_desk_detail::done(l.status); });
    if (allDone)
        return head + "1|TSLO order is already complete|||0";
    if (code == 123) {
        for (TsloLeg& l : o.legs) {
            if (tslo_desk_detail::done(l.status))
                continue;
            l.status = "CAN";
            tslo_desk_detail::addEvent(o, l, "Order Cancelled");
            if (l.ordered)
                pushes.push_back(tslo_desk_detail::confirmationOf(o, l, 3, l.quantity - l.traded, l.pricePaise));
        }
        return head + "0|TSLO order cancelled.|||" + std::to_string(o.specialNo);
    }
    return modifyLocked(rec, o, head, pushes);
}

std::string TsloDesk::placeLocked(const TsloRecord& rec, int token, const std::string& head,
                                  std::vector<std::string>& pushes)
{
    if (!rec.whole)
        return head + "1|Invalid TSLO order request|||0";
    TsloOrder o;
    o.userId = rec.user;
    o.clientCode = rec.client;
    o.kind = rec.kind;
    o.token = token;
    o.exchange = rec.exchange;
    o.side = rec.side.empty() ? 'B' : rec.side[0];
    o.quantity = rec.quantity;
    const double price = rec.pricePaise;
    o.disclosed = rec.disclosed;
    o.triggerPaise = rec.triggerPaise;
    o.trailSide = rec.trailSide.empty() ? (o.side == 'B' ? 'S' : 'B') : rec.trailSide[0];
    o.spread = rec.spread;
    o.trailWhenPaise = rec.trailWhenPaise;
    o.bookProfitPaise = rec.bookProfitPaise;
    o.bookProfitDisclosed = rec.bookProfitDisclosed;
    o.info = rec.info;
    o.orderType = rec.orderType;
    o.autoSquareOff = rec.autoSquareOff;
    if (o.kind < 1 || o.kind > 5 || o.quantity <= 0 || o.token == 0)
        return head + "1|Invalid TSLO order details|||0";
    // An order with an entry has its price (0 at the market).
    if (o.kind >= 3 && price < 0)
        return head + "1|Invalid Price (-1)|||0";
    if (o.kind != 5 && o.spread <= 0)
        return head + "1|TSLO spread must be above zero|||0";
    if (const std::string off = offTickRefusal(m_checks, o.exchange, o.token,
                                               {o.kind <= 2 ? 0 : price, o.triggerPaise, o.trailWhenPaise, o.bookProfitPaise});
        !off.empty())
        return head + "1|" + off + "|||0";
    // Every price the order stands on meets the exchange's band, as any
    // order's does: the entry (an order leg's), the trigger and the
    // book-profit price.
    if (const std::string outside = bandRefusalLocked(o, {o.kind <= 2 ? 0 : price, o.triggerPaise, o.bookProfitPaise});
        !outside.empty())
        return head + "1|" + outside + "|||0";
    // A book profit is taken beyond the price the entry trades at (its
    // limit, or the last price for a market entry): one on the loss side
    // would buy and sell back at a loss in one step.
    if (o.kind >= 3 && o.bookProfitPaise > 0) {
        const double entry = price > 0 ? price : static_cast<double>(m_lastPrice ? m_lastPrice(o.exchange, o.token) : 0);
        if (const std::string why = tslo_desk_detail::bookProfitSide(o.side, entry, o.bookProfitPaise); !why.empty())
            return head + "1|" + why + "|||0";
    }
    o.specialNo = m_nextSpecialNo++;
    o.exchangeOrderNo = m_nextExchangeNo++;
    o.time = detail::clockText(pf::clock().localNow());
    const std::string waiting = o.trailWhenPaise > 0 ? "WTRL" : "TRL";
    const auto leg = [&o](int n, char side, double pricePaise, const std::string& status) {
        TsloLeg l;
        l.leg = n;
        l.side = side;
        l.quantity = o.quantity;
        l.pricePaise = pricePaise;
        l.status = status;
        return l;
    };
    if (o.kind <= 2) {
        o.legs.push_back(leg(1, o.trailSide, -1, waiting));
        tslo_desk_detail::addEvent(o, o.legs[0], "Order Placed");
    } else {
        o.legs.push_back(leg(1, o.side, price, "OPN"));
        o.legs.push_back(leg(2, o.trailSide, -1, "ACTIVE"));
        // The order leg is an order at the exchange from now on.
        TsloLeg& first = o.legs[0];
        tslo_desk_detail::orderLeg(first);
        tslo_desk_detail::addEvent(o, first, "Order Placed");
        tslo_desk_detail::addEvent(o, o.legs[1], "Order Placed");
        pushes.push_back(tslo_desk_detail::confirmationOf(o, first, 0, first.quantity, first.pricePaise));
    }
    m_byAccount[o.clientCode].push_back(m_orders.size());
    m_orders.push_back(std::move(o));
    TsloOrder& stored = m_orders.back();
    arriveLocked(stored, pushes);
    return head + "0|TSLO order placed. Special order no " + std::to_string(stored.specialNo) + ".|||"
        + std::to_string(stored.specialNo);
}

std::string TsloDesk::modifyLocked(const TsloRecord& rec, TsloOrder& o, const std::string& head,
                                   std::vector<std::string>& pushes)
{
    // Every field not sent as -1 is taken; the whole change is made on a
    // copy and checked there, and the order takes it only when every check
    // passes: a refused modify changes nothing.
    if (!rec.whole)
        return head + "1|Invalid TSLO modify request|||0";
    TsloOrder changed = o;
    TsloLeg& first = changed.legs[0];
    const bool orderLegOpen = first.ordered && first.status == "OPN";
    bool orderLegChanged = false;
    BandPrices judged;
    // What can no longer change is refused, not answered "modified": the
    // entry's quantity and price once it has traded.
    if (first.status != "OPN"
        && ((rec.quantity > 0 && rec.quantity != changed.quantity)
            || (first.ordered && rec.pricePaise >= 0 && rec.pricePaise != first.pricePaise))) {
        // A trailing order of kinds 1 and 2 has no entry: what it refuses
        // is a change of the trailing order's own quantity.
        if (!first.ordered)
            return head + "1|The trailing order's quantity cannot change|||0";
        return head + "1|The order's entry has traded: its quantity and price can no longer change|||0";
    }
    if (const std::string off = offTickRefusal(m_checks, o.exchange, o.token,
                                               {first.ordered ? rec.pricePaise : 0, rec.triggerPaise, rec.trailWhenPaise,
                                                rec.bookProfitPaise});
        !off.empty())
        return head + "1|" + off + "|||0";
    if (rec.quantity > 0 && first.status == "OPN") {
        orderLegChanged = orderLegChanged || rec.quantity != changed.quantity;
        changed.quantity = rec.quantity;
        for (TsloLeg& l : changed.legs)
            l.quantity = rec.quantity;
    }
    if (rec.pricePaise >= 0 && first.status == "OPN") {
        orderLegChanged = orderLegChanged || rec.pricePaise != first.pricePaise;
        first.pricePaise = rec.pricePaise;
        // An order leg's price is an order's; a trailing leg has none.
        if (first.ordered)
            judged.price = rec.pricePaise;
    }
    if (rec.disclosed >= 0)
        changed.disclosed = rec.disclosed;
    if (rec.triggerPaise >= 0) {
        changed.triggerPaise = rec.triggerPaise;
        judged.trigger = rec.triggerPaise;
    }
    if (rec.spread > 0)
        changed.spread = rec.spread;
    if (rec.trailWhenPaise >= 0)
        changed.trailWhenPaise = rec.trailWhenPaise;
    if (rec.bookProfitPaise >= 0) {
        changed.bookProfitPaise = rec.bookProfitPaise;
        judged.bookProfit = rec.bookProfitPaise;
    }
    changed.autoSquareOff = rec.autoSquareOff;
    if (const std::string outside = bandRefusalLocked(changed, judged); !outside.empty())
        return head + "1|" + outside + "|||0";
    // The book profit against the entry's traded price once it traded, else
    // against the price it will trade at.
    if (changed.kind >= 3 && changed.bookProfitPaise > 0) {
        const double entry = first.traded > 0 && first.tradedPaise > 0 ? first.tradedPaise
            : first.pricePaise > 0                                    ? first.pricePaise
            : static_cast<double>(m_lastPrice ? m_lastPrice(changed.exchange, changed.token) : 0);
        if (const std::string why = tslo_desk_detail::bookProfitSide(changed.side, entry, changed.bookProfitPaise);
            !why.empty())
            return head + "1|" + why + "|||0";
    }
    o = std::move(changed);
    TsloLeg& taken = o.legs[0];
    for (TsloLeg& l : o.legs)
        if (!tslo_desk_detail::done(l.status))
            tslo_desk_detail::addEvent(o, l, "Order Modified");
    if (orderLegOpen && orderLegChanged) {
        pushes.push_back(tslo_desk_detail::confirmationOf(o, taken, 2, taken.quantity - taken.traded, taken.pricePaise));
        // A new price meets the market anew.
        arriveLocked(o, pushes);
    }
    return head + "0|TSLO order modified.|||" + std::to_string(o.specialNo);
}

std::string TsloDesk::report(const RequestText& request)
{
    const std::string client = tslo_desk_detail::at(request.fields, 4);
    std::lock_guard lock(m_mutex);
    if (m_report1205)
        return "641|1205|||0";
    std::vector<std::string> rows;
    for (const TsloOrder& o : m_orders) {
        if (o.clientCode != client)
            continue;
        for (const TsloLeg& l : o.legs) {
            const bool trailing = o.kind <= 2 || l.leg == 2;
            std::vector<std::string> f(30);
            f[0] = std::to_string(o.specialNo);
            f[1] = "0";
            f[2] = std::to_string(o.token);
            f[3] = o.exchange == "CN" || o.exchange == "CB" ? "CD" : "EQ";
            f[4] = o.exchange;
            f[7] = "0";
            f[8] = o.clientCode;
            f[9] = o.userId;
            f[10] = std::to_string(tslo_desk_detail::legOrderNo(o, l));
            f[12] = l.side == 'B' ? "BUY" : "SELL";
            f[13] = std::to_string(l.quantity);
            // A trailing leg shows its book-profit price (-1 without one).
            f[14] = trailing ? tslo_desk_detail::rupees(o.bookProfitPaise, o.exchange) : tslo_desk_detail::rupees(l.pricePaise, o.exchange);
            f[15] = tslo_desk_detail::rupees(o.trailWhenPaise, o.exchange);
            {
                // A currency spread has four decimals: the book keeps them.
                char spread[32];
                pf::c_snprintf(spread, sizeof spread, "%.4f", o.spread);
                f[16] = spread;
            }
            f[17] = tslo_desk_detail::rupees(o.triggerPaise, o.exchange);
            f[18] = std::to_string(o.disclosed);
            f[19] = std::to_string(l.traded);
            f[20] = l.status;
            f[21] = l.status == "TRAD" ? "Traded" : l.status == "CAN" ? "Cancelled by user" : "Pending";
            f[22] = std::to_string(l.leg);
            f[23] = std::to_string(o.kind);
            f[24] = "0";
            f[25] = o.time;
            f[27] = std::to_string(o.autoSquareOff);
            f[29] = tslo_desk_detail::rupees(l.tradedPaise, o.exchange);
            std::string line;
            for (size_t i = 0; i < f.size(); ++i)
                line += (i ? "|" : "") + f[i];
            rows.push_back(std::move(line));
        }
    }
    std::string body = "641|0|OK||" + std::to_string(rows.size()) + "~";
    for (size_t i = 0; i < rows.size(); ++i)
        body += (i ? "^" : "") + rows[i];
    return body;
}

std::string TsloDesk::margin(const RequestText& request)
{
    const std::vector<std::string>& f = request.fields;
    const std::string client = tslo_desk_detail::at(f, 3);
    std::string token = tslo_desk_detail::at(f, 6);
    const std::string exchange = tslo_desk_detail::at(f, 7);
    const int kind = tslo_desk_detail::toInt(tslo_desk_detail::at(f, 8));
    std::lock_guard lock(m_mutex);
    if (m_refuseMargin) {
        m_refuseMargin = false;
        return "455|1|" + m_refuseMarginText + "|" + client;
    }
    if (m_falseEcho) {
        m_falseEcho = false;
        token = std::to_string(tslo_desk_detail::toInt(token) + 1);
    }
    const auto it = m_rates.find(exchange + "/" + std::to_string(kind));
    std::string rate;
    if (it != m_rates.end()) {
        rate = pf::c_fixed(it->second, detail::priceDecimals(exchange));
    } else {
        // The ledger's share as the multiple the terminal divides a value
        // by (until a test sets its own): a derivative, currency or
        // commodity position uses 15 % of its value (written exactly enough
        // that the margin comes out to the paisa), a share its whole value.
        const bool share = kind == 0 && (exchange == "NN" || exchange == "BN");
        rate = share ? std::string("1") : pf::c_fixed(1.0 / 0.15, 10);
    }
    return "455|0|OK|" + client + "||" + token + "|" + exchange + "|" + std::to_string(kind) + "|" + rate;
}

std::string TsloDesk::history(const RequestText& request)
{
    // "650|id|user|4|client|special no"
    const std::string client = tslo_desk_detail::at(request.fields, 4);
    const int specialNo = tslo_desk_detail::toInt(tslo_desk_detail::at(request.fields, 5));
    std::lock_guard lock(m_mutex);
    for (const TsloOrder& o : m_orders) {
        if (o.specialNo != specialNo || o.clientCode != client)
            continue;
        const auto rupees = [&o](double paise) { return tslo_desk_detail::rupees(paise, o.exchange); };
        const auto whole = [](int v) { return v < 0 ? std::string("-1") : std::to_string(v); };
        std::vector<std::string> rows;
        for (const TsloLeg& l : o.legs)
            for (const TsloLeg::Event& e : l.events) {
                // Fields 0-18: special no, exchange order no, leg, side,
                // quantity, order price, disclosed, traded, book-profit
                // price and disclosed, trailing price, spread, stop-loss
                // price, status, remark, source, time, user, auto square-off.
                const std::vector<std::string> f = {
                    std::to_string(o.specialNo),
                    std::to_string(tslo_desk_detail::legOrderNo(o, l)),
                    std::to_string(l.leg),
                    std::string(1, l.side),
                    std::to_string(e.quantity),
                    rupees(e.pricePaise),
                    whole(o.disclosed),
                    std::to_string(e.traded),
                    rupees(o.bookProfitPaise),
                    whole(o.bookProfitDisclosed),
                    rupees(o.trailWhenPaise),
                    pf::c_fixed(o.spread, detail::priceDecimals(o.exchange)),
                    rupees(e.triggerPaise),
                    e.status,
                    e.action,
                    "WEB",
                    detail::historyTimeText(e.time),
                    o.userId,
                    std::to_string(o.autoSquareOff),
                };
                rows.push_back(detail::join(f, '|'));
            }
        return detail::join(rows, '^');
    }
    return {};
}

void TsloDesk::tradeLegLocked(TsloOrder& o, TsloLeg& l, double pricePaise, std::vector<std::string>& pushes)
{
    // One moment: the trade's time and its event's are the same reading.
    const pf::LocalTime now = pf::clock().localNow();
    if (!l.ordered) {
        // A trailing leg fires: it stands at the exchange as an order at
        // the price it trades at, and is confirmed as one before its trade.
        tslo_desk_detail::orderLeg(l);
        l.pricePaise = pricePaise;
        l.status = "OPN";
        tslo_desk_detail::addEvent(o, l, "Order Placed", now);
        pushes.push_back(tslo_desk_detail::confirmationOf(o, l, 0, l.quantity, pricePaise));
    }
    const int qty = l.quantity - l.traded;
    l.status = "TRAD";
    l.traded = l.quantity;
    l.tradedPaise = pricePaise;
    l.tradeTime = detail::tradeTimeText(now);
    tslo_desk_detail::addEvent(o, l, "Order Traded", now);
    pushes.push_back(tslo_desk_detail::confirmationOf(o, l, 100, qty, pricePaise));
}

void TsloDesk::arriveLocked(TsloOrder& o, std::vector<std::string>& pushes)
{
    // The order leg meets the market as a plain order does: crossed now, it
    // trades at the last price; else it rests and trades at its limit.
    TsloLeg& first = o.legs[0];
    first.resting = false;
    if (!m_matching || !m_lastPrice || o.kind < 3 || first.status != "OPN")
        return;
    const int64_t last = m_lastPrice(o.exchange, o.token);
    if (last > 0)
        stepLocked(o, last, pushes);
}

void TsloDesk::stepLocked(TsloOrder& o, int64_t last, std::vector<std::string>& pushes)
{
    const double spreadPaise = o.spread * 100;
    for (TsloLeg& l : o.legs) {
        if (tslo_desk_detail::done(l.status))
            continue;
        if (l.leg == 1 && o.kind >= 3) {
            // The order leg trades like a plain order.
            if (l.status != "OPN")
                return; // leg 2 waits for leg 1
            const std::optional<double> fill = limitFillPaise(l.side, l.pricePaise, l.resting, last);
            if (!fill) {
                l.resting = true;
                return;
            }
            tradeLegLocked(o, l, *fill, pushes);
            TsloLeg& second = o.legs[1];
            second.status = o.trailWhenPaise > 0 ? "WTRL" : "TRL";
            o.triggerPaise = -1;
            continue;
        }
        if (l.status == "WTRL") {
            const bool reached = o.trailSide == 'S' ? last >= o.trailWhenPaise : last <= o.trailWhenPaise;
            if (!reached)
                continue;
            l.status = "TRL";
        }
        if (l.status != "TRL")
            continue;
        const bool sellStop = o.trailSide == 'S';
        const double follow = sellStop ? last - spreadPaise : last + spreadPaise;
        if (o.triggerPaise <= 0)
            o.triggerPaise = follow;
        else
            o.triggerPaise = sellStop ? std::max(o.triggerPaise, follow) : std::min(o.triggerPaise, follow);
        const bool bookProfit =
            o.bookProfitPaise > 0 && (sellStop ? last >= o.bookProfitPaise : last <= o.bookProfitPaise);
        const bool stopped = sellStop ? last <= o.triggerPaise : last >= o.triggerPaise;
        if (bookProfit || stopped)
            tradeLegLocked(o, l, bookProfit ? o.bookProfitPaise : static_cast<double>(last), pushes);
    }
}

void TsloDesk::matchMarket()
{
    std::vector<std::pair<std::string, std::vector<std::string>>> pushes;
    {
        std::lock_guard lock(m_mutex);
        if (!m_matching || !m_lastPrice)
            return;
        for (TsloOrder& o : m_orders) {
            const int64_t last = m_lastPrice(o.exchange, o.token);
            std::vector<std::string> out;
            if (last > 0)
                stepLocked(o, last, out);
            if (!out.empty())
                pushes.emplace_back(o.userId, std::move(out));
        }
    }
    for (const auto& [user, out] : pushes)
        pushAll(user, out);
}

} // namespace tb

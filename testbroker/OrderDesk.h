#pragma once
// The broker's order desk: the single-order transactions (new 101/201,
// modify 102/202, cancel 103/203, square-off 106/204) answered from the
// request record alone, a store of the orders it accepted (for the order book
// later), and the 130 confirmations it pushes on the feed after an accepted
// order. Refusals and the demo matching rule are switches a test sets.
#include "DayBand.h"
#include "OrderRecord.h"
#include "RequestDecoder.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tb {

// One event in an order's life, as the order-history report lists it.
struct DeskEvent {
    std::string action;     // "Order Placed", "Order Modified", "Order Traded", "Order Cancelled"
    std::string status;     // the order's status after the event
    int quantity = 0;       // the order quantity after the event
    int filled = 0;         // the quantity traded so far
    std::string pricePaise; // the order price after the event (as sent)
    std::string triggerPaise;
    std::string time;       // "dd-mm-yyyy hh:mm:ss"
};

struct DeskOrder {
    int64_t orderNo = 0;
    int code = 0;          // the code that placed it
    // The account it is of. An order keeps its account and its user, never
    // the session that placed it: a session is known only to its own login.
    std::string clientCode;
    std::string userId;
    std::string owner;     // the user whose session placed it: its pushes and commands are that user's
    int token = 0;
    std::string exchange;
    char side = 'B';
    int quantity = 0;
    int openQty = 0;       // untraded; a cancelled order keeps it but reports 0 open
    int filled = 0;        // traded, written only when a trade happens
    std::string pricePaise;   // as sent ("150005.00")
    std::string triggerPaise;
    std::string validity;
    int orderMark = 0;
    char amo = 'N';
    // OPN open; SLO a stop-loss order waiting for its trigger; AMO an
    // after-market order, kept until the next session; TRAD; CAN; REJ
    // refused on arrival (a stop-loss whose trigger the market had passed).
    std::string status = "OPN";
    std::string rejectReason; // why the broker refused it (REJ), as the confirmation and history give it
    std::string environment;  // the client-environment field
    int requestNumber = -1;   // OrdReqNo
    // An entry of the cover marks (5, 8) carries its cover leg's stop as
    // its trigger: once it trades, coverLeg names the leg placed for it.
    bool coverEntry = false;
    int64_t coverLeg = 0;
    int64_t coverOf = 0;      // a cover leg: its entry's order number
    double tradedPaise = 0;   // the price it traded at (a currency's has sub-paise); 0 until it trades
    // The order waited in the book for the market to reach it: it trades at
    // its own limit price when the market crosses it, as a resting order
    // does; one that the market already met on arrival (a marketable limit,
    // a market order) trades at the last price then.
    bool resting = false;
    // When its last event happened ("hh:mm:ss"), and when it traded
    // ("dd-Mon-yyyy hh:mm:ss"), by the broker's clock.
    std::string time;
    std::string tradeTime;
    std::vector<DeskEvent> events; // oldest first
};

// An order that can no longer trade, be modified or be cancelled.
bool isDoneStatus(const std::string& status);
// What of an order has traded: the only quantity a position, a limit or a
// margin counts, whatever the order's status.
int tradedQuantity(const DeskOrder& o);
// What of an order still waits in the book (open, a stop-loss waiting for
// its trigger, an after-market order): a refused or cancelled order has none.
int waitingQuantity(const DeskOrder& o);
// The order marks whose trigger is the stop of a cover leg on the other
// side, not a stop-loss of the entry itself.
bool isCoverMark(int mark);
// Whether an order with this trigger is an entry and its cover stop: a new
// order (no square-off, no cover leg itself) of a cover mark with a trigger.
bool carriesCoverStop(const DeskOrder& o, double triggerPaise);

// The order-history reply to "ReportData=505|...&OrderData=<no>-<Y|N>":
// "505|0|OK~" then one row per event joined by '^' (prices in rupees with
// the kind's decimals, as the book gives them), or status 1 for an order
// the broker does not hold.
std::string orderHistoryBody(const std::vector<DeskOrder>& orders, const std::string& orderData);

// The feed's order confirmation of an order ("130,..."): the kinds are the
// terminal's table (0 placed, 2 modified, 3 cancelled, 4 rejected, 6 modify
// rejected, 7 triggered, 100 trade); the price is in paise, as the wire
// carries it; a rejection carries its reason.
std::string orderConfirmation(const DeskOrder& o, int kind, int qty, const std::string& pricePaise,
                              const std::string& reason = {});
// Appends an event of the order's life as it is now, stamped with the
// broker's clock (the books show its time).
void recordOrderEvent(DeskOrder& o, const char* action);
// The price a limit order trades at when the market's last price meets it
// (a buy's limit at or above the last, a sell's at or below; a limit of 0 or
// less is a market order), or nothing while it does not: one that rested in
// the book trades at its own limit, one met on arrival at the last price.
std::optional<double> limitFillPaise(char side, double limitPaise, bool resting, int64_t lastPaise);

// The exchange token of the security an order record names, as the user's
// kind sends it (a 'G' user sends the watch token), or 0 when the broker does
// not list it on that exchange.
using SecurityOf = std::function<int(const std::string& exchange, int sentToken, const std::string& user)>;

// The widest field and the most fields a record of any desk may have: far
// above what the terminal writes (its device id carries the machine's maker,
// model and serial, of any length a maker chooses; a trailing order's
// information carries the build and the device id), so only a record no
// terminal sends is refused.
inline constexpr size_t kOrderFieldWidth = 1024;
inline constexpr size_t kOrderRecordFields = 256;

// Why a user may not act for a client's account: a user the broker does not
// know, or a client that is neither its own (a client user's) nor one the
// broker lists for it (a dealer's or an administrator's). Empty when it may.
using AccountCheck = std::function<std::string(const std::string& user, const std::string& client)>;

// What the one rule for an odd order record asks of the broker's records;
// a check not given takes everything.
// Why a price in paise is off its security's tick (tickRefusal of the
// security's tick); empty when it is on it.
using TickCheck = std::function<std::string(const std::string& exchange, int token, double paise)>;

struct RecordChecks {
    SecurityOf securityOf;
    AccountCheck account;
    TickCheck tick;
};

// Why any of a request's prices (order, trigger, trailing, book profit; 0
// or less: none) is off its security's tick; empty when none is, or without
// a tick check. Every desk asks it, for new and modify.
std::string offTickRefusal(const RecordChecks& checks, const std::string& exchange, int token,
                           std::initializer_list<double> prices);

// What the one rule for an odd order record reads of a record.
struct OrderRecordFacts {
    std::string user;          // the record's user id
    std::string client;        // the account it acts for
    bool namesOrder = true;    // false for a cancel: no side or security to check
    std::string side;          // "B" or "S"
    std::string exchange;
    int sentToken = 0;         // as the record carries it
    bool exchangeToken = false; // the token is the exchange's whatever the user (a basket leg's, turned from its scrip code)
};

// Why the broker refuses an order record before it books anything, whichever
// desk books it (single orders and basket legs, trailing and bracket
// orders, conversions): more fields than any record has, a field wider than
// any, no user, a user who may not act for the account, a side other than B
// or S, a security it does not list. Empty when it takes it; then `token`
// (when given) is the security's exchange token.
std::string oddOrderRecord(const std::vector<std::string>& fields, const OrderRecordFacts& facts,
                           const RecordChecks& checks, int* token = nullptr);

class OrderDesk {
public:
    // Pushes one feed message ("130,...") to the user's connections.
    using FeedPush = std::function<void(const std::string& user, const std::string& message)>;
    // The last price in paise of a security by exchange and token (0 unknown).
    using LastPrice = std::function<int64_t(const std::string& exchange, int token)>;
    // Without `securityOf` every exchange and token is taken as sent.
    OrderDesk(FeedPush push, LastPrice lastPrice, SecurityOf securityOf = {});
    // With matching on, an order or a trigger priced outside its
    // security's band is refused, as the exchange does (off until set).
    void setPriceBand(PriceBand band);
    // A record whose user may not act for its account is refused (every
    // record is taken until set).
    void setAccountCheck(AccountCheck check);
    // A price off its security's tick is refused (every price is taken
    // until set).
    void setTickCheck(TickCheck check);
    // Why the account cannot cover an order (the broker's risk check: the
    // margin the order needs against what is available), empty when it
    // can. Asked for a new order and for a modify that asks for more, never
    // under the desk's lock (the check reads the account's orders). Every
    // order is taken until set.
    using MarginCheck = std::function<std::string(const std::string& client, const std::string& exchange, int token,
                                                  int mark, char side, long quantity, double pricePaise)>;
    void setMarginCheck(MarginCheck check);

    // The reply body to "NoOfOrders=1&OrderData1=<code>|...", empty when the
    // code is not one of the desk's (the caller then answers 404). An order
    // belongs to `user` (empty: the user the record names): its pushes go
    // to that user alone, and only that user modifies or cancels it. A
    // basket leg names its security by the exchange token whatever the
    // user's kind (`exchangeTokens`).
    std::string reply(const RequestText& request, const std::string& user, bool exchangeTokens = false);

    // The next `times` new, modify or cancel requests are refused with 9999.
    void refuseNext(int times = 1, const std::string& message = "Order rejected by RMS");
    // Pushes confirmations after accepted orders (on by default).
    void setConfirmations(bool on);
    // Market orders trade at once at the last price, limit orders when the
    // market crosses them (matchMarket); a stop-loss order waits until the
    // last price reaches its trigger (at or above for a buy, at or below for
    // a sell) and then is a limit order at its price (a market order at a
    // price of 0); an after-market order waits for the next session. On with
    // --demo.
    void setMatching(bool on);
    // One market step: triggers the stop-loss orders the last price has
    // reached and trades the open orders it has crossed.
    void matchMarket();

    std::vector<DeskOrder> orders() const;
    // The orders of these accounts, in the book's order: read through each
    // account's own list, never the whole book.
    std::vector<DeskOrder> ordersOf(const std::set<std::string>& accounts) const;
    int requestCount() const;

private:
    // Books an order at the end of the book and in its account's list.
    DeskOrder& keepLocked(DeskOrder o);
    std::string newOrder(const SingleOrderRecord& rec, int token, const RequestText& r, const std::string& user,
                         std::vector<std::string>& pushes);
    std::string modify(const SingleOrderRecord& rec, const std::string& user, std::vector<std::string>& pushes);
    std::string cancel(const SingleOrderRecord& rec, const std::string& user, std::vector<std::string>& pushes);
    // The user's open order of that number (another user's is not found):
    // empty and `found` set, or the refusal to reply.
    std::string openOrderLocked(int code, int64_t orderNo, const std::string& user, DeskOrder*& found);
    // Why a cover stop cannot be taken for the entry: it must lie beyond
    // the price the entry trades at now, on the loss side: the last price
    // for a market entry or a limit that crosses the market (it trades
    // there on arrival), else its limit. Empty when it can.
    std::string coverStopLocked(const DeskOrder& o, double triggerPaise) const;
    // Why a price or trigger cannot be taken: outside the security's band
    // for the day. Empty when both lie inside it (or there is no band).
    std::string outsideBandLocked(const DeskOrder& o, double pricePaise, double triggerPaise) const;
    // A traded cover entry's leg: the other side, the traded quantity, a
    // stop-loss at the entry's trigger waiting in the book.
    void placeCoverLegLocked(DeskOrder& entry, std::vector<std::string>& pushes);
    void tradeLocked(DeskOrder& o, double pricePaise, std::vector<std::string>& pushes);
    // An open order meets the market as it arrives (placed, modified, or a
    // stop-loss triggered): crossed now, it trades at the last price; else
    // it rests and later trades at its own limit.
    void arriveLocked(DeskOrder& o, std::vector<std::string>& pushes);
    // An open order meets the last price: it trades, or rests from now.
    void meetLocked(DeskOrder& o, int64_t last, std::vector<std::string>& pushes);
    // Why a stop-loss trigger cannot be taken at this last price: a sell's
    // must be below it and a buy's above, or it would fire at once. Empty
    // when it can (or the price is not known).
    std::string passedTriggerLocked(const DeskOrder& o, double triggerPaise) const;

    // Why the account cannot cover the order a record asks for (the margin
    // check at the order's price, the last price for a market order); empty
    // when it can or is not asked. Not under the lock.
    std::string marginRefusal(const SingleOrderRecord& rec, const std::vector<std::string>& fields,
                              const std::string& owner, bool exchangeTokens) const;

    FeedPush m_push;
    LastPrice m_lastPrice;
    MarginCheck m_marginCheck;        // set before the desk serves
    RecordChecks m_checks;            // guarded by m_mutex
    PriceBand m_band;                 // guarded by m_mutex
    mutable std::mutex m_mutex;
    // A deque: a cover leg is added while its entry is in hand.
    std::deque<DeskOrder> m_orders;   // guarded by m_mutex
    // Where each account's orders stand in m_orders, as they were booked.
    std::map<std::string, std::vector<size_t>> m_byAccount; // guarded by m_mutex
    int64_t m_nextOrderNo = 1000001;  // guarded by m_mutex
    int m_refuse = 0;                 // guarded by m_mutex
    std::string m_refuseText;         // guarded by m_mutex
    bool m_confirmations = true;      // guarded by m_mutex
    bool m_matching = false;          // guarded by m_mutex
    int m_requests = 0;               // guarded by m_mutex
};

} // namespace tb

#pragma once
// The broker's trailing stop-loss desk and margin rates: the trailing and
// bracket orders of requests 121 (new), 122 (modify) and 123 (cancel), their
// book (report 640) and the margin query 405 answered with the reference
// rate of the security's exchange segment. With matching on (--demo) leg 1
// trades like a plain order, then leg 2 trails the last price by the spread
// and trades when the market crosses its trigger or its book-profit price.
#include "OrderDesk.h"
#include "RequestDecoder.h"

#include <pf/clock.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tb {

struct TsloLeg {
    int leg = 1;
    char side = 'B';
    int quantity = 0;
    int traded = 0;
    double pricePaise = 0;     // leg 1: the order's price; 0 market
    std::string status;        // OPN, ACTIVE, WTRL, TRL, TRAD, CAN
    double tradedPaise = -1;   // the price it traded at
    std::string tradeTime;     // when it traded (dd-Mon-yyyy hh:mm:ss)
    // The leg stands at the exchange as an order of its own (an order leg
    // from its placing, a trailing leg once it fires): the order book, its
    // history and the confirmations know it by its exchange order number.
    bool ordered = false;
    // The first of its events as that order: a trailing leg's life before
    // it fired belongs to the trailing history only.
    size_t orderedFrom = 0;
    // It met the market on arrival without crossing: it trades at its limit.
    bool resting = false;
    // Its life as the order history and the trailing history list it.
    struct Event {
        std::string action;  // "Order Placed", "Order Traded", ...
        std::string status;
        int quantity = 0;
        int traded = 0;
        double pricePaise = 0;
        double triggerPaise = -1;
        pf::LocalTime time;
    };
    std::vector<Event> events;
};

struct TsloOrder {
    int specialNo = 0;
    int kind = 0;
    std::string userId;
    std::string clientCode;
    int token = 0;
    std::string exchange;
    char side = 'B';
    char trailSide = 'S';
    int quantity = 0;
    int disclosed = -1;
    double spread = 0;         // rupees
    double triggerPaise = -1;
    double trailWhenPaise = -1;
    double bookProfitPaise = -1;
    int bookProfitDisclosed = -1;
    int autoSquareOff = 0;
    std::string orderType;
    std::string info;
    int64_t exchangeOrderNo = 0;
    std::string time = "09:15:00";
    std::vector<TsloLeg> legs;
};

class TsloDesk {
public:
    // The last price in paise of a security by exchange and token (0 unknown).
    using LastPrice = std::function<int64_t(const std::string& exchange, int token)>;
    // Pushes one feed message ("130,...") to a user's connections.
    using FeedPush = std::function<void(const std::string& user, const std::string& message)>;
    // Without `securityOf` every exchange and token is taken as sent.
    explicit TsloDesk(LastPrice lastPrice, FeedPush push = {}, SecurityOf securityOf = {});

    // True for "NoOfOrders=1&OrderData1=121|..." to 123.
    static bool handles(const RequestText& request);
    // The reply to a 121, 122 or 123.
    std::string reply(const RequestText& request);
    // The reply to "ReportData=640|...".
    std::string report(const RequestText& request);
    // The reply to "ReportData=650|id|user|4|client|special no": every
    // event of each leg, prices in rupees with the kind's decimals; empty
    // (the caller answers with its header alone) for an order it does not
    // hold.
    std::string history(const RequestText& request);
    // The reply to "RiskData=405|...".
    std::string margin(const RequestText& request);

    // Switches for tests.
    void refuseNext(const std::string& message = "Order rejected by RMS");
    void failReportWith1205(bool on);
    void refuseNextMargin(const std::string& message = "Margin service unavailable");
    void falseEchoNextMargin();
    // The reference rate of an exchange segment (kind 0 other, 1 derivatives, 2 currency).
    void setMarginRate(const std::string& exchange, int kind, double rate);

    void setMatching(bool on);
    // With matching on, an order leg priced (or triggered) outside its
    // security's band is refused, as at the order desk (off until set).
    void setPriceBand(PriceBand band);
    // A record whose user may not act for its account is refused (every
    // record is taken until set).
    void setAccountCheck(AccountCheck check);
    // A price off its security's tick is refused (taken until set).
    void setTickCheck(TickCheck check);
    // One market step: trades, trails and triggers by the last prices.
    void matchMarket();

    std::vector<TsloOrder> orders() const;
    // Every leg that stands or stood at the exchange as the order it is
    // (an order leg from its placing, a trailing leg once it traded), in
    // the same record as the order desk's: the order book and history, the
    // trade book and the risk reports read them as they read its orders.
    std::vector<DeskOrder> legOrders() const;
    // Those of these accounts' orders alone (every account's when none is named).
    std::vector<DeskOrder> legOrdersOf(const std::set<std::string>& accounts) const;
    // The request texts received, by code (121, 122, 123).
    std::vector<std::string> requests(int code) const;

private:
    void stepLocked(TsloOrder& o, int64_t last, std::vector<std::string>& pushes);
    // The leg trades its quantity at the price; its confirmations (a
    // trailing leg's order, then the trade) go out.
    void tradeLegLocked(TsloOrder& o, TsloLeg& l, double pricePaise, std::vector<std::string>& pushes);
    // Pushes go to the user who placed the order, and to nobody else.
    void pushAll(const std::string& user, const std::vector<std::string>& pushes);
    std::string replyLocked(const TsloRecord& rec, const std::string& text, const std::vector<std::string>& f,
                            std::vector<std::string>& pushes);
    std::string placeLocked(const TsloRecord& rec, int token, const std::string& head, std::vector<std::string>& pushes);
    std::string modifyLocked(const TsloRecord& rec, TsloOrder& o, const std::string& head,
                             std::vector<std::string>& pushes);
    // The one band guard, for the order's prices as given.
    std::string bandRefusalLocked(const TsloOrder& o, const BandPrices& prices) const;
    // The order leg meets the market as it is placed or modified.
    void arriveLocked(TsloOrder& o, std::vector<std::string>& pushes);

    LastPrice m_lastPrice;
    FeedPush m_push;
    RecordChecks m_checks;                              // guarded by m_mutex
    PriceBand m_band;                                   // guarded by m_mutex
    mutable std::mutex m_mutex;
    std::vector<TsloOrder> m_orders;                    // guarded by m_mutex
    // Where each account's orders stand in m_orders: a report reads its
    // accounts' orders without walking every account's.
    std::map<std::string, std::vector<size_t>> m_byAccount; // guarded by m_mutex
    std::map<int, std::vector<std::string>> m_requests; // guarded by m_mutex
    std::map<std::string, double> m_rates;              // guarded by m_mutex; "NN/1" -> rate
    int m_nextSpecialNo = 501;                          // guarded by m_mutex
    int64_t m_nextExchangeNo = 1300000001;              // guarded by m_mutex
    bool m_refuse = false;                              // guarded by m_mutex
    std::string m_refuseText;                           // guarded by m_mutex
    bool m_report1205 = false;                          // guarded by m_mutex
    bool m_refuseMargin = false;                        // guarded by m_mutex
    std::string m_refuseMarginText;                     // guarded by m_mutex
    bool m_falseEcho = false;                           // guarded by m_mutex
    bool m_matching = false;                            // guarded by m_mutex
};

} // namespace tb

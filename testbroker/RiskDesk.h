#pragma once
// The broker's risk service ("/qtrade/qrms.exe", "RiskData="): limits (411),
// open positions (412), holdings (413), unbilled positions (414), today's
// positions (415) and pledge/unpledge (419), answered from a per-client risk
// book. The demo client ABC12 gets a seeded book; the open and today's
// positions also take the order desk's fills, so an order traded in the demo
// shows in the risk reports.
#include "OrderDesk.h"
#include "RequestDecoder.h"
#include "Universe.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tb {

// The rows of one client's reports, as '|' fields in the wire order.
struct RiskBook {
    int segments = 5;                             // the limits header's count
    std::vector<std::string> limits;              // fields 0..57 of the limits record
    std::vector<std::vector<std::string>> positions; // 412 rows, 39 fields
    std::vector<std::vector<std::string>> holdings;  // 413 rows, 29 fields
    std::vector<std::vector<std::string>> unbilled;  // 414 rows, 9 fields
    std::string unbilledTotal;
    std::string unbilledHoldValue;
    std::vector<std::vector<std::string>> todays; // 415 rows, 36 fields
    // Quantities of Maxivane (product 5) positions of the day's fills
    // converted to delivery (product 1): that much of the position's side
    // (its buys when long, its sells when short) counts as delivery from then
    // on, at the position's average when it was converted; the rest stays
    // Maxivane, and later fills count as what they were placed as.
    struct Conversion {
        std::string exchange;
        int token = 0;
        long quantity = 0;
        bool longPosition = true;
        double paise = 0; // the value moved: the quantity at that average
    };
    std::vector<Conversion> conversions;
};

class RiskDesk {
public:
    // The book's orders of one client (the order desk's and every leg of a
    // trailing or bracket order that is an order at the exchange).
    using Orders = std::function<std::vector<DeskOrder>(const std::string& client)>;

    RiskDesk(const Universe& universe, Orders orders);

    // The reply to a "RiskData=" request; empty for an unknown type.
    std::string reply(const RequestText& request);

    // Changes a client's book under the desk's lock (the demo book is seeded
    // first for ABC12).
    void editBook(const std::string& client, const std::function<void(RiskBook&)>& edit);
    RiskBook book(const std::string& client);
    // The client's open positions (412 rows) as the report gives them: the
    // book's with the day's fills joined.
    std::vector<std::vector<std::string>> openPositions(const std::string& client);
    // The client's holdings (413 rows) as the report gives them: the day's
    // delivery sales taken out of them.
    std::vector<std::vector<std::string>> holdings(const std::string& client);
    // The next request of this type is refused with the status and text.
    void refuseNext(int type, int status, const std::string& text);
    // Converts `quantity` of the client's Maxivane (5) open position of that
    // exchange and token to delivery (1): a row of the book's own is split,
    // a position of the day's fills records the conversion. Why not, with
    // nothing changed: no such position, a quantity beyond its size, a
    // cover stop of the position still waiting, or a share sold short
    // beyond the holdings that deliver it. Empty when converted.
    std::string convertToDelivery(const std::string& client, const std::string& exchange, int token, long quantity);

    // The limits' available margin of the client now, in rupees with two
    // decimals: what the conversion query (420) names as available.
    std::string availableMargin(const std::string& client);

    // Why the account cannot cover an order as a broker's risk check
    // refuses it ("Insufficient margin: required 6037.50, available
    // 1000.00"): what the ledger would take for the position with the order
    // traded at `pricePaise` beyond what it takes now, against the account's
    // whole available and its segment pair's. A closing order needs nothing.
    // Empty when it can. `quantity` is the order's (lots for a currency).
    // Not under the order desk's lock: it reads the account's orders.
    std::string marginRefusal(const std::string& client, const std::string& exchange, int token, int mark,
                              char side, long quantity, double pricePaise);

    // Fields of the seeded book, for tests.
    static constexpr int kPositionFields = 39;
    static constexpr int kHoldingFields = 29;
    static constexpr int kTodaysFields = 36;

private:
    // The account's ledger, which every report reads: one position per
    // security and product (the carried row and the day's fills, costed
    // once), what each uses with a security's free holding delivering the
    // day's sales of every mark once, and the holdings less those sales.
    struct Ledger {
        std::vector<std::vector<std::string>> positions; // 412 rows
        std::vector<std::vector<std::string>> holdings;  // 413 rows
    };
    // The ledger's figures of the limits, in rupees: what the positions use
    // and realised today, in all and by the segment pair of the limits'
    // columns (1 equity derivatives, 2 currency, 4 commodity), its
    // futures-and-option-sell column (0) and its options-bought column (1);
    // shares use the whole figures alone.
    struct LedgerFigures {
        double used = 0;
        double realised = 0;
        std::map<int, std::array<double, 2>> bySegment;
    };

    RiskBook& bookLocked(const std::string& client);
    RiskBook seeded() const;
    Ledger ledgerLocked(const RiskBook& b, const std::string& client) const;
    LedgerFigures figuresOf(const Ledger& ledger) const;
    std::vector<std::vector<std::string>> todaysWithOrders(const RiskBook& b, const std::string& client) const;
    std::string pledge(const std::string& itemValue, RiskBook& b,
                       const std::vector<std::vector<std::string>>& holdingsAfterSales);
    // The limits record (411's fields) of the book with the ledger's figures.
    std::vector<std::string> limitsLocked(const RiskBook& b, const std::string& client,
                                          const LedgerFigures& figures) const;

    const Universe& m_universe;
    Orders m_orders;
    std::mutex m_mutex;
    std::map<std::string, RiskBook> m_books;                   // guarded by m_mutex
    std::map<int, std::pair<int, std::string>> m_refusals;     // guarded by m_mutex
};

} // namespace tb

// The demo broker's limits request (411) for one client while the book holds
// other accounts' orders. Each request reads that client's orders alone, so
// a thousand orders of other accounts must not slow it down.
//
// Figure: 2,000 limits requests of ABC12 with its 20 traded orders and 1,000
// traded orders of 100 other accounts in the book. Limit: the same requests
// with ABC12's orders alone in the book, timed in the same run (the
// machine's floor for the same client's work). Goal: at most 1.5x the limit.
// Each is the median of three runs.
//
//   bench_limits
#include "bench_verdict.h"

#include "OrderDesk.h"
#include "RequestDecoder.h"
#include "RiskDesk.h"
#include "Universe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRequests = 2000;
constexpr int kOwnOrders = 20;
constexpr int kOtherOrders = 1000;
constexpr int kOtherAccounts = 100;

struct Book {
    explicit Book(const tb::Universe& universe)
        : orders([](const std::string&, const std::string&) {},
                 [&universe](const std::string& exchange, int token) -> int64_t {
                     const tb::Security* s = universe.byToken(exchange, token);
                     return s ? s->price : 0;
                 }),
          risk(universe, [this](const std::string& client) { return orders.ordersOf({client}); })
    {
        orders.setMatching(true);
    }
    // A market buy of one share of the n-th equity for the account.
    bool buy(const tb::Security& s, const std::string& client)
    {
        const std::string record = "101|S|N|00:00:00:00|" + std::to_string(s.token) + "|NN|B|1|0.00|U1|" + client + "|"
            + client + "|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1";
        return orders.reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + record + "&AClient=N&OrdReqNo=1"), {})
                   .find("|0|")
            != std::string::npos;
    }
    tb::OrderDesk orders;
    tb::RiskDesk risk;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds for kRequests limits requests of ABC12.
double timeLimits(tb::RiskDesk& risk, std::string* reply)
{
    const tb::RequestText request = tb::splitRequest("RiskData=411|S|U1|ABC12|ABC12|4&AClient=N");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i)
        *reply = risk.reply(request);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const tb::Universe universe(1, 400, 2026, 12, 10);
    std::vector<const tb::Security*> equities;
    for (const tb::Security& s : universe.securities())
        if (s.exchange == "NN" && s.inst == "EQ")
            equities.push_back(&s);
    benchverdict::Verdict verdict("bench_limits");
    if (!verdict.require("equities in the universe", equities.size() >= 40, std::to_string(equities.size())))
        return verdict.finish();

    Book alone(universe), busy(universe);
    bool placed = true;
    for (int n = 0; n < kOwnOrders; ++n) {
        placed &= alone.buy(*equities[static_cast<size_t>(n % 40)], "ABC12");
        placed &= busy.buy(*equities[static_cast<size_t>(n % 40)], "ABC12");
    }
    for (int n = 0; n < kOtherOrders; ++n) {
        char account[8];
        std::snprintf(account, sizeof account, "CL%03d", n % kOtherAccounts);
        placed &= busy.buy(*equities[static_cast<size_t>(n % 40)], account);
    }
    verdict.require("every order placed and traded", placed, placed ? "yes" : "no");

    std::vector<double> figure, limit;
    std::string busyReply, aloneReply;
    for (int run = 0; run < 3; ++run) {
        limit.push_back(timeLimits(alone.risk, &aloneReply));
        figure.push_back(timeLimits(busy.risk, &busyReply));
    }
    verdict.require("the same limits either way", busyReply == aloneReply, busyReply.substr(0, 60));
    std::printf("bench_limits (median of 3, %d requests each)\n", kRequests);
    verdict.ratioAtMost("411 with 1,000 orders of other accounts in the book", median(figure), median(limit), 1.5, "ms",
                        "the same requests with the client's orders alone");
    return verdict.finish();
}

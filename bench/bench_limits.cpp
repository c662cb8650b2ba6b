// The demo broker's limits request (411) for one client while the book holds
// other accounts' orders and trailing orders. Each request reads that
// client's orders alone, so a thousand orders of other accounts must not
// slow it down. Timed through the broker's own request path (the request
// decoded, judged by the front door, the account's orders gathered from the
// order desk and the trailing desk, the ledger costed), without a socket.
//
// Figure: 2,000 limits requests of ABC12 with its 20 traded orders, and
// 1,000 traded orders and 1,000 trailing orders of 100 other accounts in the
// book. Limit: the same requests to a broker with ABC12's orders alone,
// timed in the same run (the machine's floor for the same client's work).
// Goal: at most 1.5x the limit. Each is the median of three runs. Every
// order counted is checked to have traded.
//
//   bench_limits
#include "bench_verdict.h"

#include "OrderDesk.h"
#include "RequestDecoder.h"
#include "TestBroker.h"
#include "TsloDesk.h"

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

struct Broker {
    Broker()
    {
        tb::BrokerOptions o;
        o.keepAliveMs = 0;
        o.securities = 400;
        o.year = 2026;
        o.month = 12;
        o.day = 10;
        broker = std::make_unique<tb::TestBroker>(o);
        started = broker->start();
        broker->orderDesk().setMatching(true);
        broker->tsloDesk().setMatching(true);
        session = broker->logIn("U1");
    }
    // A market buy of one share of the security by the user for its account.
    void buy(const tb::Security& s, const std::string& user, const std::string& client)
    {
        const std::string record = "101|S|N|00:00:00:00|" + std::to_string(s.token) + "|NN|B|1|0.00|" + user + "|"
            + client + "|" + client + "|00-00-0000|0|0.00|0|GFD|C|0|N||0|4|VX_1";
        broker->orderDesk().reply(tb::splitRequest("NoOfOrders=1&OrderData1=" + record + "&AClient=N&OrdReqNo=1"), {});
    }
    // A trailing stop-loss order of one share by the user for its account.
    void trail(const tb::Security& s, const std::string& user, const std::string& client)
    {
        lastTrail = broker->tsloDesk().reply(tb::splitRequest(
            "NoOfOrders=1&OrderData1=121|S|" + user + "|" + client + "|" + client + "|4|N|" + std::to_string(s.token)
            + "|NN|B|1|" + std::to_string(s.price) + ".00|0|" + std::to_string(s.price - 200)
            + ".00|S|2.0000|0.00|-1.00|-1|1|info|GFD||4|0&AClient=N"));
    }
    int traded() const
    {
        const std::vector<tb::DeskOrder> orders = broker->orderDesk().orders();
        return static_cast<int>(std::count_if(orders.begin(), orders.end(),
                                              [](const tb::DeskOrder& o) { return o.status == "TRAD"; }));
    }
    std::unique_ptr<tb::TestBroker> broker;
    bool started = false;
    std::string session;
    std::string lastTrail; // the trailing desk's last reply
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds for kRequests limits requests of ABC12 through the broker.
double timeLimits(Broker& b, std::string* reply)
{
    const std::string request = "RiskData=411|" + b.session + "|U1|ABC12|ABC12|4&AClient=N";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i)
        *reply = b.broker->answer("/qtrade/qrms.exe", request);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    Broker alone, busy;
    benchverdict::Verdict verdict("bench_limits");
    if (!verdict.require("the brokers started", alone.started && busy.started && !alone.session.empty(),
                         alone.started && busy.started ? "yes" : "no"))
        return verdict.finish();
    std::vector<const tb::Security*> equities;
    for (const tb::Security& s : alone.broker->universe().securities())
        if (s.exchange == "NN" && s.inst == "EQ")
            equities.push_back(&s);
    if (!verdict.require("equities in the universe", equities.size() >= 40, std::to_string(equities.size())))
        return verdict.finish();

    for (int n = 0; n < kOwnOrders; ++n) {
        alone.buy(*equities[static_cast<size_t>(n % 40)], "U1", "ABC12");
        busy.buy(*equities[static_cast<size_t>(n % 40)], "U1", "ABC12");
    }
    // Each other account is a user's own, as at a broker.
    const auto other = [](int n, const char* prefix) {
        char name[8];
        std::snprintf(name, sizeof name, "%s%03d", prefix, n % kOtherAccounts);
        return std::string(name);
    };
    for (int n = 0; n < kOtherAccounts; ++n)
        busy.broker->addUser(other(n, "V"), "Test@123", "Other", other(n, "CL"));
    for (int n = 0; n < kOtherOrders; ++n) {
        busy.buy(*equities[static_cast<size_t>(n % 40)], other(n, "V"), other(n, "CL"));
        busy.trail(*equities[static_cast<size_t>(n % 40)], other(n, "V"), other(n, "CL"));
    }
    verdict.require("every order traded", alone.traded() == kOwnOrders && busy.traded() == kOwnOrders + kOtherOrders,
                    std::to_string(alone.traded()) + " and " + std::to_string(busy.traded()));
    verdict.require("the other accounts' trailing orders booked",
                    busy.broker->tsloDesk().orders().size() == static_cast<size_t>(kOtherOrders),
                    std::to_string(busy.broker->tsloDesk().orders().size()) + " (" + busy.lastTrail.substr(0, 80) + ")");

    std::vector<double> figure, limit;
    std::string busyReply, aloneReply;
    for (int run = 0; run < 3; ++run) {
        limit.push_back(timeLimits(alone, &aloneReply));
        figure.push_back(timeLimits(busy, &busyReply));
    }
    verdict.require("the limits served", aloneReply.rfind("411|0|", 0) == 0, aloneReply.substr(0, 60));
    verdict.require("the same limits either way", busyReply == aloneReply, busyReply.substr(0, 60));
    std::printf("bench_limits (median of 3, %d requests each)\n", kRequests);
    verdict.ratioAtMost("411 with 1,000 orders and 1,000 trailing orders of other accounts in the book", median(figure),
                        median(limit), 1.5, "ms", "the same requests with the client's orders alone");
    return verdict.finish();
}

/*
 * Runs a test broker inside the process. The constructor builds a Universe of securities from the
 * seed and date, then wires the order, TSLO, risk, special-report and information desks back into
 * the broker's quote, price-band, token and account lookups through callbacks. start builds the
 * downloadable files, opens the HTTP, raw-feed, optional HTTPS and UDP endpoints, and starts the
 * timer thread; stop reverses this. Each HTTP request passes through handleHttp: a fault is
 * claimed, the request is recorded, then route tries scripted replies, front-door refusals, pages,
 * charts, files and finally replyFor's desk dispatch, in that order. Scripting state lives under
 * m_mutex, and m_changed wakes waiters on each recorded request, on release and on stop.
 */
#include "TestBroker.h"

#include "FrontDoor.h"

#include "BrokerText.h"
#include "FeedClient.h"
#include "OrderDesk.h"
#include "RiskDesk.h"
#include "SpecialReportDesk.h"
#include "TsloDesk.h"
#include "OrderReport.h"
#include "TradeReport.h"
#include "BasketDesk.h"
#include "ConversionDesk.h"

#include "ChartHistory.h"
#include "HttpServer.h"
#include "Lzo.h"
#include "TcpListener.h"
#include "TlsContext.h"

#include <pf/clock.h>
#include <pf/html_text.h>
#include <pf/log.h>
#include <pf/sigpipe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

#ifndef TB_FIXTURES_DIR
#define TB_FIXTURES_DIR "testbroker/fixtures"
#endif

namespace tb {

TestBroker::TestBroker(BrokerOptions options) : m_options(std::move(options)), m_rng(m_options.seed)
{
    // If any one of year, month or day is not positive, the whole date comes from the local clock.
    // For example, year and month set with day 0 still give today's full date.
    int y = m_options.year, m = m_options.month, d = m_options.day;
    if (y <= 0 || m <= 0 || d <= 0) {
        const pf::LocalTime now = pf::clock().localNow();
        y = now.year;
        m = now.month;
        d = now.day;
    }
    m_universe = std::make_unique<Universe>(m_options.seed, m_options.securities, y, m, d);
    m_encryption = m_options.encryption;
    // Five exchanges start "Open"; setMarketStatus overwrites one of these or appends a new
    // exchange.
    m_marketStatus = {{"NN", "Open"}, {"BN", "Open"}, {"CN", "Open"}, {"CB", "Open"}, {"MC", "Open"}};
    addUser("U1", "Test@123", "Test User", "ABC12");
    // The order desk pushes feed messages, reads last prices and maps tokens through the broker,
    // so these lambdas capture this and run on the desk's calls.
    m_orderDesk = std::make_unique<OrderDesk>(
        [this](const std::string& user, const std::string& message) { pushFeed(user, message); },
        [this](const std::string& exchange, int token) { return lastPaise(exchange, token); },
        [this](const std::string& exchange, int sent, const std::string& user) { return exchangeTokenOf(exchange, sent, user); });
    // Orders are matched only in demo mode.
    m_orderDesk->setMatching(m_options.demo);
    m_orderDesk->setPriceBand([this](const std::string& exchange, int token) { return priceBand(exchange, token); });
    // One account check is shared by the order desk and the TSLO desk, so both refuse the same
    // user/client pairs.
    const auto account = [this](const std::string& user, const std::string& client) { return accountRefusal(user, client); };
    m_orderDesk->setAccountCheck(account);
    if (m_options.demo)
        m_webLinks = demoWebLinks();
    // RiskDesk reads a client's orders through bookOrdersOf. bookOrdersOf dereferences
    // m_orderDesk, which already exists here, and null-checks m_tsloDesk, which is created only
    // further down.
    m_riskDesk = std::make_unique<RiskDesk>(*m_universe, [this](const std::string& client) { return bookOrdersOf({client}); });
    // The broker's risk check: an order the account cannot cover is refused.
    m_orderDesk->setMarginCheck([this](const std::string& client, const std::string& exchange, int token, int mark,
                                       char side, long quantity, double pricePaise) {
        return m_riskDesk->marginRefusal(client, exchange, token, mark, side, quantity, pricePaise);
    });
    m_specialReports = std::make_unique<SpecialReportDesk>(*m_universe);
    m_informationDesk = std::make_unique<InformationDesk>(*m_universe);
    m_tsloDesk = std::make_unique<TsloDesk>(
        [this](const std::string& exchange, int token) { return lastPaise(exchange, token); },
        [this](const std::string& user, const std::string& message) { pushFeed(user, message); },
        [this](const std::string& exchange, int sent, const std::string& user) { return exchangeTokenOf(exchange, sent, user); });
    m_tsloDesk->setMatching(m_options.demo);
    m_tsloDesk->setPriceBand([this](const std::string& exchange, int token) { return priceBand(exchange, token); });
    m_tsloDesk->setAccountCheck(account);
    // Every desk prices on its security's tick, as an exchange does.
    const auto tick = [this](const std::string& exchange, int token, double paise) {
        const Security* s = m_universe->byToken(exchange, token);
        return s && !s->isIndex() ? tickRefusal(paise, s->tick, s->exchange == "MC") : std::string();
    };
    m_orderDesk->setTickCheck(tick);
    m_tsloDesk->setTickCheck(tick);
}

// Returns the exchange token the desks should use, or 0 when the sent token cannot be placed. A
// user not found in m_users is treated as a non-'G' user.
int TestBroker::exchangeTokenOf(const std::string& exchange, int sent, const std::string& user)
{
    std::lock_guard lock(m_mutex);
    // A 'G' user's records carry the watch token, every other user's the
    // exchange's own.
    const auto u = m_users.find(user);
    const bool watchToken = u != m_users.end() && u->second.type == 'G';
    const Security* s = watchToken ? m_universe->byWatchToken(sent) : m_universe->byToken(exchange, sent);
    // A security found under another exchange is not accepted, so the lookup falls through to the
    // extra-listed check.
    if (s && s->exchange == exchange)
        return s->token;
    // Tokens registered through listSecurity pass unchanged even when the universe does not hold
    // them, but only for non-'G' users.
    return !watchToken && m_extraListed.count({exchange, sent}) > 0 ? sent : 0;
}

// An unknown security or an index has no band and gets {0,0}. The universe lookup runs before the
// lock; only the quote read is done under it.
std::pair<int64_t, int64_t> TestBroker::priceBand(const std::string& exchange, int token)
{
    const Security* s = m_universe->byToken(exchange, token);
    if (!s || s->isIndex())
        return {0, 0};
    std::lock_guard lock(m_mutex);
    const Quote& q = quoteLocked(s->wtoken);
    return {q.lowerBand, q.upperBand};
}

void TestBroker::listSecurity(const std::string& exchange, int token)
{
    std::lock_guard lock(m_mutex);
    m_extraListed.insert({exchange, token});
}

// Returns 0 for a token the universe does not know; otherwise it returns the current quote's last
// price for the security's watch token.
int64_t TestBroker::lastPaise(const std::string& exchange, int token)
{
    const Security* s = m_universe->byToken(exchange, token);
    if (!s)
        return 0;
    std::lock_guard lock(m_mutex);
    return quoteLocked(s->wtoken).last;
}

std::vector<DeskOrder> TestBroker::bookOrdersOf(const std::set<std::string>& accounts) const
{
    // Each desk reads these accounts' orders alone, not the whole book.
    if (accounts.empty())
        return {};
    // TSLO leg orders are appended after the order desk's orders, so callers see desk orders
    // first.
    std::vector<DeskOrder> out = m_orderDesk->ordersOf(accounts);
    if (m_tsloDesk) {
        std::vector<DeskOrder> legs = m_tsloDesk->legOrdersOf(accounts);
        out.insert(out.end(), std::make_move_iterator(legs.begin()), std::make_move_iterator(legs.end()));
    }
    return out;
}

void TestBroker::refuseNextRisk(int type, int status, const std::string& text)
{
    m_riskDesk->refuseNext(type, status, text);
}

// stop checks each member before touching it, so destroying a broker that never started, or failed
// partway through start, is handled.
TestBroker::~TestBroker()
{
    stop();
}

// Steps run in order: keys, files, HTTP, feed, optional TLS, optional UDP, then the timer. The
// first failure returns false with the message in *error, when error is given. Anything opened
// before the failure stays open until stop.
bool TestBroker::start(std::string* error)
{
    auto fail = [error](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    // A TLS reply written to a client that already hung up (a refused
    // certificate, a cancelled exchange) goes through write(), whose SIGPIPE
    // would end the whole process the broker runs in; the terminal ignores
    // it the same way.
    pf::ignoreSigpipe();
    // An empty keyDir falls back to the fixtures folder that TB_FIXTURES_DIR names at build time.
    const std::string keyDir = m_options.keyDir.empty() ? std::string(TB_FIXTURES_DIR) + "/keys" : m_options.keyDir;
    // Key 1 decrypts what the terminal sends; key 2 is loaded too so that either decodes.
    if (!m_decoder.addPrivateKeyFile(keyDir + "/rsa1_private.pem"))
        return fail("cannot read " + keyDir + "/rsa1_private.pem");
    // The result is ignored, so a missing second key does not stop the broker; only the first key
    // is required.
    m_decoder.addPrivateKeyFile(keyDir + "/rsa2_private.pem");

    // The files are built before any listener opens, so request handlers never see m_files partly
    // filled.
    m_files["/security/security.lzo"] = lzoCompress(m_universe->masterText());
    m_files["/security/category.lzo"] = lzoCompress(m_universe->categoryText());
    m_files["/security/services.lzo"] = lzoCompress(m_universe->servicesText());
    m_files["/security/PellbrookSecFile.lzo"] = lzoCompress(m_universe->advisoryText());
    // Incremental files 1 to 9 match the 0–9 range that setIncrementalDue clamps to.
    for (int n = 1; n <= 9; ++n)
        m_files["/security/security_" + std::to_string(n) + ".lzo"] = lzoCompress(m_universe->incrementalText(n));
    m_files["/alert.wav"] = detail::alertWav();
    m_files["/events/terms.html"] = "<html><head><title>Terms &amp; Conditions</title></head><body><h1>Terms &amp; "
                                    "Conditions</h1><p>The day's events of the test broker.</p></body></html>";
    // The Windows-only runtime and chart control have no meaning here: small stand-ins.
    m_files["/Vortanex/MFC42.lzo"] = lzoCompress("runtime library stand-in of the test broker\n");
    m_files["/Vortanex/QuenmarkChartX.lzo"] = lzoCompress("chart control stand-in of the test broker\n");

    // The feed path is a raw route, so it skips handleHttp and is served by rawFeed instead.
    // rawFeed rebuilds the request head for serveFeed without any Expect header; the header name
    // is matched case-insensitively.
    m_http = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handleHttp(r, "http"); });
    auto rawFeed = [this](const std::shared_ptr<Connection>& c, const HttpRequest& r, std::string pending) {
        // The head the feed reads its session from; the server answered an
        // expected continue already.
        std::string head = r.method + " " + r.target + " HTTP/1.1";
        for (const auto& [name, value] : r.headers) {
            std::string lower = name;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower != "expect")
                head += "\r\n" + name + ": " + value;
        }
        if (!answeredByFault(c))
            serveFeed(c, head, std::move(pending));
    };
    m_http->addRawRoute(detail::kFeedPath, rawFeed);
    if (!m_http->listen(m_options.host, m_options.httpPort))
        return fail("cannot listen on HTTP port " + std::to_string(m_options.httpPort));
    // The day events' terms are a page of the broker's own.
    m_informationDesk->setTermsLink("http://" + m_options.host + ":" + std::to_string(httpPort()) + "/events/terms.html");

    m_feed = std::make_unique<TcpListener>();
    // Plain feed connections send their head directly: the listener reads up to 64 KiB until the
    // blank line and passes any bytes already read past it as the pending data.
    const bool feedOk = m_feed->listen(m_options.host, m_options.feedPort, [this](const std::shared_ptr<Connection>& c) {
        std::string buffer;
        if (!readUntil(*c, buffer, "\r\n\r\n", 64 * 1024))
            return;
        const size_t end = buffer.find("\r\n\r\n");
        if (!answeredByFault(c))
            serveFeed(c, buffer.substr(0, end), buffer.substr(end + 4));
    });
    if (!feedOk)
        return fail("cannot listen on feed port " + std::to_string(m_options.feedPort));

    // Without a given tlsDir, a fresh temporary folder holds the certificates. m_tlsTempDir
    // remembers it so that stop deletes it.
    if (m_options.tls) {
        std::string dir = m_options.tlsDir;
        if (dir.empty()) {
            char tmpl[] = "/tmp/testbroker-tls-XXXXXX";
            if (!mkdtemp(tmpl))
                return fail("cannot create a folder for the test certificates");
            dir = tmpl;
            m_tlsTempDir = dir;
        }
        std::string why;
        m_tls = TlsContext::create(dir, &why, m_options.tlsCertificate);
        if (!m_tls)
            return fail(why);
        m_https = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handleHttp(r, "https"); });
        m_https->addRawRoute(detail::kFeedPath, rawFeed);
        if (!m_https->listen(m_options.host, m_options.httpsPort, m_tls->context()))
            return fail("cannot listen on HTTPS port " + std::to_string(m_options.httpsPort));
    }

    // The UDP socket is opened only when a port is configured; it is not bound here.
    if (m_options.udpPort) {
        m_udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_udpFd < 0)
            return fail("cannot open the UDP socket");
    }
    {
        // Clearing m_stopping under the lock before the timer starts lets a broker that was
        // stopped run its timer loop again.
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_timer = std::thread([this] { timerLoop(); });
    return true;
}

// Setting m_stopping and notifying first makes sleepUnlessStopped and waitForRequest return early.
// This lets the timer thread be joined before the servers stop.
void TestBroker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_timer.joinable())
        m_timer.join();
    if (m_http)
        m_http->stop();
    if (m_https)
        m_https->stop();
    if (m_feed)
        m_feed->stop();
    if (m_udpFd >= 0) {
        ::close(m_udpFd);
        m_udpFd = -1;
    }
    if (!m_tlsTempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_tlsTempDir, ec);
        m_tlsTempDir.clear();
    }
}

uint16_t TestBroker::httpPort() const
{
    return m_http ? m_http->port() : 0;
}

uint16_t TestBroker::feedPort() const
{
    return m_feed ? m_feed->port() : 0;
}

uint16_t TestBroker::httpsPort() const
{
    return m_https ? m_https->port() : 0;
}

std::string TestBroker::connectToMap() const
{
    std::string map = m_options.host + ":80:127.0.0.1:" + std::to_string(httpPort());
    if (m_https)
        map += "," + m_options.host + ":443:127.0.0.1:" + std::to_string(httpsPort());
    return map;
}

std::string TestBroker::caCertPath() const
{
    return m_tls ? m_tls->caPath() : std::string();
}

// --- scripting -------------------------------------------------------------

void TestBroker::setEncryption(int type)
{
    // The value is read back in the ED=19 reply in replyFor.
    std::lock_guard lock(m_mutex);
    m_encryption = type;
}

void TestBroker::setIncrementalDue(int fileNumber)
{
    std::lock_guard lock(m_mutex);
    // Values are clamped, so 12 becomes 9 and -1 becomes 0. A value of 0 means no incremental file
    // is due, and securityStamp then reports the full file.
    m_incrementalDue = std::clamp(fileNumber, 0, 9);
}

void TestBroker::setMarketStatus(const std::string& exchange, const std::string& status)
{
    std::lock_guard lock(m_mutex);
    // The first entry for the exchange is updated in place; an unknown exchange is appended,
    // keeping the existing order.
    for (auto& [e, s] : m_marketStatus)
        if (e == exchange) {
            s = status;
            return;
        }
    m_marketStatus.emplace_back(exchange, status);
}

void TestBroker::setReply(const std::string& key, const std::string& body, int times)
{
    std::lock_guard lock(m_mutex);
    // times 0 removes the reply. A positive count is used up one by one in route. A negative count
    // never reaches zero there, so that reply answers for good.
    if (times == 0)
        m_replies.erase(key);
    else
        m_replies[key] = {body, times};
}

void TestBroker::armFault(const std::string& path, const HttpFault& fault)
{
    std::lock_guard lock(m_mutex);
    // Faults queue per path in arming order. The front fault is used `times` times before the next
    // one applies.
    m_faults[path].push_back(fault);
}

void TestBroker::armKeyFault(const std::string& key, const HttpFault& fault)
{
    std::lock_guard lock(m_mutex);
    m_keyFaults[key].push_back(fault);
}

void TestBroker::armFeedFaults(const FeedFaults& faults)
{
    std::lock_guard lock(m_mutex);
    // Replaces every earlier feed fault at once rather than queueing.
    m_feedFaults = faults;
}

// --- requests --------------------------------------------------------------

RecordedRequest TestBroker::record(std::string channel, std::string method, std::string path, std::string query,
                                   std::string rawBody, HttpFault* keyFault)
{
    RecordedRequest r;
    r.channel = std::move(channel);
    r.method = std::move(method);
    r.path = std::move(path);
    r.query = std::move(query);
    r.rawBody = std::move(rawBody);
    // A page address carries its request percent-encoded; a query without
    // '%' reads as it is.
    const std::string plainQuery = r.method == "GET" ? detail::percentDecoded(r.query) : std::string();
    r.decoded = m_decoder.decode(r.method == "GET" ? std::string_view(plainQuery) : std::string_view(r.rawBody));
    r.request = splitRequest(r.decoded.text);
    if (r.decoded.encryption < 0)
        pf::logLine(2, "testbroker: " + r.path + ": " + r.decoded.error);
    {
        std::lock_guard lock(m_mutex);
        // Claimed before the request is seen, like a path's fault.
        auto armed = keyFault ? m_keyFaults.find(r.key()) : m_keyFaults.end();
        if (armed != m_keyFaults.end() && !armed->second.empty()) {
            *keyFault = armed->second.front();
            if (--armed->second.front().times <= 0)
                armed->second.pop_front();
        }
        // Sequence numbers start at 1 and keep rising across clearRequests.
        r.seq = ++m_seq;
        m_requests.push_back(r);
    }
    // Wakes waitForRequest callers, which rescan the whole list.
    m_changed.notify_all();
    return r;
}

std::vector<RecordedRequest> TestBroker::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<RecordedRequest> TestBroker::waitForRequest(const std::function<bool(const RecordedRequest&)>& match,
                                                          int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    std::optional<RecordedRequest> found;
    // The match function runs with the broker's mutex held. The result is the earliest recorded
    // match, or empty on timeout or on stop.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const RecordedRequest& r : m_requests)
            if (match(r)) {
                found = r;
                return true;
            }
        return m_stopping;
    });
    return found;
}

std::optional<RecordedRequest> TestBroker::waitForKey(const std::string& key, int timeoutMs) const
{
    return waitForRequest([&key](const RecordedRequest& r) { return r.key() == key; }, timeoutMs);
}

void TestBroker::clearRequests()
{
    std::lock_guard lock(m_mutex);
    // Only the list is cleared; m_seq keeps counting.
    m_requests.clear();
}

bool TestBroker::sleepUnlessStopped(int ms)
{
    std::unique_lock lock(m_mutex);
    // Capturing m_released lets releaseHeld end the wait early. Even then it returns true, because
    // only a stop makes the result false.
    const uint64_t released = m_released;
    m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                       [this, released] { return m_stopping || m_released != released; });
    return !m_stopping;
}

void TestBroker::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
    }
    m_changed.notify_all();
}

// --- downloads ---------------------------------------------------------------

std::string TestBroker::fileBody(const std::string& path) const
{
    {
        std::lock_guard lock(m_mutex);
        // A replaced body wins over the built file. An unknown path gives an empty string, which
        // route turns into a 404; so does a file replaced with an empty body.
        if (const auto replaced = m_replacedFiles.find(path); replaced != m_replacedFiles.end())
            return replaced->second;
    }
    const auto it = m_files.find(path);
    return it == m_files.end() ? std::string() : it->second;
}

void TestBroker::replaceFile(const std::string& path, const std::string& body)
{
    std::lock_guard lock(m_mutex);
    m_replacedFiles[path] = body;
}

// Gives one of three stamps, and field 3 is a size. With file 3 due: "3-0-<size of
// security_3.lzo>-<full size>". With the terminal's date equal to the master date: "0-0-0-<full>".
// Otherwise: "0-<security count>-<full>-<full>".
std::string TestBroker::securityStamp(const std::string& secDate) const
{
    int due = 0;
    {
        std::lock_guard lock(m_mutex);
        due = m_incrementalDue;
    }
    const size_t full = fileBody("/security/security.lzo").size();
    // Field 3 must be the exact size of the file due now: the terminal compares it
    // with what it receives.
    if (due > 0)
        return std::to_string(due) + "-0-" + std::to_string(fileBody("/security/security_" + std::to_string(due) + ".lzo").size())
            + "-" + std::to_string(full);
    if (secDate == m_universe->date())
        return "0-0-0-" + std::to_string(full);
    return "0-" + std::to_string(m_universe->securities().size()) + "-" + std::to_string(full) + "-"
        + std::to_string(full);
}

// --- HTTP exchanges ------------------------------------------------------------

bool TestBroker::takeFault(const std::string& path, HttpFault* fault)
{
    std::lock_guard lock(m_mutex);
    // Returns false when nothing is armed. Otherwise it copies the front fault and pops it once
    // its uses run out.
    auto it = m_faults.find(path);
    if (it == m_faults.end() || it->second.empty())
        return false;
    *fault = it->second.front();
    if (--it->second.front().times <= 0)
        it->second.pop_front();
    return true;
}

void TestBroker::delayEveryReply(int ms)
{
    std::lock_guard lock(m_mutex);
    // Negative values turn the delay off rather than being kept.
    m_everyReplyDelayMs = ms > 0 ? ms : 0;
}

bool TestBroker::sleepEveryReplyDelay()
{
    int ms = 0;
    {
        std::lock_guard lock(m_mutex);
        ms = m_everyReplyDelayMs;
    }
    // False only when a stop cut the delay short.
    return ms <= 0 || sleepUnlessStopped(ms);
}

// Returns true when the feed connection has already been handled: by a stop during a delay, a
// drop, or a written status reply. It returns false so the caller serves the feed normally. A
// fault with neither drop nor status only adds its delay.
bool TestBroker::answeredByFault(const std::shared_ptr<Connection>& c)
{
    if (!sleepEveryReplyDelay())
        return true;
    // The feed's opening request answers armed faults like any HTTP path (the stream's proxy loop).
    HttpFault fault;
    if (!takeFault(detail::kFeedPath, &fault))
        return false;
    if (fault.delayMs > 0 && !sleepUnlessStopped(fault.delayMs))
        return true;
    if (fault.drop)
        return true;
    if (!fault.status)
        return false;
    const std::string body = fault.emptyBody ? std::string() : HttpServer::statusText(fault.status);
    std::string out = "HTTP/1.1 " + std::to_string(fault.status) + " " + HttpServer::statusText(fault.status) + "\r\n";
    // A 407 carries a Basic challenge so that the client's proxy authentication path is exercised.
    if (fault.status == 407)
        out += "Proxy-Authenticate: Basic realm=\"testbroker\"\r\n";
    c->writeAll(out + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return true;
}

HttpReply TestBroker::handleHttp(const HttpRequest& r, const std::string& channel)
{
    // The fault is claimed before the request is recorded: a test that sees
    // the request and sends the next one must not find the fault still armed
    // for that one.
    HttpFault fault;
    // A path fault takes priority; the key fault is considered only when no path fault was taken.
    bool faulted = takeFault(r.path, &fault);
    HttpFault keyFault;
    keyFault.times = 0; // none armed
    RecordedRequest req = record(channel, r.method, r.path, r.query, r.body, faulted ? nullptr : &keyFault);
    if (!faulted && keyFault.times > 0) {
        fault = keyFault;
        faulted = true;
    }
    if (!sleepEveryReplyDelay())
        return HttpReply{0, {}, {}, true};
    if (faulted && fault.delayMs > 0 && !sleepUnlessStopped(fault.delayMs))
        return HttpReply{0, {}, {}, true};
    if (faulted && fault.drop)
        return HttpReply{0, {}, {}, true};
    // The route still runs when a fault overrides the status, so scripted reply counts are used up
    // and desk side effects happen as usual.
    const HttpReplyText t = route(req);
    HttpReply out{t.status, t.body, t.contentType, false};
    // A faulted status replaces the routed body with that status's text.
    if (faulted && fault.status) {
        out.status = fault.status;
        out.body = HttpServer::statusText(fault.status);
    }
    if (faulted && fault.emptyBody)
        out.body.clear();
    if (faulted)
        out.cutAfter = fault.cutAfter;
    return out;
}

TestBroker::HttpReplyText TestBroker::route(const RecordedRequest& req)
{
    HttpReplyText out;
    {
        std::lock_guard lock(m_mutex);
        // A GET tries its path twice; any other method tries its full key first, then its bare
        // path. A positive count is used up, and the entry is erased when it reaches zero.
        for (const std::string& key : {req.method == "GET" ? req.path : req.key(), req.path}) {
            auto it = m_replies.find(key);
            if (it == m_replies.end())
                continue;
            out.body = it->second.first;
            if (it->second.second > 0 && --it->second.second == 0)
                m_replies.erase(it);
            return out;
        }
    }
    // A front-door refusal is recorded for doorRefusals. A GET gets an HTML page naming the
    // reason; other methods get refusedReply.
    if (const std::string why = frontDoorRefusal(req); !why.empty()) {
        recordDoorRefusal(req, why);
        if (req.method != "GET")
            out.body = refusedReply(req, why);
        else {
            // A page the browser opens: the reason as the page's text.
            out.contentType = "text/html";
            out.body = "<html><head><title>Vortanex</title></head><body><p id=\"refused\">" + pf::htmlEscaped(why)
                + "</p></body></html>";
        }
        return out;
    }
    if (req.method == "GET" && req.path == "/qtrade/qlogin.exe") {
        // The pages the terminal opens in the browser ("LoginData=1002|user|
        // client|link"): titled by the link number and naming the client, so
        // a navigation is checked by what it shows; with a link to a second page.
        const std::vector<std::string>& f = req.request.fields;
        const std::string link = f.size() > 3 ? f[3] : "";
        // The page names the account, never a session: a page asked with
        // the login's session shows the session's client code.
        std::string client = f.size() > 2 ? f[2] : "";
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_sessionUsers.find(client); it != m_sessionUsers.end()) {
                const auto u = m_users.find(it->second);
                client = u != m_users.end() ? u->second.clientCode : std::string();
            }
        }
        const auto user = req.request.items.find("ClientUserId");
        out.contentType = "text/html";
        out.body = "<html><head><title>Vortanex link " + pf::htmlEscaped(link) + "</title></head><body><h1>Vortanex test broker</h1><p>" +
                   pf::htmlEscaped(req.request.key()) + "</p><p id=\"link\">Link " + pf::htmlEscaped(link) + "</p><p id=\"client\">Client " +
                   pf::htmlEscaped(client) + (user != req.request.items.end() && !user->second.empty() ? " for " + pf::htmlEscaped(user->second) : std::string()) +
                   "</p><p><a id=\"next\" href=\"/qtrade/weblink2.html\">Second page</a></p></body></html>";
        return out;
    }
    if (req.method == "GET" && req.path == "/qtrade/weblink2.html") {
        out.contentType = "text/html";
        out.body = "<html><head><title>Vortanex second page</title></head><body><p>Second page</p></body></html>";
        return out;
    }
    if (req.method == "GET" && req.path == "/zqvdata/mktdata.exe") {
        // The market-data site's company page: it names the scrip asked for.
        const std::string query = detail::percentDecoded(req.query);
        const std::string key = "param=";
        const size_t at = query.find(key);
        out.contentType = "text/html";
        out.body = "<html><body><h1>Company profile</h1><p>"
            + pf::htmlEscaped(at == std::string::npos ? std::string() : query.substr(at + key.size()))
            + "</p></body></html>";
        return out;
    }
    if (req.method == "GET" && req.path == "/qtrade/qlogout.exe") {
        // The logout page the terminal opens at its exit: it names the client.
        out.contentType = "text/html";
        out.body = "<html><head><title>Vortanex logged out</title></head><body><p>Logged out</p><p id=\"client\">"
            + pf::htmlEscaped(detail::percentDecoded(req.query)) + "</p></body></html>";
        return out;
    }
    if (req.method == "GET" && (req.path.rfind("/charts/", 0) == 0 || req.path == "/qtrade/feeds.exe")) {
        // Chart histories: "/charts/<wtoken>.lzo" and "feeds.exe?ctoken=<t>|0"
        // (a security) or "|1" (an index broadcast id, the index's watch token).
        int token = 0, flag = 0;
        bool known = false;
        std::string text;
        if (req.path.rfind("/charts/", 0) == 0) {
            const std::string name = req.path.substr(8);
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lzo") == 0) {
                try {
                    token = std::stoi(name.substr(0, name.size() - 4));
                    known = true;
                } catch (...) {
                }
            }
            const Security* s = known ? m_universe->byWatchToken(token) : nullptr;
            if (s) {
                // Daily charts cover 500 sessions unless m_chartSessions sets a count for that
                // watch token.
                int sessions = 500;
                {
                    std::lock_guard lock(m_mutex);
                    auto it = m_chartSessions.find(token);
                    if (it != m_chartSessions.end())
                        sessions = it->second;
                }
                text = eodChartText(*s, sessions, pf::clock().nowSeconds(), m_options.seed);
            }
            known = s != nullptr;
        } else if (chartTokenOf(req.query, token, flag)) {
            const Security* s = m_universe->byWatchToken(token);
            // The flag must agree with the security: 1 only for an index, 0 only for a non-index;
            // otherwise the reply is a 404.
            if (s && (flag == 1) == s->isIndex()) {
                text = intradayChartText(*s, pf::clock().nowSeconds(), quote(token), m_options.seed);
                known = true;
            }
        }
        if (!known) {
            out.status = 404;
            out.body = "Not Found";
            return out;
        }
        out.contentType = "application/octet-stream";
        out.body = lzoCompress(text);
        return out;
    }
    // Any other GET serves a downloadable file. Paths ending in ".html" are sent as pages,
    // everything else as binary.
    if (req.method == "GET") {
        out.body = fileBody(req.path);
        if (out.body.empty()) {
            out.status = 404;
            out.body = "Not Found";
        } else {
            const bool page = req.path.size() > 5 && req.path.compare(req.path.size() - 5, 5, ".html") == 0;
            out.contentType = page ? "text/html" : "application/octet-stream";
        }
        return out;
    }
    // Every non-GET goes to replyFor. An empty answer becomes a 404 and a log line with the key
    // cut to 60 characters and non-printables replaced by dots.
    out.body = replyFor(req);
    if (out.body.empty() && req.path != "/cgi-bin/Glenvarro/upd_feeds.exe") {
        out.status = 404;
        out.body = "Unknown request";
        std::string key = req.key().substr(0, 60);
        for (char& ch : key)
            if (!std::isprint(static_cast<unsigned char>(ch)))
                ch = '.';
        pf::logLine(2, "testbroker: no reply for " + req.path + " " + key);
    }
    return out;
}

// Tries the path and keyword checks in order and returns the first match, or an empty string when
// none applies.
std::string TestBroker::replyFor(const RecordedRequest& req)
{
    const RequestText& r = req.request;
    const std::vector<std::string>& f = r.fields;
    const std::string code = r.code();
    const std::string& path = req.path;

    // Reports the current encryption type together with the host and bound HTTP port.
    if (path == "/qtrade/qencdet.exe" && req.key() == "ED=19") {
        std::lock_guard lock(m_mutex);
        return "0|OK||" + std::to_string(m_encryption) + "|||" + m_options.host + "|" + std::to_string(httpPort())
            + "|a|b|0|0";
    }
    if (path == "/qtrade/qlogin.exe" && r.keyword == "LoginData")
        return sessionReply(req);
    if (path == "/qtrade/qnews.exe" && SpecialReportDesk::handles(r))
        return m_specialReports->reply(r);
    if (path == "/qtrade/qphone.exe" && r.keyword == "ReportData")
        return sessionReply(req);
    if (path == "/qtrade/qreport.exe" && r.keyword == "ReportData"
        && (code == "600" || code == "610" || code == "640" || code == "505" || code == "650")) {
        // A book or a history names its user and the account it is of (the
        // order history the account first); the order report may ask for
        // all of the user's accounts.
        const std::string user = detail::field(f, 2);
        // The order history (505) names its account in field 3; the other reports name it in field
        // 4. For code 600, field 6 other than "1" lets the report cover all of the user's
        // accounts.
        const std::string client = detail::field(f, code == "505" ? 3 : 4);
        std::set<std::string> accounts;
        if (const std::string why = reportRefusal(user, client, code == "600" && detail::field(f, 6) != "1", &accounts);
            !why.empty())
            return refusedReply(req, why);
        if (code == "600") {
            // Packed with LZO when the login announced compressed replies (field 25).
            const std::string body = orderReportBody(bookOrdersOf(accounts), *m_universe, f);
            std::lock_guard lock(m_mutex);
            // Field 25 comes from the login's stored fields, read under the lock.
            const auto it = m_loginFields.find(25);
            return it != m_loginFields.end() && it->second == "1" ? lzoCompress(body) : body;
        }
        if (code == "640")
            return m_tsloDesk->report(r);
        if (code == "505") {
            const auto it = r.items.find("OrderData");
            return orderHistoryBody(bookOrdersOf(accounts), it == r.items.end() ? std::string() : it->second);
        }
        if (code == "650") {
            // "ReportData=650|id|user|4|cc|specialno": the desk's events of
            // the order's legs, or rows a test scripted in their place.
            const int no = detail::toInt(detail::field(f, 5));
            {
                std::lock_guard lock(m_mutex);
                const auto it = m_tsloHistory.find(no);
                if (it != m_tsloHistory.end())
                    return "650|0|OK|" + std::to_string(no) + "~" + detail::join(it->second, '^');
            }
            return "650|0|OK|" + std::to_string(no) + "~" + m_tsloDesk->history(r);
        }
        return tradeReportBody(bookOrdersOf(accounts), *m_universe, f);
    }
    if (path == "/qtrade/qreport.exe" && r.keyword == "ReportData") {
        if (code == "920")
            return "921|0|0|2|2~1|1^2|2";
        if (code == "810")
            return "811|0|Thank you for your feedback";
        if (code == "900")
            return "901|0|||Buy SBIN above 830~0~Target 870 Stop loss 805|Sell WIPRO below 295~1~Target 280|END";
        // Lists at most four CN securities of instrument "FC", in universe order.
        if (code == "930") {
            std::vector<std::string> rows;
            for (const Security& s : m_universe->securities())
                if (s.exchange == "CN" && s.inst == "FC" && rows.size() < 4)
                    rows.push_back(std::to_string(s.wtoken) + "|" + detail::paiseText(s.price * 100));
            return "931|0||" + std::to_string(rows.size()) + "~" + detail::join(rows, '^');
        }
    }
    if (path == "/qtrade/Glenvarro.exe" && r.keyword == "WD")
        return watchReply(req);
    // Every RiskData request is checked for its user and account first; only a request that passes
    // reaches the code-specific branches below.
    if (path == "/qtrade/qrms.exe" && r.keyword == "RiskData") {
        // Every risk request names its user, then the account it is of.
        std::set<std::string> accounts;
        if (const std::string why = reportRefusal(detail::field(f, 2), detail::field(f, 3), false, &accounts);
            !why.empty())
            return refusedReply(req, why);
    }
    if (path == "/qtrade/qrms.exe" && r.keyword == "RiskData" && code == "405")
        return m_tsloDesk->margin(r);
    if (path == "/qtrade/qrms.exe" && r.keyword == "RiskData" && code == "420")
        return conversionQueryReply(r, *m_riskDesk);
    if (path == "/qtrade/qrms.exe" && r.keyword == "RiskData")
        return m_riskDesk->reply(r);
    if (path == "/qtrade/feeds.exe" && r.keyword == "mktcaptok")
        return turnoverReply(code == "2" ? 2 : 1);
    if (path == "/zqvdata/mktdata.exe" && r.keyword == "data")
        return marketDataReply(r);
    // Returns the bid, ask and last price of the given watch token, with zeros between them. The
    // quote is read under the lock that quoteLocked needs.
    if (path == "/qtrade/feeds.exe" && r.keyword == "action" && code == "L") {
        const auto it = r.items.find("token");
        const int w = detail::toInt(it == r.items.end() ? std::string() : it->second);
        std::lock_guard lock(m_mutex);
        const Quote q = quoteLocked(w);
        return "S*0," + std::to_string(q.bid) + ",0," + std::to_string(q.ask) + ",0," + std::to_string(q.last);
    }
    if (path == "/cgi-bin/feeds" && r.keyword == "Token")
        return pollReply(r);
    if (path == "/qtrade/qtrade.exe" && TsloDesk::handles(r))
        return m_tsloDesk->reply(r);
    // A NoOfOrders request whose first OrderData1 field is "110" goes to the conversion desk; any
    // other NoOfOrders request goes to the order desk.
    if (path == "/qtrade/qtrade.exe" && r.keyword == "NoOfOrders"
        && detail::field(detail::split(r.items.count("OrderData1") ? r.items.at("OrderData1") : std::string(), '|'), 0)
            == "110")
        return conversionReply(r, *m_riskDesk, [this](const std::string& user, const std::string& client) {
            return accountRefusal(user, client);
        });
    if (path == "/qtrade/qtrade.exe" && r.keyword == "NoOfOrders")
        return m_orderDesk->reply(r, {});
    if (path == "/qtrade/qbasket.exe" && r.keyword == "OrdReqNo")
        return basketReply(r, *m_orderDesk, {}, [this](const std::string& exchange, int scripCode) {
            const Security* s = m_universe->byScripCode(exchange, scripCode);
            return s ? s->token : 0;
        });
    // Subscriptions are applied from the decoded text and always answered with "OK".
    if (path == "/cgi-bin/Glenvarro/upd_feeds.exe") {
        applySubscription(req.decoded.text, nullptr);
        return "OK";
    }
    return {};
}

std::string TestBroker::answer(const std::string& path, const std::string& text)
{
    // Records the text as an HTTP POST with a trailing NUL byte and routes it directly. It skips
    // faults and reply delays because it does not pass through handleHttp.
    const RecordedRequest req = record("http", "POST", path, {}, text + std::string(1, '\0'));
    return route(req).body;
}

void TestBroker::recordDoorRefusal(const RecordedRequest& req, const std::string& why)
{
    // Keys are cut to 80 characters and non-printables turned into dots so that each refusal fits
    // on one readable line.
    std::string key = req.key().substr(0, 80);
    for (char& ch : key)
        if (!std::isprint(static_cast<unsigned char>(ch)))
            ch = '.';
    std::lock_guard lock(m_mutex);
    m_doorRefusals.push_back(req.path + " " + key + ": " + why);
}

std::vector<std::string> TestBroker::doorRefusals() const
{
    std::lock_guard lock(m_mutex);
    return m_doorRefusals;
}

void TestBroker::expectDoorRefusals(const std::string& part)
{
    std::lock_guard lock(m_mutex);
    m_expectedRefusals.push_back(part);
}

std::vector<std::string> TestBroker::unexpectedDoorRefusals() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // A line counts as expected when it contains any expected part. An empty part matches every
    // line, since find("") returns 0.
    for (const std::string& line : m_doorRefusals)
        if (std::none_of(m_expectedRefusals.begin(), m_expectedRefusals.end(),
                         [&](const std::string& part) { return line.find(part) != std::string::npos; }))
            out.push_back(line);
    return out;
}

void TestBroker::tsloHistory(int specialNo, std::vector<std::string> rows)
{
    std::lock_guard lock(m_mutex);
    // Replaces any rows scripted earlier for the same number; they stay until replaced.
    m_tsloHistory[specialNo] = std::move(rows);
}

} // namespace tb

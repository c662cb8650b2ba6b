// The feed: its opening request on the TCP port or the HTTP stream, the
// clients' subscription frames (also over HTTP), the frames pushed to the
// clients, the UDP datagrams, and the quote poll of "/cgi-bin/feeds".
#include "TestBroker.h"

#include "BrokerText.h"
#include "Connection.h"
#include "FeedClient.h"
#include "FeedFrames.h"
#include "FrontDoor.h"

#include <pf/log.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace tb {

// Blocks for the connection's whole life. `pending` holds bytes already read past the head. The
// function takes the opening body, judges it by its login's session, and lists the client with its
// slot. It then reads the client's own frames until a read fails, and unlists the client on the
// way out.
void TestBroker::serveFeed(const std::shared_ptr<Connection>& c, const std::string& head, std::string pending)
{
    // Lower-cased so the Expect header matches however the client spells its case. If the interim
    // 100 Continue cannot be written, the connection is left without any reply.
    std::string lowerHead = head;
    std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lowerHead.find("\r\nexpect: 100-continue") != std::string::npos && !c->writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
        return;
    // The opening request's body ends with a NUL on the HTTP stream and with CR LF
    // on the TCP feed, whose Content-Length cannot be trusted.
    char chunk[4096];
    // The body ends at the earlier of the first NUL and the first CR LF. std::min works because
    // npos is the largest size_t, so a missing terminator never wins over a found one.
    size_t end = std::string::npos;
    while (true) {
        const size_t nul = pending.find('\0');
        const size_t crlf = pending.find("\r\n");
        end = std::min(nul, crlf);
        // Stops reading after 64 KiB with no terminator. `end` then stays npos and the connection
        // is dropped without a reply.
        if (end != std::string::npos || pending.size() > 64 * 1024)
            break;
        // A negative count ends the serve. Any other count, zero included, is appended, and both
        // terminators are searched for again.
        const long n = c->readSome(chunk, sizeof chunk, 100);
        if (n < 0)
            return;
        pending.append(chunk, static_cast<size_t>(n));
    }
    if (end == std::string::npos)
        return;
    // The terminator picks the transport: NUL for the stream, CR LF for TCP. The erase drops the
    // body and its 1 or 2 terminator bytes, so `pending` keeps only what followed, the first
    // client frames if any.
    const bool stream = pending[end] == '\0';
    const std::string body = pending.substr(0, end);
    pending.erase(0, end + (stream ? 1 : 2));
    RecordedRequest opening = record(stream ? "feed-stream" : "feed-tcp", "POST", detail::kFeedPath, {}, body);
    // A feed carries one login's confirmations: opened only with that
    // login's session, for its user.
    const RequestParty party = feedOpeningParty(opening.request, head);
    // A refused opening gets an HTTP 200 and one 250 message with slot -1 carrying the reason. The
    // message is written only if the header went out, and the socket is then shut down.
    if (const std::string why = partyRefusal(party); !why.empty()) {
        recordDoorRefusal(opening, why);
        if (c->writeAll("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"))
            c->writeAll(streamFrame(message250(-1, why, m_options.host, httpPort())));
        c->shutdown();
        return;
    }

    auto client = std::make_shared<FeedClient>();
    client->transport = stream ? FeedTransport::Stream : FeedTransport::Tcp;
    client->user = detail::field(opening.request.fields, 2);
    client->session = party.session;
    client->connection = c;
    // Copied and reset under the lock, so an armed switch affects only the next connection to
    // reach this point.
    FeedFaults faults;
    {
        std::lock_guard lock(m_mutex);
        faults = m_feedFaults;
        m_feedFaults = FeedFaults{}; // switches hold for one connection
        client->id = m_nextClientId++;
        // A rejected slot is -1 and takes no number from m_nextSlot, so later clients' slots stay
        // consecutive.
        client->slot = faults.rejectSlot ? -1 : m_nextSlot++;
        client->tokens = detail::tokenList(detail::field(opening.request.fields, 6));
        client->splitFrames = faults.splitFrames;
    }
    if (!c->writeAll("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"))
        return;
    // With no250 nothing is sent. With rejectSlot the "full" message goes out with slot -1, yet
    // the client is still listed below and its frames are still read.
    const std::string welcome = faults.no250 ? std::string()
                                : faults.rejectSlot
                                    ? message250(-1, "Feed server is full. Please try later", m_options.host, httpPort())
                                    : message250(client->slot, "Welcome", m_options.host, httpPort());
    {
        // Listed in the same step as its slot is sent: the program subscribes
        // over HTTP as soon as it reads its slot, and a subscription that came
        // before the listing would find no client and be lost. (The first
        // frame on a new connection does not wait on the client, and no
        // sender takes the list's lock while it writes.)
        std::lock_guard lock(m_mutex);
        if (!welcome.empty())
            sendFrame(client, streamFrame(welcome));
        m_clients.push_back(client);
    }
    // Wakes waitForFeedClient and anyone else waiting on m_changed.
    m_changed.notify_all();

    // The receive buffer is shrunk so pushed frames back up quickly. The connection is then held
    // without reading until a newer client of the same user (a higher id) is listed or the broker
    // stops. After the shutdown, the read loop below fails and unlists this client.
    if (faults.stopReading) {
        c->limitReceiveBuffer(4096);
        const auto reconnected = [this, &client] {
            std::lock_guard lock(m_mutex);
            for (const auto& other : m_clients)
                if (other->user == client->user && other->id > client->id)
                    return true;
            return false;
        };
        while (sleepUnlessStopped(50) && !reconnected()) {
        }
        c->shutdown();
    }

    // Client frames on the same socket: 5-digit length, then the text.
    while (true) {
        // Each frame is 5 ASCII digits giving the text length, then the text. For example,
        // "00005hello" gives n=5, text "hello", and erases 10 bytes. from_chars must consume all
        // five characters, so "12ab5" is refused. A bad prefix drops one byte at a time until five
        // digits line up again.
        while (pending.size() >= 5) {
            int n = 0;
            const auto [p, ec] = std::from_chars(pending.data(), pending.data() + 5, n);
            if (ec != std::errc() || p != pending.data() + 5) {
                pf::logLine(2, "testbroker: feed frame: expected 5 digits, got \"" + pending.substr(0, 5) + "\"");
                pending.erase(0, 1);
                continue;
            }
            // The text is incomplete, so wait for more bytes; the prefix stays in `pending`.
            if (pending.size() < 5 + static_cast<size_t>(n))
                break;
            const std::string text = pending.substr(5, static_cast<size_t>(n));
            pending.erase(0, 5 + static_cast<size_t>(n));
            record("feed-frame", "FRAME", detail::kFeedPath, {}, text);
            applySubscription(text, client);
        }
        // A negative read ends the loop; anything read is appended and parsed on the next pass.
        const long n = c->readSome(chunk, sizeof chunk, 100);
        if (n < 0)
            break;
        pending.append(chunk, static_cast<size_t>(n));
    }
    {
        std::lock_guard lock(m_mutex);
        // Removes this client by pointer identity; other clients of the same user stay listed.
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    }
    m_changed.notify_all();
}

// Socket frames pass their client. HTTP subscriptions pass null and name the user and slot in the
// text (fields 4 and 5, or 3 and 4 for a 900 heartbeat). The whole update runs under m_mutex.
void TestBroker::applySubscription(const std::string& text, const std::shared_ptr<FeedClient>& from)
{
    const std::vector<std::string> f = detail::split(text, '|');
    const std::string code = detail::field(f, 0);
    std::lock_guard lock(m_mutex);
    std::shared_ptr<FeedClient> client = from;
    if (!client) {
        // Over HTTP the text names the user and the slot.
        const bool heartbeat = code == "900";
        const std::string user = detail::field(f, heartbeat ? 3 : 4);
        const int slot = detail::toInt(detail::field(f, heartbeat ? 4 : 5), -1);
        // The last listed client of the user whose slot matches wins. If no slot matches, the
        // first client of the user is taken.
        for (const auto& c : m_clients)
            if (c->user == user && (c->slot == slot || !client))
                client = c;
    }
    if (!client)
        return;
    // 201 replaces the tokens from field 7, 203 replaces the depth tokens, and 202 clears the
    // tokens but keeps the depth tokens. Any other code changes nothing, but waiters are still
    // notified.
    if (code == "201")
        client->tokens = detail::tokenList(detail::field(f, 7));
    else if (code == "203")
        client->depthTokens = detail::tokenList(detail::field(f, 7));
    else if (code == "202")
        client->tokens.clear();
    else if (code == "900")
        ++client->heartbeats;
    m_changed.notify_all();
}

// An empty frame returns false with nothing written. sendMutex keeps concurrent senders from
// interleaving. With splitFrames, the first half goes out, then after 5 ms the rest; 11 bytes are
// sent as 5 then 6, so the reader gets the frame in two reads.
bool TestBroker::sendFrame(const std::shared_ptr<FeedClient>& client, const std::string& bytes)
{
    if (bytes.empty())
        return false;
    std::lock_guard lock(client->sendMutex);
    if (client->splitFrames && bytes.size() > 1) {
        const size_t half = bytes.size() / 2;
        if (!client->connection->writeAll(std::string_view(bytes).substr(0, half)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return client->connection->writeAll(std::string_view(bytes).substr(half));
    }
    return client->connection->writeAll(bytes);
}

// An empty user selects every client. The copied shared pointers let callers write to sockets
// after m_mutex is released.
std::vector<std::shared_ptr<TestBroker::FeedClient>> TestBroker::clientsOf(const std::string& user) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<FeedClient>> out;
    for (const auto& c : m_clients)
        if (user.empty() || c->user == user)
            out.push_back(c);
    return out;
}

std::vector<FeedClientInfo> TestBroker::feedClients() const
{
    std::lock_guard lock(m_mutex);
    std::vector<FeedClientInfo> out;
    for (const auto& c : m_clients)
        out.push_back(FeedClientInfo{c->id, c->transport, c->user, c->slot, c->tokens, c->depthTokens, c->heartbeats});
    return out;
}

// True as soon as a matching client is listed, including one already listed before the call. An
// empty user matches any client. False after timeoutMs with none.
bool TestBroker::waitForFeedClient(const std::string& user, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& c : m_clients)
            if (user.empty() || c->user == user)
                return true;
        return false;
    });
}

int TestBroker::pushFeed(const std::string& user, const std::string& message, char flag)
{
    return pushRaw(user, streamFrame(message, flag));
}

// The compressed frame goes only to TCP clients; stream clients are skipped and not counted.
int TestBroker::pushCompressed(const std::string& user, const std::vector<std::string>& messages)
{
    int sent = 0;
    const std::string frame = compressedFrame(messages);
    for (const auto& c : clientsOf(user))
        if (c->transport == FeedTransport::Tcp && sendFrame(c, frame))
            ++sent;
    return sent;
}

// Counts only the clients whose whole frame was written.
int TestBroker::pushRaw(const std::string& user, const std::string& bytes)
{
    int sent = 0;
    for (const auto& c : clientsOf(user))
        if (sendFrame(c, bytes))
            ++sent;
    return sent;
}

bool TestBroker::sendUdp(const std::string& message)
{
    return sendUdpRaw(udpFrame(message));
}

// Sends one datagram to the loopback address on the configured UDP port. False when the socket is
// not open, the bytes are empty, or the send falls short.
bool TestBroker::sendUdpRaw(const std::string& bytes)
{
    if (m_udpFd < 0 || bytes.empty())
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_options.udpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(m_udpFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == static_cast<ssize_t>(bytes.size());
}

// Counts the connections shut down. Each serving loop then sees its read fail and unlists its own
// client, so the list may still hold them when this returns.
int TestBroker::dropFeed(const std::string& user)
{
    int n = 0;
    for (const auto& c : clientsOf(user)) {
        c->connection->shutdown();
        ++n;
    }
    return n;
}

// The Token item is split on commas and its first part skipped. Each later part that parses to a
// positive integer adds one quote record; zero, negative or unreadable parts are dropped. For
// example, "x,22,abc,5" yields records for 22 and 5. The lock is held for quoteLocked.
std::string TestBroker::pollReply(const RequestText& r)
{
    const auto it = r.items.find("Token");
    std::vector<std::string> parts = detail::split(it == r.items.end() ? std::string() : it->second, ',');
    std::vector<std::string> records = {"FEEDS", "0", "OK", detail::timeStamp("time")};
    std::lock_guard lock(m_mutex);
    for (size_t i = 1; i < parts.size(); ++i) {
        const int w = detail::toInt(parts[i], -1);
        if (w > 0)
            records.push_back(quotePayload(w, quoteLocked(w)));
    }
    return detail::join(records, '*');
}

} // namespace tb

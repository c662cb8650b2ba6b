/*
 * Keeps the settings every HTTP exchange reads behind one mutex and hands out copies through
 * settings(). The constructor initialises libcurl once per process, builds a share handle for the
 * DNS cache and TLS sessions with lock callbacks, and fills the redirect map and system proxy from
 * the environment. Callers take a per-key connection slot with acquireSlot before an exchange and
 * return it with releaseSlot; both, like the limit setter, wake waiters through one condition
 * variable. Proxy authentication schemes are remembered per proxy string.
 */
#include "pf/http_session.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>

namespace pf {

namespace http_session_detail {

// One lock per kind of shared data, as libcurl asks for.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    // Each lock kind maps to one mutex of the array; the modulo keeps any value at or above
    // CURL_LOCK_DATA_LAST inside it.
    g_shareLocks[size_t(data) % g_shareLocks.size()].lock();
}

void unlockShare(CURL*, curl_lock_data data, void*)
{
    g_shareLocks[size_t(data) % g_shareLocks.size()].unlock();
}

void globalInit()
{
    static std::once_flag once;
    // call_once runs curl_global_init a single time however many sessions are built, on whichever
    // thread comes first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace http_session_detail

HttpSession::HttpSession() : m_maxHostConnections(kDefaultMaxHostConnections)
{
    http_session_detail::globalInit();
    CURLSH* share = curl_share_init();
    // When curl_share_init fails, m_share stays null, shareHandle() answers null and the
    // destructor skips the cleanup.
    if (share) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, http_session_detail::lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, http_session_detail::unlockShare);
        // Connections themselves are not shared: libcurl does not support one
        // connection cache used by several threads at once.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    m_share = share;
    // An unset variable leaves the map empty; a set one keeps only its well-formed entries.
    if (const char* env = std::getenv(kConnectToVariable))
        m_settings.connectTo = parseConnectTo(env);
    m_settings.systemProxy = ProxySettings::system();
}

HttpSession::~HttpSession()
{
    if (m_share)
        curl_share_cleanup(static_cast<CURLSH*>(m_share));
}

void HttpSession::setMaxHostConnections(int count)
{
    {
        std::lock_guard lock(m_mutex);
        // Zero or negative counts become 1, so every key can always admit at least one call.
        m_maxHostConnections = count < 1 ? 1 : count;
    }
    // A raised limit can admit several waiters at once, hence notify_all.
    m_slotFreed.notify_all();
}

int HttpSession::maxHostConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_maxHostConnections;
}

void HttpSession::setVerifyPeer(bool verify)
{
    std::lock_guard lock(m_mutex);
    m_settings.verifyPeer = verify;
}

void HttpSession::setCaFile(std::string path)
{
    std::lock_guard lock(m_mutex);
    m_settings.caFile = std::move(path);
}

void HttpSession::setProxy(std::optional<std::string> proxy)
{
    std::lock_guard lock(m_mutex);
    m_settings.proxy = std::move(proxy);
}

void HttpSession::setSystemProxy(ProxySettings proxy)
{
    std::lock_guard lock(m_mutex);
    m_settings.systemProxy = std::move(proxy);
}

void HttpSession::rememberProxyAuth(const std::string& proxy, unsigned long schemes)
{
    std::lock_guard lock(m_mutex);
    m_proxyAuth[proxy] = schemes;
}

unsigned long HttpSession::proxyAuth(const std::string& proxy) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_proxyAuth.find(proxy);
    // 0 means no scheme was remembered for this proxy.
    return it == m_proxyAuth.end() ? 0 : it->second;
}

std::string HttpSession::Settings::proxyFor(bool tls, std::string_view host) const
{
    // An explicit proxy wins even when empty: "" answers direct and skips the system settings and
    // their bypass list.
    if (proxy)
        return *proxy;
    return systemProxy.proxyFor(tls, host);
}

bool HttpSession::Settings::redirects(std::string_view host, int port) const
{
    const std::string portText = std::to_string(port);
    for (const std::string& entry : connectTo) {
        // host:port:..., an empty host or port matching any.
        const size_t colon = entry.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view entryHost = std::string_view(entry).substr(0, colon);
        const size_t colon2 = entry.find(':', colon + 1);
        const std::string_view entryPort = std::string_view(entry).substr(colon + 1, colon2 - colon - 1);
        if ((entryHost.empty() || entryHost == host) && (entryPort.empty() || entryPort == portText))
            return true;
    }
    return false;
}

void HttpSession::setConnectTo(std::vector<std::string> entries)
{
    std::lock_guard lock(m_mutex);
    m_settings.connectTo = std::move(entries);
}

HttpSession::Settings HttpSession::settings() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so callers read it without holding the lock while other threads change the settings.
    return m_settings;
}

std::vector<std::string> HttpSession::parseConnectTo(std::string_view text)
{
    std::vector<std::string> entries;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        std::string_view entry = text.substr(0, comma);
        // The last piece, with no comma after it, takes the rest of the text.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        // host:port:host:port, each field present and the ports numeric.
        std::array<std::string_view, 4> fields;
        size_t count = 0;
        std::string_view rest = entry;
        bool ok = true;
        // Example: "a:1:b:2" gives four fields; "a:1:b" gives three and is dropped; "a:1:b:2:x"
        // needs a fifth field, so ok turns false.
        while (ok) {
            const size_t colon = rest.find(':');
            if (count == fields.size()) {
                ok = false;
                break;
            }
            fields[count++] = rest.substr(0, colon);
            if (colon == std::string_view::npos)
                break;
            rest = rest.substr(colon + 1);
        }
        if (!ok || count != 4 || fields[0].empty() || fields[2].empty())
            continue;
        for (const size_t port : {size_t(1), size_t(3)}) {
            // Both ports must be one to five digits only.
            if (fields[port].empty() || fields[port].size() > 5
                || fields[port].find_first_not_of("0123456789") != std::string_view::npos)
                ok = false;
        }
        if (ok)
            entries.emplace_back(entry);
    }
    return entries;
}

bool HttpSession::acquireSlot(const std::string& key, const std::atomic<bool>& cancelled)
{
    std::unique_lock lock(m_mutex);
    // m_openSlots[key] creates a zero count for a new key; a changed cancel flag is seen only when
    // something notifies m_slotFreed.
    m_slotFreed.wait(lock, [&] { return cancelled.load() || m_openSlots[key] < m_maxHostConnections; });
    // Cancellation wins even when a slot is also free, so a cancelled call never holds one.
    if (cancelled.load())
        return false;
    ++m_openSlots[key];
    return true;
}

void HttpSession::releaseSlot(const std::string& key)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_openSlots.find(key);
        // A count reaching zero is erased so the map holds only busy keys; releasing an unknown
        // key changes nothing.
        if (it != m_openSlots.end() && --it->second <= 0)
            m_openSlots.erase(it);
    }
    m_slotFreed.notify_all();
}

void HttpSession::wakeSlotWaiters()
{
    // Taking the lock orders the wake-up after a waiter's check of its flag.
    { std::lock_guard lock(m_mutex); }
    m_slotFreed.notify_all();
}

} // namespace pf

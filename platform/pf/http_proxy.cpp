/*
 * Works out which proxy an HTTP exchange should use: first the proxy environment variables, and
 * when they name none, the desktop's own setting (KDE's kioslaverc file, or GNOME's keys read by
 * running gsettings). Each source yields a ProxySettings with an http and an https address, a
 * bypass list and an origin naming where it came from. proxyFor picks the address for the scheme
 * unless bypasses matches the host. Every address passes through cleanAddress, so blank or
 * control-laden values become empty, and environment variables rejected that way are kept by name
 * in refused. shownAddress gives a form for logs that keeps only the scheme, host and port.
 */
#include "pf/http_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Passed to posix_spawnp so the settings tool runs with this process's environment.
extern char** environ;

namespace pf {

namespace http_proxy_detail {

// Returns a view into the caller's text, so that text must outlive the result; bytes are cast to
// unsigned char because isspace on a negative char is undefined.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Case-folds a copy byte by byte with the C library's tolower.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A proxy address as the user wrote it, or nothing for a blank or one with
// characters no address holds (a line break would end the request line).
std::string cleanAddress(std::string_view text)
{
    // Rejects rather than strips: "proxy:3128" is kept, but "proxy :3128" or a value holding a tab
    // or DEL gives an empty string.
    text = trimmed(text);
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return {};
    return std::string(text);
}

// Commas and whitespace both separate, and runs of separators add no empty items: "a, b,,c" gives
// a, b and c.
std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> out;
    std::string item;
    for (const char c : text) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!item.empty())
                out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        out.push_back(item);
    return out;
}

// Only a dotted IPv4 address parses; the result is in host byte order so masks can be applied
// numerically.
std::optional<uint32_t> ipv4(std::string_view text)
{
    const std::string s(text);
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

// Expects host already lower-cased, trimmed and unbracketed, as bypasses prepares it; entries are
// normalised here.
bool matches(const std::string& entryIn, const std::string& host)
{
    std::string entry = lower(trimmed(entryIn));
    if (entry.empty())
        return false;
    if (entry == "*")
        return true;
    // "[::1]" becomes "::1" so it can equal a host whose brackets bypasses removed.
    if (entry.size() > 2 && entry[0] == '[' && entry.back() == ']')
        entry = entry.substr(1, entry.size() - 2);
    // An IPv4 range: the host's address within it.
    if (const size_t slash = entry.find('/'); slash != std::string::npos) {
        const auto net = ipv4(std::string_view(entry).substr(0, slash));
        const auto addr = ipv4(host);
        const std::string bitsText = entry.substr(slash + 1);
        if (!net || !addr || bitsText.empty() || bitsText.size() > 2
            || bitsText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int bits = std::atoi(bitsText.c_str());
        if (bits > 32)
            return false;
        // A zero length is special-cased because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
        return (*net & mask) == (*addr & mask);
    }
    // "*.example.com" and ".example.com" both reduce to "example.com", which then matches the
    // domain itself and any name under it.
    if (entry.rfind("*.", 0) == 0)
        entry.erase(0, 1);
    if (entry.front() == '.')
        entry.erase(0, 1);
    if (host == entry)
        return true;
    return host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0
        && host[host.size() - entry.size() - 1] == '.';
}

// The value of a setting in the settings tool's text form: 'text' (or
// "text"), a number perhaps after its type ("uint32 8080"), or a list.
std::string unquote(std::string_view text)
{
    // Inside quotes a backslash takes the next character literally, but never the closing quote;
    // unquoted text keeps only what follows the last space, so "uint32 8080" gives "8080".
    text = trimmed(text);
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size())
                ++i;
            out += text[i];
        }
        return out;
    }
    if (const size_t space = text.rfind(' '); space != std::string_view::npos)
        text = text.substr(space + 1);
    return std::string(text);
}

std::vector<std::string> listItems(std::string_view text)
{
    std::vector<std::string> out;
    text = trimmed(text);
    if (text.rfind("@as", 0) == 0)
        text = trimmed(text.substr(3));
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return out;
    text = text.substr(1, text.size() - 2);
    std::string item;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\' && i + 1 < text.size()) {
                item += text[++i];
            } else if (c == quote) {
                quote = 0;
                out.push_back(item);
                item.clear();
            } else {
                item += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
    }
    return out;
}

// Runs the settings tool with a fixed argument list and returns what it
// printed; nothing when it is missing, fails or takes longer than a moment.
std::optional<std::string> runSettingsTool(const std::string& schema, const std::string& key)
{
    // O_CLOEXEC keeps both ends out of the child except as mapped below: the write end becomes its
    // stdout and stderr is discarded.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Copied into writable strings because posix_spawnp takes non-const argv pointers.
    std::string program = "gsettings";
    std::string verb = "get";
    std::string schemaArg = schema;
    std::string keyArg = key;
    char* argv[] = {program.data(), verb.data(), schemaArg.data(), keyArg.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    // One two-second budget covers the whole read, however many chunks arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool complete = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{pipeFds[0], POLLIN, 0};
        // A time-out or interrupted poll loops back, and the loop ends once the budget is spent.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file marks the output complete; a read error leaves it incomplete.
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        out.append(buffer, size_t(n));
        // Output beyond 64 KiB stops reading with complete still false, so the tool is killed and
        // nothing is returned.
        if (out.size() > 64 * 1024)
            break;
    }
    ::close(pipeFds[0]);
    // The child is killed only when its output was not fully read, and is reaped in every case so
    // no zombie remains; waitpid is retried on EINTR.
    if (!complete)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Splits the colon-separated desktop list and compares each part case-insensitively, so
// "ubuntu:GNOME" matches "GNOME"; the <= bound lets the last part be checked.
bool desktopIs(std::string_view desktops, std::initializer_list<std::string_view> names)
{
    size_t start = 0;
    while (start <= desktops.size()) {
        const size_t colon = std::min(desktops.find(':', start), desktops.size());
        const std::string one = lower(desktops.substr(start, colon - start));
        for (const std::string_view name : names)
            if (one == lower(name))
                return true;
        start = colon + 1;
    }
    return false;
}

} // namespace http_proxy_detail

// The host is normalised like the entries, with trailing dots dropped. With onlyListed the answer
// inverts: a listed host uses the proxy and every other host bypasses it.
bool ProxySettings::bypasses(std::string_view hostIn) const
{
    std::string host = http_proxy_detail::lower(http_proxy_detail::trimmed(hostIn));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    for (const std::string& entry : bypass)
        if (http_proxy_detail::matches(entry, host))
            return !onlyListed;
    return onlyListed;
}

std::string ProxySettings::shownAddress(std::string_view address)
{
    if (address.empty())
        return "none";
    std::string scheme;
    if (const size_t mark = address.find("://"); mark != std::string_view::npos) {
        const std::string_view name = address.substr(0, mark);
        const bool readable = !name.empty() && std::isalpha(static_cast<unsigned char>(name.front()))
            && std::all_of(name.begin(), name.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
               });
        if (readable)
            scheme = http_proxy_detail::lower(name) + "://";
        address.remove_prefix(mark + 3);
    }
    // Whatever comes before the last '@' may be a user's name and password,
    // and a password may hold '/', '?', '#' or '@': only what follows the
    // last '@' is the host.
    if (const size_t at = address.rfind('@'); at != std::string_view::npos)
        address.remove_prefix(at + 1);
    address = address.substr(0, address.find_first_of("/?#"));
    // "host", "host:port", "[v6]" or "[v6]:port", in characters a host holds.
    std::string_view host = address;
    std::string_view port;
    // A bracketed IPv6 host may be followed only by ":port" or nothing.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            return scheme + "(an address that does not read)";
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && port.front() != ':')
            return scheme + "(an address that does not read)";
    } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (!port.empty())
        port.remove_prefix(1);
    const auto hostChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '['
            || c == ']' || c == '%';
    };
    // An unbracketed host may not hold a colon; the port may be empty or up to five digits.
    const bool hostReads = !host.empty() && std::all_of(host.begin(), host.end(), hostChar)
        && (host.front() == '[' || host.find(':') == std::string_view::npos);
    const bool portReads = port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
    if (!hostReads || !portReads)
        return scheme + "(an address that does not read)";
    std::string shown = scheme + std::string(host);
    if (!port.empty())
        shown += ":" + std::string(port);
    return shown;
}

// An empty result means connect directly.
std::string ProxySettings::proxyFor(bool tls, std::string_view host) const
{
    const std::string& proxy = tls ? https : http;
    if (proxy.empty() || bypasses(host))
        return {};
    return proxy;
}

// Takes the lookup as a parameter so the variables can come from somewhere other than the process
// environment.
ProxySettings ProxySettings::fromEnvironment(const Lookup& lookup)
{
    using http_proxy_detail::cleanAddress;
    ProxySettings s;
    // The first set, non-empty variable decides even when cleanAddress rejects it, and a rejected
    // name is recorded once in refused; http_proxy="a b" thus leaves http empty so it falls back
    // to all_proxy.
    const auto first = [&lookup, &s](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (const char* value = lookup(name); value && *value) {
                std::string address = cleanAddress(value);
                if (address.empty() && std::find(s.refused.begin(), s.refused.end(), name) == s.refused.end())
                    s.refused.emplace_back(name);
                return address;
            }
        return std::string();
    };
    // Only the lower-case http_proxy: a CGI program's HTTP_PROXY is whatever
    // a request's "Proxy:" header said.
    const std::string all = first({"all_proxy", "ALL_PROXY"});
    s.http = first({"http_proxy"});
    if (s.http.empty())
        s.http = all;
    s.https = first({"https_proxy", "HTTPS_PROXY"});
    if (s.https.empty())
        s.https = all;
    // Only the first set list is used; the two spellings are never merged.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = lookup(name); value && *value) {
            s.bypass = http_proxy_detail::splitList(value);
            break;
        }
    }
    // The origin is recorded even when every value was refused, so a log can name the source of
    // the rejected setting.
    if (!s.empty() || !s.refused.empty())
        s.origin = "environment";
    return s;
}

ProxySettings ProxySettings::fromEnvironment()
{
    return fromEnvironment([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

// Only keys inside "[Proxy Settings]" count, and a later line for the same key overrides an
// earlier one.
ProxySettings ProxySettings::fromKdeConfig(std::string_view fileText)
{
    using http_proxy_detail::trimmed;
    std::istringstream in{std::string(fileText)};
    std::string line;
    bool inSection = false;
    std::string type;
    std::string http;
    std::string https;
    std::string noProxy;
    std::string reversed;
    while (std::getline(in, line)) {
        const std::string_view l = trimmed(line);
        if (l.empty() || l.front() == '#')
            continue;
        if (l.front() == '[') {
            inSection = l == "[Proxy Settings]";
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = trimmed(l.substr(0, eq));
        // Localised or immutable keys ("httpProxy[$e]") name the same value.
        if (const size_t bracket = key.find('['); bracket != std::string_view::npos)
            key = key.substr(0, bracket);
        const std::string value(trimmed(l.substr(eq + 1)));
        if (key == "ProxyType")
            type = value;
        else if (key == "httpProxy")
            http = value;
        else if (key == "httpsProxy")
            https = value;
        else if (key == "NoProxyFor")
            noProxy = value;
        else if (key == "ReversedException")
            reversed = http_proxy_detail::lower(value);
    }
    ProxySettings s;
    // 1 is the manual setting; the others are none, a script, discovery, or
    // the environment's variables (already looked at).
    if (type != "1")
        return s;
    // "http://host port" as the page writes it, or "http://host:port".
    const auto address = [](std::string value) {
        const size_t space = value.rfind(' ');
        if (space != std::string::npos)
            value = value.substr(0, space) + ":" + value.substr(space + 1);
        return http_proxy_detail::cleanAddress(value);
    };
    s.http = address(http);
    s.https = address(https);
    s.bypass = http_proxy_detail::splitList(noProxy);
    // "Use the proxy only for these addresses": the same list, the other way.
    s.onlyListed = reversed == "true" || reversed == "1";
    if (!s.empty())
        s.origin = "KDE proxy setting";
    return s;
}

// The reader is a parameter; a missing value reads as empty, so an unreadable mode gives no proxy.
ProxySettings ProxySettings::fromGnome(const SettingReader& read)
{
    using http_proxy_detail::unquote;
    ProxySettings s;
    const auto get = [&read](const char* schema, const char* key) {
        const std::optional<std::string> v = read(schema, key);
        return v ? *v : std::string();
    };
    if (unquote(get("org.gnome.system.proxy", "mode")) != "manual")
        return s;
    const auto address = [&](const char* schema) {
        const std::string host = unquote(get(schema, "host"));
        const std::string port = unquote(get(schema, "port"));
        // A missing, zero or non-numeric port drops that address.
        if (host.empty() || port.empty() || port == "0" || port.find_first_not_of("0123456789") != std::string::npos)
            return std::string();
        // An IPv6 address is bracketed, or its colons would read as the port's.
        const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
        return http_proxy_detail::cleanAddress("http://" + (v6 ? "[" + host + "]" : host) + ":" + port);
    };
    s.http = address("org.gnome.system.proxy.http");
    s.https = address("org.gnome.system.proxy.https");
    s.bypass = http_proxy_detail::listItems(get("org.gnome.system.proxy", "ignore-hosts"));
    if (!s.empty())
        s.origin = "GNOME proxy setting";
    return s;
}

ProxySettings ProxySettings::fromDesktop()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops || !*desktops)
        return {};
    if (http_proxy_detail::desktopIs(desktops, {"KDE"})) {
        std::string folder;
        if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
            folder = config;
        else if (const char* home = std::getenv("HOME"); home && *home)
            folder = std::string(home) + "/.config";
        if (folder.empty())
            return {};
        // A missing file reads as empty text, which has no ProxyType of 1 and so gives no proxy.
        std::ifstream file(folder + "/kioslaverc");
        std::stringstream text;
        text << file.rdbuf();
        return fromKdeConfig(text.str());
    }
    if (http_proxy_detail::desktopIs(desktops, {"GNOME", "Unity", "Budgie", "Pantheon", "X-Cinnamon", "ubuntu"}))
        return fromGnome(http_proxy_detail::runSettingsTool);
    return {};
}

// The environment wins outright when it names any proxy; otherwise the desktop's setting is used,
// carrying over refused environment names so a log still shows them, with origin "environment"
// when the desktop gave nothing.
ProxySettings ProxySettings::system()
{
    ProxySettings s = fromEnvironment();
    if (!s.empty())
        return s;
    ProxySettings desktop = fromDesktop();
    desktop.refused = std::move(s.refused);
    if (desktop.origin.empty() && !desktop.refused.empty())
        desktop.origin = "environment";
    return desktop;
}

} // namespace pf

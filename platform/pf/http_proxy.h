#pragma once
// The proxy the user has chosen for the machine: the environment's variables
// (http_proxy, https_proxy, all_proxy, no_proxy), else the desktop's own
// setting where the desktop keeps one (GNOME's system proxy, KDE's proxy
// page). Read once into a value; the HTTP session decides from it which
// exchange goes through which proxy.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

struct ProxySettings {
    std::string http;                // proxy of plain-HTTP exchanges; empty: direct
    std::string https;               // proxy of TLS exchanges; empty: direct
    std::vector<std::string> bypass; // hosts, domains (".example.com"), IPv4 ranges ("127.0.0.0/8"), "*"
    // The list names the only hosts that take the proxy (KDE's "use the
    // proxy only for these addresses"); every other host goes direct.
    bool onlyListed = false;
    std::string origin;              // where the values came from, for the log
    // Settings that named a proxy the program cannot use (a blank or a
    // control character in it), by name, for the log: the exchanges then go
    // direct, which the user did not ask for.
    std::vector<std::string> refused;

    bool empty() const { return http.empty() && https.empty(); }

    // The proxy for an exchange with `host`, over TLS or not; empty when the
    // exchange goes direct (no proxy, or the host is in the bypass list).
    std::string proxyFor(bool tls, std::string_view host) const;
    // True when `host` goes direct: it matches an entry of the bypass list,
    // or, when the list names the only hosts that take the proxy, none.
    bool bypasses(std::string_view host) const;

    // A proxy address as a log may show it: its scheme, host and port, and
    // nothing else. The user information (a password among it) is left out
    // whatever it holds, a '/' or a second '@' included; "none" for an empty
    // address, and a fixed text for a host that does not read as one.
    static std::string shownAddress(std::string_view address);

    // A variable's value, or null: the environment in the program, a table in
    // tests.
    using Lookup = std::function<const char*(const char*)>;
    static ProxySettings fromEnvironment(const Lookup& lookup);
    static ProxySettings fromEnvironment();

    // KDE's proxy page, as its configuration file "kioslaverc" keeps it.
    static ProxySettings fromKdeConfig(std::string_view fileText);
    // GNOME's system proxy, read key by key from its settings schemas
    // ("org.gnome.system.proxy", ".http", ".https"); `read` answers a key's
    // value in the settings tool's text form ('manual', 8080, ['a', 'b']) or
    // nothing.
    using SettingReader = std::function<std::optional<std::string>(const std::string& schema, const std::string& key)>;
    static ProxySettings fromGnome(const SettingReader& read);
    // The desktop's setting of the running session, by XDG_CURRENT_DESKTOP;
    // nothing outside a desktop that keeps one.
    static ProxySettings fromDesktop();

    // The environment when it names a proxy, else the desktop's setting.
    static ProxySettings system();
};

} // namespace pf

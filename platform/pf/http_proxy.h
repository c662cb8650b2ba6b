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
    std::string origin;              // where the values came from, for the log

    bool empty() const { return http.empty() && https.empty(); }

    // The proxy for an exchange with `host`, over TLS or not; empty when the
    // exchange goes direct (no proxy, or the host is in the bypass list).
    std::string proxyFor(bool tls, std::string_view host) const;
    // True when `host` matches an entry of the bypass list.
    bool bypasses(std::string_view host) const;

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

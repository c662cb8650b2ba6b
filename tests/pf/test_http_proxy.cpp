// The proxy of the user's machine (environment, desktop) and exchanges
// through a real squid: a tunnel refused for want of credentials is a 407
// with an empty body, an environment's proxy wraps the exchange, and a proxy
// that named its scheme is answered without a refusal first.
#include "pf/http_call.h"
#include "pf/http_proxy.h"

#include "loopback_http_server.h"
#include "pf_test_support.h"
#include "squid_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

using testhttp::Connection;
using testhttp::LoopbackHttpServer;
using testhttp::Request;

// Turns a map into the lookup that fromEnvironment takes. Names are matched exactly, so case
// matters, and an absent name gives nullptr rather than an empty string. The map is captured by
// value, so each returned c_str points into the lambda's own copy and stays valid for as long as
// the lookup lives, even after the argument map is gone.
pf::ProxySettings::Lookup table(const std::map<std::string, std::string>& values)
{
    return [values](const char* name) -> const char* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };
}

TEST(ProxySettings, EnvironmentVariablesChooseTheProxyPerScheme)
{
    // One row per environment: the variables set, the host asked about, and the proxy expected for
    // a plain and for a TLS exchange to it, where "" means the exchange goes direct.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* host;
        const char* http;  // proxy of a plain exchange with host
        const char* https; // of a TLS one
    } cases[] = {
        {"none", {}, "broker.example", "", ""},
        {"http only", {{"http_proxy", "http://p:3128"}}, "broker.example", "http://p:3128", ""},
        {"upper-case HTTP_PROXY is not taken", {{"HTTP_PROXY", "http://p:3128"}}, "broker.example", "", ""},
        {"https in either case", {{"HTTPS_PROXY", "p:8443"}}, "broker.example", "", "p:8443"},
        {"all_proxy for both", {{"ALL_PROXY", "http://a:1"}}, "broker.example", "http://a:1", "http://a:1"},
        {"the scheme's own wins over all_proxy",
         {{"all_proxy", "http://a:1"}, {"https_proxy", "http://s:2"}},
         "broker.example",
         "http://a:1",
         "http://s:2"},
        {"no_proxy names the host", {{"all_proxy", "http://a:1"}, {"no_proxy", "other.example, broker.example"}},
         "BROKER.example", "", ""},
        {"no_proxy domain covers sub-domains",
         {{"all_proxy", "http://a:1"}, {"no_proxy", ".example"}},
         "trade.broker.example",
         "",
         ""},
        {"no_proxy domain is not a suffix of letters",
         {{"all_proxy", "http://a:1"}, {"no_proxy", "example"}},
         "badexample",
         "http://a:1",
         "http://a:1"},
        {"no_proxy range", {{"all_proxy", "http://a:1"}, {"NO_PROXY", "127.0.0.0/8"}}, "127.0.0.5", "", ""},
        {"outside the range", {{"all_proxy", "http://a:1"}, {"no_proxy", "10.0.0.0/8"}}, "127.0.0.5", "http://a:1",
         "http://a:1"},
        {"no_proxy star", {{"all_proxy", "http://a:1"}, {"no_proxy", "*"}}, "broker.example", "", ""},
        {"a value with a line break is no address", {{"http_proxy", "http://p:1\r\nX: y"}}, "b", "", ""},
    };
    // Each row is checked for both schemes, and its name goes into the failure message so that the
    // failing row can be told apart.
    for (const Case& c : cases) {
        const pf::ProxySettings s = pf::ProxySettings::fromEnvironment(table(c.env));
        EXPECT_EQ(s.proxyFor(false, c.host), c.http) << c.name;
        EXPECT_EQ(s.proxyFor(true, c.host), c.https) << c.name;
    }
    // A value dropped is named (not shown: it may hold a password), so the
    // log can say why the exchanges went direct.
    const pf::ProxySettings dropped =
        pf::ProxySettings::fromEnvironment(table({{"http_proxy", "http://u:pw@p:1\r\nX: y"}, {"https_proxy", "http://p :2"}}));
    // Both values are refused: the first for its line break, the second for the space inside its
    // authority. Nothing usable is left, yet refused still records the two variable names.
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(dropped.refused, (std::vector<std::string>{"http_proxy", "https_proxy"}));
}

TEST(ProxySettings, KdeManualProxyIsRead)
{
    const pf::ProxySettings manual = pf::ProxySettings::fromKdeConfig("[Other]\nhttpProxy=http://wrong 1\n"
                                                                      "[Proxy Settings]\n"
                                                                      "NoProxyFor=localhost,.corp.example\n"
                                                                      "ProxyType=1\n"
                                                                      "httpProxy=http://proxy.corp.example 3128\n"
                                                                      "httpsProxy=http://proxy.corp.example:3129\n");
    EXPECT_EQ(manual.proxyFor(false, "broker.example"), "http://proxy.corp.example:3128");
    EXPECT_EQ(manual.proxyFor(true, "broker.example"), "http://proxy.corp.example:3129");
    EXPECT_EQ(manual.proxyFor(true, "mail.corp.example"), "");
    // The test only requires origin to be non-empty for a setting read from this file.
    EXPECT_FALSE(manual.origin.empty());

    // Any other type (none, script, discovery, the environment's) adds nothing.
    for (const char* type : {"0", "2", "3", "4"}) {
        // The proxy keys are present, but under each of these types the result must still be
        // empty.
        const pf::ProxySettings other = pf::ProxySettings::fromKdeConfig(
            std::string("[Proxy Settings]\nProxyType=") + type + "\nhttpProxy=http_proxy\nhttpsProxy=https_proxy\n");
        EXPECT_TRUE(other.empty()) << type;
    }

    // "Use the proxy only for these addresses": the list names the hosts
    // that take the proxy, and every other goes direct.
    for (const char* reversed : {"true", "false"}) {
        // ReversedException decides what NoProxyFor means. With "true" it is the list of hosts
        // that do take the proxy; with "false" it is the list that goes direct.
        const pf::ProxySettings s = pf::ProxySettings::fromKdeConfig(std::string("[Proxy Settings]\nProxyType=1\n"
                                                                                 "httpProxy=http://p.example 3128\n"
                                                                                 "NoProxyFor=.corp.example\n"
                                                                                 "ReversedException=")
                                                                     + reversed + "\n");
        const bool only = std::string(reversed) == "true";
        EXPECT_EQ(s.proxyFor(false, "mail.corp.example"), only ? "http://p.example:3128" : "") << reversed;
        EXPECT_EQ(s.proxyFor(false, "broker.example"), only ? "" : "http://p.example:3128") << reversed;
    }
}

TEST(ProxySettings, GnomeManualProxyIsRead)
{
    // The values are written as the reader returns them: quoted strings, a bracketed list, and
    // numbers either bare or prefixed with "uint32". fromGnome is expected to strip all of that
    // markup.
    std::map<std::string, std::string> values = {
        {"org.gnome.system.proxy mode", "'manual'"},
        {"org.gnome.system.proxy ignore-hosts", "['localhost', '127.0.0.0/8', '::1']"},
        {"org.gnome.system.proxy.http host", "'proxy.example'"},
        {"org.gnome.system.proxy.http port", "8080"},
        {"org.gnome.system.proxy.https host", "'secure.example'"},
        {"org.gnome.system.proxy.https port", "uint32 8443"},
    };
    // Captures values by reference, so each edit made to the map below is seen by the next
    // fromGnome call. Every answer gets a trailing newline, and a missing key gives nullopt.
    const auto reader = [&values](const std::string& schema, const std::string& key) -> std::optional<std::string> {
        const auto it = values.find(schema + " " + key);
        if (it == values.end())
            return std::nullopt;
        return it->second + "\n";
    };
    const pf::ProxySettings manual = pf::ProxySettings::fromGnome(reader);
    EXPECT_EQ(manual.proxyFor(false, "broker.example"), "http://proxy.example:8080");
    EXPECT_EQ(manual.proxyFor(true, "broker.example"), "http://secure.example:8443");
    EXPECT_EQ(manual.proxyFor(false, "127.0.0.1"), "") << "the default ignore list keeps loopback direct";
    // A bracketed IPv6 host is matched against the unbracketed '::1' in ignore-hosts.
    EXPECT_EQ(manual.proxyFor(true, "[::1]"), "");

    // An IPv6 host is bracketed: its colons are not the port's.
    values["org.gnome.system.proxy.http host"] = "'fd00::5'";
    EXPECT_EQ(pf::ProxySettings::fromGnome(reader).proxyFor(false, "broker.example"), "http://[fd00::5]:8080");
    values["org.gnome.system.proxy.http host"] = "'proxy.example'";

    // A port of 0 leaves TLS exchanges without a proxy, while the http host and port still apply.
    values["org.gnome.system.proxy.https port"] = "0";
    EXPECT_EQ(pf::ProxySettings::fromGnome(reader).proxyFor(true, "broker.example"), "") << "no port: no proxy";
    for (const char* mode : {"'none'", "'auto'"}) {
        values["org.gnome.system.proxy mode"] = mode;
        EXPECT_TRUE(pf::ProxySettings::fromGnome(reader).empty()) << mode;
    }
}

// Without a proxy in the environment the desktop's setting is taken; one in
// the environment wins over it.
TEST(ProxySettings, DesktopSettingServesWhenTheEnvironmentNamesNone)
{
    // Holds the kioslaverc that system() is expected to find through XDG_CONFIG_HOME.
    pftest::TempDir config;
    {
        std::ofstream file(config / "kioslaverc");
        file << "[Proxy Settings]\nProxyType=1\n"
             << "httpProxy=http://desk.example 8080\nhttpsProxy=http://desk.example 8443\n";
    }
    // Each variable here is either set by the test or could change its result. All of them are
    // saved and unset so that the machine's own proxy setting cannot leak in.
    const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "XDG_CURRENT_DESKTOP", "XDG_CONFIG_HOME"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    // The destructor puts every saved variable back, or unsets it, on any exit from the test.
    // saved is declared first, so it outlives the reference held here.
    struct Restore {
        std::map<std::string, std::optional<std::string>>& saved;
        ~Restore()
        {
            for (const auto& [name, value] : saved) {
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
            }
        }
    } restore{saved};
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    // With XDG_CURRENT_DESKTOP set to KDE and no proxy in the environment, the desktop file is
    // read. "desk.example 8080" comes back as host:port.
    pf::ProxySettings s = pf::ProxySettings::system();
    EXPECT_EQ(s.proxyFor(false, "broker.example"), "http://desk.example:8080");
    EXPECT_EQ(s.proxyFor(true, "broker.example"), "http://desk.example:8443");

    ::setenv("https_proxy", "http://env.example:3128", 1);
    // Once https_proxy is set, the environment replaces the desktop setting as a whole: plain
    // exchanges go direct rather than keeping desk.example.
    s = pf::ProxySettings::system();
    EXPECT_EQ(s.proxyFor(true, "broker.example"), "http://env.example:3128");
    EXPECT_EQ(s.proxyFor(false, "broker.example"), "") << "the environment's choice is taken whole";
}

// Exchanges through a real squid that wants basic credentials.
class ThroughSquid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If no squid can be run here, every test of the fixture is skipped, with the reason
        // given; if it fails to start, the test fails with the error text.
        const std::string missing = squidtest::SquidProxy::missingReason();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        std::string error;
        ASSERT_TRUE(squid.start(&error)) << error;
    }
    // A session whose proxy comes from the environment, as the program's does.
    void useEnvironment(pf::HttpSession& session, const char* variable)
    {
        session.setSystemProxy(pf::ProxySettings::fromEnvironment(table({{variable, squid.url()}})));
    }
    // Appends every non-negative count that read returns and stops at the first negative return,
    // which ends the body.
    static std::string readAll(pf::HttpCall& call)
    {
        std::string body;
        char buffer[256];
        for (long n; (n = call.read(buffer, sizeof buffer)) >= 0;)
            body.append(buffer, size_t(n));
        return body;
    }
    // A function-local static, so the authority and the server certificate are generated once per
    // process on first use, then shared by every test of the fixture.
    static const testhttp::TestPki& pki()
    {
        static const testhttp::TestPki instance;
        return instance;
    }

    squidtest::SquidProxy squid;
    pftest::TempDir dir;
};

// The broker on TLS behind the proxy: the tunnel's 407 is the exchange's
// status, with an empty body, not a broken connection; with the credentials
// the same exchange reaches the server.
TEST_F(ThroughSquid, TunnelRefusedForWantOfCredentialsIsA407)
{
    LoopbackHttpServer server([](const Request&, Connection& c) { c.send(LoopbackHttpServer::response(200, "tls")); },
                              &pki());
    pf::HttpSession session;
    useEnvironment(session, "https_proxy");
    session.setConnectTo({"localhost:443:127.0.0.1:" + std::to_string(server.port())});
    // The authority's PEM is written into the fixture's temporary folder so that the client trusts
    // the server's certificate.
    session.setCaFile(pki().writeCaFile(dir.path()).string());
    {
        pf::HttpCall call(session);
        // Without credentials squid refuses the tunnel. The call must report that refusal as its
        // status, with an empty body, rather than as a failure, and it must count as wrapped.
        EXPECT_EQ(call.send("POST", "localhost", 443, "/qtrade/qencdet.exe", "ED=19|"), 407) << call.errorText();
        EXPECT_EQ(readAll(call), "");
        EXPECT_FALSE(call.failed()) << call.errorText();
        EXPECT_TRUE(call.wrapped());
    }
    // The tunnel never opened, so the server saw nothing.
    EXPECT_TRUE(server.requests().empty());
    {
        pf::HttpCall call(session);
        call.setProxyCredentials(squidtest::SquidProxy::kUser, squidtest::SquidProxy::kPassword);
        ASSERT_EQ(call.send("POST", "localhost", 443, "/qtrade/qencdet.exe", "ED=19|"), 200) << call.errorText();
        EXPECT_EQ(readAll(call), "tls");
    }
    // Only the second call, the one with credentials, reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A plain exchange through the environment's proxy is wrapped: bytes written
// beside the library would reach the proxy, not the server.
TEST_F(ThroughSquid, EnvironmentProxyWrapsAPlainExchange)
{
    // The response promises 1000 bytes but sends one, then waits in waitForStop until
    // server.stop(). The exchange is therefore still open when the test tries to write on it.
    LoopbackHttpServer server([](const Request&, Connection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
        c.waitForStop();
    });
    pf::HttpSession session;
    useEnvironment(session, "http_proxy");
    pf::HttpCall call(session);
    call.setProxyCredentials(squidtest::SquidProxy::kUser, squidtest::SquidProxy::kPassword);
    ASSERT_EQ(call.send("POST", "127.0.0.1", server.port(), "/cgi-bin/Glenvarro/pfeeds.exe", "200|"), 200)
        << call.errorText();
    EXPECT_TRUE(call.wrapped());
    // The exchange is wrapped by the proxy, so writing beside the library is refused.
    EXPECT_FALSE(call.sendOnConnection("00005hello"));
    call.cancel();
    call.close();
    // Releases the handler blocked in waitForStop; the recorded requests are read only after this.
    server.stop();
    ASSERT_EQ(server.requests().size(), 1u);
    // Headers are recorded in lower case, and a via header on the request the server received
    // shows that it passed through squid.
    EXPECT_EQ(server.requests()[0].headers.count("via"), 1u) << "the exchange did not go through the proxy";
}

// Once the proxy has named its scheme, stored credentials go with the first
// request: a correct password costs no refusal, a wrong one one per send.
TEST_F(ThroughSquid, ProxyAnsweredWithItsSchemeAtOnceAfterTheFirstRefusal)
{
    LoopbackHttpServer server([](const Request&, Connection& c) { c.send(LoopbackHttpServer::response(200, "ok")); });
    pf::HttpSession session;
    useEnvironment(session, "http_proxy");
    // Each send makes a fresh HttpCall on the same session, so what the session learned from the
    // first 407 carries over to later calls. It returns the status together with that call's count
    // of proxy refusals.
    const auto send = [&](const char* password) {
        pf::HttpCall call(session);
        call.setProxyCredentials(squidtest::SquidProxy::kUser, password);
        const int status = call.send("POST", "127.0.0.1", server.port(), "/qtrade/qreport.exe", "x");
        readAll(call);
        return std::make_pair(status, call.proxyRefusals());
    };
    // On the first meeting the proxy refuses once and names its scheme; the call then answers with
    // the credentials and gets 200.
    EXPECT_EQ(send(squidtest::SquidProxy::kPassword), std::make_pair(200, 1)) << "the first meeting asks";
    EXPECT_EQ(send(squidtest::SquidProxy::kPassword), std::make_pair(200, 0));
    EXPECT_EQ(send(squidtest::SquidProxy::kPassword), std::make_pair(200, 0));
    // A wrong password is sent at once, refused once, and ends with a 407 status, with no further
    // try.
    EXPECT_EQ(send("wrong"), std::make_pair(407, 1));
    // Only the three sends with the right password reached the server.
    EXPECT_EQ(server.requests().size(), 3u);
    // Two refused (the first meeting's, the wrong password) and three passed.
    EXPECT_EQ(squid.refusalsOnceLogged(2), 2) << ::testing::PrintToString(squid.accessLog());
}

} // namespace

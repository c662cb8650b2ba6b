// The request function behind a real proxy and against the broker on TLS:
// stored credentials that the proxy refuses cost three refusals before the
// dialog, and a refused certificate is named in the box of a later request.
#include "ServerFixture.h"

#include "squid_proxy.h"

#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "server/CProxyDetails.h"
#include "server/InternetErrors.h"
#include "server/RequestServer.h"
#include "server/RequestServerAccess.h"
#include "server/ServerRequests.h"

#include "pf/files.h"
#include "pf/http_session.h"
#include "ui/form_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

class ProxiedRequests : public servertest::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        const std::string missing = squidtest::SquidProxy::missingReason();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        std::string error;
        ASSERT_TRUE(squid.start(&error)) << error;
        m_proxy = squid.url();
        const auto environment = [this](const char* name) -> const char* {
            return std::string(name) == "http_proxy" ? m_proxy.c_str() : nullptr;
        };
        RootInternetSession().setSystemProxy(pf::ProxySettings::fromEnvironment(environment));
    }
    void TearDown() override
    {
        RootInternetSession().setSystemProxy(pf::ProxySettings::system());
        squid.stop();
        ServerFixture::TearDown();
    }
    int report(std::string& reply)
    {
        long length = 0;
        return testkit::onWorker([&] { return RequestServer(0, 1010, "LoginData=1010|U1|S1|4", reply, length); });
    }

    squidtest::SquidProxy squid;
    std::string m_proxy;
};

// A proxy's lock-out counts refusals: the three tries with the stored
// credentials are three refusals (not two per send), and once the proxy has
// named its scheme, a correct password is sent with the first request.
TEST_F(ProxiedRequests, StoredCredentialsMeetThreeRefusalsBeforeTheDialog)
{
    CopyFixedText(g_AppSettings.proxy_user, squidtest::SquidProxy::kUser);
    CopyFixedText(g_AppSettings.proxy_password, "not-the-password");
    g_ProxyInUse = 1;
    modalHost.script("CProxyDetails", [](ui::FormDriver& d) {
        d.type(CProxyDetails::kPassword, squidtest::SquidProxy::kPassword).click(1);
    });
    std::string reply;
    EXPECT_EQ(report(reply), 200);
    EXPECT_EQ(proxyPrompts(), 1);
    EXPECT_EQ(requestsTo("/qtrade/qlogin.exe"), 1);
    // Three refused, then the one with the typed password.
    EXPECT_EQ(squid.refusalsOnceLogged(3), 3);

    // The next request answers the proxy at once.
    EXPECT_EQ(report(reply), 200);
    EXPECT_EQ(squid.refusalsOnceLogged(3), 3);
    EXPECT_EQ(requestsTo("/qtrade/qlogin.exe"), 2);
}

// The options of a small TLS broker presenting the given certificate.
tb::BrokerOptions tlsBrokerOptions(tb::TlsCertificate certificate)
{
    tb::BrokerOptions o;
    o.securities = 200;
    o.keepAliveMs = 0;
    o.tls = true;
    o.tlsCertificate = certificate;
    return o;
}

// A certificate refused on a request after the login: the box says what was
// wrong with it, not the number alone.
TEST_F(ServerFixture, RefusedCertificateIsNamedInTheBoxOfALaterRequest)
{
    tb::TestBroker tlsBroker(tlsBrokerOptions(tb::TlsCertificate::Expired));
    std::string error;
    ASSERT_TRUE(tlsBroker.start(&error)) << error;
    RootInternetSession().setConnectTo(pf::HttpSession::parseConnectTo(tlsBroker.connectToMap()));
    g_Config.Trade_Port = 443;
    CopyFixedText(g_Config.Tls_CA_File, tlsBroker.caCertPath());
    ApplyConfiguredTls();

    testkit::onWorker([] { return GetWebLinks(); });
    const auto asks = prompter.asks();
    ASSERT_EQ(asks.size(), 1u);
    const std::string& text = asks[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Internet Connectivity Error [12175]. Pls contact System Administrator");
    EXPECT_NE(text.find("certificate has expired"), std::string::npos) << text;
    // The log takes it on one line.
    const std::string line = InternetErrorLogLine(12175);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_NE(line.find("[12175]. Pls contact System Administrator - "), std::string::npos) << line;
    EXPECT_NE(line.find("certificate has expired"), std::string::npos) << line;

    g_Config.Tls_CA_File[0] = '\0';
    ApplyConfiguredTls();
    tlsBroker.stop();
}

// The proxy line of the log names the proxy by scheme, host and port: no
// user information reaches the file, whatever characters it holds.
TEST_F(ServerFixture, TheLogNamesTheProxyWithoutItsUserInformation)
{
    struct Case {
        const char* name;
        std::string address; // as the environment gives it
        std::string shown;   // as the log line must show it
        std::string secret;  // never in the file ("" = none)
    } cases[] = {
        {"a password with a slash", "http://user:S3/cret@proxy.corp:3128", "http://proxy.corp:3128", "S3/cret"},
        {"a password with an at sign", "http://user:S3cr@tBxq@proxy.corp:3128", "http://proxy.corp:3128", "tBxq"},
        {"a password with a question mark", "http://user:pa?ss@proxy.corp:3128", "http://proxy.corp:3128", "pa?ss"},
        {"a user without a scheme", "agent:Hush1@proxy.corp:8080", "proxy.corp:8080", "Hush1"},
        {"an IPv6 host", "http://u:Pw6@[fd00::5]:3128", "http://[fd00::5]:3128", "Pw6"},
        {"no user information", "http://proxy.corp:3128", "http://proxy.corp:3128", ""},
        {"a path after the port", "https://proxy.corp:3129/pac", "https://proxy.corp:3129", "/pac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, std::string> env{{"http_proxy", c.address}};
        RootInternetSession().setSystemProxy(pf::ProxySettings::fromEnvironment([&env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        }));
        ASSERT_TRUE(StartLog(paths));
        ApplyConfiguredTls();
        const std::filesystem::path log = CurrentLogPath();
        CloseLog();
        std::ifstream in(log);
        std::stringstream read;
        read << in.rdbuf();
        const std::string text = read.str();
        std::filesystem::remove(log);
        EXPECT_NE(text.find("Proxy from the environment: http " + c.shown + ", https none"), std::string::npos)
            << text;
        if (!c.secret.empty()) {
            EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
        }
    }
    // A value no request can use is dropped and said so, without its text.
    const std::string broken = "http://user:Br0ken@proxy.corp:3128\r\nX: y";
    RootInternetSession().setSystemProxy(pf::ProxySettings::fromEnvironment(
        [&broken](const char* name) -> const char* { return std::string(name) == "http_proxy" ? broken.c_str() : nullptr; }));
    ASSERT_TRUE(StartLog(paths));
    ApplyConfiguredTls();
    const std::filesystem::path log = CurrentLogPath();
    CloseLog();
    std::ifstream in(log);
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_NE(read.str().find("Proxy variable http_proxy of the environment is not used"), std::string::npos)
        << read.str();
    EXPECT_EQ(read.str().find("Br0ken"), std::string::npos);
    RootInternetSession().setSystemProxy(pf::ProxySettings::system());
}

// Two exchanges refused for two reasons: each box gives its own exchange's
// reason, not the one refused last.
TEST_F(ServerFixture, EachRefusedExchangeKeepsItsOwnReason)
{
    tb::TestBroker expiredBroker(tlsBrokerOptions(tb::TlsCertificate::Expired));
    std::string error;
    ASSERT_TRUE(expiredBroker.start(&error)) << error;
    tb::TestBroker otherBroker(tlsBrokerOptions(tb::TlsCertificate::WrongName));
    ASSERT_TRUE(otherBroker.start(&error)) << error;
    RootInternetSession().setConnectTo({"localhost:443:127.0.0.1:" + std::to_string(expiredBroker.httpsPort()),
                                        "other.test:443:127.0.0.1:" + std::to_string(otherBroker.httpsPort())});
    g_Config.Trade_Port = 443;
    // The first broker's authority is trusted: its certificate is refused
    // for its date; the other's, signed by an authority not trusted, for that.
    CopyFixedText(g_Config.Tls_CA_File, expiredBroker.caCertPath());
    ApplyConfiguredTls();
    RequestServerAccess access;
    const auto refusedBy = [&](const char* host) {
        CopyFixedText(g_Config.Trade_Host, host);
        return testkit::onWorker([&] { return access.requestServer(0, 1010, "LoginData=1010|U1|S1|4"); });
    };
    const ServerReply expired = refusedBy("localhost");
    const ServerReply other = refusedBy("other.test");
    ASSERT_NE(expired.status, 200);
    ASSERT_NE(other.status, 200);
    // Built after the second exchange, the first box still gives its own reason.
    const std::string first = InternetErrorText(expired.status, expired.reason);
    const std::string second = InternetErrorText(other.status, other.reason);
    EXPECT_NE(first.find("certificate has expired"), std::string::npos) << first;
    EXPECT_EQ(second.find("certificate has expired"), std::string::npos) << second;
    EXPECT_FALSE(other.reason.empty());

    g_Config.Tls_CA_File[0] = '\0';
    ApplyConfiguredTls();
    expiredBroker.stop();
    otherBroker.stop();
}

} // namespace

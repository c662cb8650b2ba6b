// The login against the broker on TLS and behind a real proxy: the proxy's
// refusal of the tunnel brings the proxy dialog once and the login goes on;
// a first exchange that fails says why in a box and sends no password.
#include "LoginFixture.h"
#include "broker_test_support.h"
#include "squid_proxy.h"

#include "app/CLogin.h"
#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "server/CProxyDetails.h"
#include "server/RequestServer.h"

#include "pf/http_session.h"
#include "ui/form_driver.h"

#include <algorithm>
#include <map>

namespace logintest {
namespace test_login_proxy_tls {

namespace {

// A loopback port that refuses connections: bound and never listening for
// the whole process, so that no test running beside this one can take it
// and answer (as the platform tests' closed port does).
int closedPort()
{
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        return int(ntohs(a.sin_port));
    }();
    return port;
}

class LoginOverTls : public LoginFixture {
protected:
    void TearDown() override
    {
        g_Config.Tls_CA_File[0] = '\0';
        g_Config.Tls_Verify = 1;
        ApplyConfiguredTls();
        RootInternetSession().setSystemProxy(pf::ProxySettings::system());
        LoginFixture::TearDown();
    }
    // The broker again, now serving TLS with the given certificate, the
    // trading host on port 443 and the configuration trusting its authority.
    void serveTls(tb::TlsCertificate certificate, bool trustAuthority = true)
    {
        brokertest::stopLoopbackBroker(broker);
        tb::BrokerOptions o;
        o.securities = 200;
        o.keepAliveMs = 0;
        o.tls = true;
        o.tlsCertificate = certificate;
        broker = std::make_unique<tb::TestBroker>(o);
        std::string error;
        ASSERT_TRUE(broker->start(&error)) << error;
        RootInternetSession().setConnectTo(pf::HttpSession::parseConnectTo(broker->connectToMap()));
        brokertest::pointConfigAt(*broker);
        g_Config.Trade_Port = 443;
        CopyFixedText(g_Config.Tls_CA_File, trustAuthority ? broker->caCertPath() : std::string());
        ApplyConfiguredTls();
    }
    int proxyPrompts() const
    {
        const auto& runs = modalHost.runs();
        return static_cast<int>(std::count(runs.begin(), runs.end(), "CProxyDetails"));
    }
};

// Done when: over TLS through an authenticating proxy with no stored
// credentials, the dialog shows once and each request reaches the broker once.
TEST_F(LoginOverTls, ProxyRefusingTheTunnelAsksOnceAndTheLoginGoesOn)
{
    const std::string missing = squidtest::SquidProxy::missingReason();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    squidtest::SquidProxy squid;
    std::string error;
    ASSERT_TRUE(squid.start(&error)) << error;
    serveTls(tb::TlsCertificate::Good);
    const std::map<std::string, std::string> env{{"https_proxy", squid.url()}};
    RootInternetSession().setSystemProxy(pf::ProxySettings::fromEnvironment([&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    }));
    ASSERT_EQ(g_ProxyInUse.load(), 0) << "no stored credentials";
    modalHost.script("CProxyDetails", [](ui::FormDriver& d) {
        d.type(CProxyDetails::kUserName, squidtest::SquidProxy::kUser)
            .type(CProxyDetails::kPassword, squidtest::SquidProxy::kPassword)
            .click(1);
    });

    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); }), 1);
    EXPECT_EQ(proxyPrompts(), 1);
    EXPECT_EQ(requestsWith("ED=19").size(), 1u) << ::testing::PrintToString(squid.accessLog());
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 1u);
    EXPECT_EQ(g_Config.Trade_Port, 443) << "the session stays on TLS";
    EXPECT_EQ(g_ProxyInUse.load(), 1);
    EXPECT_GE(squid.accessLog().size(), 2u) << "the exchanges did not go through the proxy";
}

// The first exchange of a login that cannot reach the broker says why, and
// the password never leaves: nothing after the encryption details is sent.
TEST_F(LoginOverTls, FailedFirstExchangeSaysWhyAndSendsNoPassword)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;   // the box's first line
        bool namesCertificate;
    };
    const std::string tail = "]. Pls contact System Administrator";
    const Case cases[] = {
        {"unknown authority", [this] { serveTls(tb::TlsCertificate::Good, false); },
         "Internet Connectivity Error [12175" + tail, true},
        {"another name", [this] { serveTls(tb::TlsCertificate::WrongName); },
         "Internet Connectivity Error [12175" + tail, true},
        {"expired", [this] { serveTls(tb::TlsCertificate::Expired); }, "Internet Connectivity Error [12175" + tail,
         true},
        {"nothing listening",
         [] {
             CopyFixedText(g_Config.Tls_CA_File, std::string());
             ApplyConfiguredTls();
             RootInternetSession().setConnectTo({});
             g_Config.Trade_Port = closedPort();
         },
         "Internet Connectivity Error [12029" + tail, false},
        {"answered 500",
         [this] {
             tb::HttpFault e500;
             e500.status = 500;
             brokertest::stopLoopbackBroker(broker);
             broker = brokertest::startLoopbackBroker(200);
             brokertest::pointConfigAt(*broker);
             broker->armFault("/qtrade/qencdet.exe", e500);
         },
         "Internet Connectivity Error [500" + tail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_EncryptionDetailsFlag = 0;
        c.arrange();
        const size_t boxesBefore = prompter.asks().size();
        std::string passwordAfter = "?";
        runLogin([&passwordAfter](ui::FormDriver& d) {
            typeAndLogin(d, "U1", "Test@123");
            passwordAfter = d.form().text(CLogin::kPassword);
            d.form().finish(2);
        });
        const std::vector<testkit::AskRecord> asks = prompter.asks();
        ASSERT_EQ(asks.size(), boxesBefore + 1) << "one box";
        const testkit::AskRecord& box = asks.back();
        EXPECT_EQ(box.caption, "Internet Error");
        EXPECT_EQ(box.text.substr(0, box.text.find('\n')), c.text) << box.text;
        EXPECT_EQ(box.text.find("certificate") != std::string::npos, c.namesCertificate) << box.text;
        EXPECT_EQ(passwordAfter, "");
        if (broker) {
            EXPECT_TRUE(requestsWith("LoginData=3000").empty()) << "the password was sent";
        }
    }
}

} // namespace

} // namespace test_login_proxy_tls
} // namespace logintest

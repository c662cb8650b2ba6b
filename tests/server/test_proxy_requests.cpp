// The request function behind a real proxy and against the broker on TLS:
// stored credentials that the proxy refuses cost three refusals before the
// dialog, and a refused certificate is named in the box of a later request.
#include "ServerFixture.h"

#include "squid_proxy.h"

#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "server/CProxyDetails.h"
#include "server/RequestServer.h"
#include "server/ServerRequests.h"

#include "pf/http_session.h"
#include "ui/form_driver.h"

#include <gtest/gtest.h>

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

// A certificate refused on a request after the login: the box says what was
// wrong with it, not the number alone.
TEST_F(ServerFixture, RefusedCertificateIsNamedInTheBoxOfALaterRequest)
{
    tb::BrokerOptions o;
    o.securities = 200;
    o.keepAliveMs = 0;
    o.tls = true;
    o.tlsCertificate = tb::TlsCertificate::Expired;
    tb::TestBroker tlsBroker(o);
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

    g_Config.Tls_CA_File[0] = '\0';
    ApplyConfiguredTls();
    tlsBroker.stop();
}

} // namespace

// The browser pages the terminal builds, each by its own builder, sent to the
// test broker after a real login: the front door serves every one of them
// (the pages that name the client code where others carry the session, a
// dealer's pages for its listed client), and no page names a session.
#include "RawClient.h"
#include "TestBroker.h"

#include "frame/CWebLinks.h"
#include "orders/OrderFormRules.h"
#include "positions/RiskReplies.h"

#include <gtest/gtest.h>

#include <string>

namespace test_broker_pages {
namespace {

TEST(BrokerPages, EveryPageTheTerminalBuildsIsServedAfterARealLogin)
{
    tb::BrokerOptions o;
    o.keepAliveMs = 0;
    tb::TestBroker broker(o);
    std::string error;
    ASSERT_TRUE(broker.start(&error)) << error;
    broker.addUser("D1", "Test@789", "Dealer", "DLR01", 'D');
    broker.listClients("D1", {"ABC12"});
    const std::string u1 = broker.logIn("U1"), d1 = broker.logIn("D1");
    ASSERT_FALSE(u1.empty());
    ASSERT_FALSE(d1.empty());
    const std::string web = "http://127.0.0.1:" + std::to_string(broker.httpPort());

    WebLinkRequestInput client;
    client.userType = 'C';
    client.userId = "U1";
    client.clientCode = "ABC12";
    client.linkNumber = 7;
    client.webBase = web;
    WebLinkRequestInput dealer = client;
    dealer.userType = 'D';
    dealer.userId = "D1";
    dealer.clientCode = "DLR01";
    dealer.clientEdit = "ABC12";
    dealer.clientMode = '2';
    const struct {
        const char* name;
        std::string text;
        const char* names; // the client the page names
    } pages[] = {
        {"a web link", BuildWebLinkRequest(client, {}).text, "Client ABC12"},
        {"a dealer's web link", BuildWebLinkRequest(dealer, {}).text, "Client DLR01 for ABC12"},
        {"the GTC order", GtcOrderPageText("U1", "ABC12", "2885,NN,Buy,0,RELIANCE,1"), "Client ABC12"},
        {"the estimated charges", EstimatedChargesText("U1", u1, 392, "ABC12"), "Client ABC12 for ABC12"},
        {"the additional margin", AdditionalMarginText("U1", u1, "ABC12"), "Client ABC12 for ABC12"},
        {"a dealer's additional margin", AdditionalMarginText("D1", d1, "ABC12"), "Client DLR01 for ABC12"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(std::string(p.name) + ": " + p.text);
        ASSERT_FALSE(p.text.empty());
        const tbtest::HttpResult page = tbtest::httpRequest(broker.httpPort(), "GET", "/qtrade/qlogin.exe?" + p.text);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("Vortanex link"), std::string::npos) << page.body;
        EXPECT_NE(page.body.find(p.names), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find(u1), std::string::npos) << "a session in the page";
        EXPECT_EQ(page.body.find(d1), std::string::npos) << "a session in the page";
    }
    EXPECT_EQ(broker.doorRefusals(), std::vector<std::string>{});
}

} // namespace
} // namespace test_broker_pages

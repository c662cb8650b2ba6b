/*
 * Sets up and tears down a logged-in order-entry session against a test broker that runs inside
 * the test process. SetUp starts the broker and points the root internet session and the config at
 * it. It fills the user info and session records, logs U1 in at the broker and publishes the
 * broker's securities as the master. It then installs the order form with a message sink and the
 * order-book link. TearDown checks the broker's door refusals, waits out any request in flight and
 * resets each of those globals. The helpers read what SetUp wired up: the recorded bar under
 * barMutex, the broker's recorded requests and the prompter's asks.
 */
#include "OrderFixture.h"

#include "OrderMaster.h"
#include "../base/broker_test_support.h"

#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/COrderData.h"
#include "server/ServerRequests.h"
#include "orders/OrderMessages.h"
#include "server/RequestServer.h"

#include "frame/OrderFormOpener.h"
#include "pf/http_session.h"
#include "ui/ui_thread.h"

namespace ordertest {

void OrderFixture::SetUp()
{
    Headless::SetUp();
    SetProgramPaths(paths);
    StartLog(paths);
    tb::BrokerOptions o;
    o.securities = brokerSecurities;
    o.keepAliveMs = 0;
    broker = std::make_unique<tb::TestBroker>(o);
    std::string error;
    // On a failed start, ASSERT_TRUE returns from SetUp at once, leaving the config, session and
    // master unset; gtest still runs TearDown, which must therefore cope with a fixture set up
    // only this far.
    ASSERT_TRUE(broker->start(&error)) << error;
    RootInternetSession().setConnectTo({broker->connectToMap()});
    // The config is reset to its defaults first, so no host, port or other field from an earlier
    // test carries over into this one.
    g_Config = ConfigRecord{};
    CopyFixedText(g_Config.Trade_Host, "127.0.0.1");
    g_Config.Trade_Port = broker->httpPort();
    // The watch host points at the same loopback address, but only the trade side is given the
    // broker's port.
    CopyFixedText(g_Config.Watch_Host, "127.0.0.1");

    ClearSessionRecord();
    pv_user_info = UserInfoRecord{};
    CopyFixedText(pv_user_info.user_id, "U1");
    pv_user_info.user_type = 'C';
    // The segment array is sized to kMaxSegments, but only the first four entries are filled
    // below, and segment_count tells the program how many of them are real.
    pv_user_info.segments.assign(kMaxSegments, ExchangeSegment{});
    // Each pair is an id and a name, so segments[0] becomes id 3 "Normal" and segments[3] becomes
    // id 7 "DDS", each with flag 'A'.
    const std::vector<std::pair<int, const char*>> marks = {{3, "Normal"}, {1, "Delivery"}, {5, "Stoploss"},
                                                            {7, "DDS"}};
    for (size_t i = 0; i < marks.size(); ++i) {
        pv_user_info.segments[i].id = marks[i].first;
        CopyFixedText(pv_user_info.segments[i].name, marks[i].second);
        pv_user_info.segments[i].flag = 'A';
    }
    pv_user_info.segment_count = static_cast<int>(marks.size());
    g_Session = SessionValues{};
    g_Session.clients.resize(1);
    CopyFixedText(g_Session.clients[0].user_id, "CID01");
    CopyFixedText(g_Session.clients[0].client_code, "ABC12");
    g_Session.clients[0].active = 1;
    g_Session.client_count = 1;
    // client_index 0 selects the single client just filled in, CID01 with code ABC12.
    pv_user_info.client_index = 0;
    ASSERT_TRUE(brokertest::logInAtBroker(*broker, "U1"));
    // SetDefaultSettings runs before the three overrides below, so that it does not overwrite
    // them.
    SetDefaultSettings();
    g_AppSettings.switches[0] = '0';
    g_AppSettings.order_success_switch = 0;
    g_AppSettings.default_order_type = 3;

    // fileDisplayKeys is read here, so a derived fixture has to set it before calling SetUp.
    PublishBrokerMaster(broker->universe(), fileDisplayKeys);

    // Resetting the request number makes each test's first order start from the same number,
    // whatever earlier tests sent.
    ResetOrderRequestNumber();
    InstallOrderEntry();
    // The sink appends every bar message under barMutex, and barLines reads the list under the
    // same lock.
    SetOrderMessageSink([this](int kind, char side, const std::string& text) {
        std::lock_guard lock(barMutex);
        bar.push_back({kind, side, text});
    });
    SetOrderBookLink(&book);
}

void OrderFixture::TearDown()
{
    // The terminal's own requests and pages pass the front door: a refusal
    // there that the test did not name is a fault it would otherwise miss.
    if (broker) {
        EXPECT_EQ(broker->unexpectedDoorRefusals(), std::vector<std::string>{});
    }
    // The form's request in flight is waited out before order entry is uninstalled, so its reply
    // does not arrive at a torn-down session.
    if (CDlgOrderFormExp* form = CDlgOrderFormExp::Instance())
        waitIdle(form);
    UninstallOrderEntry();
    SetOrderBookLink(nullptr);
    // Pending UI tasks are dropped before the broker and the globals go, so none of them runs
    // against the reset state.
    ui::UiThread::discardPending();
    if (broker)
        broker->stop();
    broker.reset();
    RootInternetSession().setConnectTo({});
    UnpublishMaster();
    ClearSessionRecord();
    g_Session = SessionValues{};
    pv_user_info = UserInfoRecord{};
    CloseLog();
    // The config is cleared only after CloseLog, which is the last call that can still use the
    // program's settings.
    g_Config = ConfigRecord{};
    Headless::TearDown();
}

// Returns -1 when no row matches or when no master is published.
int OrderFixture::findSecurity(const std::string& exchange, const std::string& inst) const
{
    return FindSecurity(exchange, inst);
}

CDlgOrderFormExp* OrderFixture::open(int mode, int index, char side, double price)
{
    OrderFormParams p;
    p.index = index;
    p.side = side;
    p.price = price;
    OpenOrderForm(p, nullptr, mode);
    CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
    // Returns null both when no instance exists and when one exists but has not finished
    // initialising.
    return form && form->IsInitialised() ? form : nullptr;
}

bool OrderFixture::waitIdle(CDlgOrderFormExp* form)
{
    // The pump gives up at the limit of 20000, yet WaitForRequest is still called; the return
    // value says only whether the pump saw the form idle.
    const bool idle = pumpUntil([form] { return !form->IsRequestInProcess(); }, 20000);
    form->WaitForRequest();
    return idle;
}

std::vector<BarLine> OrderFixture::barLines() const
{
    std::lock_guard lock(barMutex);
    // Returns a copy taken under the lock, so callers can iterate it without holding barMutex.
    return bar;
}

bool OrderFixture::barHas(const std::string& part) const
{
    // Matches a substring of any bar line, not the whole text.
    for (const BarLine& l : barLines())
        if (l.text.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<tb::RecordedRequest> OrderFixture::orderRequests() const
{
    std::vector<tb::RecordedRequest> out;
    for (const tb::RecordedRequest& r : broker->requests())
        if (r.path == "/qtrade/qtrade.exe")
            out.push_back(r);
    return out;
}

bool OrderFixture::boxShown(const std::string& text) const
{
    for (const testkit::AskRecord& a : prompter.asks())
        if (a.text == text)
            return true;
    return false;
}

void InstallChargesLink(RecordingLinks& links)
{
    SetOrderFormLinks(&links);
    WebLinkRecord link;
    link.WebId = 104;
    CopyFixedText(link.Name, "Estimated Charges");
    // Replaces the whole web-links table with this single entry, so any other links are gone.
    g_WebLinkTable.links = {link};
    CopyFixedText(g_Config.Redirect_Url, "http://127.0.0.1:9");
}

} // namespace ordertest

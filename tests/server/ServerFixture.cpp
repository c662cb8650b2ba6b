#include "ServerFixture.h"

#include "broker_test_support.h"

#include "server/CProxyDetails.h"

#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"

#include "pf/lzo.h"
#include "ui/form.h"
#include "ui/form_driver.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace servertest {

void ServerFixture::SetUp()
{
    Headless::SetUp();
    SetProgramPaths(paths);
    broker = brokertest::startLoopbackBroker(200);
    // A failed ASSERT returns from SetUp at once, so the lines below that dereference broker never
    // run with a null broker.
    ASSERT_TRUE(broker);
    brokertest::pointConfigAt(*broker);
    CopyFixedText(g_Config.Security_Host, "127.0.0.1");
    CopyFixedText(g_Config.Feeds_Host, "127.0.0.1");
    // The session and user records are reset here so that nothing from an earlier test carries
    // over.
    ClearSessionRecord();
    pv_user_info = UserInfoRecord{};
    CopyFixedText(pv_user_info.user_id, "U1");
    pv_user_info.user_type = 'C';
    // The broker must accept the login for "U1" before the user record is filled in further.
    ASSERT_TRUE(brokertest::logInAtBroker(*broker, "U1"));
    CopyFixedText(pv_user_info.local_address, "127.0.0.1");
    CopyFixedText(pv_user_info.feed_update_host, "127.0.0.1");
    pv_user_info.feed_update_port = broker->httpPort();
    pv_user_info.id_kind = 1;
    SetDefaultSettings();
    g_ProxyInUse = 0;
}

void ServerFixture::TearDown()
{
    brokertest::stopLoopbackBroker(broker);
    Headless::TearDown();
}

int ServerFixture::requestsTo(const std::string& path) const
{
    // The recorded requests are taken as a copy, then matched on their exact path only.
    const auto all = broker->requests();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
}

bool ServerFixture::waitForRequests(const std::string& path, int count) const
{
    // Polls up to 1000 times, 10 ms apart (about ten seconds), and returns true as soon as the
    // count is reached; with >=, extra requests still count as success.
    for (int i = 0; i < 1000; ++i) {
        if (requestsTo(path) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int ServerFixture::proxyPrompts() const
{
    // Each modal form run is recorded by name, so this counts how many times the proxy dialog was
    // shown.
    const auto& runs = modalHost.runs();
    return static_cast<int>(std::count(runs.begin(), runs.end(), "CProxyDetails"));
}

void scriptProxyCancel(testkit::ScriptedModalHost& host)
{
    // Scripts a cancel: the dialog's control 2 is clicked without typing anything.
    host.script("CProxyDetails", [](ui::FormDriver& d) { d.click(2); });
}

void scriptProxyOk(testkit::ScriptedModalHost& host, const std::string& user, const std::string& password,
                   const std::string& domain)
{
    // Captures by value because the script runs later, when the dialog opens, after this call's
    // arguments may be gone. It fills user, password and domain, then clicks control 1.
    host.script("CProxyDetails", [=](ui::FormDriver& d) {
        d.type(CProxyDetails::kUserName, user).type(CProxyDetails::kPassword, password);
        d.type(CProxyDetails::kDomain, domain).click(1);
    });
}

std::string packLzo(const std::string& text)
{
    // The packed bytes are returned in a std::string, which can hold NULs.
    const auto packed = pf::lzo::compress(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return std::string(packed.begin(), packed.end());
}

} // namespace servertest

/*
 * Prepares each login test and offers helpers to inspect and drive it. SetUp points the program at
 * a fresh loopback broker, resets session, settings and encryption state, and gives the fake host
 * three services; TearDown checks the broker's refusals, stops it and clears the same globals.
 * Helpers filter recorded requests by key, read the current log, list message-box texts, run a
 * scripted login dialog modally, and pump the UI thread until a dialog's worker is idle.
 */
#include "LoginFixture.h"

#include "broker_test_support.h"

#include "app/base/AppSettings.h"
#include "app/CAuthClientDet.h"
#include "app/CChgPassword.h"
#include "app/CLogin.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/LoginExchange.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"

#include "ui/modal_host.h"
#include "ui/ui_thread.h"

#include <fstream>
#include <sstream>

namespace logintest {

void LoginFixture::SetUp()
{
    Headless::SetUp();
    SetProgramPaths(paths);
    StartLog(paths);
    broker = brokertest::startLoopbackBroker(200);
    // A failed start ends SetUp here, leaving broker null, which TearDown checks before asking it
    // for refusals.
    ASSERT_TRUE(broker);
    brokertest::pointConfigAt(*broker);
    // Session, user info, settings and proxy flag are reset so each test logs in from the same
    // state.
    ClearSessionRecord();
    pv_user_info = UserInfoRecord{};
    g_Session = SessionValues{};
    g_EncryptionDetailsFlag = 0;
    SetDefaultSettings();
    g_ProxyInUse = 0;
    // One record is reused, so the three services differ only in id: 1, 2 and 3.
    ServiceRecord s;
    for (int id : {1, 2, 3}) {
        s.id = id;
        host.services.push_back(s);
    }
}

void LoginFixture::TearDown()
{
    // The terminal's own requests and pages pass the front door: a refusal
    // there that the test did not name is a fault it would otherwise miss.
    if (broker) {
        // An empty list means every front-door refusal was one the test named.
        EXPECT_EQ(broker->unexpectedDoorRefusals(), std::vector<std::string>{});
    }
    brokertest::stopLoopbackBroker(broker);
    CloseLog();
    g_Config = ConfigRecord{};
    ClearSessionRecord();
    g_EncryptionDetailsFlag = 0;
    Headless::TearDown();
}

std::vector<tb::RecordedRequest> LoginFixture::requestsWith(const std::string& key) const
{
    std::vector<tb::RecordedRequest> out;
    // Matches keep the broker's recorded order; no match gives an empty vector.
    for (const tb::RecordedRequest& r : broker->requests())
        if (r.key() == key)
            out.push_back(r);
    return out;
}

std::string LoginFixture::logText() const
{
    std::ifstream in(CurrentLogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LoginFixture::boxTexts() const
{
    std::vector<std::string> out;
    for (const testkit::AskRecord& a : prompter.asks())
        out.push_back(a.text);
    return out;
}

bool LoginFixture::boxShown(const std::string& text) const
{
    for (const std::string& t : boxTexts())
        if (t == text)
            return true;
    return false;
}

int LoginFixture::runLogin(const std::function<void(ui::FormDriver&)>& script)
{
    // The script is registered under the dialog's name before the dialog is built and run.
    modalHost.script("CLogin", script);
    CLogin dlg(shell, &host);
    return ui::modalHost().run(dlg);
}

void LoginFixture::typeAndLogin(ui::FormDriver& d, const std::string& id, const std::string& password,
                                const std::string& token)
{
    d.type(CLogin::kUserId, id).type(CLogin::kPassword, password).type(CLogin::kToken, token).click(1);
    // Waiting here means callers see the reply already handled on the UI thread.
    waitForExchange(d);
}

bool waitForAuth(ui::FormDriver& d)
{
    // The cast assumes the driven form is that dialog; the result is pumpUntil's after the 30000
    // wait.
    auto& auth = static_cast<CAuthClientDet&>(d.form());
    return ui::UiThread::pumpUntil([&auth] { return !auth.isBusy(); }, 30000);
}

bool waitForChange(ui::FormDriver& d)
{
    auto& change = static_cast<CChgPassword&>(d.form());
    return ui::UiThread::pumpUntil([&change] { return !change.isBusy(); }, 30000);
}

bool waitForExchange(ui::FormDriver& d)
{
    auto& login = static_cast<CLogin&>(d.form());
    return ui::UiThread::pumpUntil([&login] { return !login.isExchangeBusy(); }, 30000);
}

bool waitForHelp(ui::FormDriver& d)
{
    auto& login = static_cast<CLogin&>(d.form());
    return ui::UiThread::pumpUntil([&login] { return !login.isHelpBusy(); }, 30000);
}

} // namespace logintest

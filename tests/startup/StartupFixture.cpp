/*
 * Fixture for the start-up tests, which run the whole terminal against a loopback test broker.
 * ResetRunGlobals returns the process-wide config, session, feed and lock state to defaults, and
 * it runs both before each test and after it. SetUp starts a broker with 400 securities and points
 * the root internet session at it. TearDown checks the broker's refusals, stops it, unhooks the
 * session and resets again. The helpers write a config aimed at the broker, script the login
 * dialog, start and close the app, and read back profiles, files, message boxes, requests and user
 * logs.
 */
#include "StartupFixture.h"

#include "server/FeedState.h"
#include "server/FeedSubscriptions.h"
#include "server/OffUiExchange.h"
#include "server/RequestServer.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/CLogin.h"
#include "app/ProgramFeed.h"
#include "frame/CMainFrame.h"
#include "ui/ui_thread.h"
#include "app/base/ConfigFile.h"
#include "app/base/LogWriter.h"
#include "app/LoginExchange.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"
#include "frame/WatchOrderCommands.h"

#include "pf/http_session.h"
#include "pf/profile_store.h"
#include "ui/form_driver.h"

#include <fstream>
#include <sstream>

namespace startuptest {

void ResetRunGlobals()
{
    // Records are zeroed first, then SetDefaultSettings fills the settings back in, so no value
    // from an earlier test survives into the next.
    g_Config = ConfigRecord{};
    ClearSessionRecord();
    pv_user_info = UserInfoRecord{};
    g_Session = SessionValues{};
    g_EncryptionDetailsFlag = 0;
    SetDefaultSettings();
    g_ProxyInUse = 0;
    SetLoggedIn(false);
    SetTerminalLocked(false);
    ReopenSession();
    ReopenOffUiExchanges();
    FeedState::instance().reset();
    FeedSubscriptions::instance().reset();
    SetTradingAllowed(true);
    SetLogSyncPerLine(false);
}

void StartupFixture::SetUp()
{
    Headless::SetUp();
    ResetRunGlobals();
    tb::BrokerOptions o;
    o.securities = 400;
    o.keepAliveMs = 0;
    broker = std::make_unique<tb::TestBroker>(o);
    std::string error;
    ASSERT_TRUE(broker->start(&error)) << error;
    // The root session's connections go to the broker through its connect-to map. The map is
    // cleared again at teardown.
    RootInternetSession().setConnectTo({broker->connectToMap()});
}

void StartupFixture::TearDown()
{
    // The terminal's own requests and pages pass the front door: a refusal
    // there that the test did not name is a fault it would otherwise miss.
    if (broker) {
        // This runs while the broker still exists, because the stop and reset below end it.
        EXPECT_EQ(broker->unexpectedDoorRefusals(), std::vector<std::string>{});
    }
    if (broker)
        broker->stop();
    broker.reset();
    RootInternetSession().setConnectTo({});
    CloseLog();
    ResetRunGlobals();
    Headless::TearDown();
}

void StartupFixture::writeConfig(bool loose, int feedsType) const
{
    const std::string port = std::to_string(broker->httpPort());
    // When loose is true the file goes in the root folder, otherwise in the config folder.
    const auto file = loose ? root / "Vortanex.ini" : paths.config() / "Vortanex.ini";
    std::ofstream out(file);
    out << "Trade_Host 127.0.0.1\nTrade_Port " << port << "\nWatch_Host 127.0.0.1\nSecurity_Host 127.0.0.1\n"
        << "Feeds_Host 127.0.0.1\nFeed_Port " << broker->feedPort() << "\nMarket_Data_Host 127.0.0.1\n"
        << "Redirect_Url http://127.0.0.1:" << port << "\nLog_Level 3\nFeeds_Type " << feedsType << "\n";
}

void StartupFixture::scriptLogin(const std::string& id, const std::string& password)
{
    modalHost.script("CLogin", [id, password](ui::FormDriver& d) {
        // An empty id presses button 2 without typing anything.
        if (id.empty()) {
            d.click(2);
            return;
        }
        d.type(CLogin::kUserId, id).type(CLogin::kPassword, password).click(1);
        // The login runs off the UI thread; its reply comes back here.
        auto& login = static_cast<CLogin&>(d.form());
        // The login's reply comes back on the UI thread, so events are pumped until the exchange
        // is idle, for at most 30 s.
        EXPECT_TRUE(ui::UiThread::pumpUntil([&login] { return !login.isExchangeBusy(); }, 30000));
    });
}

CVortanexApp::Options StartupFixture::appOptions(FeedControl* feed)
{
    CVortanexApp::Options o;
    o.paths = paths;
    o.shell = &shell;
    o.lockFolder = root / "locks";
    o.showMaximized = false;
    o.feed = feed;
    o.logSyncPerLine = false;
    return o;
}

bool StartupFixture::startLoggedIn(CVortanexApp& app, ProgramFeed& feed)
{
    // The config goes in the regular config folder with feeds type 3.
    writeConfig(false, /*feedsType=*/3);
    scriptLogin("U1", "Test@123");
    app.setOptions(appOptions(&feed));
    return app.InitInstance();
}

void StartupFixture::closeAndExit(CVortanexApp& app)
{
    if (CMainFrame* frame = app.mainFrame()) {
        // The prompter answers the quit question when it appears, so the close can go ahead.
        // ExitInstance runs even when there is no frame.
        prompter.answerWhen("Do you want to Quit from this Application", 6);
        EXPECT_TRUE(frame->close());
    }
    app.ExitInstance();
}

int StartupFixture::profileInt(const std::string& key) const
{
    const pf::ProfileStore store(paths.config() / "Vortanex.profile.ini");
    // The result is -100 when the Settings section lacks the key.
    return store.getInt("Settings", key, -100);
}

std::string StartupFixture::fileText(const std::filesystem::path& path) const
{
    // Binary mode returns the bytes unchanged, including any line endings.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> StartupFixture::boxTexts() const
{
    std::vector<std::string> out;
    for (const testkit::AskRecord& a : prompter.asks())
        out.push_back(a.text);
    return out;
}

bool StartupFixture::boxShown(const std::string& text) const
{
    for (const std::string& t : boxTexts())
        if (t == text)
            return true;
    return false;
}

int StartupFixture::requestsWith(const std::string& key) const
{
    int n = 0;
    // A request counts only when its key matches exactly.
    for (const tb::RecordedRequest& r : broker->requests())
        if (r.key() == key)
            ++n;
    return n;
}

std::filesystem::path StartupFixture::userLog(const std::string& user) const
{
    std::error_code ec;
    // With the error_code, a missing logs folder gives an empty result instead of throwing. The
    // match is a substring test, so "U1" also matches a file named for "U10".
    for (const auto& e : std::filesystem::directory_iterator(paths.logs(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(user) != std::string::npos && e.path().extension() == ".log")
            return e.path();
    }
    return {};
}

} // namespace startuptest

// End to end against the test broker's market: an alert saved on a security
// that no window shows is subscribed, a quote that crosses it opens one popup
// with one sound, and the file written at exit keeps only what must come back.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/FeedState.h"
#include "server/FeedSubscriptions.h"
#include "server/SecurityTable.h"

#include "FeedFrames.h"
#include "Lzo.h"
#include "app/ProgramFeed.h"
#include "app/VortanexApp.h"
#include "app/base/AppSettings.h"
#include "frame/CMainFrame.h"
#include "watch/AlertStore.h"
#include "watch/AlertTable.h"
#include "watch/CAlertManager.h"

#include "pf/files.h"
#include "ui/ui_thread.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class AlertsEndToEnd : public startuptest::StartupFixture {};

TEST_F(AlertsEndToEnd, ACrossingQuoteFiresTheSavedAlertOnceAndTheFileKeepsTheRecurringOne)
{
    writeConfig(false, /*feedsType=*/3);
    scriptLogin("U1", "Test@123");
    ProgramFeed feed;
    CVortanexApp::Options o = appOptions(&feed);
    o.sound = &sound;
    CVortanexApp app;
    app.setOptions(o);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return FeedState::instance().slot() >= 0; }, 10000));
    ASSERT_TRUE(broker->waitForFeedClient("U1", 5000));
    g_AppSettings.alerts_switch = 1;
    g_AppSettings.switches[1] = '1';

    // SBIN (watch token 2819), with no window open.
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table);
    const int sbin = table->searchWToken(2819);
    ASSERT_GE(sbin, 0);
    tb::Quote q = broker->quote(2819);
    q.lastTime = clock.nowSeconds();
    q.last = 50000;
    broker->pushFeed("U1", tb::message101(2819, q));
    ASSERT_TRUE(ui::UiThread::pumpUntil(
        [&] { return table->row(sbin).quote().quote[4] == 50000; }, 5000));

    // Two alerts: LTP >= 505 once, and LTP >= 510 recurring.
    for (const auto& [value, frequency] : {std::pair<const char*, int>{"505", 0}, {"510", 1}}) {
        CAlertManager dlg(app.mainFrame());
        dlg.setSecurity(sbin);
        dlg.prepare();
        dlg.setComboIndex(CAlertManager::kType, 2);
        dlg.setComboIndex(CAlertManager::kCriteria, 0);
        dlg.setText(CAlertManager::kValue, value);
        dlg.setText(CAlertManager::kName, "sbin up");
        dlg.setComboIndex(CAlertManager::kFrequency, frequency);
        dlg.OnOK();
    }
    const auto saved = AlertTable::instance().entries();
    ASSERT_EQ(saved.size(), 2u);
    const std::string onceKey = saved[0].first, recurringKey = saved[1].first;
    EXPECT_FALSE(saved[0].second.recurring);
    EXPECT_TRUE(saved[1].second.recurring);

    // The broker is asked for SBIN although no window shows it.
    const auto subscribed = [&] {
        for (const tb::FeedClientInfo& c : broker->feedClients())
            for (int t : c.tokens)
                if (t == 2819)
                    return true;
        return false;
    };
    ASSERT_TRUE(ui::UiThread::pumpUntil(subscribed, 5000));

    // The manager stays open while the alert fires.
    auto open = std::make_unique<CAlertManager>(app.mainFrame());
    open->prepare();
    ASSERT_EQ(open->listRows().size(), 2u);

    // A quote crosses both: the first in key order fires, one popup, one
    // sound, and the one-time alert goes.
    q.last = 51500;
    broker->pushFeed("U1", tb::message101(2819, q));
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return modalHost.shown().size() == 1; }, 5000));
    EXPECT_EQ(modalHost.shown()[0], "CAlertPopUp");
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return sound.requests() == 1; }, 5000));
    // Further ticks start nothing: the security's mark is cleared.
    for (int i = 0; i < 5; ++i)
        broker->pushFeed("U1", tb::message101(2819, q));
    ui::UiThread::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(modalHost.shown().size(), 1u);
    EXPECT_FALSE(AlertTable::instance().contains(onceKey));
    EXPECT_TRUE(AlertTable::instance().contains(recurringKey));
    // Its list no longer shows the one-time alert as active.
    const auto rows = open->listRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][7], "ACTIVE");
    EXPECT_EQ(rows[0][8], "YES");
    open.reset();

    prompter.answerWhen("Do you want to Quit from this Application", 6);
    app.mainFrame()->close();
    app.ExitInstance();

    // The file written at exit holds the recurring alert only.
    const std::string file = pf::files::readAll(paths.data() / "U1_Alerts.dat").value_or("");
    EXPECT_EQ(file.rfind(recurringKey + "|", 0), 0u) << file;
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    g_AppSettings.switches[1] = '0';
}

// A full master that unpacks whole at the size the login announced but holds
// fewer records than its header counts: a text cut before it was packed, or
// records dropped in the middle. It is a failed download: the local master
// stays on disk and is what loads, and the alerts on securities the damaged
// one lacks are neither lost at the load nor at the exit's save.
TEST_F(AlertsEndToEnd, ADamagedMasterDownloadKeepsTheLocalMasterAndEveryAlert)
{
    const std::string master = broker->universe().masterText();
    std::vector<size_t> ends; // the end of each record, after its '~'
    for (size_t at = master.find('~'); at != std::string::npos; at = master.find('~', at + 1))
        ends.push_back(at + 1);
    ASSERT_GT(ends.size(), 60u);
    // Two NSE equities well past the third record.
    std::vector<const tb::Security*> watched;
    const auto& all = broker->universe().securities();
    for (size_t i = 10; i < all.size() && watched.size() < 2; i += 7)
        if (all[i].exchange == "NN" && all[i].inst == "EQ")
            watched.push_back(&all[i]);
    ASSERT_EQ(watched.size(), 2u);
    std::string alertsFile;
    std::vector<std::string> keys;
    for (const tb::Security* s : watched) {
        const std::string key = "2~" + s->symbol + "~EQ~>=~500.00";
        keys.push_back(key);
        alertsFile += key + "|0|4|0|50000.0000|1|0|up|2026|12|01|10|00|00|2026|12|01|10|00|00|2|500.00|LTP of " +
                      s->symbol + "~EQ [NSE] >= 500.00|" + std::to_string(s->wtoken) + "|" + s->symbol + "\n";
    }
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // The header and three records, then half of the fourth.
        {"a cut text packed whole", master.substr(0, ends[3] + (ends[4] - ends[3]) / 2)},
        {"records dropped mid-way", master.substr(0, ends[3]) + master.substr(ends[ends.size() - 4])},
    };
    // Yesterday's master on disk: the login then has today's due.
    const std::string local = "01012020" + master.substr(master.find('-'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pf::files::writeAll(paths.comp() / "security.lst", local));
        ASSERT_TRUE(pf::files::writeAll(paths.data() / "U1_Alerts.dat", alertsFile));
        broker->replaceFile("/security/security.lzo", tb::lzoCompress(c.text));
        writeConfig();
        scriptLogin("U1", "Test@123");
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance()) << ::testing::PrintToString(boxTexts());
        const auto requests = broker->requests();
        ASSERT_TRUE(std::any_of(requests.begin(), requests.end(),
                                [](const tb::RecordedRequest& r) { return r.path == "/security/security.lzo"; }))
            << "the master was downloaded";

        EXPECT_EQ(pf::files::readAll(paths.comp() / "security.lst").value_or(""), local)
            << "nothing is written over the local master";
        const auto table = SecurityTable::current();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->count(), static_cast<int>(all.size())) << "the local master is what loads";
        for (const std::string& key : keys)
            EXPECT_TRUE(AlertTable::instance().contains(key)) << key;
        EXPECT_NE(fileText(userLog("U1")).find("The downloaded security file is damaged"), std::string::npos);

        closeAndExit(app);
        const std::string saved = pf::files::readAll(paths.data() / "U1_Alerts.dat").value_or("");
        for (const std::string& key : keys)
            EXPECT_NE(saved.find(key + "|"), std::string::npos) << saved;
        startuptest::ResetRunGlobals();
        broker->clearRequests();
    }
}


// A full master is whole when it holds exactly the records its header
// counts, its last one with or without a closing '~'. Such a master is
// taken (and, on disk, still taken at the next start, with nothing
// downloaded again); one with a record more than its count is a damaged
// download, like one short of it.
TEST_F(AlertsEndToEnd, ADownloadedMasterIsWholeByItsCountWithOrWithoutTheLastTilde)
{
    const std::string master = broker->universe().masterText();
    ASSERT_EQ(master.back(), '~');
    const int securities = static_cast<int>(broker->universe().securities().size());
    const std::string extra = "99901,NN,EXTRAONE|EQ,0,1,5,ACT,1,1.00,1.00,99901~";
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"the last record without its '~'", master.substr(0, master.size() - 1), true},
        {"a record more than its count", master + extra, false},
        {"a record more, the last without '~'", master + extra.substr(0, extra.size() - 1), false},
    };
    const std::string local = "01012020" + master.substr(master.find('-'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pf::files::writeAll(paths.comp() / "security.lst", local));
        broker->replaceFile("/security/security.lzo", tb::lzoCompress(c.text));
        writeConfig();
        for (int start = 0; start < (c.taken ? 2 : 1); ++start) {
            scriptLogin("U1", "Test@123");
            CVortanexApp app;
            app.setOptions(appOptions());
            ASSERT_TRUE(app.InitInstance()) << ::testing::PrintToString(boxTexts());
            const auto requests = broker->requests();
            EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                                  [](const tb::RecordedRequest& r) { return r.path == "/security/security.lzo"; }),
                      start == 0)
                << "downloaded at the first start only";
            const auto table = SecurityTable::current();
            ASSERT_TRUE(table);
            EXPECT_EQ(table->count(), securities);
            EXPECT_LT(table->searchWToken(99901), 0);
            closeAndExit(app);
            EXPECT_EQ(pf::files::readAll(paths.comp() / "security.lst").value_or(""), c.taken ? c.text : local);
            // The whole one comes first: no damage is logged before it.
            EXPECT_EQ(fileText(userLog("U1")).find("The downloaded security file is damaged") != std::string::npos,
                      !c.taken);
            startuptest::ResetRunGlobals();
            broker->clearRequests();
        }
    }
}

} // namespace

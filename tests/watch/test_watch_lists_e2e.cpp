// End to end against the test broker's market: a user builds a watch list
// ("WD=101"), fills it through the add-scrip dialog, removes and moves rows,
// saves it ("WD=107"), renames ("WD=103") and deletes it ("WD=102"); the
// broker's subscription follows every step. Ctrl+S's scrip search adds to
// the current watch, and the company page names the scrip.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/FeedState.h"
#include "server/FeedSubscriptions.h"
#include "server/SecurityTable.h"
#include "server/WatchColumns.h"
#include "watch/base/WatchlistTable.h"

#include "app/ProgramFeed.h"
#include "app/base/ActivityStamp.h"
#include "app/base/SessionRecord.h"
#include "app/VortanexApp.h"
#include "app/CLogin.h"
#include "frame/CMainFrame.h"
#include "frame/CToolBoxBar.h"
#include "frame/FrameIds.h"
#include "frame/TerminalLock.h"
#include "frame/controls/CMyGridCtrl.h"
#include "watch/CColumnSelect.h"
#include "watch/CScrip.h"
#include "watch/CScripSearch.h"
#include "watch/CVortanexView.h"
#include "watch/CWatch.h"
#include "watch/WatchCommands.h"
#include "frame/WatchOpeners.h"

#include "ui/form_driver.h"
#include "ui/ui_thread.h"

#include "OrderDesk.h"
#include "RequestDecoder.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <set>

namespace test_watch_lists_e2e {

namespace {

class WatchListsEndToEnd : public startuptest::StartupFixture {
protected:
    // The feed tokens the broker holds for the user.
    std::set<int> brokerTokens() const
    {
        std::set<int> out;
        for (const tb::FeedClientInfo& c : broker->feedClients())
            out.insert(c.tokens.begin(), c.tokens.end());
        return out;
    }
    bool brokerHas(int wtoken, bool present) const
    {
        return ui::UiThread::pumpUntil([&] { return brokerTokens().count(wtoken) == (present ? 1u : 0u); }, 8000);
    }
    static void selectPositions(CVortanexView* v, const std::vector<int>& positions)
    {
        v->grid()->tree()->selectionModel()->clearSelection();
        bool first = true;
        for (int p : positions) {
            v->grid()->selectRow(v->gridRowOf(p), !first);
            first = false;
        }
    }
    static int positionOf(CVortanexView* v, int security)
    {
        for (size_t i = 0; i < v->list().rows.size(); ++i)
            if (v->list().rows[i].securityIndex == security && WatchRowCounts(v->list().rows[i]))
                return static_cast<int>(i);
        return -1;
    }
    // The first `n` NSE equities of the table that none of the open market
    // watches shows (a new list starts with rows of its own).
    static std::vector<int> equitiesNotShown(size_t n)
    {
        const auto table = SecurityTable::current();
        std::vector<int> out;
        for (int i = 0; i < table->count() && out.size() < n; ++i) {
            if (!(table->row(i).market_exchange == "NN" && table->row(i).inst_type == "EQ"))
                continue;
            const auto views = CVortanexView::openViews();
            if (std::none_of(views.begin(), views.end(), [i](CVortanexView* v) { return positionOf(v, i) >= 0; }))
                out.push_back(i);
        }
        return out;
    }
    std::vector<tb::RecordedRequest> withKey(const std::string& key) const
    {
        std::vector<tb::RecordedRequest> out;
        for (const tb::RecordedRequest& r : broker->requests())
            if (r.decoded.text.rfind(key, 0) == 0)
                out.push_back(r);
        return out;
    }
    // One scrip added to the view's list through the add-scrip dialog: its
    // symbol typed, searched, picked and added.
    void addScrip(CVortanexView* view, int security)
    {
        const auto table = SecurityTable::current();
        modalHost.script("CScrip", [&, security](ui::FormDriver& d) {
            auto& dialog = static_cast<CScrip&>(d.form());
            d.type(CScrip::kName, std::string(table->row(security).symbol.view()));
            d.check(CScrip::kFuture, false);
            d.check(CScrip::kOption, false);
            d.click(CScrip::kSearch);
            const auto rows = dialog.resultSecurities();
            const auto at = std::find(rows.begin(), rows.end(), security);
            ASSERT_NE(at, rows.end());
            dialog.selectResults({int(at - rows.begin())});
            d.click(1);
        });
        view->OnPopupAddscrip();
    }
};

// "Save" in Select Columns is the list's choice: after a restart the list
// opens with the columns chosen, in their order, and the other lists keep
// the default layout.
TEST_F(WatchListsEndToEnd, AListsColumnChoiceComesBackAfterARestart)
{
    writeConfig();
    const QStringList chosen = {"Last Prc", "Last Trd Time", "Close"};
    auto openList = [](const std::string& name) -> CVortanexView* {
        const WatchlistTable& t = WatchlistTable::instance();
        for (int i = 0; i < t.count(); ++i) {
            if (name != t.record(i).name)
                continue;
            g_WatchOpenRequest.openType = 0;
            g_WatchOpenRequest.watchIndex = i;
            WatchCommands::OnOpenWatchlist();
            return CVortanexView::openViews().empty() ? nullptr : CVortanexView::openViews().back();
        }
        return nullptr;
    };
    auto valueColumns = [](CVortanexView* v) {
        QStringList names;
        for (int c = kFixedWatchColumns; c < v->grid()->model().columns(); ++c)
            if (!v->grid()->isColumnHidden(c))
                names << v->grid()->model().columnName(c);
        return names;
    };
    std::string mine, other;
    scriptLogin("U1", "Test@123");
    {
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance());
        // Two lists the server keeps, neither built from the user's holdings.
        const WatchlistTable& t = WatchlistTable::instance();
        for (int i = 0; i < t.count() && other.empty(); ++i)
            if (t.record(i).id > -10000 && t.record(i).id != 0)
                (mine.empty() ? mine : other) = t.record(i).name;
        ASSERT_FALSE(other.empty());
        CVortanexView* v = openList(mine);
        ASSERT_NE(v, nullptr);
        const QStringList defaults = valueColumns(v);
        ASSERT_NE(defaults, chosen);
        modalHost.script("CColumnSelect", [](ui::FormDriver& d) {
            while (!d.form().comboItems(CColumnSelect::kSelected).empty()) {
                d.pick(CColumnSelect::kSelected, 0);
                d.click(CColumnSelect::kRemove);
            }
            for (int kind : {kLastPrc, kLastTrdTime, kClose}) {
                d.pick(CColumnSelect::kAvailable, kind);
                d.click(CColumnSelect::kAdd);
            }
            d.click(CColumnSelect::kSave);
        });
        v->OnPopupSelectcolumn();
        EXPECT_EQ(valueColumns(v), chosen);
        closeAndExit(app);
    }
    startuptest::ResetRunGlobals();
    scriptLogin("U1", "Test@123");
    {
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance());
        CVortanexView* v = openList(mine);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(valueColumns(v), chosen);
        CVortanexView* w = openList(other);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(valueColumns(w).size(), WatchlistTable::instance().defaultColumnCount());
        closeAndExit(app);
    }
}

TEST_F(WatchListsEndToEnd, AListIsBuiltSavedRenamedAndDeleted)
{
    writeConfig(false, /*feedsType=*/3);
    scriptLogin("U1", "Test@123");
    ProgramFeed feed;
    CVortanexApp::Options o;
    o.feed = &feed;
    o.paths = paths;
    o.shell = &shell;
    o.lockFolder = root / "locks";
    o.showMaximized = false;
    o.logSyncPerLine = false;
    CVortanexApp app;
    app.setOptions(o);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return FeedState::instance().slot() >= 0; }, 10000));
    ASSERT_TRUE(broker->waitForFeedClient("U1", 5000));
    prompter.answerWhen("Watch List Saved Successfully", ui::Ok);
    prompter.answerWhen("Do you want to remove selected scrips.", ui::Yes);

    WatchCommands::OnFileNew();
    ASSERT_EQ(CVortanexView::openViews().size(), 1u);
    CVortanexView* view = CVortanexView::openViews()[0];
    const int firstList = view->watchIndex();

    // Three NSE equities the new list does not hold.
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table);
    std::vector<int> picks;
    for (int i = 0; i < table->count() && picks.size() < 3; ++i) {
        const SecurityRecord& s = table->row(i);
        if (s.market_exchange == "NN" && s.inst_type == "EQ" && positionOf(view, i) < 0)
            picks.push_back(i);
    }
    ASSERT_EQ(picks.size(), 3u);

    // A name the broker refuses adds no list.
    broker->setReply("WD=101", "101|1|Watch list name not allowed", 1);
    const int listsBefore = WatchlistTable::instance().count();
    modalHost.script("CWatch", [](ui::FormDriver& d) {
        d.type(CWatch::kName, "Bad");
        d.click(1);
    });
    prompter.answerWhen("Watch list name not allowed", ui::Ok);
    view->OnPopupWatchlistAddwatchlist();
    EXPECT_EQ(WatchlistTable::instance().count(), listsBefore);
    EXPECT_EQ(view->watchIndex(), firstList);
    EXPECT_EQ(prompter.asks().back().text, "Watch list name not allowed");
    broker->clearRequests();

    // "Abc": WD=101, the id from the reply; the view shows it.
    modalHost.script("CWatch", [](ui::FormDriver& d) {
        d.type(CWatch::kName, "Abc");
        d.click(1);
    });
    view->OnPopupWatchlistAddwatchlist();
    ASSERT_EQ(withKey("WD=101").size(), 1u);
    const int abc = view->watchIndex();
    ASSERT_NE(abc, firstList);
    EXPECT_STREQ(view->list().name, "Abc");
    const int abcId = WatchlistTable::instance().record(abc).id;
    EXPECT_GT(abcId, 0);

    // Three scrips through the add-scrip dialog, one at a time.
    for (int security : picks) {
        addScrip(view, security);
        EXPECT_GE(positionOf(view, security), 0);
        EXPECT_TRUE(brokerHas(table->row(security).wtoken, true));
    }

    // Remove the second: the broker stops sending it.
    selectPositions(view, {positionOf(view, picks[1])});
    view->OnPopupRemovescript();
    EXPECT_LT(positionOf(view, picks[1]), 0);
    EXPECT_TRUE(brokerHas(table->row(picks[1]).wtoken, false));

    // Save: exactly the grid's rows and states.
    view->OnPopupWatchlistSavewatchlist();
    auto saves = withKey("WD=107");
    ASSERT_EQ(saves.size(), 1u);
    const auto token = [&](int s) { return std::to_string(table->row(s).token); };
    EXPECT_NE(saves[0].decoded.text.find("|Abc|2^" + token(picks[0]) + "|NSE|1~" + token(picks[2]) + "|NSE|1~|4"),
              std::string::npos)
        << saves[0].decoded.text;
    EXPECT_EQ(WatchlistTable::instance().record(abc).id, abcId);

    // Cut the third into the first list (shown in the same window) and paste it there.
    selectPositions(view, {positionOf(view, picks[2])});
    view->OnMenuCutScrip();
    modalHost.script("CWatch", [](ui::FormDriver& d) {
        d.pick(CWatch::kCategory, 0);
        const auto lists = d.form().comboItems(CWatch::kList);
        for (size_t i = 0; i < lists.size(); ++i)
            if (lists[i].rfind("Watchlist", 0) == 0)
                d.pick(CWatch::kList, int(i));
        d.click(1);
    });
    view->OnPopupWatchlistViewwatchlist();
    ASSERT_EQ(view->watchIndex(), firstList);
    view->OnMenuPasteScrip();
    EXPECT_GE(positionOf(view, picks[2]), 0);
    EXPECT_TRUE(brokerHas(table->row(picks[2]).wtoken, true));

    // Rename Abc to Xyz, then open it in a second window and delete it: the window closes.
    // Its own column choice goes with it to the new name, and then with the list.
    WatchColumnLayout chosen;
    chosen.count = 2;
    chosen.kinds = WatchlistTable::instance().defaultKinds();
    std::swap(chosen.kinds[0], chosen.kinds[4]);
    ASSERT_TRUE(SaveListColumns(paths, "U1", "Abc", chosen));
    ASSERT_TRUE(SaveListColumns(paths, "U1", "Other", chosen));
    modalHost.script("CWatch", [](ui::FormDriver& d) {
        const auto items = d.form().comboItems(CWatch::kCategory);
        d.pick(CWatch::kCategory, int(std::find(items.begin(), items.end(), "Abc") - items.begin()));
        d.type(CWatch::kName, "Xyz");
        d.click(1);
    });
    view->OnPopupWatchlistRenamewatchlist();
    ASSERT_EQ(withKey("WD=103").size(), 1u);
    EXPECT_NE(withKey("WD=103")[0].decoded.text.find("|" + std::to_string(abcId) + "|Abc|Xyz|4"), std::string::npos);
    EXPECT_STREQ(WatchlistTable::instance().record(abc).name, "Xyz");
    {
        const auto columns = ReadListColumns(paths, "U1");
        EXPECT_EQ(columns.count("Abc"), 0u) << "a new list named Abc would inherit it";
        ASSERT_EQ(columns.count("Xyz"), 1u);
        EXPECT_EQ(columns.at("Xyz").kinds, chosen.kinds);
    }

    g_WatchOpenRequest.watchIndex = abc;
    WatchCommands::OnOpenWatchlist();
    ASSERT_EQ(CVortanexView::openViews().size(), 2u);
    modalHost.script("CWatch", [](ui::FormDriver& d) {
        const auto items = d.form().comboItems(CWatch::kCategory);
        d.pick(CWatch::kCategory, int(std::find(items.begin(), items.end(), "Xyz") - items.begin()));
        d.click(1);
    });
    view->OnPopupWatchlistRemovewatchlist();
    ASSERT_EQ(withKey("WD=102").size(), 1u);
    EXPECT_TRUE(ui::UiThread::pumpUntil([] { return CVortanexView::openViews().size() == 1; }, 5000));
    EXPECT_EQ(WatchlistTable::instance().record(abc).inUse, 0);
    EXPECT_EQ(ReadListColumns(paths, "U1").count("Xyz"), 0u);
    EXPECT_EQ(ReadListColumns(paths, "U1").count("Other"), 1u);
    // The deleted list's own security is no longer sent.
    EXPECT_TRUE(brokerHas(table->row(picks[0]).wtoken, false));

    // Ctrl+S: the scrip search adds to the current watch.
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    int extra = -1;
    for (int i = 0; i < table->count() && extra < 0; ++i) {
        const SecurityRecord& s = table->row(i);
        if (s.market_exchange == "NN" && s.inst_type == "EQ" && positionOf(view, i) < 0 && i != picks[0])
            extra = i;
    }
    ASSERT_GE(extra, 0);
    frame->Commands().invoke(1163);
    CScripSearch* search = CScripSearch::modeless();
    ASSERT_NE(search, nullptr);
    search->setText(CScripSearch::kSymbol, std::string(table->row(extra).symbol.view()));
    search->setComboIndex(CScripSearch::kExchange, 0);
    search->setComboItems(CScripSearch::kSeries, {"EQ"});
    search->setComboIndex(CScripSearch::kSeries, 0);
    search->OnEnter();
    EXPECT_GE(positionOf(view, extra), 0);
    EXPECT_TRUE(brokerHas(table->row(extra).wtoken, true));
    search->OnCancel();

    // After an order of the client fills at the broker, "My Positions" shows
    // its security (from "RiskData=412").
    int bought = -1;
    for (int i = table->count() - 1; i >= 0 && bought < 0; --i)
        if (table->row(i).market_exchange == "NN" && table->row(i).inst_type == "EQ")
            bought = i;
    ASSERT_GE(bought, 0);
    broker->orderDesk().setMatching(true);
    broker->orderDesk().reply(
        tb::splitRequest("NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|" + token(bought)
                         + "|NN|B|10|0.00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|3|N||0|4|VX_1&AClient=N&OrdReqNo=0"),
        "U1");
    int positionsList = -1;
    for (int i = 0; i < WatchlistTable::instance().count(); ++i)
        if (std::string_view(WatchlistTable::instance().record(i).name) == "My Positions")
            positionsList = i;
    ASSERT_GE(positionsList, 0);
    WatchCommands::OnSelWatchList(WatchlistTable::instance().record(positionsList).panePage, positionsList);
    CVortanexView* positionsView = nullptr;
    for (CVortanexView* v : CVortanexView::openViews())
        if (v->watchIndex() == positionsList)
            positionsView = v;
    ASSERT_NE(positionsView, nullptr);
    EXPECT_EQ(withKey("RiskData=412").size(), 1u);
    EXPECT_GE(positionOf(positionsView, bought), 0);
    EXPECT_TRUE(brokerHas(table->row(bought).wtoken, true));

    prompter.answerWhen("Do you want to Quit from this Application", 6);
    frame->close();
    app.ExitInstance();
}

// Work on a list the server does not have is never lost without a word: the
// exit asks once per changed list, naming it; Yes saves it with the save
// request, No drops it, Cancel (or a save that fails) keeps the terminal
// open. Closing a changed list's window asks the same. What came back is
// checked at the next start.
TEST_F(WatchListsEndToEnd, UnsavedListWorkIsAskedAboutBeforeItIsLost)
{
    writeConfig();
    const auto asked = [this](const std::string& part) {
        int n = 0;
        for (const auto& a : prompter.asks())
            n += a.text.find(part) != std::string::npos;
        return n;
    };
    const auto findList = [](const std::string& name) {
        const WatchlistTable& t = WatchlistTable::instance();
        for (int i = 0; i < t.count(); ++i)
            if (t.record(i).inUse && name == t.record(i).name)
                return i;
        return -1;
    };
    const auto openList = [](int index) {
        g_WatchOpenRequest.openType = 0;
        g_WatchOpenRequest.watchIndex = index;
        WatchCommands::OnOpenWatchlist();
        return CVortanexView::openViews().back();
    };
    const auto tokensOf = [](int index) {
        std::set<int> out;
        for (const WatchRowEntry& r : WatchlistTable::instance().record(index).rows)
            if (WatchRowCounts(r))
                out.insert(r.token);
        return out;
    };
    const std::string question = "The watch list Watchlist1 has changes that are not saved. Do you want to save them?";
    prompter.answerWhen("Do you want to Quit from this Application", ui::Yes);
    std::vector<int> picks;
    std::set<int> saved;

    // First start: Main -> New, a scrip added, then the exit answered Cancel,
    // then Yes.
    scriptLogin("U1", "Test@123");
    {
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance());
        const auto table = SecurityTable::current();
        WatchCommands::OnFileNew();
        ASSERT_EQ(CVortanexView::openViews().size(), 1u);
        CVortanexView* view = CVortanexView::openViews()[0];
        EXPECT_STREQ(view->list().name, "Watchlist1");
        picks = equitiesNotShown(2);
        ASSERT_EQ(picks.size(), 2u);
        addScrip(view, picks[0]);
        ASSERT_GE(positionOf(view, picks[0]), 0);
        saved = tokensOf(view->watchIndex());

        prompter.queueAnswer(ui::Yes); // the quit question
        prompter.queueAnswer(ui::Cancel);
        EXPECT_FALSE(app.mainFrame()->close()) << "Cancel keeps the terminal open";
        EXPECT_EQ(asked(question), 1);
        EXPECT_TRUE(withKey("WD=107").empty());

        // A save that fails is said, and the terminal stays open.
        tb::HttpFault refused;
        refused.status = 500;
        broker->armKeyFault("WD=107", refused);
        prompter.queueAnswer(ui::Yes);
        prompter.queueAnswer(ui::Yes);
        EXPECT_FALSE(app.mainFrame()->close());
        EXPECT_EQ(asked(question), 2);
        EXPECT_EQ(asked("Internet Connectivity Error [500]"), 1);

        prompter.queueAnswer(ui::Yes);
        prompter.queueAnswer(ui::Yes);
        EXPECT_TRUE(app.mainFrame()->close());
        EXPECT_EQ(asked(question), 3);
        const auto saves = withKey("WD=107");
        ASSERT_FALSE(saves.empty());
        EXPECT_NE(saves.back().decoded.text.find("|Watchlist1|"), std::string::npos) << saves.back().decoded.text;
        EXPECT_NE(saves.back().decoded.text.find(std::to_string(table->row(picks[0]).token) + "|NSE|1~"),
                  std::string::npos)
            << saves.back().decoded.text;
        EXPECT_EQ(asked("Watch List Saved Successfully"), 0) << "saved quietly on the way out";
        app.ExitInstance();
    }
    startuptest::ResetRunGlobals();
    broker->clearRequests();
    const size_t asksBefore = prompter.askCount();

    // Second start: the list is back as saved. A scrip added; closing its
    // window asks (Cancel keeps it open), then the exit is answered No.
    scriptLogin("U1", "Test@123");
    {
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance());
        const int index = findList("Watchlist1");
        ASSERT_GE(index, 0) << "the list saved at the exit";
        CVortanexView* view = openList(index);
        ASSERT_EQ(view->watchIndex(), index);
        EXPECT_EQ(tokensOf(index), saved);
        addScrip(view, picks[1]);
        ASSERT_GE(positionOf(view, picks[1]), 0);

        auto* window = qobject_cast<QMdiSubWindow*>(view->parentWidget());
        ASSERT_NE(window, nullptr);
        prompter.queueAnswer(ui::Cancel);
        EXPECT_FALSE(window->close());
        EXPECT_EQ(CVortanexView::openViews().size(), 1u);
        EXPECT_EQ(asked(question), 4);

        prompter.queueAnswer(ui::Yes); // the quit question
        prompter.queueAnswer(ui::No);
        EXPECT_TRUE(app.mainFrame()->close());
        EXPECT_EQ(asked(question), 5);
        EXPECT_TRUE(withKey("WD=107").empty()) << "No sends nothing";
        app.ExitInstance();
    }
    startuptest::ResetRunGlobals();
    broker->clearRequests();

    // Third start: the list as saved at the first exit; unchanged, it asks
    // nothing at the exit, nor when its window closes.
    scriptLogin("U1", "Test@123");
    {
        CVortanexApp app;
        app.setOptions(appOptions());
        ASSERT_TRUE(app.InitInstance());
        const int index = findList("Watchlist1");
        ASSERT_GE(index, 0);
        CVortanexView* view = openList(index);
        EXPECT_EQ(tokensOf(index), saved) << "the change answered No is gone";
        auto* window = qobject_cast<QMdiSubWindow*>(view->parentWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->close());
        openList(index);
        EXPECT_TRUE(app.mainFrame()->close());
        EXPECT_EQ(asked(question), 5);
        EXPECT_TRUE(withKey("WD=107").empty());
        app.ExitInstance();
    }
    EXPECT_GT(prompter.askCount(), asksBefore);
}


// A new list never saved, its window closed and the question answered No:
// only the scrips added go. The list keeps its button in the pane, empty,
// and the exit has nothing left to ask about it.
TEST_F(WatchListsEndToEnd, ANewListAnsweredNoStaysInThePaneEmpty)
{
    writeConfig();
    const std::string question = "The watch list Watchlist1 has changes that are not saved. Do you want to save them?";
    prompter.answerWhen("Do you want to Quit from this Application", ui::Yes);
    scriptLogin("U1", "Test@123");
    CVortanexApp app;
    app.setOptions(appOptions());
    ASSERT_TRUE(app.InitInstance());
    WatchCommands::OnFileNew();
    ASSERT_EQ(CVortanexView::openViews().size(), 1u);
    CVortanexView* view = CVortanexView::openViews()[0];
    const int index = view->watchIndex();
    const auto picks = equitiesNotShown(1);
    ASSERT_EQ(picks.size(), 1u);
    addScrip(view, picks[0]);
    ASSERT_GE(positionOf(view, picks[0]), 0);

    auto* window = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    ASSERT_NE(window, nullptr);
    prompter.queueAnswer(ui::No);
    EXPECT_TRUE(window->close());
    QApplication::processEvents();

    const WatchlistRecord& list = WatchlistTable::instance().record(index);
    EXPECT_TRUE(list.inUse) << "the question spoke only of the list's changes";
    EXPECT_STREQ(list.name, "Watchlist1");
    EXPECT_GE(list.paneButton, 0);
    EXPECT_FALSE(WatchlistHasUnsavedWork(list));
    int rows = 0;
    for (const WatchRowEntry& r : list.rows)
        rows += WatchRowCounts(r) ? 1 : 0;
    EXPECT_EQ(rows, 0);
    bool shown = false;
    for (QListWidget* page : app.watchlistPane()->findChildren<QListWidget*>())
        for (int i = 0; i < page->count(); ++i)
            shown = shown || page->item(i)->text() == "Watchlist1";
    EXPECT_TRUE(shown) << "the pane still offers the list";

    const size_t asksBefore = prompter.askCount();
    EXPECT_TRUE(app.mainFrame()->close());
    size_t listAsks = 0;
    for (size_t i = asksBefore; i < prompter.asks().size(); ++i)
        listAsks += prompter.asks()[i].text == question;
    EXPECT_EQ(listAsks, 0u);
    EXPECT_TRUE(withKey("WD=107").empty());
    app.ExitInstance();
}

// The ways a session ends without its owner's choice: three refused
// passwords and Exit on the unlock dialog of a locked terminal, and the idle
// logout. Each with a list's changes unsaved: nothing is asked, nothing is
// sent, the program ends, and a locked terminal is still locked when it has
// gone; the log names the list. The list's question, were it asked, would be
// answered by `answer`, with every save refused when `saveFails`.
class ForcedEnds : public WatchListsEndToEnd {
protected:
    enum class End { WrongPasswords, UnlockExit, IdleLogout };

    void runForcedEnds(int answer, bool saveFails)
    {
        writeConfig();
        const std::string question =
            "The watch list Watchlist1 has changes that are not saved. Do you want to save them?";
        prompter.answerWhen(question, answer);
        prompter.answerWhen("Do you want to Quit from this Application", ui::Yes);
        prompter.answerWhen("you have been logged out", 2); // Exit
        const auto asked = [this, &question] {
            int n = 0;
            for (const auto& a : prompter.asks())
                n += a.text == question;
            return n;
        };
        const struct {
            const char* name;
            End end;
        } cases[] = {
            {"three refused passwords", End::WrongPasswords},
            {"Exit on the unlock dialog", End::UnlockExit},
            {"the idle logout", End::IdleLogout},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            startuptest::ResetRunGlobals();
            broker->clearRequests();
            if (saveFails) {
                tb::HttpFault refused;
                refused.status = 500;
                refused.times = 100;
                broker->armKeyFault("WD=107", refused);
            }
            scriptLogin("U1", "Test@123");
            CVortanexApp app;
            app.setOptions(appOptions());
            ASSERT_TRUE(app.InitInstance());
            WatchCommands::OnFileNew();
            ASSERT_EQ(CVortanexView::openViews().size(), 1u);
            CVortanexView* view = CVortanexView::openViews()[0];
            const std::vector<int> pick = equitiesNotShown(1);
            ASSERT_EQ(pick.size(), 1u);
            addScrip(view, pick[0]);
            ASSERT_TRUE(WatchlistHasUnsavedWork(WatchlistTable::instance().record(view->watchIndex())));
            const int asksBefore = asked();

            TerminalLock* lock = app.terminalLock();
            const bool locks = c.end != End::IdleLogout;
            if (locks) {
                app.mainFrame()->Commands().invoke(ID_FILE_LOCKTERMINAL);
                ASSERT_NE(lock->unlockDialog(), nullptr);
            }
            if (c.end == End::WrongPasswords) {
                for (int i = 0; i < 3 && lock->unlockDialog(); ++i) {
                    ui::FormDriver d(*lock->unlockDialog());
                    d.type(CLogin::kPassword, "Wrong@123").click(1);
                    QPointer<CLogin> unlock = qobject_cast<CLogin*>(&d.form());
                    EXPECT_TRUE(
                        ui::UiThread::pumpUntil([unlock] { return !unlock || !unlock->isExchangeBusy(); }, 30000));
                }
            } else if (c.end == End::UnlockExit) {
                ui::FormDriver(*lock->unlockDialog()).click(2);
            } else {
                g_Session.CloseTime = 180;
                clock.advanceSeconds(181 * 60);
                lock->OnTimer(MainFrameTimer::kTimerId);
            }
            EXPECT_TRUE(ui::UiThread::pumpUntil([&] { return !app.mainFrame()->isVisible(); }, 10000))
                << "the program ends";
            EXPECT_EQ(asked(), asksBefore) << "a forced end asks nothing";
            EXPECT_TRUE(withKey("WD=107").empty()) << "and sends nothing";
            if (locks) {
                EXPECT_TRUE(IsTerminalLocked()) << "still locked as it goes";
                EXPECT_TRUE(lock->locked());
            }
            app.ExitInstance();
            EXPECT_NE(fileText(userLog("U1")).find("Unsaved changes of watch list Watchlist1 not saved at a forced "
                                                   "exit"),
                      std::string::npos);
        }
    }
};

TEST_F(ForcedEnds, EndTheProgramWhenTheListsQuestionWouldBeCancelled)
{
    runForcedEnds(ui::Cancel, false);
}

TEST_F(ForcedEnds, EndTheProgramWhenTheListsSaveWouldFail)
{
    runForcedEnds(ui::Yes, true);
}

// At the exit, No for one list and Cancel for the next: the exit does not go
// ahead, so neither does the No. The first list's window still shows its
// rows, and a save from it sends them all.
TEST_F(WatchListsEndToEnd, ANoIsAppliedOnlyWhenTheExitGoesAhead)
{
    writeConfig();
    scriptLogin("U1", "Test@123");
    CVortanexApp app;
    app.setOptions(appOptions());
    ASSERT_TRUE(app.InitInstance());
    const auto table = SecurityTable::current();

    // Watchlist1 saved with one scrip, then a second added; Watchlist2 new
    // with a third. None of them is among the rows a new list starts with.
    WatchCommands::OnFileNew();
    CVortanexView* first = CVortanexView::openViews().back();
    WatchCommands::OnFileNew();
    CVortanexView* second = CVortanexView::openViews().back();
    ASSERT_NE(first, second);
    const std::vector<int> picks = equitiesNotShown(3);
    ASSERT_EQ(picks.size(), 3u);
    addScrip(first, picks[0]);
    ASSERT_TRUE(first->saveList(true));
    addScrip(first, picks[1]);
    addScrip(second, picks[2]);
    broker->clearRequests();

    prompter.queueAnswer(ui::Yes); // the quit question
    prompter.queueAnswer(ui::No);  // Watchlist1
    prompter.queueAnswer(ui::Cancel); // Watchlist2
    EXPECT_FALSE(app.mainFrame()->close());
    EXPECT_TRUE(withKey("WD=107").empty());
    ASSERT_EQ(CVortanexView::openViews().size(), 2u);
    EXPECT_GE(positionOf(first, picks[1]), 0) << "the row answered No is still there";
    EXPECT_TRUE(WatchlistHasUnsavedWork(WatchlistTable::instance().record(first->watchIndex())));

    first->OnPopupWatchlistSavewatchlist();
    const auto saves = withKey("WD=107");
    ASSERT_EQ(saves.size(), 1u);
    for (const int pick : {picks[0], picks[1]})
        EXPECT_NE(saves[0].decoded.text.find(std::to_string(table->row(pick).token) + "|NSE|"), std::string::npos)
            << saves[0].decoded.text;
    EXPECT_FALSE(WatchlistHasUnsavedWork(WatchlistTable::instance().record(first->watchIndex())));
    prompter.queueAnswer(ui::Yes);
    prompter.queueAnswer(ui::No); // Watchlist2, never saved, goes
    EXPECT_TRUE(app.mainFrame()->close());
    app.ExitInstance();
}

} // namespace

} // namespace test_watch_lists_e2e

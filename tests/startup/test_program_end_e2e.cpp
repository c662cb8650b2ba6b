// The program's end, in the program's own loop: every way a session ends
// (File -> Exit answered Yes, the idle logout, the end of the desktop
// session, three refused unlock passwords, SIGTERM) against what may be open
// at that moment (nothing; an order waiting for a slow reply; the order's
// confirmation; the quit question; a list's question; a list's save held by
// the broker). Each row: the loop ends before the watchdog, the broker gets
// the logout once and no order after it, the close's saves run once, and
// the same user can start again.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/SecurityTable.h"

#include "app/CLogin.h"
#include "app/ProgramFeed.h"
#include "app/VortanexApp.h"
#include "app/base/AppSettings.h"
#include "app/base/SessionRecord.h"
#include "frame/CMainFrame.h"
#include "frame/FrameIds.h"
#include "frame/InformationDisplays.h"
#include "frame/MainFrameTimer.h"
#include "frame/OrderFormOpener.h"
#include "frame/TerminalLock.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/OrderFormIds.h"
#include "app/CChgPassword.h"
#include "orders/CDlgConvertPosition.h"
#include "positions/DlgPledgeUnpleged.h"
#include "server/OffUiExchange.h"
#include "watch/CScrip.h"
#include "watch/CWatch.h"
#include "watch/CVortanexView.h"
#include "watch/WatchCommands.h"
#include "watch/base/WatchlistTable.h"

#include "ui/commands.h"
#include "ui/form_driver.h"
#include "ui/ui_thread.h"
#include "pf/profile_store.h"

#include <QApplication>
#include <QLabel>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace startuptest {
namespace test_program_end_e2e {
namespace {

enum class Close { ExitYes, IdleLogout, SessionEnd, WrongPasswords, Sigterm };
enum class Open { Nothing, OrderInFlight, Confirmation, QuitQuestion, ListQuestion, ListSave };

struct Row {
    Close close;
    Open open;
};

const char* closeName(Close c)
{
    switch (c) {
    case Close::ExitYes: return "ExitAnsweredYes";
    case Close::IdleLogout: return "IdleLogout";
    case Close::SessionEnd: return "DesktopSessionEnd";
    case Close::WrongPasswords: return "ThreeWrongUnlockPasswords";
    case Close::Sigterm: return "Sigterm";
    }
    return "?";
}

const char* openName(Open o)
{
    switch (o) {
    case Open::Nothing: return "NothingOpen";
    case Open::OrderInFlight: return "OrderInFlight";
    case Open::Confirmation: return "OrderConfirmationOpen";
    case Open::QuitQuestion: return "QuitQuestionOpen";
    case Open::ListQuestion: return "ListQuestionOpen";
    case Open::ListSave: return "ListSaveInFlight";
    }
    return "?";
}

constexpr const char* kQuitQuestion = "Do you want to Quit from this Application";
constexpr const char* kListQuestion = "has changes that are not saved. Do you want to save them?";
constexpr const char* kConfirmation = "Do You want to place order";
// The broker sits on an order or a save far longer than an end may take.
constexpr int kHeldMs = 30000;
constexpr int kWatchdogMs = 25000;
constexpr int kResultMs = 20000;

class ProgramEndBase : public StartupFixture {
protected:
    void TearDown() override
    {
        g_AppSettings.switches[0] = '0';
        StartupFixture::TearDown();
    }

    bool start(CVortanexApp& app, ProgramFeed& feed)
    {
        writeConfig(false, /*feedsType=*/3);
        scriptLogin("U1", "Test@123");
        app.setOptions(appOptions(&feed));
        return app.InitInstance();
    }

    int anEquity() const
    {
        const auto table = SecurityTable::current();
        for (int i = 0; table && i < table->count(); ++i)
            if (table->row(i).market_exchange == "NN" && table->row(i).inst_type == "EQ")
                return i;
        return -1;
    }

    // A market order of one share from the order form, as the trader sends it.
    void sendOrder()
    {
        OrderFormParams p;
        p.index = anEquity();
        p.side = 'B';
        OpenOrderForm(p, nullptr, 1);
        CDlgOrderFormExp* form = CDlgOrderFormExp::Instance();
        ASSERT_NE(form, nullptr);
        ui::FormDriver(*form).type(orderform::kQuantity, "1").type(orderform::kPrice, "0").click(orderform::kOk);
    }
    // That order, its reply held by the broker: true once its request is there.
    bool sendHeldOrder()
    {
        tb::HttpFault held;
        held.delayMs = kHeldMs;
        broker->armFault("/qtrade/qtrade.exe", held);
        sendOrder();
        return broker
            ->waitForRequest([](const tb::RecordedRequest& r) { return r.path == "/qtrade/qtrade.exe"; }, kResultMs)
            .has_value();
    }

    // A new list with one scrip added through the add-scrip dialog: work
    // the server does not have.
    void makeUnsavedList()
    {
        WatchCommands::OnFileNew();
        ASSERT_EQ(CVortanexView::openViews().size(), 1u);
        CVortanexView* view = CVortanexView::openViews()[0];
        const auto table = SecurityTable::current();
        int pick = -1;
        for (int i = table->count() - 1; i >= 0 && pick < 0; --i)
            if (table->row(i).market_exchange == "NN" && table->row(i).inst_type == "EQ")
                pick = i;
        ASSERT_GE(pick, 0);
        modalHost.script("CScrip", [&, pick](ui::FormDriver& d) {
            auto& dialog = static_cast<CScrip&>(d.form());
            d.type(CScrip::kName, std::string(table->row(pick).symbol.view()));
            d.check(CScrip::kFuture, false);
            d.check(CScrip::kOption, false);
            d.click(CScrip::kSearch);
            const auto rows = dialog.resultSecurities();
            const auto at = std::find(rows.begin(), rows.end(), pick);
            ASSERT_NE(at, rows.end());
            dialog.selectResults({int(at - rows.begin())});
            d.click(1);
        });
        view->OnPopupAddscrip();
        ASSERT_TRUE(WatchlistHasUnsavedWork(WatchlistTable::instance().record(view->watchIndex())));
    }

    // A close as it comes to a running terminal.
    void fireClose(CVortanexApp& app, Close close)
    {
        TerminalLock* lock = app.terminalLock();
        switch (close) {
        case Close::ExitYes:
            app.mainFrame()->Commands().invoke(ID_APP_EXIT);
            break;
        case Close::IdleLogout:
            g_Session.CloseTime = 180;
            clock.advanceSeconds(181 * 60);
            lock->OnTimer(MainFrameTimer::kTimerId);
            break;
        case Close::SessionEnd:
            lock->OnEndSession(true);
            break;
        case Close::WrongPasswords:
            app.mainFrame()->Commands().invoke(ID_FILE_LOCKTERMINAL);
            for (int i = 0; i < 3 && lock->unlockDialog(); ++i) {
                ui::FormDriver d(*lock->unlockDialog());
                d.type(CLogin::kPassword, "Wrong@123").click(1);
                QPointer<CLogin> unlock = qobject_cast<CLogin*>(&d.form());
                ui::UiThread::pumpUntil([unlock] { return !unlock || !unlock->isExchangeBusy(); }, kResultMs);
            }
            break;
        case Close::Sigterm:
            std::raise(SIGTERM);
            break;
        }
    }

    int linesInLog(const std::string& part) const
    {
        const std::string log = fileText(userLog("U1"));
        int n = 0;
        for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++n;
        return n;
    }

    // The broker's side of an end: one logout, and after it nothing that
    // acts (an order, a basket, a list's change, a pledge).
    void expectOneLogoutAndNothingActingAfterIt() const
    {
        const std::vector<tb::RecordedRequest> sent = broker->requests();
        int logouts = 0;
        int64_t logoutSeq = -1;
        for (const tb::RecordedRequest& r : sent)
            if (r.key() == "LoginData=1001") {
                ++logouts;
                logoutSeq = r.seq;
            }
        EXPECT_EQ(logouts, 1);
        for (const tb::RecordedRequest& r : sent)
            if (r.seq > logoutSeq
                && (r.path == "/qtrade/qtrade.exe" || r.path == "/qtrade/qbasket.exe" || r.key() == "WD=101"
                    || r.key() == "WD=102" || r.key() == "WD=103" || r.key() == "WD=107" || r.key() == "RiskData=419"))
                ADD_FAILURE() << "sent after the logout: " << r.path << " " << r.key();
    }

    // An exchange of each kind run off the UI thread, as the trader starts
    // it, its request held by the broker.
    struct ExchangeRow {
        std::string key;                           // the held request ("WD=103", a path)
        std::function<void(CVortanexApp&)> before; // set-up in the running program, not held
        std::function<void(CVortanexApp&)> start;  // starts the exchange, inside the loop
    };
    std::unique_ptr<DlgPledgeUnpleged> pledge;
    std::unique_ptr<CChgPassword> password;

    std::map<OffUiKind, ExchangeRow> exchangeRows()
    {
        const auto addList = [this](CVortanexApp& app) {
            listId = 0;
            ASSERT_EQ(Update_Watchlist(1, listId, "U1", "Endlist", {}, app.mainFrame()), 0);
            ASSERT_GT(listId, 0);
        };
        std::map<OffUiKind, ExchangeRow> rows;
        rows[OffUiKind::ListSave] = {"WD=107",
                                     [this](CVortanexApp&) {
                                         makeUnsavedList();
                                         prompter.answerWhen(kListQuestion, ui::Yes);
                                     },
                                     [](CVortanexApp& app) { app.mainFrame()->Commands().invoke(ID_APP_EXIT); }};
        rows[OffUiKind::ListAdd] = {"WD=101", {}, [this](CVortanexApp& app) {
                                        Update_Watchlist(1, listId, "U1", "Endlist", {}, app.mainFrame());
                                    }};
        rows[OffUiKind::ListRename] = {"WD=103", addList, [this](CVortanexApp& app) {
                                           Update_Watchlist(2, listId, "U1", "Endlist", "Renamed", app.mainFrame());
                                       }};
        rows[OffUiKind::ListRemove] = {"WD=102", addList, [this](CVortanexApp& app) {
                                           Update_Watchlist(3, listId, "U1", "Endlist", {}, app.mainFrame());
                                       }};
        // A list of the broker's whose rows are not loaded yet, chosen in a window.
        rows[OffUiKind::ListRows] = {"WD=104", addList, [this](CVortanexApp&) {
                                         const int index = AppendNewWatchlist(listId, "Endlist");
                                         WatchCommands::OnFileNew();
                                         ASSERT_FALSE(CVortanexView::openViews().empty());
                                         CVortanexView::openViews().back()->SelectWatchlist(index, 1);
                                     }};
        rows[OffUiKind::Pledge] = {"RiskData=419", {}, [&](CVortanexApp&) {
                                       pledge = std::make_unique<DlgPledgeUnpleged>(nullptr);
                                       const int sec = anEquity();
                                       PledgeItem& it = pledge->items[0];
                                       it.sec_index = sec;
                                       it.token = SecurityTable::current()->row(sec).token;
                                       it.stock_balance = 10;
                                       it.exchange = "NN";
                                       pledge->show();
                                       ui::FormDriver d(*pledge);
                                       d.check(DlgPledgeUnpleged::kCheck, true).type(DlgPledgeUnpleged::kQuantity, "5");
                                       d.click(DlgPledgeUnpleged::kOk);
                                   }};
        rows[OffUiKind::Conversion] = {"/qtrade/qtrade.exe", {}, [this](CVortanexApp&) {
                                           // The program's one form: its end deletes it.
                                           auto* convert = new CDlgConvertPosition(nullptr);
                                           convert->Fill("ABC12", anEquity(), "NSE", 'B', true, 10, 10, 10, 0);
                                           convert->ConvertPosition();
                                       }};
        // The unlock dialog's exchange, its password on its way.
        rows[OffUiKind::Dialog] = {"LoginData=1006", {}, [](CVortanexApp& app) {
                                       app.mainFrame()->Commands().invoke(ID_FILE_LOCKTERMINAL);
                                       ASSERT_NE(app.terminalLock()->unlockDialog(), nullptr);
                                       ui::FormDriver(*app.terminalLock()->unlockDialog())
                                           .type(CLogin::kPassword, "Test@123")
                                           .click(1);
                                   }};
        // A day event accepted from its note.
        rows[OffUiKind::Acceptance] = {"LoginData=1013", {}, [](CVortanexApp& app) {
                                           auto* displays = app.mainFrame()->findChild<InformationDisplays*>();
                                           ASSERT_NE(displays, nullptr);
                                           displays->AcceptDaysEvent(1);
                                       }};
        rows[OffUiKind::PasswordChange] = {"LoginData=1005", {}, [&](CVortanexApp&) {
                                       password = std::make_unique<CChgPassword>("U1", nullptr);
                                       password->show();
                                       ui::FormDriver(*password)
                                           .type(CChgPassword::kOldPassword, "Test@123")
                                           .type(CChgPassword::kNewPassword, "Newer@456")
                                           .type(CChgPassword::kConfirmPassword, "Newer@456")
                                           .click(1);
                                   }};
        // A window's download: the order book's report.
        rows[OffUiKind::Download] = {"ReportData=600", {}, [](CVortanexApp& app) {
                                         app.mainFrame()->Commands().invoke(ID_REPORTS_ORDERS);
                                     }};
        return rows;
    }
    int listId = 0;

    // Holds the row's request at the broker; true once it is there and its
    // exchange runs.
    bool heldAndRunning(OffUiKind kind, const ExchangeRow& row) const
    {
        const std::vector<OffUiKind> now = RunningOffUiExchanges();
        if (std::find(now.begin(), now.end(), kind) == now.end())
            return false;
        for (const tb::RecordedRequest& r : broker->requests())
            if (r.path == row.key || r.key() == row.key)
                return true;
        return false;
    }

    // Starts the row's exchange in the program's loop, ends the program
    // with `end` once its held request reached the broker, and runs the
    // loop to its end: the end comes well before the held reply would.
    void runUntilTheEndOnceHeld(CVortanexApp& app, OffUiKind kind, const ExchangeRow& row, const std::function<void()>& end)
    {
        std::chrono::steady_clock::time_point firedAt{};
        bool running = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!heldAndRunning(kind, row))
                return;
            poll.stop();
            running = true;
            firedAt = std::chrono::steady_clock::now();
            end();
        });
        poll.start(20);
        QTimer::singleShot(0, [&] { row.start(app); });
        EXPECT_TRUE(runUntilTheEnd(app)) << "the program's loop ended by itself";
        poll.stop();
        app.ExitInstance();
        EXPECT_TRUE(running) << "the exchange ran and reached the broker";
        if (running) {
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - firedAt)
                          .count(),
                      kHeldMs / 3)
                << "the end waited for the held reply";
        }
    }

    void holdRequest(const std::string& key) const
    {
        tb::HttpFault held;
        held.delayMs = kHeldMs;
        if (key.front() == '/')
            broker->armFault(key, held);
        else
            broker->armKeyFault(key, held);
    }

    // Runs the program's loop until it ends or the watchdog ends it; true
    // when it ended by itself with code 0.
    bool runUntilTheEnd(CVortanexApp& app)
    {
        // A timer of this frame's own, stopped as the run returns: a later
        // loop of the process must not meet it.
        bool watchdog = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&watchdog] {
            watchdog = true;
            QCoreApplication::exit(99);
        });
        timer.start(kWatchdogMs);
        const int code = app.Run();
        timer.stop();
        return !watchdog && code == 0;
    }
};

class ProgramEndE2E : public ProgramEndBase, public testing::WithParamInterface<Row> {};

TEST_P(ProgramEndE2E, EndsOnceThroughItsOwnStepWithTheLogoutLast)
{
    const Row row = GetParam();
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    prompter.answerWhen("you have been logged out", 2); // Exit
    if (row.open != Open::QuitQuestion)
        prompter.answerWhen(kQuitQuestion, ui::Yes);
    if (row.open == Open::ListQuestion || row.open == Open::ListSave)
        makeUnsavedList();
    if (row.open == Open::ListSave)
        prompter.answerWhen(kListQuestion, ui::Yes);
    broker->clearRequests();

    bool fired = false;
    const auto fire = [&] {
        if (!fired) {
            fired = true;
            fireClose(app, row.close);
        }
    };
    // What the row has open when the close comes, made inside the loop.
    QTimer poll;
    switch (row.open) {
    case Open::Nothing:
        QTimer::singleShot(0, fire);
        break;
    case Open::OrderInFlight: {
        ASSERT_TRUE(sendHeldOrder());
        ASSERT_TRUE(CDlgOrderFormExp::RequestInFlight());
        QTimer::singleShot(0, fire);
        break;
    }
    case Open::Confirmation:
        g_AppSettings.switches[0] = '1'; // the trader confirms orders
        prompter.showWhen(kConfirmation, fire);
        QTimer::singleShot(0, [this] { sendOrder(); });
        break;
    case Open::QuitQuestion:
        prompter.showWhen(kQuitQuestion, fire);
        QTimer::singleShot(0, [&app] { app.mainFrame()->Commands().invoke(ID_APP_EXIT); });
        break;
    case Open::ListQuestion:
        prompter.showWhen(kListQuestion, fire);
        QTimer::singleShot(0, [&app] { app.mainFrame()->Commands().invoke(ID_APP_EXIT); });
        break;
    case Open::ListSave: {
        tb::HttpFault held;
        held.delayMs = kHeldMs;
        broker->armKeyFault("WD=107", held);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (const tb::RecordedRequest& r : broker->requests())
                if (r.key() == "WD=107")
                    fire();
        });
        poll.start(20);
        QTimer::singleShot(0, [&app] { app.mainFrame()->Commands().invoke(ID_APP_EXIT); });
        break;
    }
    }

    EXPECT_TRUE(runUntilTheEnd(app)) << "the program's loop ended by itself";
    poll.stop();
    EXPECT_TRUE(fired) << "the close came";
    app.ExitInstance();

    // The broker: one logout, and nothing that acts after it.
    expectOneLogoutAndNothingActingAfterIt();
    const std::vector<tb::RecordedRequest> sent = broker->requests();
    if (row.open == Open::Confirmation) {
        for (const tb::RecordedRequest& r : sent)
            EXPECT_NE(r.path, "/qtrade/qtrade.exe") << "the order waiting for its confirmation was not sent";
    }

    // The close's saves ran once; a forced end names the list it did not save.
    EXPECT_EQ(linesInLog("***** Exit sequence Initialised *****"), 1);
    // The log names what ended the session: a signal by its name.
    if (row.close == Close::Sigterm) {
        EXPECT_EQ(linesInLog("Forced exit: SIGTERM received"), 1);
        EXPECT_EQ(linesInLog("Forced exit: the desktop session ends"), 0);
    } else if (row.close == Close::SessionEnd) {
        EXPECT_EQ(linesInLog("Forced exit: the desktop session ends"), 1);
    }
    if ((row.open == Open::ListQuestion || row.open == Open::ListSave) && row.close != Close::ExitYes) {
        EXPECT_EQ(linesInLog("not saved at a forced exit"), 1);
    }

    // The same user starts again.
    ResetRunGlobals();
    prompter.answerWhen(kQuitQuestion, ui::Yes);
    prompter.answerWhen(kListQuestion, ui::No);
    ProgramFeed again;
    CVortanexApp second;
    EXPECT_TRUE(start(second, again)) << "a second start with the same user id";
    closeAndExit(second);
}

// A session manager that saves only the state and then ends the session
// sends the application its quit event (as Qt does at the manager's "die"):
// the desktop session's end, forced. Nothing is asked (the quit question
// nor a list's), the program's loop ends by itself, and the broker gets one
// logout.
TEST_F(ProgramEndBase, TheSessionManagersQuitIsTheDesktopSessionsEnd)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    makeUnsavedList();
    broker->clearRequests();
    const size_t asked = prompter.askCount();
    QTimer::singleShot(0, [] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    });
    EXPECT_TRUE(runUntilTheEnd(app)) << "the program stayed up";
    app.ExitInstance();
    EXPECT_EQ(prompter.askCount(), asked) << "a question was asked of nobody";
    EXPECT_EQ(linesInLog("Forced exit: the desktop session ends"), 1);
    EXPECT_EQ(linesInLog("not saved at a forced exit"), 1);
    expectOneLogoutAndNothingActingAfterIt();
}

// The lock is not an end: when it engages while the quit question waits,
// the question is closed as No (the close it asked about does not go
// ahead) and the terminal stays, locked, its lists unsaved and unasked.
// A close started while it is locked is forced: nothing is asked and the
// program ends.
TEST_F(ProgramEndBase, ALockUnderTheQuitQuestionClosesItAsNoAndTheTerminalStaysLocked)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    makeUnsavedList();
    int quitAsked = 0;
    bool boxLeftUp = false;
    prompter.showWhen(kQuitQuestion, [&] {
        ++quitAsked;
        app.terminalLock()->OnLockTerminal();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(QMessageBox::Yes))
                boxLeftUp = true;
    });
    bool stayed = false;
    bool locked = false;
    int exitSteps = -1;
    QTimer::singleShot(0, [&] {
        app.mainFrame()->Commands().invoke(ID_APP_EXIT);
        stayed = app.mainFrame()->isVisible() && !app.terminalLock()->ended();
        locked = app.terminalLock()->locked() && app.terminalLock()->unlockDialog() != nullptr;
        exitSteps = linesInLog("***** Exit sequence Initialised *****");
        // Now closed while locked: forced.
        app.mainFrame()->Commands().invoke(ID_APP_EXIT);
    });
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    EXPECT_EQ(quitAsked, 1);
    EXPECT_FALSE(boxLeftUp) << "the quit question stayed up under the lock";
    EXPECT_TRUE(stayed) << "the lock ended the program";
    EXPECT_TRUE(locked);
    EXPECT_EQ(exitSteps, 0) << "the close went ahead under the lock";
    EXPECT_EQ(linesInLog("Closed unanswered (the terminal locked): Do you want to Quit"), 1);
    for (const testkit::AskRecord& a : prompter.asks())
        EXPECT_EQ(a.text.find(kListQuestion), std::string::npos) << "asked on a locked terminal: " << a.text;
    EXPECT_EQ(linesInLog("not saved at a forced exit"), 1);
    EXPECT_EQ(linesInLog("***** Exit sequence Initialised *****"), 1);
}

// The idle logout's box waits for someone who is away: the session is over
// while it waits, and the order whose confirmation is still open under it
// is not sent when the confirmation is answered Yes.
TEST_F(ProgramEndBase, AnIdleLogoutEndsTheSessionBeforeItsBoxWaits)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    prompter.answerWhen(kQuitQuestion, ui::Yes);
    broker->clearRequests();
    bool endedWhileAsked = false;
    prompter.showWhen("you have been logged out", [&] {
        endedWhileAsked = SessionEnded();
        // Whoever comes back answers the confirmation under the box Yes,
        // then the box Exit.
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes.push_back(box);
        for (QMessageBox* box : boxes)
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
        for (QMessageBox* box : boxes)
            for (QAbstractButton* b : box->buttons())
                if (b->text().startsWith("Exit"))
                    b->click();
    });
    g_AppSettings.switches[0] = '1'; // the trader confirms orders
    prompter.showWhen(kConfirmation, [&] { fireClose(app, Close::IdleLogout); });
    QTimer::singleShot(0, [this] { sendOrder(); });
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    EXPECT_TRUE(endedWhileAsked);
    for (const tb::RecordedRequest& r : broker->requests())
        EXPECT_NE(r.path, "/qtrade/qtrade.exe") << "the order waiting for its confirmation was not sent";
}

// What the exit shows while it waits: the texts of its window, each once, as
// a timer sees them while the exit runs.
class ExitWaitWatch {
public:
    ExitWaitWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "ExitWait" && w->isVisible())
                    for (QLabel* label : w->findChildren<QLabel*>())
                        if (std::find(texts.begin(), texts.end(), label->text().toStdString()) == texts.end())
                            texts.push_back(label->text().toStdString());
        });
        m_timer.start(20);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

constexpr const char* kUnknownOrder = "Order status unknown (the terminal closed before its reply arrived): ";

// The trader's own exit while an order waits for a reply that never comes:
// the exit's wait is on screen, saying what it waits for and how long at
// most, and at its end a box names the order before the program ends. A
// forced end with the same order out shows nothing and asks nothing: the log
// and the day's Trading file name it.
TEST_F(ProgramEndBase, AnOrderUnansweredAtAChosenExitIsNamedBeforeTheEnd)
{
    for (const Close close : {Close::ExitYes, Close::Sigterm}) {
        SCOPED_TRACE(closeName(close));
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(start(app, feed));
        prompter.answerWhen(kQuitQuestion, ui::Yes);
        ASSERT_TRUE(sendHeldOrder());
        const size_t asked = prompter.askCount();
        const int named = linesInLog("Trading list") + linesInLog(kUnknownOrder);
        QTimer::singleShot(0, [&] { fireClose(app, close); });
        EXPECT_TRUE(runUntilTheEnd(app));
        std::vector<std::string> shown;
        {
            const ExitWaitWatch watch;
            app.ExitInstance();
            shown = watch.texts;
        }
        std::vector<std::string> told;
        for (size_t i = asked; i < prompter.asks().size(); ++i)
            if (prompter.asks()[i].text.find(kUnknownOrder) == 0)
                told.push_back(prompter.asks()[i].caption + ": " + prompter.asks()[i].text);
        EXPECT_GT(linesInLog("Trading list") + linesInLog(kUnknownOrder), named) << "the log names the order";
        if (close == Close::ExitYes) {
            // The wait for the order, then (the window still up) the logout.
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown[0], "Waiting up to 5 seconds for the broker's reply to what was sent before the exit...");
            EXPECT_LE(shown.size(), 2u) << ::testing::PrintToString(shown);
            if (shown.size() == 2) {
                EXPECT_EQ(shown[1], "Logging out from the broker (5 seconds at most)...");
            }
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("Vortanex: Order status unknown"), std::string::npos) << told[0];
            EXPECT_NE(told[0].find("Please check the Order Book before placing it again."), std::string::npos) << told[0];
        } else {
            EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
            EXPECT_TRUE(told.empty());
        }
        ResetRunGlobals();
    }
}

// The end of the desktop session while that box waits for the trader
// closes it, and the program ends, once, without the trader's answer.
TEST_F(ProgramEndBase, AForcedEndWhileTheUnknownOrderIsNamedEndsTheProgram)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    prompter.answerWhen(kQuitQuestion, ui::Yes);
    ASSERT_TRUE(sendHeldOrder());
    bool shown = false;
    prompter.showWhen(kUnknownOrder, [&] {
        shown = true;
        std::raise(SIGTERM);
    });
    QTimer::singleShot(0, [&] { fireClose(app, Close::ExitYes); });
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    EXPECT_TRUE(shown);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << "a box outlived the end";
    EXPECT_EQ(linesInLog("***** Exit sequence Initialised *****"), 1);
}

// A forced end that comes during an exit the trader chose makes the rest of
// it forced, whichever part it meets and whatever forces it (a signal, the
// session manager's commit, its quit): one while the exit waits for an
// order's reply ends that wait (the order is named in the log only, no box
// comes); one while the box naming the order is up closes it. Each time the
// program ends once, with one logout.
TEST_F(ProgramEndBase, AForcedEndDuringAChosenExitMakesTheRestOfItForced)
{
    enum class When { ExitWaits, BoxUp };
    enum class Force { Sigterm, Commit, Quit };
    for (const Force force : {Force::Sigterm, Force::Commit, Force::Quit}) {
        for (const When when : {When::ExitWaits, When::BoxUp}) {
            SCOPED_TRACE(std::string(force == Force::Sigterm ? "SIGTERM" : force == Force::Commit ? "commit" : "quit")
                         + (when == When::ExitWaits ? " while the exit waits" : " while the box is up"));
            ProgramFeed feed;
            CVortanexApp app;
            ASSERT_TRUE(start(app, feed));
            prompter.answerWhen(kQuitQuestion, ui::Yes);
            ASSERT_TRUE(sendHeldOrder());
            broker->clearRequests();
            const size_t asked = prompter.asks().size();
            const int named = linesInLog(kUnknownOrder);
            const int exits = linesInLog("***** Exit sequence Initialised *****");
            const int forcedWaits = linesInLog("before the exit was ended: the end was forced");
            const int runOut = linesInLog("before the exit ran out");
            std::chrono::steady_clock::time_point firedAt{};
            const auto fire = [&] {
                firedAt = std::chrono::steady_clock::now();
                if (force == Force::Sigterm) {
                    std::raise(SIGTERM);
                } else if (force == Force::Commit) {
                    app.OnDesktopSessionEnd();
                } else {
                    QEvent quit(QEvent::Quit);
                    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                }
            };
            bool boxShown = false;
            if (when == When::BoxUp)
                prompter.showWhen(kUnknownOrder, [&] {
                    boxShown = true;
                    fire();
                });
            QTimer::singleShot(0, [&] { fireClose(app, Close::ExitYes); });
            EXPECT_TRUE(runUntilTheEnd(app));
            // The exit's wait runs in ExitInstance; the force comes during it.
            QTimer during;
            during.setSingleShot(true);
            if (when == When::ExitWaits) {
                QObject::connect(&during, &QTimer::timeout, fire);
                during.start(500);
            }
            app.ExitInstance();
            during.stop();
            ASSERT_NE(firedAt, std::chrono::steady_clock::time_point{}) << "the force came";
            std::vector<std::string> told;
            for (size_t i = asked; i < prompter.asks().size(); ++i)
                if (prompter.asks()[i].text.find(kUnknownOrder) == 0)
                    told.push_back(prompter.asks()[i].text);
            if (when == When::ExitWaits) {
                EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
                // The force ended the wait for the order's reply; it did not run out.
                EXPECT_EQ(linesInLog("before the exit was ended: the end was forced"), forcedWaits + 1);
                EXPECT_EQ(linesInLog("before the exit ran out"), runOut);
            } else {
                EXPECT_TRUE(boxShown);
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(qobject_cast<QMessageBox*>(w) && w->isVisible()) << "a box outlived the end";
            EXPECT_GT(linesInLog(kUnknownOrder), named) << "the log names the order";
            EXPECT_EQ(linesInLog("***** Exit sequence Initialised *****"), exits + 1);
            expectOneLogoutAndNothingActingAfterIt();
            ResetRunGlobals();
        }
    }
}

// The logout is the end's own step: nothing the end does cuts it. The broker
// sits on the order sent before the exit (30 s) and answers the logout in
// 2.5 s, inside its bound; a signal, the desktop session's end or the lock's
// timer comes while the exit waits for the order, while it logs out, or
// while its box names the order. Each time the end comes well before the
// order's reply would, the logout reaches the broker once with nothing
// after it, and its answer is read: the log has its length, and no cut.
TEST_F(ProgramEndBase, NothingTheEndDoesCutsItsOwnLogout)
{
    enum class Force { Sigterm, SessionEnd, LockTimer };
    enum class When { ExitWaits, LoggingOut, BoxUp };
    const struct {
        Force force;
        When when;
        const char* name;
    } rows[] = {
        {Force::Sigterm, When::ExitWaits, "SIGTERM while the exit waits"},
        {Force::Sigterm, When::LoggingOut, "SIGTERM while it logs out"},
        {Force::Sigterm, When::BoxUp, "SIGTERM while its box is up"},
        {Force::SessionEnd, When::ExitWaits, "the desktop session's end while the exit waits"},
        {Force::SessionEnd, When::LoggingOut, "the desktop session's end while it logs out"},
        {Force::SessionEnd, When::BoxUp, "the desktop session's end while its box is up"},
        // The lock's timer runs out on its own, the exit's bound after the end began.
        {Force::LockTimer, When::LoggingOut, "the lock's timer"},
    };
    // The order the broker sat on reaches its desk after the logout ended
    // its session: the door turns it away, as it must.
    broker->expectDoorRefusals("/qtrade/qtrade.exe NoOfOrders=1: Session expired");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(start(app, feed));
        prompter.answerWhen(kQuitQuestion, ui::Yes);
        ASSERT_TRUE(sendHeldOrder());
        tb::HttpFault slowLogout;
        slowLogout.delayMs = 2500;
        broker->armKeyFault("LoginData=1001", slowLogout);
        broker->clearRequests();
        const int answered = linesInLog("Logout Response Len:");
        const int cut = linesInLog("Logout not answered");
        bool fired = false;
        const auto fire = [&] {
            if (fired)
                return;
            fired = true;
            if (row.force == Force::Sigterm)
                std::raise(SIGTERM);
            else if (row.force == Force::SessionEnd)
                app.OnDesktopSessionEnd();
        };
        if (row.when == When::BoxUp)
            prompter.showWhen(kUnknownOrder, fire);
        QTimer::singleShot(0, [&] { fireClose(app, Close::ExitYes); });
        EXPECT_TRUE(runUntilTheEnd(app));
        QTimer during;
        if (row.when == When::ExitWaits) {
            during.setSingleShot(true);
            QObject::connect(&during, &QTimer::timeout, fire);
            during.start(500);
        } else if (row.when == When::LoggingOut) {
            // The moment the logout is at the broker, its reply held.
            QObject::connect(&during, &QTimer::timeout, [&] {
                for (const tb::RecordedRequest& r : broker->requests())
                    if (r.key() == "LoginData=1001")
                        fire();
            });
            during.start(20);
        }
        const auto began = std::chrono::steady_clock::now();
        app.ExitInstance();
        during.stop();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        if (row.force != Force::LockTimer) {
            EXPECT_TRUE(fired) << "the force came";
        }
        EXPECT_LT(took, 15000) << "the end waited for the order's reply";
        expectOneLogoutAndNothingActingAfterIt();
        EXPECT_EQ(linesInLog("Logout Response Len:"), answered + 1) << "the logout's answer was read";
        EXPECT_EQ(linesInLog("Logout Response Len:0"), 0) << "a cut logout read as an answer";
        EXPECT_EQ(linesInLog("Logout not answered"), cut);
        ResetRunGlobals();
    }
}

// An order answered just before the exit's bound and a logout answered 2.5 s
// later: the lock's timer, due meanwhile, finds nothing still out, says
// nothing and ends nothing, and the logout's answer is read.
TEST_F(ProgramEndBase, ALogoutAfterAnOrderAnsweredLateIsRead)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    prompter.answerWhen(kQuitQuestion, ui::Yes);
    tb::HttpFault late;
    late.delayMs = 4300;
    broker->armFault("/qtrade/qtrade.exe", late);
    sendOrder();
    ASSERT_TRUE(broker->waitForRequest([](const tb::RecordedRequest& r) { return r.path == "/qtrade/qtrade.exe"; },
                                       kResultMs));
    tb::HttpFault slowLogout;
    slowLogout.delayMs = 2500;
    broker->armKeyFault("LoginData=1001", slowLogout);
    const int answered = linesInLog("Logout Response Len:");
    const int stillOut = linesInLog("is still out after the exit's wait");
    QTimer::singleShot(0, [&] { fireClose(app, Close::ExitYes); });
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    expectOneLogoutAndNothingActingAfterIt();
    EXPECT_EQ(linesInLog("Logout Response Len:"), answered + 1);
    EXPECT_EQ(linesInLog("Logout Response Len:0"), 0) << "the logout was cut";
    EXPECT_EQ(linesInLog("Logout not answered"), 0);
    EXPECT_EQ(linesInLog("is still out after the exit's wait"), stillOut) << "nothing was out";
}

// Every kind of exchange the program runs off the UI thread is ended by a
// forced end: the broker sits on the exchange's reply, the program gets
// SIGTERM while it runs, and the program ends well before the reply would
// have come, with one logout and nothing after it; one that acts is named
// as of unknown outcome. The table is built from
// the kinds the one way of running such an exchange names: a kind without
// a row here fails it.
TEST_F(ProgramEndBase, ASignalEndsAnExchangeOfEveryKindRunOffTheUiThread)
{
    const std::map<OffUiKind, ExchangeRow> rows = exchangeRows();
    for (const OffUiKind kind : kOffUiKinds) {
        SCOPED_TRACE(OffUiKindName(kind));
        if (kind == OffUiKind::StartupStep)
            continue; // the start-up's own test below: ASignalDuringTheMastersDownloadEndsTheStartUpThere
        const auto found = rows.find(kind);
        if (found == rows.end()) {
            ADD_FAILURE() << "no row for " << OffUiKindName(kind);
            continue;
        }
        const ExchangeRow& row = found->second;
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(start(app, feed));
        prompter.answerWhen(kQuitQuestion, ui::Yes);
        prompter.answerWhen("you have been logged out", 2);
        if (row.before)
            row.before(app);
        broker->clearRequests();
        const int unknownBefore = linesInLog("status unknown");
        holdRequest(row.key);
        runUntilTheEndOnceHeld(app, kind, row, [] { std::raise(SIGTERM); });
        EXPECT_TRUE(RunningOffUiExchanges().empty());
        expectOneLogoutAndNothingActingAfterIt();
        // What acts at the broker and was cut short is named as of unknown outcome.
        if (OffUiKindActs(kind)) {
            EXPECT_GT(linesInLog("status unknown"), unknownBefore) << "not named as of unknown outcome";
        }
        pledge.reset();
        password.reset();
        ResetRunGlobals();
    }
}

// An exchange the idle logout ends is not a failure: with a pledge, a
// password change, an acceptance or a window's download out, the "Logged
// Out" box comes within the logout's bound, no box of a network failure is
// shown before or after it, and the late reply is never acted on.
TEST_F(ProgramEndBase, TheIdleLogoutEndsWhatIsOutWithoutABoxOfAFailure)
{
    const std::map<OffUiKind, ExchangeRow> rows = exchangeRows();
    for (const OffUiKind kind : {OffUiKind::Pledge, OffUiKind::PasswordChange, OffUiKind::Acceptance, OffUiKind::Download}) {
        SCOPED_TRACE(OffUiKindName(kind));
        const ExchangeRow& row = rows.at(kind);
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(start(app, feed));
        prompter.answerWhen(kQuitQuestion, ui::Yes);
        prompter.answerWhen("you have been logged out", 2); // Exit
        if (row.before)
            row.before(app);
        broker->clearRequests();
        const size_t asked = prompter.asks().size();
        holdRequest(row.key);
        runUntilTheEndOnceHeld(app, kind, row, [&] { fireClose(app, Close::IdleLogout); });
        std::vector<std::string> texts;
        for (size_t i = asked; i < prompter.asks().size(); ++i)
            texts.push_back(prompter.asks()[i].text);
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) { return t.find("you have been logged out") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(texts);
        for (const std::string& t : texts)
            for (const char* failure : {"Internet Connectivity Error", "Server Error", "Invalid Response"})
                EXPECT_EQ(t.find(failure), std::string::npos) << "a failure box at the idle logout: " << t;
        EXPECT_TRUE(RunningOffUiExchanges().empty());
        expectOneLogoutAndNothingActingAfterIt();
        pledge.reset();
        password.reset();
        ResetRunGlobals();
    }
}

// What an end leaves without a reply is named to the trader, whatever its
// kind: a watch list's rename the broker sits on when the trader chooses
// Exit is ended after the exit's wait and named in the exit's box; at the
// idle logout it is named in a box before the "Logged Out" box asks.
TEST_F(ProgramEndBase, AListChangeLeftWithoutAReplyIsNamedToTheTrader)
{
    constexpr const char* kRenameUnknown = "A watch list's rename: status unknown";
    // What the idle logout names it ends: nothing of it runs on under its
    // box, where a late reply would be acted on.
    std::vector<OffUiKind> runningUnderTheBox;
    bool boxShown = false;
    for (const Close close : {Close::ExitYes, Close::IdleLogout}) {
        SCOPED_TRACE(closeName(close));
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(start(app, feed));
        prompter.answerWhen(kQuitQuestion, ui::Yes);
        prompter.answerWhen("you have been logged out", 2); // Exit
        boxShown = false;
        runningUnderTheBox.clear();
        if (close == Close::IdleLogout)
            prompter.showWhen("you have been logged out", [&] {
                boxShown = true;
                runningUnderTheBox = RunningOffUiExchanges();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                        for (QAbstractButton* b : box->buttons())
                            if (b->text().startsWith("Exit"))
                                b->click();
            });
        int id = 0;
        ASSERT_EQ(Update_Watchlist(1, id, "U1", "Namedlist", {}, app.mainFrame()), 0);
        const size_t asked = prompter.asks().size();
        tb::HttpFault held;
        held.delayMs = kHeldMs;
        broker->armKeyFault("WD=103", held);
        QTimer poll;
        bool fired = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (const tb::RecordedRequest& r : broker->requests())
                if (r.key() == "WD=103" && !fired) {
                    fired = true;
                    poll.stop();
                    fireClose(app, close);
                }
        });
        poll.start(20);
        QTimer::singleShot(0, [&] { Update_Watchlist(2, id, "U1", "Namedlist", "Renamedlist", app.mainFrame()); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(runUntilTheEnd(app));
        app.ExitInstance();
        EXPECT_TRUE(fired);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kHeldMs / 2))
            << "the end waited for the held rename";
        std::vector<std::string> texts;
        for (size_t i = asked; i < prompter.asks().size(); ++i)
            texts.push_back(prompter.asks()[i].text);
        const auto named = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(kRenameUnknown) != std::string::npos;
        });
        EXPECT_NE(named, texts.end()) << ::testing::PrintToString(texts);
        if (close == Close::IdleLogout) {
            const auto box = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find("you have been logged out") != std::string::npos;
            });
            EXPECT_LT(named, box) << "named before the logged-out box asks";
            EXPECT_TRUE(boxShown);
            EXPECT_EQ(std::count(runningUnderTheBox.begin(), runningUnderTheBox.end(), OffUiKind::ListRename), 0)
                << "the rename it named still runs under the logged-out box";
        }
        ResetRunGlobals();
    }
}

// An order from the order form still without its reply when the idle
// logout comes is named (in a box, and on the Trading list) before the
// "Logged Out" box asks: Login Again must not have the trader place it twice.
TEST_F(ProgramEndBase, AnOrderLeftWithoutAReplyAtTheIdleLogoutIsNamedBeforeItsBox)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    prompter.answerWhen("you have been logged out", 2); // Exit
    prompter.answerWhen(kQuitQuestion, ui::Yes);
    const size_t asked = prompter.asks().size();
    ASSERT_TRUE(sendHeldOrder());
    QTimer::singleShot(0, [&] { fireClose(app, Close::IdleLogout); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kHeldMs / 2))
        << "the end waited for the held order";
    std::vector<std::string> texts;
    for (size_t i = asked; i < prompter.asks().size(); ++i)
        texts.push_back(prompter.asks()[i].text);
    const auto named = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find(kUnknownOrder) != std::string::npos;
    });
    const auto box = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("you have been logged out") != std::string::npos;
    });
    ASSERT_NE(named, texts.end()) << ::testing::PrintToString(texts);
    EXPECT_LT(named, box) << "named before the logged-out box asks";
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find(kUnknownOrder) != std::string::npos; }),
              1)
        << "named once";
}

// The idle logout's box says the trader has been logged out, so they are
// before it waits: the broker has the logout and the feed is closed while
// the box is up, and the exit after it sends no second logout.
TEST_F(ProgramEndBase, TheIdleLogoutLogsOutBeforeItsBoxWaits)
{
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(start(app, feed));
    ASSERT_TRUE(broker->waitForFeedClient("U1", kResultMs));
    broker->clearRequests();
    bool loggedOut = false, feedClosed = false;
    prompter.showWhen("you have been logged out", [&] {
        loggedOut = broker->waitForKey("LoginData=1001", 0).has_value();
        feedClosed = ui::UiThread::pumpUntil(
            [this] {
                for (const tb::FeedClientInfo& c : broker->feedClients())
                    if (c.user == "U1")
                        return false;
                return true;
            },
            kResultMs);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                for (QAbstractButton* b : box->buttons())
                    if (b->text().startsWith("Exit"))
                        b->click();
    });
    QTimer::singleShot(0, [&] { fireClose(app, Close::IdleLogout); });
    EXPECT_TRUE(runUntilTheEnd(app));
    app.ExitInstance();
    EXPECT_TRUE(loggedOut) << "the logout reached the broker before the box";
    EXPECT_TRUE(feedClosed) << "the feed was closed before the box";
    expectOneLogoutAndNothingActingAfterIt();
}

// A forced end while the start-up downloads the master ends the download and
// the start-up with it: nothing after it runs (no look-up reaches the
// broker, the session never counts as logged in), and the program's run
// ends well before the download would have.
TEST_F(ProgramEndBase, ASignalDuringTheMastersDownloadEndsTheStartUpThere)
{
    writeConfig(false, /*feedsType=*/3);
    scriptLogin("U1", "Test@123");
    tb::HttpFault held;
    held.delayMs = 120000;
    broker->armFault("/security/security.lzo", held);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const tb::RecordedRequest& r : broker->requests())
            if (r.path == "/security/security.lzo") {
                poll.stop();
                std::raise(SIGTERM);
            }
    });
    poll.start(20);
    ProgramFeed feed;
    CVortanexApp app;
    app.setOptions(appOptions(&feed));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(app.InitInstance());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(60)) << "the start-up did not wait for the held download";
    EXPECT_FALSE(IsLoggedIn());
    app.ExitInstance();
    const std::vector<tb::RecordedRequest> sent = broker->requests();
    int64_t masterSeq = -1;
    for (const tb::RecordedRequest& r : sent)
        if (r.path == "/security/security.lzo")
            masterSeq = r.seq;
    ASSERT_GE(masterSeq, 0);
    for (const tb::RecordedRequest& r : sent)
        if (r.seq > masterSeq && r.key() != "LoginData=1001")
            ADD_FAILURE() << "after the end: " << r.path << " " << r.key();
    EXPECT_EQ(linesInLog("not sent: the session has ended"), 0) << "no later step tried to send";
}

// A signal at the login dialog, before this run set the crash flag, leaves
// the flag as the previous run left it: only the run that set it clears it.
TEST_F(ProgramEndBase, AnEndBeforeThisRunSetTheCrashFlagLeavesIt)
{
    writeConfig(false, /*feedsType=*/3);
    {
        pf::ProfileStore store(paths.config() / "Vortanex.profile.ini");
        store.setInt("Settings", "Fail", 1);
    }
    ProgramFeed feed;
    CVortanexApp app;
    app.setOptions(appOptions(&feed));
    modalHost.script("CLogin", [&app](ui::FormDriver& d) {
        std::raise(SIGTERM);
        EXPECT_TRUE(ui::UiThread::pumpUntil(
            [&app] { return app.terminalLock() && app.terminalLock()->ended(); }, kResultMs));
        // The end closes the dialog as its cancel would.
        if (!d.form().isFinished())
            d.form().finish(2);
    });
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    pf::ProfileStore store(paths.config() / "Vortanex.profile.ini");
    EXPECT_EQ(store.getInt("Settings", "Fail", -1), 1);
}

std::vector<Row> rows()
{
    std::vector<Row> out = {{Close::ExitYes, Open::Nothing}, {Close::ExitYes, Open::OrderInFlight}};
    for (Close c : {Close::IdleLogout, Close::SessionEnd, Close::WrongPasswords, Close::Sigterm})
        for (Open o : {Open::Nothing, Open::OrderInFlight, Open::Confirmation, Open::QuitQuestion, Open::ListQuestion,
                       Open::ListSave})
            out.push_back({c, o});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Closes, ProgramEndE2E, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(closeName(info.param.close)) + "_" + openName(info.param.open);
                         });

} // namespace
} // namespace test_program_end_e2e
} // namespace startuptest

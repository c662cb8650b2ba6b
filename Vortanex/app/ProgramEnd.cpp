// The program's end, the steps of CVortanexApp that take it: the
// termination signals and the desktop session's end, the forced rest of a
// chosen exit, the session's end at the broker (the bounded wait for what
// was sent, the feed's stop, the logout) and the exit sequence.
#include "app/ProgramEndSteps.h"

#include "app/ExitWait.h"
#include "app/VortanexApp.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/CMyProgressDlg.h"
#include "app/BooksWiring.h"
#include "app/base/ConfigFile.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SeException.h"
#include "app/base/SessionRecord.h"
#include "app/SideDownloads.h"
#include "app/DialogExchange.h"
#include "app/base/TextFormat.h"
#include "frame/CMainFrame.h"
#include "frame/TerminalLock.h"
#include "orders/CDlgConvertPosition.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/COrderViewEx.h"
#include "orders/OrderMessages.h"
#include "orders/CTradeView.h"
#include "frame/OrderFormLinks.h"
#include "server/CompanionLists.h"
#include "server/FeedState.h"
#include "server/MarketLookups.h"
#include "server/RequestServer.h"
#include "server/RequestServerAccess.h"
#include "server/SecurityMaster.h"
#include "frame/WatchOpeners.h"
#include "watch/AppWindowCommands.h"
#include "watch/WatchCommands.h"
#include "watch/base/WatchlistTable.h"

#include "MyAsync.h"
#include "pf/instance_lock.h"
#include "pf/profile_store.h"
#include "pf/termination_signals.h"
#include "ui/grid_layout_state.h"
#include "ui/program_end.h"
#include "ui/ui_thread.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <unistd.h>

namespace program_end_steps {

void nameExchangesLeftUnknown()
{
    for (const OffUiKind kind : TakeActingOffUiExchanges()) {
        if (kind == OffUiKind::Conversion)
            continue;
        std::string what = OffUiKindName(kind);
        if (!what.empty())
            what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
        NoteUnknownOutcome(what + ": status unknown (the terminal closed before its reply arrived). Please check it "
                                  "after the next login before doing it again.");
    }
}

void endEveryWait()
{
    nameExchangesLeftUnknown();
    EndConvertPositionWorkInFlight();
    EndOffUiExchanges();
    EndStartupStep();
}

std::string whatIsStillOut()
{
    std::string out;
    const auto add = [&out](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
    // Asked only before the exit's own wait (the lock's timer stops when
    // the loop ends): the end's own logout has not begun then.
    for (const OffUiKind kind : RunningOffUiExchanges())
        add(OffUiKindName(kind));
    if (!RequestsSentBeforeExitAnswered())
        add("a reply to what was sent before the exit");
    return out;
}

void tellUnknownOutcomes(const std::vector<std::string>& unknown)
{
    std::string text;
    for (const std::string& line : unknown)
        text += (text.empty() ? "" : "\n\n") + line;
    if (!text.empty())
        ui::tellAtTheEnd(text, kProductCaption);
}

} // namespace program_end_steps

namespace program_end_steps {

// The desktop session's end as the program hears it for the whole run: the
// session manager's commit, and the quit it sends the application (Qt's
// answer to the manager's "die"), which would otherwise close the windows
// as a close the trader chose, or be lost once the close has begun.
class SessionEndWatch final : public QObject {
public:
    explicit SessionEndWatch(std::function<void(const std::string&)> end) : m_end(std::move(end))
    {
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, this,
                         [this] { m_end("the desktop session ends"); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            m_end("the desktop session ends (the session manager ends the program)");
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const std::string&)> m_end;
};

} // namespace program_end_steps

void CVortanexApp::installSignals()
{
    if (!m_sessionEndWatch && qApp)
        m_sessionEndWatch = std::make_unique<program_end_steps::SessionEndWatch>(
            [this](const std::string& why) { forceEnd(why); });
    if (m_signals)
        return;
    const int fd = pf::TerminationSignals::install();
    if (fd < 0) {
        WriteLog(0, "The termination signals could not be taken: they end the program at once");
        return;
    }
    m_signals = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_signals.get(), &QSocketNotifier::activated, m_signals.get(),
                     [this] { onTerminationSignal(); });
}

void CVortanexApp::onTerminationSignal()
{
    const std::vector<int> received = pf::TerminationSignals::take();
    for (const int signal : received)
        WriteLog(0, formatText("%s received: the program ends as at the end of the desktop session",
                               pf::TerminationSignals::name(signal)));
    if (received.empty())
        return;
    forceEnd(std::string(pf::TerminationSignals::name(received.front())) + " received");
}

void CVortanexApp::OnDesktopSessionEnd()
{
    forceEnd("the desktop session ends");
}

void CVortanexApp::forceEnd(const std::string& why)
{
    if (m_lock && m_frame && !m_lock->ended()) {
        m_lock->OnEndSession(true, why);
        return;
    }
    WriteLog(0, "Forced end: " + why);
    forceTheRestOfTheEnd(why.c_str());
}

void CVortanexApp::forceTheRestOfTheEnd(const char* why)
{
    const bool ending = m_exitDone || (m_lock && m_lock->ended());
    if (ending && !m_endRequested)
        WriteLog(0, std::string(why) + " during the exit: the rest of the exit is forced, its waits end and nothing is "
                                       "asked");
    // Before the frame stands (the login, the start-up's downloads) what is
    // open closes with its cancel and the start gives up; during the exit
    // closeWasChosen() is false from here: no wait is shown, no box.
    m_endRequested = true;
    program_end_steps::endEveryWait();
    if (ending)
        ui::endQuestions();
    ui::closeWindows();
    ui::endProgramLoop();
}

void CVortanexApp::freeTables()
{
    for (ClientInfo& c : g_Session.clients) {
        c.orders = nullptr;
        c.trades = nullptr;
        c.risk.reset();
    }
    g_Session.clients.clear();
    g_Session.clients_in_use = 0;
    pv_user_info.segments.clear();
    pv_user_info.segment_count = 0;
    WatchlistTable::instance().reset();
    MarketStatusTable::instance().reset();
    IndexTable::instance().reset();
    SecurityTable::publish(nullptr);
}

bool CVortanexApp::closeWasChosen() const
{
    return m_frame && m_lock && m_lock->closeWasChosen() && !m_endRequested;
}

void CVortanexApp::endSessionAtBroker(ExitWait* wait)
{
    // Once per run: the idle logout ends the session here before its box
    // waits, the exit finds it done.
    if (m_loggedOutAtBroker)
        return;
    m_loggedOutAtBroker = true;
    EndSession();
    waitForRepliesSentBefore(wait);
    // Forced meanwhile: nothing more is shown.
    if (wait && m_endRequested) {
        wait->done();
        wait = nullptr;
    }
    stopFeed();
    logOutAtBroker(wait);
    if (wait)
        wait->done();
}

void CVortanexApp::waitForRepliesSentBefore(ExitWait* wait)
{
    // What was sent before the end gets a moment for its reply before the
    // session logs out; what is still out then is named and ended.
    if (m_frame && !RequestsSentBeforeExitAnswered()) {
        if (wait)
            wait->waitingFor(formatText("Waiting up to %d seconds for the broker's reply to what was sent before "
                                        "the exit...",
                                        kSentRequestsWaitMs / 1000));
        // A forced end that comes meanwhile ends the wait: what is still out
        // is named as unknown.
        if (!WaitRequestsSentBeforeExit(kSentRequestsWaitMs, [this] { return m_endRequested; })) {
            // Which of the two ended it is what the log can tell later.
            WriteLog(0, m_endRequested ? std::string("The wait for replies sent before the exit was ended: the end was forced")
                                       : formatText("The wait for replies sent before the exit ran out after %d seconds",
                                                    kSentRequestsWaitMs / 1000));
            program_end_steps::nameExchangesLeftUnknown();
            EndOrderSendsLeftUnanswered();
            // What is named as of unknown outcome is ended, at the idle
            // logout as at the exit: a late reply must not be acted on (a
            // password changed, a holding marked) under the "Logged Out"
            // box while the Trading file keeps "status unknown".
            EndOffUiExchanges();
        }
    }
    // The exit's wait is over: the lock's timer for what a loop of its own
    // holds has nothing more to end, and must not reach the logout.
    if (m_lock)
        m_lock->exitWaitReturned();
}

void CVortanexApp::stopFeed()
{
    // The feed stops and its threads are joined before any table goes.
    if (m_options.feed) {
        WriteLog(0, "Closing Async in OnClose");
        m_options.feed->shutdown();
    }
}

void CVortanexApp::logOutAtBroker(ExitWait* wait)
{
    // The logout goes only where the broker may hold a session of this run
    // (a login was answered with one, or its reply is still out).
    if (!m_internetSessionOpen || !BrokerSessionMayBeOpen())
        return;
    if (wait)
        wait->waitingFor(formatText("Logging out from the broker (%d seconds at most)...", kLogoutWaitMs / 1000));
    const std::string request =
        formatText("LoginData=%d|%s|%s|%d", kLogoutTransCode, std::string(FixedTextView(pv_user_info.user_id)).c_str(),
                   std::string(FixedTextView(pv_user_info.session_id)).c_str(), 4);
    // The logout runs on its own thread while the UI thread is served. It is
    // the end's own step: nothing the end does cancels it (a signal, the
    // lock's timer), and a server that does not answer within its bound does
    // not hold the end (it is cancelled then).
    auto length = std::make_shared<long>(0);
    auto status = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    bool answered = false;
    {
        DialogExchange logout([](bool) {}, OffUiKind::Logout);
        const int encrypt = pv_user_info.encrypt;
        logout.run(
            [request, encrypt, length, status, finished](ExchangeCancel& cancel) {
                std::string reply;
                status->store(RequestServer(encrypt, kLogoutTransCode, request, reply, *length, &cancel));
                finished->store(true);
            },
            [] {});
        answered = ui::UiThread::waitForWorker("the logout", [&] { return finished->load(); }, kLogoutWaitMs);
    }
    SetBrokerSession(BrokerSession::None);
    if (!answered)
        WriteLog(0, formatText("Logout not answered within %d seconds; the exit goes on", kLogoutWaitMs / 1000));
    else if (status->load() != 200)
        WriteLog(0, formatText("Logout not answered (status %d); the exit goes on", status->load()));
    else
        WriteLog(0, formatText("Logout Response Len:%d", static_cast<int>(*length)));
}

int CVortanexApp::ExitInstance()
{
    if (m_exitDone)
        return 0;
    m_exitDone = true;
    try {
        WriteLog(0, "Entry CVortanexApp::ExitInstance");
        // Nothing that acts is sent from here and nobody is asked anything.
        EndSession();
        ui::endQuestions();
        // Only the run that set the crash flag clears it: a refused second
        // run must not hide the first one's crash.
        if (m_failSet && m_profile) {
            m_profile->remove(kProfileSection, vortanex_app_detail::runMark(::getpid()));
            // The flag stays while another terminal of this folder runs.
            if (!vortanex_app_detail::otherRunMarked(m_profile->path()))
                m_profile->setInt(kProfileSection, "Fail", 0);
        }
        SetLoggedIn(false);
        // The loop has ended: nothing holds it any more, and the exit's own
        // wait bounds what is still out from here. The lock's timer for a
        // loop held open must not fire into that wait.
        if (m_lock)
            m_lock->exitWaitReturned();
        // A trader who chose to leave sees what the exit waits for.
        {
            ExitWait wait(closeWasChosen());
            endSessionAtBroker(&wait);
        }
        // A book download writes into the client table and uses the HTTP
        // session: it is cancelled (its exchange ends at once and it writes
        // nothing more) and joined before either goes.
        // The UI thread is served meanwhile: a download may be waiting for
        // it (a proxy prompt) before it can see the cancel.
        // A crash report on its way is cancelled and its thread collected.
        m_reportExchange.reset();
        CancelOrderReportDownloads();
        while (!ui::UiThread::waitForWorker("an order report download", [] { return WaitOrderReportDownloads(0); },
                                            5000))
            WriteLog(0, "Order report download still running at exit");
        if (!ui::UiThread::waitForWorker("a trade report download", [] { return WaitTradeReportDownloads(0); }, 10000))
            WriteLog(0, "Trade report download still running at exit");
        // Read before the lock goes: a forced end that came meanwhile (a
        // signal during the wait) tells nothing.
        const bool tell = closeWasChosen();
        m_lock.reset();
        if (m_frame) {
            // The single order form goes while the frame it sits on still
            // stands; its destructor waits for an order still in flight, which
            // also writes into the client table.
            WatchCommands::services().pane = {};
            WatchCommands::services().otherWindows = {};
            AppWindowCommands::services() = {};
            watchOpeners().browser = {}; // its browser windows sit on the frame
            UninstallBooks();
            SetOrderFormLinks(nullptr);
            UninstallOrderEntry();
            UninstallAlerts();
        }
        // What the exit could not learn (an order whose reply never came)
        // is in the log and the day's Trading file; a trader who chose to
        // leave is told before the program ends, so it is not placed twice.
        const std::vector<std::string> unknown = TakeUnknownOutcomes();
        if (tell && !m_endRequested)
            program_end_steps::tellUnknownOutcomes(unknown);
        releaseFrameServices();
        if (m_frame) {
            m_frame->hide();
            delete m_frame;
            m_frame = nullptr;
        }
        CMyProgressDlg::CloseCurrent();
        g_Config.services = nullptr;
        freeTables();
        m_master.reset();
        SetCurrentCompanionLists(nullptr);
        m_lists.reset();
        m_access.reset();
        if (m_internetSessionOpen) {
            WriteLog(0, "Closing SINet in OnClose");
            m_internetSessionOpen = false;
            WriteLog(0, "Closed SINet in OnClose");
        }
        m_instance.reset();
    } catch (...) {
        LogCaught("ExitInstance");
    }
    if (m_logOpen) {
        CloseLog();
        m_logOpen = false;
    }
    releaseLoginHost();
    if (ui::GridLayoutState::defaultStore() == m_profile.get())
        ui::GridLayoutState::setDefaultStore(nullptr);
    m_profile.reset();
    // The library keeps no pointer into this run past its end.
    MyAsync::SetClock(nullptr);
    MyAsync::SetLogFolder({});
    if (m_settingsHost)
        SetSettingsHost(nullptr);
    m_signals.reset();
    m_sessionEndWatch.reset();
    pf::TerminationSignals::uninstall();
    CVortanexApp* self = this;
    runningApp().compare_exchange_strong(self, nullptr);
    return 0;
}

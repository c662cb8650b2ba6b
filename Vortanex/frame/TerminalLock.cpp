#include "frame/TerminalLock.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SeException.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/CMainFrame.h"
#include "frame/FeedControl.h"
#include "frame/FrameIds.h"
#include "frame/LoginHost.h"
#include "server/FeedState.h"
#include "server/RequestServer.h"

#include "pf/clock.h"
#include "pf/shell.h"
#include "ui/command_bar.h"
#include "ui/form.h"
#include "ui/modal_host.h"
#include "ui/program_end.h"
#include "ui/prompter.h"
#include "ui/ticker.h"

#include <QTimer>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>

#include <string>

namespace {
// The answer id of the logged-out box's first button.
constexpr int kLoginAgain = 1000;
} // namespace

TerminalLock::TerminalLock(CMainFrame& frame, pf::Clock& clock, Services services)
    : QObject(&frame), m_frame(frame), m_services(std::move(services)), m_timer(clock)
{
    m_frame.installEventFilter(this);
    m_frame.Commands().add(ID_FILE_LOCKTERMINAL, [this] {
        if (m_unlock) {
            // The lock's own command while locked brings the dialog back.
            OnLockTerminal();
            return;
        }
        SetAccessTime();
        OnLockTerminal();
    });
    m_frame.Commands().add(ID_APP_EXIT, [this] { m_frame.close(); });
    // The program, when it decides the forced end itself, hears the desktop
    // session's end for the whole run; a lock on its own hears it here.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && !m_services.forceEnd) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { OnEndSession(true); });
        // A session manager that only saves the state and then ends the
        // session sends the application its quit (Qt's answer to the
        // manager's "die"), which would close the windows as a close the
        // trader chose and ask the quit question of nobody: it is the
        // desktop session's end, forced.
        app->installEventFilter(this);
    }
}

TerminalLock::~TerminalLock()
{
    // A lock that goes while covering (a test's frame, the program's end)
    // leaves no window covered behind it.
    ui::uncoverWindows();
    if (m_unlock)
        delete m_unlock.data();
    SetTerminalLocked(false);
}

void TerminalLock::OnTimer(int timerId)
{
    try {
        FrameTimerFacts facts;
        facts.loggedIn = IsLoggedIn();
        if (FeedControl* feed = m_services.feed) {
            facts.feedSocketOpen = feed->socketOpen();
            facts.feedRunning = feed->running();
            facts.lastFeedPacket = feed->lastPacketTime();
        }
        facts.lastActivity = GetAccessTime();
        facts.locked = m_locked;
        if (m_services.feed && m_services.feed->lastHeartbeatTime() > m_timer.lastHeartbeat())
            m_timer.stampHeartbeat(m_services.feed->lastHeartbeatTime());
        facts.lockMinutes = g_AppSettings.lock_minutes;
        facts.closeMinutes = g_Session.CloseTime;
        const FrameTimerDecision d = m_timer.tick(timerId, facts);
        if (d.heartbeat && m_services.feed)
            m_services.feed->heartbeat();
        if (d.stopFeed && m_services.feed)
            m_services.feed->watchdog();
        if (d.lock) {
            WriteLog(0, formatText("Get Login Details in Timer %d, Event:%d", MainFrameTimer::kTimerId, timerId));
            OnLockTerminal();
        }
        if (d.logout) {
            if (auto* ticker = m_frame.findChild<ui::Ticker*>())
                ticker->stopAll();
            // The box tells the user the session is over, and nobody may be
            // there to read it for hours: it is over from now, and a
            // confirmation left open under the box sends nothing.
            m_locked = true;
            // From here no box opens but the end's own: a reply whose
            // exchange the logout cuts short (a pledge, a password change)
            // shows nothing, and none waits in front of "Logged Out".
            ui::endQuestions();
            EndSession();
            WriteLog(0, "Idle time reached: the session ends");
            // The box says the trader has been logged out: so they are,
            // before it waits.
            if (m_services.endSessionAtBroker)
                m_services.endSessionAtBroker();
            const int answer = EndMessageBox(
                formatText("As you have not done any activity here since %ld Minutes, we think you were not using "
                           "your computer. For safety of your account, you have been logged out.",
                           static_cast<long>(g_Session.CloseTime)),
                "Logged Out", MsgIconQuestion | MsgDefButton2, {{"Login Again", kLoginAgain}, {"Exit ", 2}});
            if (answer == kLoginAgain) {
                if (m_services.startLauncher)
                    m_services.startLauncher();
            }
            // The session is over whatever was answered: nothing may keep
            // the frame open with its timer stopped.
            postForcedExit("logged out after the idle time");
        }
    } catch (...) {
        WriteLog(0, "Exception in Timer in MainFrame");
    }
}

void TerminalLock::OnLockTerminal()
{
    try {
        // The lock is not an end: a question the trader left up is closed
        // as No (the close it asked about does not go ahead), and the
        // terminal stays, locked.
        if (!m_locked)
            ui::closeOpenQuestions("the terminal locked");
        m_locked = true;
        if (m_unlock) {
            m_unlock->raise();
            m_unlock->activateWindow();
            centreUnlockDialog();
            m_unlock->show();
        } else if (m_services.makeUnlockDialog) {
            ui::Form* dlg = m_services.makeUnlockDialog(*this);
            dlg->setParent(&m_frame, Qt::Dialog);
            dlg->setAttribute(Qt::WA_DeleteOnClose, false);
            m_unlock = dlg;
            SetTerminalLocked(true);
            ui::modalHost().showModeless(*dlg);
            centreUnlockDialog();
            dlg->activateWindow();
            setLockButton(true);
        }
        // The unlock window alone is shown and takes input: every other
        // window of the program waits, hidden, and comes back at the unlock.
        ui::coverWindows(&m_frame, m_unlock.data());
        if (m_services.loginHost) {
            m_services.loginHost->updateProfileButton(1, 0);
            m_services.loginHost->setFeedbackButtonPopup(0);
        }
    } catch (...) {
        LogCaught("CMainFrame::OnLockTerminal");
        MsgBoxOk("Unable to Lock Terminal");
    }
}

void TerminalLock::centreUnlockDialog()
{
    if (!m_unlock)
        return;
    // Over the document area when there is one, else over the frame.
    QWidget* over = m_frame.centralWidget() ? m_frame.centralWidget() : &m_frame;
    const QRect v = over->geometry();
    const QPoint origin = over->mapToGlobal(QPoint(0, 0));
    const QSize d = m_unlock->frameGeometry().size();
    m_unlock->move(origin.x() + v.width() / 2 - d.width() / 2, origin.y() + v.height() / 2 - d.height() / 2);
}

void TerminalLock::Unlocked()
{
    m_locked = false;
    ui::uncoverWindows();
    SetTerminalLocked(false);
    setLockButton(false);
}

void TerminalLock::clearUnlockDialog()
{
    // The dialog goes, the lock stays: only Unlocked(), after the server
    // accepted the password, opens the terminal.
    if (ui::Form* dlg = m_unlock.data()) {
        m_unlock.clear();
        dlg->hide();
        dlg->deleteLater();
    }
}

void TerminalLock::setLockButton(bool locked)
{
    if (!m_frame.Ribbon())
        return;
    if (QAction* lock = m_frame.Ribbon()->action(ID_FILE_LOCKTERMINAL)) {
        const QString text = locked ? QStringLiteral("Unlock Terminal") : QStringLiteral("Lock Terminal");
        lock->setText(text);
        lock->setToolTip(text);
    }
}

bool TerminalLock::OnClose()
{
    // A close asked for while this one waits for an answer (a forced end
    // coming during its question or its save) is not a second close: the
    // one under way goes on as forced once its question returns.
    if (m_inClose)
        return false;
    m_inClose = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_inClose};
    try {
        WriteLog(0, formatText("Entry CMainFrame::OnClose :%d", m_locked ? 1 : 0));
        // Whoever stands at a locked terminal is not its owner: a close
        // started while locked is forced like the idle logout's, the desktop
        // session's end and the unlock dialog's Exit. Nothing is asked,
        // nothing waits on the network, and the program ends still locked.
        // A forced end that comes while a question waits makes the rest of
        // the close forced too; a lock that comes then closes the question
        // as No instead (OnLockTerminal), and the terminal stays.
        const bool lockedAtStart = m_locked;
        const auto forced = [this, lockedAtStart] { return m_forced || lockedAtStart; };
        if (!forced()) {
            if (IsLoggedIn()
                && MyMessageBox("Do you want to Quit from this Application", kProductCaption,
                                MsgYesNo | MsgIconQuestion)
                       != 6
                && !forced())
                return false;
            // Nothing of the user's is lost without a word: asked before the
            // session ends, and a Cancel (or a failed save) leaves it
            // running, unless the close became forced meanwhile.
            if (!forced() && m_services.keepUnsavedWork && !m_services.keepUnsavedWork() && !forced()) {
                WriteLog(0, "Exit stopped: unsaved watch-list work was kept");
                return false;
            }
        }
        // The close goes ahead: nothing that acts is sent from here, and
        // nothing more is asked. The other windows go at the end step, after
        // the saves have seen them.
        m_chosen = !forced();
        EndSession();
        ui::endQuestions();
        if (forced() && m_services.logUnsavedWork)
            m_services.logUnsavedWork();
        closeSteps();
    } catch (...) {
        WriteLog(0, "Exception in CMainFrame::OnClose");
    }
    if (m_unlock)
        clearUnlockDialog();
    return true;
}

void TerminalLock::closeSteps()
{
    // Once, whichever way the program ends.
    if (m_stepsDone)
        return;
    m_stepsDone = true;
    if (m_services.linkShutdown)
        m_services.linkShutdown();
    SetLoggedIn(false);
    WriteLog(0, "***** Exit sequence Initialised *****");
    WriteLog(0, "Saving the alerts and the workspace");
    if (m_services.saveAlerts)
        m_services.saveAlerts();
    if (m_services.saveWorkspace)
        m_services.saveWorkspace();
    // The broker's logout page, only for a session with a client.
    const int client = pv_user_info.client_index < 0 ? 0 : pv_user_info.client_index;
    const std::string base(FixedTextView(g_Config.Redirect_Url));
    if (!base.empty() && FixedTextView(pv_user_info.session_id).size() > 0
        && client < static_cast<int>(g_Session.clients.size()) && m_services.shell) {
        const std::string url = base + "/qtrade/qlogout.exe?"
            + std::string(FixedTextView(g_Session.clients[static_cast<size_t>(client)].client_code));
        WriteLog(0, url);
        m_services.shell->openUrl(url, pf::ShowMode::Normal);
    }
}

void TerminalLock::OnEndSession(bool ending, const std::string& why)
{
    if (!ending)
        return;
    // Nobody may be there to answer, and the desktop does not wait for the
    // network: from here nothing is asked.
    m_forced = true;
    ui::endQuestions();
    SetLoggedIn(false);
    WriteLog(0, why.empty() ? std::string("Machine Shutdown/Logoff") : "Forced end: " + why);
    // The crash flag is the exit's: only the run that set it clears it (an
    // end during the login, or of a refused second run, leaves it alone).
    if (m_services.feed)
        m_services.feed->watchdog();
    // The close path saves the workspace, once.
    forcedExit(why.c_str());
}

void TerminalLock::postForcedExit(const char* why)
{
    // From here any close is forced, also one that comes before this runs,
    // and nothing is asked.
    m_forced = true;
    ui::endQuestions();
    // Through the program's one decision of a forced end where it has one.
    QMetaObject::invokeMethod(
        this,
        [this, why = std::string(why)] {
            if (m_services.forceEnd)
                m_services.forceEnd(why);
            else
                forcedExit(why.c_str());
        },
        Qt::QueuedConnection);
}

void TerminalLock::forcedExit(const char* why)
{
    m_forced = true;
    if (m_ended)
        return;
    WriteLog(0, std::string("Forced exit: ") + why);
    // Every open question ends with its closing answer, every other window
    // goes; an exchange the close waits for (a list's save) is ended.
    ui::closeWindows(&m_frame);
    if (m_services.endWaits)
        m_services.endWaits();
    if (m_inClose)
        return; // the close under way finishes as forced once its wait returns
    m_frame.close();
    if (!m_ended) {
        // Something still held the frame open: the program ends all the same.
        WriteLog(0, "The frame stayed open at a forced exit; ending the program");
        EndSession();
        closeSteps();
        endProgram();
    }
}

void TerminalLock::endProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    ui::closeWindows(&m_frame);
    ui::endProgramLoop();
    // An exchange that holds its window in a loop of its own (a list's
    // rename the broker sits on) would hold the loop's end with it: after
    // the exit's bound it is ended, and named, as a forced end does. The
    // timer goes with the lock once the exit is over.
    if (!m_forced && m_services.endWaits) {
        m_exitWaitTimer.setSingleShot(true);
        QObject::connect(&m_exitWaitTimer, &QTimer::timeout, this, [this] {
            const std::string out = m_services.stillOut ? m_services.stillOut() : std::string();
            if (out.empty())
                return;
            WriteLog(0, "What was sent before the exit is still out after the exit's wait (" + out + "): it is ended");
            m_services.endWaits();
        });
        m_exitWaitTimer.start(m_services.sentRepliesWaitMs);
    }
}

void TerminalLock::exitWaitReturned()
{
    m_exitWaitTimer.stop();
}

bool TerminalLock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        if (!m_ended)
            OnEndSession(true, "the desktop session ends (the session manager ends the program)");
        return true;
    }
    if (watched == &m_frame && event->type() == QEvent::Close && !m_ended) {
        if (!OnClose()) {
            event->ignore();
            return true;
        }
        // The program ends here, through its own step: every other window
        // goes and the loop ends, whatever is still open.
        endProgram();
    }
    return QObject::eventFilter(watched, event);
}

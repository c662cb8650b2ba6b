#pragma once
// The main frame's periodic duties and its ways out: the 25-second timer
// (heartbeat, feed watchdog, idle lock, idle logout), the lock command with
// its modeless unlock dialog, the close question of the frame, the end of the
// desktop session and the application exit command. It attaches to a built
// frame through the frame's public hooks. UI thread.
#include "frame/MainFrameTimer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

class CMainFrame;
class FeedControl;
class LoginHost;

namespace ui {
class Form;
}

namespace pf {
class Clock;
class Shell;
} // namespace pf

class TerminalLock : public QObject {
    Q_OBJECT
public:
    struct Services {
        FeedControl* feed = nullptr;
        pf::Shell* shell = nullptr;
        LoginHost* loginHost = nullptr; // the profile and feedback buttons while locked
        // Builds the unlock dialog (the login dialog in its unlock mode); the
        // lock owns what it returns. Without it the lock command does nothing.
        std::function<ui::Form*(TerminalLock& lock)> makeUnlockDialog;
        // "Login Again" after the idle logout starts the launcher.
        std::function<void()> startLauncher;
        // Saves the alerts before the frame closes (the alerts code installs it).
        std::function<void()> saveAlerts;
        // Before a close the user chose: asks about the user's unsaved work
        // and saves or drops it as answered; false keeps the frame open (the
        // user cancelled, or a save failed).
        std::function<bool()> keepUnsavedWork;
        // Before a forced close: names in the log the work that goes unsaved.
        // It asks nothing and never waits on the network.
        std::function<void()> logUnsavedWork;
        // Shuts the spreadsheet link down before the frame closes.
        std::function<void()> linkShutdown;
        // Saves the open windows and the pane layout (the workspace), at the
        // close and at the end of the desktop session.
        std::function<void()> saveWorkspace;
        // At a forced close: ends the exchanges a close may be waiting for
        // (a list's save at the exit, the start-up's download), so that it
        // never waits on the network.
        std::function<void()> endWaits;
        // Who may force the end, and what it skips, is the program's one
        // decision: the desktop session's end (the session manager's commit
        // or quit) goes there. Without it the lock takes those itself.
        std::function<void(const std::string& why)> forceEnd;
        // A close the trader chose waits this long for what was sent before
        // it (a list's change that holds the window, a pledge), then ends
        // it as a forced close would: the program's end never waits longer.
        int sentRepliesWaitMs = 5000;
        // What of that is still out, named ("a watch list's rename, an
        // order's reply"); empty when nothing is.
        std::function<std::string()> stillOut;
        // The session ends at the broker now, before the idle logout's box
        // waits for someone who may never come back: what was sent before
        // gets its bounded wait, the feed stops and the logout goes, once
        // per run (the exit then sends none).
        std::function<void()> endSessionAtBroker;
    };

    TerminalLock(CMainFrame& frame, pf::Clock& clock, Services services);
    ~TerminalLock() override;

    // The frame's timer tick.
    void OnTimer(int timerId);
    // Command 32861 and the idle lock.
    void OnLockTerminal();
    // The frame is asked to close: true lets it close. A close the user
    // chose (File -> Exit, the close box, Logout) may ask and may be
    // cancelled; a forced one, or any close of a locked terminal, asks
    // nothing and always goes ahead. Once it goes ahead the session ends
    // (nothing that acts is sent), the alerts and the workspace are saved
    // once, and the program's end follows: every other window and question
    // is closed and the event loop ends, whatever is still open.
    bool OnClose();
    // The desktop session ends: no question, the program exits.
    // `why` names what ended it in the log (a signal by its name).
    void OnEndSession(bool ending, const std::string& why = "the desktop session ends");
    // The forced close, posted: the terminal stays locked until the program
    // has ended. `why` goes to the log. From the call on nothing is asked.
    void postForcedExit(const char* why);
    // The forced close now (the end of the desktop session, a signal): a
    // question or a wait open at the time ends, and the close path runs to
    // its end, once.
    void forcedExit(const char* why);
    // True once the program's end step has run.
    bool ended() const { return m_ended; }
    // The program's loop has ended (the exit's own wait, bounded, comes
    // next) or that wait has returned: the timer that would end what a loop
    // of its own still holds stops, so it never reaches into the exit's own
    // wait nor the steps after it (the logout).
    void exitWaitReturned();
    // The close went ahead as one the user chose (File -> Exit, the close
    // box, Logout, answered Yes): the exit may show its wait and tell what
    // it could not learn. False for a forced one and before any close.
    bool closeWasChosen() const { return m_chosen; }
    // After a successful unlock: the lock button reads "Lock Terminal" again.
    void Unlocked();

    // 1 while the terminal is locked or after the idle logout.
    bool locked() const { return m_locked; }
    bool loggedOut() const { return m_timer.loggedOut(); }
    ui::Form* unlockDialog() const { return m_unlock; }
    // Drops the unlock dialog (closed by the unlock or its cancel); the lock
    // itself stays until Unlocked().
    void clearUnlockDialog();
    MainFrameTimer& timer() { return m_timer; }

    // The close rules apply to closes through the window system too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLockButton(bool locked);
    void centreUnlockDialog();
    // The steps of a close that goes ahead: the link's shut-down, the saves,
    // the broker's logout page. Once.
    void closeSteps();
    // The program's end: every other window and question closed, the event
    // loop ended. Once.
    void endProgram();

    CMainFrame& m_frame;
    Services m_services;
    MainFrameTimer m_timer;
    bool m_locked = false;
    bool m_forced = false;    // a forced close is under way: nothing is asked
    bool m_inClose = false;   // OnClose is running (waiting on a question or a save)
    bool m_stepsDone = false; // closeSteps ran
    bool m_ended = false;     // endProgram ran
    bool m_chosen = false;    // the close that went ahead was the user's own
    QPointer<ui::Form> m_unlock;
    // Started by the program's end after a chosen close, stopped when the
    // exit's wait returns.
    QTimer m_exitWaitTimer;
};

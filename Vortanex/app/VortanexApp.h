#pragma once
// The application object: start-up from an empty process to a logged-in
// terminal (InitInstance), the message loop (Run) and the exit sequence
// (ExitInstance), which also runs after a start that gave up part-way. It
// owns the main frame, the single-instance lock, the companion lists and the
// program-wide tables of the session. UI thread.
#include "frame/FeedControl.h"

#include "pf/paths.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class CCaptionBar;
class CMainFrame;
class CToolBoxBarEx;
class CToolBoxBarMS;
class CompanionLists;
class RequestServerAccess;
class SecurityMaster;
class TerminalLock;

namespace pf {
class InstanceLock;
class SoundService;
class ProfileStore;
class Shell;
} // namespace pf

// The name of the lock that keeps one terminal per user id in a desktop
// session: the user's id and the display the terminal opens on.
std::string InstanceLockName(std::string_view userId);

// The crash flag's marks: each run marks itself in the profile beside the
// flag ("Fail <pid>") until its exit sequence clears it.
namespace vortanex_app_detail {
std::string runMark(int pid);
// True when a run left the flag behind: its mark is there and it is gone,
// or the flag is set with no running terminal's mark beside it (an older
// version's). A gone run's mark is cleared: its crash is told once.
bool crashLeftBehind(pf::ProfileStore& profile);
// True when another terminal that runs now has its mark in the file.
bool otherRunMarked(const std::filesystem::path& profileFile);
} // namespace vortanex_app_detail

class CVortanexApp {
public:
    struct Options {
        pf::Paths paths;                    // the program folder
        pf::Shell* shell = nullptr;         // null: the desktop's
        std::filesystem::path lockFolder;   // empty: the user's runtime folder
        std::string launcherName = "Brenlowix.exe";
        FeedControl* feed = nullptr;        // null: no feed
        pf::SoundService* sound = nullptr;  // null: the desktop's
        bool showMaximized = true;
        // The entry's crash guard was installed; false is logged once the log is open.
        bool crashGuardInstalled = true;
        // Every log line is committed to disk before the call returns (tests
        // switch it off: a commit costs milliseconds).
        bool logSyncPerLine = true;
    };

    // The values start-up reads and later parts use.
    static constexpr int kDefaultIdleLogout = 180;
    static constexpr const char* kProfileSection = "Settings";
    static constexpr const char* kLastLoginId = "Last Login Id";
    static constexpr const char* kLastLoginKind = "Last Login Kind";
    // The ribbon's "Scrip Alert" button.
    static constexpr int kScripAlertCommand = 1335;
    // How long the exit waits for the logout's answer.
    static constexpr int kLogoutWaitMs = 5000;
    // How long the exit waits, before the logout, for the replies of the
    // requests that act and were sent before the end (an order in flight).
    static constexpr int kSentRequestsWaitMs = 5000;

    CVortanexApp();
    ~CVortanexApp();
    CVortanexApp(const CVortanexApp&) = delete;
    CVortanexApp& operator=(const CVortanexApp&) = delete;

    void setOptions(Options options);
    const Options& options() const { return m_options; }

    // The start-up steps in their order; false ends the program (the caller
    // then runs ExitInstance).
    bool InitInstance();
    // The message loop, ended by the close path; returns the exit code. It
    // does not start when the end came during the start-up.
    int Run();
    // Safe after any start, complete or not; runs once per start. Returns
    // the exit code.
    int ExitInstance();

    // Step helpers, named as the rest of the program calls them.
    std::string GetHostIpAddress();
    int CheckInternetConnection();
    // Moves every file of the program folder whose extension matches (without
    // regard to case) into folder, replacing a file of the same name there.
    // Returns the number moved.
    static int MoveFilesToFolder(const std::filesystem::path& from, std::string_view extension,
                                 const std::filesystem::path& folder);
    // The application object of the run under way (null between runs):
    // CurrentApp() and the end's steps find it here.
    static std::atomic<CVortanexApp*>& runningApp();
    void CheckNewVersionPrg();
    static std::string GetFileDate(const std::filesystem::path& path);
    // 1 when another run holds the user's lock, else 0 (and the lock is kept).
    int CreateInstanceMutex();
    // Starts the launcher without waiting; "Unable to open Brenlowix" when it
    // cannot be started.
    void StartLauncher();
    // The price alerts' store, check and subscriptions; removed at exit.
    void InstallAlerts();
    void UninstallAlerts();
    // The crash-report text of a run that did not end through ExitInstance.
    std::string BuildCrashReport(int failCount, int width, int height) const;

    CMainFrame* mainFrame() const { return m_frame; }
    pf::ProfileStore& profile() const { return *m_profile; }
    pf::Shell& shell() const { return *m_shell; }
    CompanionLists* lists() const { return m_lists.get(); }
    TerminalLock* terminalLock() const { return m_lock.get(); }
    // The frame's task panes (owned by the frame; null without one).
    CToolBoxBarEx* watchlistPane() const { return m_watchPane; }
    CToolBoxBarMS* marketStatusPane() const { return m_statusPane; }
    int loginResult() const { return m_loginResult; }
    int idleLogout() const { return m_idleLogout; }
    bool viewRights() const { return m_viewRights; }
    bool orderRight() const { return m_orderRight; }
    bool broadcastLog() const { return m_broadcastLog; }
    const std::string& hostAddress() const { return m_hostAddress; }
    // The text the "Report Error" button sends; empty when there is nothing to report.
    const std::string& pendingErrorText() const { return m_pendingErrorText; }
    CCaptionBar* captionBar() const { return m_captionBar; }
    // The "Report Error" button: sends the pending text (code 3010).
    // The web links' commands: 33219 + the link's position, at most 50.
    static constexpr int kFirstWebLinkCommand = 33219;
    static constexpr int kLastWebLinkCommand = 33268;
    void OnCommandWebLink(int commandId);
    // True when the report was delivered.
    // Sends the crash report; done(delivered) comes on the UI thread.
    void OnReportError(std::function<void(bool delivered)> done);
    // ID_REPORTS_ORDERS (F3): the lock, access and client checks, then the
    // order book opens or the open one takes the pending security filter.
    // True when the book is shown.
    bool OnOrderReport();
    // The same filtered to one security (-1 none): the order form's Shift+F3.
    bool OnOrderReportFor(int securityIndex);
    // The settings broadcast: 1 the grid font changed, 2 settings or theme.
    void MyUpdate(int code);
    // The program's information text (build text and device id) that the
    // trailing, conversion and feedback requests carry; made at start-up.
    static std::string GetInfoText();
    // The risk window's report kind the last report command asked for (11
    // limits ... 15 sell from existing); 0 before any.
    int riskReportKind() const { return m_riskReportKind; }
    // The desktop session ends: as a signal, also while the program is
    // already ending (the exit's wait, the box that names an order).
    void OnDesktopSessionEnd();

private:
    // The application's window and dialog commands (books, reports, dialogs).
    void installWindowCommands();
    // The menu's fresh security download once its windows are closed: the
    // full file, with the start-up progress dialog. True when it loaded.
    bool DownloadFullSecurity();
    bool initSteps();
    // A forced end came while the start-up ran: its next step does nothing.
    bool startupEnded() const;
    bool orderReportAllowed();
    void runLookups();
    void openAutoWebLinks();
    void openAutoWebLinksOnceFeedIsUp();
    void freeTables();
    // The close that went ahead was the user's own and no forced end came
    // since: the exit may show its wait and tell what it could not learn.
    bool closeWasChosen() const;
    // The session ends at the broker: what was sent before gets its bounded
    // wait, the feed stops, the logout goes. Once per run; `wait` (may be
    // null) shows what it waits for.
    void endSessionAtBroker(class ExitWait* wait);
    // Its steps, in order: the bounded wait for what was sent before (what
    // is still out then is named and ended), the feed's stop, the logout
    // (its own bound; only where the broker may hold a session of this run).
    void waitForRepliesSentBefore(class ExitWait* wait);
    void stopFeed();
    void logOutAtBroker(class ExitWait* wait);
    // The exit's release of what the start-up wired to the frame (the order
    // form's links, the panes, the settings host); their types are the
    // start-up's own.
    void releaseFrameServices();
    void releaseLoginHost();
    // SIGTERM, SIGHUP and SIGINT reach the UI thread through a pipe and end
    // the program as the end of the desktop session does.
    void installSignals();
    void onTerminationSignal();
    // The one decision of a forced end, whatever forces it (a signal, the
    // session manager's commit or its quit) and at every stage from the
    // start-up to the last step: while the terminal stands, its lock's close
    // takes it, forced (nothing asked, the logout within its bound); before
    // the frame stands and from the close on (the exit's wait, its logout,
    // the box that names an order) the rest of the end is forced here.
    void forceEnd(const std::string& why);
    // A forced end (a signal, the desktop session's end) that finds the
    // frame gone or the exit under way: the rest of the program's end is
    // forced. Its waits end, nothing is asked, a box up is closed; the log
    // and the day's Trading file say what was left unknown.
    void forceTheRestOfTheEnd(const char* why);

    Options m_options;
    std::unique_ptr<pf::Shell> m_ownShell;
    pf::Shell* m_shell = nullptr;
    std::unique_ptr<pf::ProfileStore> m_profile;
    std::unique_ptr<pf::InstanceLock> m_instance;
    std::unique_ptr<RequestServerAccess> m_access;
    std::unique_ptr<SecurityMaster> m_master;
    std::unique_ptr<CompanionLists> m_lists;
    std::unique_ptr<TerminalLock> m_lock;
    std::unique_ptr<class AppLoginHost> m_loginHost;
    std::unique_ptr<class AppSettingsHost> m_settingsHost;
    std::shared_ptr<class AlertStore> m_alerts;
    std::unique_ptr<class DialogExchange> m_reportExchange; // the crash report on its way
    std::unique_ptr<QObject> m_sessionEndWatch; // the desktop session's end, for the whole run
    std::unique_ptr<pf::SoundService> m_sound; // the desktop's, unless the options give one
    std::unique_ptr<class AppOrderFormLinks> m_orderLinks;
    FeedControl m_noFeed;
    CMainFrame* m_frame = nullptr;
    CCaptionBar* m_captionBar = nullptr; // cleared when the bar goes
    CToolBoxBarEx* m_watchPane = nullptr;
    CToolBoxBarMS* m_statusPane = nullptr;
    int m_idleLogout = kDefaultIdleLogout;
    int m_loginResult = 0;
    bool m_viewRights = false;
    bool m_orderRight = false;
    int m_riskReportKind = 0;
    bool m_broadcastLog = false;
    bool m_logOpen = false;
    bool m_internetSessionOpen = false; // the HTTP session every exchange shares is made
    bool m_failSet = false; // this run wrote "Fail" = 1
    bool m_alertsLoaded = false; // the alerts file was read: only then may the close write it back
    bool m_exitDone = false;     // ExitInstance ran for this start
    bool m_endRequested = false; // a signal came before the frame's close path could take it
    bool m_loggedOutAtBroker = false; // the broker session ended here (the idle logout's, or the exit's)
    std::unique_ptr<class QSocketNotifier> m_signals;
    std::string m_hostAddress;
    std::string m_fileDates[3];
    std::string m_pendingErrorText;
};

// The program's one application object.
extern CVortanexApp theApp;
// The running application object (theApp, or the one a test runs).
CVortanexApp* CurrentApp();

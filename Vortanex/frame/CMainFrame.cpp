/*
 * Main application window: it builds a ribbon command bar, a column of caption bars above a tabbed
 * document area, a status bar of indicator panes and four docked panes, and routes every ribbon
 * button, shortcut, caption-bar button and context-menu pick through one command table keyed by
 * id. OnCreate must run first, since almost every other method dereferences the widgets it
 * creates, and it publishes the frame as g_pMainFrame only at its end. UpdateConnectStatus,
 * ShowQuoteTime and ShowAlertPopUp post their widget work to the UI thread, and the first two
 * reach the frame through the shared m_self holder, which the destructor clears so queued work
 * finds no frame. User messages are serialised into note text, posted to the frame's own mailbox,
 * parsed back in onNote and shown as a capped number of desktop popups.
 */
#include "frame/CMainFrame.h"

#include "app/base/AppSettings.h"
#include "app/base/LogWriter.h"
#include "app/base/SeException.h"
#include "app/base/SessionRecord.h"
#include "frame/CMyPopupWindow.h"
#include "frame/COutputBar.h"
#include "frame/FrameIds.h"
#include "frame/FrameSubscriptions.h"
#include "frame/FrameThemes.h"
#include "frame/MainFrameCommands.h"
#include "frame/RibbonLayout.h"
#include "frame/RibbonOptions.h"
#include "frame/UserPopupText.h"
#include "frame/controls/MyCBCGPStatusBar.h"

#include "pf/profile_store.h"
#include "ui/caption_bar.h"
#include "ui/command_bar.h"
#include "ui/dock_pane.h"
#include "ui/document_area.h"
#include "ui/status_panes.h"
#include "ui/theme_manager.h"
#include "ui/ticker.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <ctime>

// Set only at the end of a successful OnCreate; the destructor clears it only while it still names
// that frame, so a frame published later is left in place.
std::atomic<CMainFrame*> g_pMainFrame{nullptr};

namespace {

constexpr const char* kWorkspaceSection = "Workspace";

// Draws a filled, antialiased circle inset 2.5 px on a transparent 16x16 pixmap, outlined in the
// same colour made darker, for the connection pane's two states.
QIcon stateIcon(const QColor& colour)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(150));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pm);
}

// The widget has no parent until a dock takes it; SetPaneWidget deletes it when real content
// replaces it.
QWidget* placeholderPane(const QString& text)
{
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* l = new QLabel(text, w);
    l->setAlignment(Qt::AlignCenter);
    l->setEnabled(false);
    v->addWidget(l);
    return w;
}

// An item with id 0 and empty text serves as a separator in the menus built below; ShowWindowsList
// uses ids as 1-based list positions, not command ids.
ui::MenuItem menuItem(int id, std::string text)
{
    ui::MenuItem item;
    item.id = id;
    item.text = std::move(text);
    return item;
}


} // namespace

// m_self is the holder that posted lambdas capture instead of a raw this; the saveSettings
// fallback gives OnApplicationLook a save step when no service was supplied.
CMainFrame::CMainFrame(Services services, QWidget* parent)
    : QMainWindow(parent), m_services(std::move(services)), m_self(std::make_shared<std::atomic<CMainFrame*>>(this))
{
    setObjectName("CMainFrame");
    setWindowTitle("Vortanex");
    if (!m_services.saveSettings)
        m_services.saveSettings = [] { SaveSettings(); };
}

// Order matters: mailbox notes are detached first, then m_self is cleared so lambdas already
// queued on the UI thread return early, and m_outputReady is cleared so SetUserMessage stops
// touching the output bar.
CMainFrame::~CMainFrame()
{
    detachNotes();
    m_self->store(nullptr);
    m_outputReady = false;
    CMainFrame* self = this;
    g_pMainFrame.compare_exchange_strong(self, nullptr);
}

CMainFrame* CMainFrame::Instance()
{
    return g_pMainFrame.load();
}

// On any exception the failure is logged, false is returned and the frame is not published as
// g_pMainFrame.
bool CMainFrame::OnCreate()
{
    try {
        // 1. The ribbon.
        m_wndRibbonBar = new ui::CommandBar(m_commands, this);
        BuildRibbon(*m_wndRibbonBar);
        setMenuWidget(m_wndRibbonBar);
        // The lock action may be missing from the ribbon layout; it is relabelled only when
        // present.
        if (QAction* lock = m_wndRibbonBar->action(ID_FILE_LOCKTERMINAL)) {
            lock->setText("Lock Terminal");
            lock->setToolTip("Lock Terminal");
        }
        // The documents.
        auto* work = new QWidget(this);
        auto* column = new QVBoxLayout(work);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // CaptionBarOf appends caption bars to this holder's layout, 1 px apart, above the
        // documents; the document area's stretch of 1 gives it all remaining height.
        m_captionHolder = new QWidget(work);
        auto* bars = new QVBoxLayout(m_captionHolder);
        bars->setContentsMargins(0, 0, 0, 0);
        bars->setSpacing(1);
        column->addWidget(m_captionHolder);
        m_docs = new ui::DocumentArea(work);
        column->addWidget(m_docs, 1);
        setCentralWidget(work);
        // The allowed moves are read when the menu is requested, so the menu matches the current
        // tab groups.
        m_docs->onTabContextMenu = [this](QPoint pos) { OnShowMDITabContextMenu(pos, m_docs->allowedMoves()); };
        // 2. The status bar.
        CreateStatusBar();
        // 3-6. The docking panes.
        CreateDockingWindows();
        RegisterCommands();
        RegisterAccelerators();
        // 7. Tab groups as the settings say.
        EnableTabGroups(g_AppSettings.mdi_group_style != 0);
        // 8. The stored theme.
        int theme = g_AppSettings.theme;
        // The settings' theme is the default, the profile overrides it, and any value that is not
        // a theme command falls back to kDefaultTheme.
        if (m_services.profile)
            theme = m_services.profile->getInt(kWorkspaceSection, "ApplicationLook", theme);
        if (!IsThemeCommand(theme))
            theme = kDefaultTheme;
        m_nAppLook = theme;
        SetApplicationLook(theme);
        // 9. The timer, and the frame becomes the program's main frame.
        m_ticker = new ui::Ticker(this);
        // Ticks are dropped when no onTimer service was supplied.
        m_ticker->onTick = [this](int id) {
            if (m_services.onTimer)
                m_services.onTimer(id);
        };
        m_ticker->start(kFrameTimerId, kFrameTimerMs);
        WriteLog(0, "Timer ID :" + std::to_string(kFrameTimerId));
        // Published last, so Instance() never hands out a frame that OnCreate left half built.
        g_pMainFrame.store(this);
        return true;
    } catch (...) {
        LogCaught("CMainFrame::OnCreate");
        return false;
    }
}

void CMainFrame::CreateStatusBar()
{
    m_wndStatusBar = new MyCBCGPStatusBar(this);
    setStatusBar(m_wndStatusBar);
    m_panes = new ui::StatusPanes(m_wndStatusBar);
    m_hIconConnect = stateIcon(QColor(40, 170, 60));
    m_hIconDisconnect = stateIcon(QColor(210, 40, 40));
    // The pane widths were laid out for a font whose digits are 5 pixels wide.
    m_panes->setWidthScale(std::max(1.0, m_wndStatusBar->fontMetrics().horizontalAdvance('0') / 5.0));
    m_panes->addPane(ID_INDICATOR_SEPARATOR, ui::StatusPanes::kStretch);
    m_panes->addPane(ID_INDICATOR_CLICK_HERE, 0, "Click here");
    m_panes->addPane(ID_INDICATOR_SUNVALE, 0, "Sunvale Hours");
    m_panes->addPane(ID_INDICATOR_USERNAME, 200);
    m_panes->addPane(ID_INDICATOR_GCRN, 150);
    m_panes->addPane(ID_INDICATOR_CLIENT, 100);
    m_panes->addPane(ID_INDICATOR_FEEDTIME, 100, "Feeds Date Time");
    m_panes->addPane(ID_INDICATOR_CONNECT, 80, "Disconnected");
    m_panes->setIcon(ID_INDICATOR_CONNECT, m_hIconDisconnect);
    // Only the click-here pane reacts, posting its own id to the command table.
    m_panes->onClick = [this](int id) {
        if (id == ID_INDICATOR_CLICK_HERE)
            m_commands.post(id);
    };
    // With an empty CRN the pane reads "In Process" until real user data arrives.
    UpdateUserPanes({});
}

void CMainFrame::CreateDockingWindows()
{
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    // The output bar is created and docked before m_outputReady turns true; SetUserMessage checks
    // that flag before using m_wndOutput.
    m_wndOutput = new COutputBar(this);
    m_wndOutput->SetSoundService(m_services.sound);
    m_wndOutput->setAllowedAreas(Qt::AllDockWidgetAreas);
    m_wndOutput->setMinimumHeight(150);
    addDockWidget(Qt::BottomDockWidgetArea, m_wndOutput);
    m_outputReady = true;

    // The object name is what QMainWindow's state saving uses to tell docks apart.
    auto makePane = [this](const char* title, const char* name) {
        auto* dock = new ui::DockPane(QString::fromLatin1(title), this);
        dock->setObjectName(QString::fromLatin1(name));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->setMinimumWidth(150);
        return dock;
    };
    m_wndWatchlist = makePane("Watchlists", "Watchlist");
    m_wndWatchlist->setWidget(placeholderPane("Watchlists"));
    m_wndMarketStatus = makePane("Market Status", "MarketStatus");
    m_wndMarketStatus->setWidget(placeholderPane("Market Status"));
    m_wndWorkSpace = makePane("Charts", "Charts");
    m_wndWorkSpace->setWidget(placeholderPane("Charts"));
    addDockWidget(Qt::LeftDockWidgetArea, m_wndWatchlist);
    // All three left panes share one tab stack, with Watchlists brought to the front.
    tabifyDockWidget(m_wndWatchlist, m_wndMarketStatus);
    tabifyDockWidget(m_wndWatchlist, m_wndWorkSpace);
    m_wndWatchlist->raise();
    resizeDocks({m_wndOutput}, {150}, Qt::Vertical);
    WriteLog(1, "Exit CreateShortcutsBar");
}

// Maps a view toggle id to its dock, or null for any other id; the toggle lambdas in
// RegisterCommands dereference the result and are registered only for the four ids handled here.
QDockWidget* CMainFrame::PaneOf(int toggleId) const
{
    switch (toggleId) {
    case ID_VIEW_WATCHLIST:
        return m_wndWatchlist;
    case ID_VIEW_MARKET_STATUS:
        return m_wndMarketStatus;
    case ID_VIEW_OUTPUT:
        return m_wndOutput;
    case ID_VIEW_CHARTS:
        return m_wndWorkSpace;
    default:
        return nullptr;
    }
}

// Takes ownership of content either way: it is deleted when the id is unknown or names the output
// bar, and otherwise the dock's previous widget is deleted, since setWidget does not free it.
void CMainFrame::SetPaneWidget(int toggleId, QWidget* content)
{
    QDockWidget* dock = PaneOf(toggleId);
    if (!dock || dock == m_wndOutput) {
        delete content;
        return;
    }
    delete dock->widget();
    dock->setWidget(content);
}

void CMainFrame::RegisterCommands()
{
    ui::Commands& c = m_commands;
    // The command lock is installed before any handler is added.
    InstallCommandLock(c);
    c.add(ID_WINDOW_MANAGER, [this] { ShowWindowsList(); });
    c.add(ID_RIBBON_OPTIONS, [this] { ShowRibbonOptions(*m_wndRibbonBar); });

    // Each id in the three ranges selects itself as the theme and shows checked while it is the
    // current m_nAppLook.
    auto theme = [this](int id) { OnApplicationLook(id); };
    auto themeState = [this](int id) { return ui::CommandState{true, m_nAppLook == id}; };
    c.addRange(32833, 32849, theme, themeState);
    c.addRange(33310, 33312, theme, themeState);
    c.addRange(33337, 33350, theme, themeState);

    // Builds one state function per move flag: enabled only while the document area allows that
    // move, never checked.
    auto moveState = [this](int flag) {
        return [this, flag] { return ui::CommandState{(m_docs->allowedMoves() & flag) != 0, false}; };
    };
    c.add(ID_MDI_NEW_VERT_GROUP, [this] { m_docs->newTabGroup(Qt::Vertical); }, moveState(ui::NewVerticalGroup));
    c.add(ID_MDI_NEW_HORZ_GROUP, [this] { m_docs->newTabGroup(Qt::Horizontal); },
          moveState(ui::NewHorizontalGroup));
    c.add(ID_MDI_MOVE_TO_PREV_GROUP, [this] { m_docs->moveToPreviousGroup(); }, moveState(ui::PreviousGroup));
    c.add(ID_MDI_MOVE_TO_NEXT_GROUP, [this] { m_docs->moveToNextGroup(); }, moveState(ui::NextGroup));
    c.add(ID_WINDOW_CASCADE, [this] { m_docs->cascade(); });
    c.add(ID_WINDOW_TILE_HORZ, [this] { m_docs->tile(Qt::Horizontal); });
    c.add(ID_WINDOW_TILE_VERT, [this] { m_docs->tile(Qt::Vertical); });
    // Close is enabled only while a document is active.
    c.add(ID_FILE_CLOSE, [this] { m_docs->closeActive(); },
          [this] { return ui::CommandState{m_docs->activeDocument() != nullptr, false}; });

    // Items that stay enabled: their work is done by their popups or by
    // handlers other parts install over these.
    // (Profile is not among them: until its window exists it says so.)
    for (int id : {32855, 1313, 1471, 1467, 32818, 32819, 32820, 32821, 32822, 33318})
        c.add(id, [] {});
    // The password, security download, proxy, font and settings commands
    // are the application's.
    for (int id : {32861, 33375})
        c.add(id, [] {});

    // Pane toggles, each bound to its pane.
    for (int id : {ID_VIEW_WATCHLIST, ID_VIEW_MARKET_STATUS, ID_VIEW_OUTPUT, ID_VIEW_CHARTS}) {
        c.add(
            id,
            [this, id] {
                QDockWidget* dock = PaneOf(id);
                // isVisibleTo measures against the frame, so the toggle works before the frame
                // itself is shown; a pane being shown is raised so it comes to the front of its
                // tab stack.
                const bool show = !dock->isVisibleTo(this);
                dock->setVisible(show);
                if (show)
                    dock->raise();
            },
            [this, id] { return ui::CommandState{true, PaneOf(id)->isVisibleTo(this)}; });
    }

    // With no feedRunning service the feed counts as stopped, so Disconnect shows checked; both
    // commands stay enabled.
    auto running = [this] { return m_services.feedRunning && m_services.feedRunning(); };
    c.add(
        ID_CONNECT,
        [this] {
            if (m_services.onConnect)
                m_services.onConnect();
        },
        [running] { return ui::CommandState{true, running()}; });
    c.add(
        ID_DISCONNECT,
        [this] {
            if (m_services.onDisconnect)
                m_services.onDisconnect();
        },
        [running] { return ui::CommandState{true, !running()}; });
}

// Built once on first call; maps each key sequence to the command id it invokes.
const std::vector<std::pair<QKeySequence, int>>& CMainFrame::Accelerators()
{
    // F1 is the new buy order; the help is on F12.
    static const std::vector<std::pair<QKeySequence, int>> accelerators = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},   {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT}, {QKeySequence(Qt::CTRL | Qt::Key_T), 32861},
        {QKeySequence(Qt::CTRL | Qt::Key_I), 32914},         {QKeySequence(Qt::CTRL | Qt::Key_S), ID_SCRIP_SEARCH},
        {QKeySequence(Qt::Key_F1), 32868},                   {QKeySequence(Qt::Key_F2), 32869},
        {QKeySequence(Qt::SHIFT | Qt::Key_F1), 33363},       {QKeySequence(Qt::SHIFT | Qt::Key_F2), 33364},
        {QKeySequence(Qt::Key_F3), ID_REPORTS_ORDERS},       {QKeySequence(Qt::Key_F6), 33214},
        {QKeySequence(Qt::Key_F7), 33314},                   {QKeySequence(Qt::Key_F8), 32878},
        {QKeySequence(Qt::Key_F11), ID_APP_EXIT},            {QKeySequence(Qt::Key_F12), ID_HELP_FILE},
    };
    return accelerators;
}

void CMainFrame::RegisterAccelerators()
{
    for (const auto& [keys, command] : Accelerators()) {
        auto* sc = new QShortcut(keys, this);
        // WindowShortcut makes the keys work anywhere inside the frame's window, but not in other
        // top-level windows.
        sc->setContext(Qt::WindowShortcut);
        const int id = command;
        connect(sc, &QShortcut::activated, this, [this, id] { m_commands.invoke(id); });
        // A ribbon action bound to a shortcut gets the keys appended to its tooltip, e.g. "Open
        // (Ctrl+O)" for an action titled Open.
        if (QAction* act = m_wndRibbonBar->action(id))
            act->setToolTip(act->text() + " (" + keys.toString(QKeySequence::NativeText) + ")");
    }
    // Pane cycling is not in the command table, so it gets no ribbon tooltip.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
    connect(next, &QShortcut::activated, this, [this] { CyclePanes(1); });
    auto* prev = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(prev, &QShortcut::activated, this, [this] { CyclePanes(-1); });
}

void CMainFrame::CyclePanes(int step)
{
    // The document area is always first, so the list is never empty and n below is at least 1.
    std::vector<QWidget*> panes = {m_docs};
    for (QDockWidget* d : {m_wndWatchlist, m_wndMarketStatus, m_wndWorkSpace, static_cast<QDockWidget*>(m_wndOutput)})
        if (d->isVisibleTo(this))
            panes.push_back(d);
    // The focused pane is the last one containing the focus widget; when none does, cycling starts
    // from the document area.
    int at = 0;
    for (size_t i = 0; i < panes.size(); ++i)
        if (panes[i]->isAncestorOf(QApplication::focusWidget()))
            at = int(i);
    const int n = int(panes.size());
    // Adding n before the second modulo keeps backward steps in range: at 0, step -1, n 3 gives
    // (-1 + 3) % 3 = 2, the last pane.
    QWidget* target = panes[size_t(((at + step) % n + n) % n)];
    target->setFocus(Qt::ShortcutFocusReason);
    // Focus is moved on to the control last focused inside the pane, not just the pane container.
    if (QWidget* w = target->focusWidget())
        w->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::ShowWindowsList()
{
    ui::MenuSpec menu;
    // The documents are captured before the menu opens, so the chosen position indexes this same
    // list; 0 or an out-of-range pick does nothing.
    const std::vector<QWidget*> docs = m_docs->documents();
    for (size_t i = 0; i < docs.size(); ++i)
        menu.items.push_back(menuItem(int(i) + 1, docs[i]->windowTitle().toStdString()));
    const QPoint at = mapToGlobal(rect().center());
    const int chosen = ui::prompter().pickMenuCommand(menu, at.x(), at.y());
    if (chosen > 0 && chosen <= int(docs.size()))
        m_docs->activateDocument(docs[size_t(chosen - 1)]);
}

ui::CaptionBar* CMainFrame::CaptionBarOf(int barId, bool create)
{
    // An entry whose bar has been destroyed reads as null and is replaced by a new bar when create
    // is true.
    auto it = m_captionBars.find(barId);
    if (it != m_captionBars.end() && it->second)
        return it->second.data();
    if (!create)
        return nullptr;
    auto* bar = new ui::CaptionBar(m_captionHolder);
    bar->onButton = [this](int id) { m_commands.invoke(id); };
    m_captionHolder->layout()->addWidget(bar);
    m_captionBars[barId] = bar;
    return bar;
}

std::string CMainFrame::GcrnText(std::string_view crnText)
{
    const std::string crn(crnText);
    // atol reads leading digits: "12345" gives "ZQV CRN: 12345", "007" keeps "007", while "", "0"
    // or "abc" give 0 and the "In Process" text.
    if (!crn.empty() && std::atol(crn.c_str()) != 0)
        return "ZQV CRN: " + crn;
    return "ZQV CRN: In Process";
}

void CMainFrame::UpdateUserPanes(std::string_view crnText)
{
    m_panes->setText(ID_INDICATOR_USERNAME, QString::fromLocal8Bit(pv_user_info.user_name));
    m_panes->setText(ID_INDICATOR_GCRN, QString::fromStdString(GcrnText(crnText)));
    m_panes->setText(ID_INDICATOR_CLIENT, QString::fromLocal8Bit(pv_user_info.client_code));
}

int CMainFrame::OpenFeedView(QWidget* view, const QString& title, std::shared_ptr<FeedWindow> feed, int type,
                             int index)
{
    auto slot = std::make_shared<FeedWindowSlot>(std::move(feed), type, index);
    const int taken = slot->slot();
    // The slot goes with the view, whoever closes it.
    connect(view, &QObject::destroyed, this, [slot] { slot->release(); });
    m_docs->addDocument(view, title);
    return taken;
}

void CMainFrame::UpdateConnectStatus(bool connected)
{
    WriteLog(1, "Entry : CMainFrame::UpdateConnectStatus");
    // Callable from any thread: only the pane update is posted, and it does nothing once the frame
    // is destroyed.
    ui::UiThread::post([self = m_self, connected] {
        CMainFrame* f = self->load();
        if (!f)
            return;
        try {
            f->m_panes->setIcon(ID_INDICATOR_CONNECT, connected ? f->m_hIconConnect : f->m_hIconDisconnect);
            f->m_panes->setToolTip(ID_INDICATOR_CONNECT, connected ? "Feeds Broadcast is Connected"
                                                                   : "Feeds Broadcast is Disconnected");
            f->m_panes->setText(ID_INDICATOR_CONNECT, connected ? "Connected" : "Disconnected");
        } catch (...) {
            WriteLog(0, "Exception in UpdateConnectStatus");
        }
    });
    WriteLog(1, "Exit : CMainFrame::UpdateConnectStatus");
}

void CMainFrame::ShowQuoteTime(int64_t epochSeconds)
{
    // Only a newer quote replaces the shown time, whichever thread gets here first.
    int64_t shown = m_ShownQuoteTime.load();
    do {
        if (epochSeconds <= shown)
            return;
    } while (!m_ShownQuoteTime.compare_exchange_weak(shown, epochSeconds));
    ui::UiThread::post([self = m_self, epochSeconds] {
        CMainFrame* f = self->load();
        // A newer time stored since this post wins: with posts for 100 and then 105, the first
        // lambda sees 105 and returns, so only the latest time is formatted.
        if (!f || f->m_ShownQuoteTime.load() != epochSeconds)
            return;
        const time_t t = time_t(epochSeconds);
        struct tm tmv {};
        localtime_r(&t, &tmv);
        char buf[40];
        // Local time as dd-mm-yyyy hh:mm:ss; tm_mon counts from 0 and tm_year from 1900.
        std::snprintf(buf, sizeof buf, "%02d-%02d-%d %02d:%02d:%02d", tmv.tm_mday, tmv.tm_mon + 1,
                      tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
        f->m_panes->setText(ID_INDICATOR_FEEDTIME, QString::fromLatin1(buf));
    });
}

int CMainFrame::SetUserMessage(long kind, char side, std::string_view text, std::string_view extra, short popup,
                               long eventId)
{
    try {
        // Event ids 0, 5 and -1 pass unchecked; any other id needs serviceEnabled to return true
        // and is dropped when that service is absent.
        bool allowed = eventId == 0 || eventId == 5 || eventId == -1;
        if (!allowed && m_services.serviceEnabled)
            allowed = m_services.serviceEnabled(eventId);
        // A message that is not allowed, or that comes before the bar exists,
        // leaves no trace.
        if (!allowed || !m_outputReady.load())
            return 0;
        m_wndOutput->SetUserMessage(int(kind), side, text, extra);
        // Popups go only for general and research messages with the popup flag and the settings'
        // popup switch on; the fields travel as note text through the frame's mailbox and are
        // shown when onNote receives them.
        if ((kind == MsgGeneral || kind == MsgResearch) && popup != 0 && g_AppSettings.message_popup_switch != 0) {
            UserPopupFields f;
            f.kind = kind;
            f.side = side;
            f.text = std::string(text);
            f.extra = std::string(extra);
            f.address = m_services.brokerWebAddress ? m_services.brokerWebAddress() : std::string();
            f.eventId = eventId;
            ui::mailbox::post(ref(), ui::Note{ui::NoteId::UserPopup, 0, 0, FormatUserPopupText(f)});
        }
    } catch (const std::exception& e) {
        WriteLog(0, std::string("SException in CMainFrame::SetUserMessage : [") + e.what() + "]");
    } catch (...) {
        WriteLog(0, "Exception in SetUserMessage(MF)");
    }
    // The result is 0 whether the message was shown, dropped or threw.
    return 0;
}

void CMainFrame::onNote(const ui::Note& note)
{
    switch (note.id) {
    case ui::NoteId::UserPopup:
        OnUserMessage(note.text);
        break;
    case ui::NoteId::DayEvent:
        OnDayProductEvent(note.text);
        break;
    default:
        WriteLog(1, "Note " + std::to_string(int(note.id)) + " is not for the main frame");
        break;
    }
}

void CMainFrame::OnUserMessage(const std::string& text)
{
    UserPopupFields f;
    // Text that does not parse back into fields is logged and dropped.
    if (!ParseUserPopupText(text, f)) {
        WriteLog(0, "Popup text ignored : [" + text + "]");
        return;
    }
    ShowPopupMessage(f.text, f.address, f.eventId, f.title, f.linkText);
}

int CMainFrame::OnDayProductEvent(const std::string& text)
{
    // step records how far parsing got, for the exception log.
    int step = 0;
    try {
        step = 1;
        std::vector<std::string> fields;
        size_t start = 0;
        // Empty fields are kept: "A||B|" gives "A", "", "B", ""; an empty text still yields one
        // empty field.
        for (;;) {
            const size_t bar = text.find('|', start);
            fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        step = 2;
        if (!fields.empty() && m_services.dayProductEvent)
            m_services.dayProductEvent(fields);
        return 0;
    } catch (...) {
        WriteLog(0, "Exception at [" + std::to_string(step) + "] : [" + text + "]");
        return -1;
    }
}

namespace {
// Desktop popups open at the same time, at most.
constexpr size_t kMaxOpenPopups = 3;
} // namespace

void CMainFrame::ShowPopupMessage(const std::string& text, const std::string& address, long eventId,
                                  const std::string& title, const std::string& linkText)
{
    try {
        // A burst of broadcasts must not bury the desktop in windows: a few
        // show at once, the rest stay on the message bar only.
        if (OpenPopups().size() >= kMaxOpenPopups) {
            WriteLog(1, "Popup not shown: " + std::to_string(kMaxOpenPopups) + " already open");
            return;
        }
        // The corner is chosen on the screen of the form the user works in
        // (else the frame's), within the area its panels leave.
        const QWidget* active = QApplication::activeWindow();
        const bool avoid = active && active != this;
        QScreen* screen = avoid ? active->screen() : this->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect geometry = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
        const PopupLook look = PopupLookFor(eventId, title);
        ui::ToastSpec spec;
        spec.caption = QString::fromStdString(look.caption);
        spec.text = QString::fromStdString(text);
        spec.linkText = QString::fromStdString(linkText);
        spec.icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        if (look.hasColours)
            for (size_t i = 0; i < 5; ++i) {
                const uint32_t c = look.colours[i];
                // Each colour is read with red in the lowest byte: 0x00336699 gives red 0x99,
                // green 0x66, blue 0x33.
                spec.colours.colours[i] = QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
            }
        spec.opacity = kPopupOpacity;
        spec.fadeStepMs = kPopupFadeStepMs;
        spec.autoCloseMs = PopupAutoCloseMs(eventId);
        WriteLog(1, text);
        auto* popup = new CMyPopupWindow(spec, address, linkText, m_services.shell, this);
        popup->setWindowTitle(spec.caption);
        // Clear of the form the user works in (an order form, a dialog).
        popup->showAt(PopupPosition(geometry, avoid ? active->frameGeometry() : QRect()));
        // Destroyed popups are pruned before the new one is stored.
        std::erase_if(m_popups, [](const QPointer<CMyPopupWindow>& p) { return p.isNull(); });
        m_popups.emplace_back(popup);
    } catch (...) {
        WriteLog(0, "Exception while Creating Popup Msg.");
    }
}

std::vector<CMyPopupWindow*> CMainFrame::OpenPopups() const
{
    std::vector<CMyPopupWindow*> out;
    for (const auto& p : m_popups)
        if (p && p->isVisible())
            out.push_back(p.data());
    return out;
}

// The theme is stored in settings and profile and saved before it is applied; the settings
// broadcast with code 2 follows last.
void CMainFrame::OnApplicationLook(int themeId)
{
    m_nAppLook = themeId;
    g_AppSettings.theme = themeId;
    if (m_services.profile)
        m_services.profile->setInt(kWorkspaceSection, "ApplicationLook", themeId);
    if (m_services.saveSettings)
        m_services.saveSettings();
    SetApplicationLook(themeId);
    CurrentSettingsHost().broadcastSettings(2);
}

void CMainFrame::SetApplicationLook(int themeId)
{
    const ThemeChoice choice = ThemeChoiceFor(themeId);
    m_ribbonBackground = choice.background;
    ui::ThemeLook look = ThemeLookFor(themeId);
    // The whole application takes the look, so dialogs and views opened later match.
    ui::ThemeManager::apply(look);
    // The stored tab-group flag is sent to the document area again after the new look is applied.
    EnableTabGroups(m_tabGroups);
    // A failure refreshing dialogs is logged and does not stop the repaint.
    try {
        if (m_services.refreshCreatedDialogs)
            m_services.refreshCreatedDialogs();
    } catch (...) {
        WriteLog(0, "Exception in RefreshCreatedDialogs");
    }
    update();
}

void CMainFrame::EnableTabGroups(bool on)
{
    // The flag is stored even before the document area exists, so SetApplicationLook can apply it
    // later.
    m_tabGroups = on;
    if (m_docs)
        m_docs->setTabGroupsEnabled(on);
}

ui::MenuSpec CMainFrame::MdiTabMenu(bool tabGroups, int allowedFlags)
{
    ui::MenuSpec menu;
    // Without tab groups the menu is fixed; with them only the allowed moves appear, a separator
    // only when there is at least one, and Close always last: flags of NextGroup alone give Next,
    // separator, Close, while 0 gives Close only.
    if (!tabGroups) {
        menu.items = {menuItem(ID_WINDOW_CASCADE, "Cascade Windows"), menuItem(ID_WINDOW_TILE_HORZ, "Tile Horizontal"),
                      menuItem(ID_WINDOW_TILE_VERT, "Tile Vertical"), menuItem(0, ""),
                      menuItem(ID_FILE_CLOSE, "&Close")};
        return menu;
    }
    if (allowedFlags & ui::NewHorizontalGroup)
        menu.items.push_back(menuItem(ID_MDI_NEW_HORZ_GROUP, "New &Horizontal Tab Group"));
    if (allowedFlags & ui::NewVerticalGroup)
        menu.items.push_back(menuItem(ID_MDI_NEW_VERT_GROUP, "New &Vertical Tab Group"));
    if (allowedFlags & ui::NextGroup)
        menu.items.push_back(menuItem(ID_MDI_MOVE_TO_NEXT_GROUP, "Move to Ne&xt Tab Group"));
    if (allowedFlags & ui::PreviousGroup)
        menu.items.push_back(menuItem(ID_MDI_MOVE_TO_PREV_GROUP, "Move to P&revious Tab Group"));
    if (!menu.items.empty())
        menu.items.push_back(menuItem(0, ""));
    menu.items.push_back(menuItem(ID_FILE_CLOSE, "&Close"));
    return menu;
}

bool CMainFrame::OnShowMDITabContextMenu(QPoint globalPos, int allowedFlags)
{
    const int chosen = ui::prompter().pickMenuCommand(MdiTabMenu(m_tabGroups, allowedFlags), globalPos.x(),
                                                      globalPos.y());
    // 0 means cancelled or a separator, and invokes nothing; the method always returns true.
    if (chosen > 0)
        m_commands.invoke(chosen);
    return true;
}

void CMainFrame::UpdateShortcutElements()
{
    int step = 0;
    try {
        // Each step is recorded before its service runs, so the log names the step that threw; a
        // throw skips every later step.
        auto run = [this, &step](int s) {
            step = s;
            if (m_services.shortcutStep)
                m_services.shortcutStep(s);
        };
        run(1);
        step = 2;
        m_wndOutput->OpenMessageFiles(pv_user_info.user_id);
        for (int s : {4, 5, 6, 8, 16})
            run(s);
    } catch (...) {
        WriteLog(0, "Exception in UpdateShortcutElements [" + std::to_string(step) + "]");
    }
}

void CMainFrame::RefreshFont(int rebuild)
{
    try {
        // The message bar takes the settings' font on every broadcast: the
        // user's own settings read at login come with code 2.
        (void)rebuild;
        if (m_wndOutput)
            m_wndOutput->UpdateFont();
        // Any exception here is dropped without a log.
        update();
    } catch (...) {
    }
}

void ShowAlertPopUp(int security, std::string name, std::string description, std::string trackedTime,
                    std::string key)
{
    // The texts are moved into the posted lambda, so it owns them until it runs on the UI thread.
    AlertPopUpTexts texts{security, std::move(name), std::move(description), std::move(trackedTime), std::move(key)};
    ui::UiThread::post([texts = std::move(texts)] {
        try {
            // The frame is looked up when the lambda runs, not when it is posted, and may be null;
            // alert services may be absent too.
            if (CMainFrame* frame = CMainFrame::Instance(); frame && !frame->isMaximized())
                frame->showMaximized();
            if (auto alerts = CurrentAlertServices())
                alerts->showAlertPopUp(texts);
        } catch (...) {
            LogCaught("ShowAlertPopUp");
        }
    });
}

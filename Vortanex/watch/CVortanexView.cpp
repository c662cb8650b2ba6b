// The feed and server headers come before any Qt header: a member of the feed
// tables is named like one of Qt's keyword macros.
#include "watch/WatchFeed.h"

#include "server/CompanionLists.h"
#include "server/ExpiryDates.h"
#include "server/MarketLookups.h"
#include "server/RequestServerAccess.h"
#include "server/SecurityRequests.h"
#include "server/SecurityTable.h"

#include "frame/WatchOrderCommands.h"

#include "watch/CVortanexView.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/controls/CMyGridCtrl.h"
#include "watch/WatchCellFormat.h"
#include "watch/WatchCommands.h"
#include "watch/WatchExchange.h"
#include "watch/WatchlistSave.h"
#include "watch/excel/ExcelExportCommand.h"
#include "frame/WatchOpeners.h"
#include "watch/base/WatchlistTable.h"

#include "ui/prompter.h"
#include "ui/ticker.h"

#include <QAbstractProxyModel>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <unordered_map>

// Hand-off for the next view to open. OnInitialUpdate reads a copy of it, and its watchIndex is
// set back to -1 once a list is taken. Get_Derivative uses chainKind and chainBase and then sets
// both to -1, so one request seeds at most one chain.
WatchOpenRequest g_WatchOpenRequest;

namespace vortanex_view_detail {
namespace {

// Timer id given to the ticker when OnInitialUpdate's delayed start runs.
constexpr int kTimerId = 1;
// Period of each view's drain and repaint. It is also the modulus for the start offset: slot 3
// starts after 21 ms, and slot 10 wraps to 0.
constexpr int kTimerMs = 70;
// Cap on counted rows in OnAddscrip. It does not apply while pasting or to type-8 lists.
constexpr int kMaxCountedRows = 100;
// Number of list rows that go into each live-feed snapshot text in DisplayScrips.
constexpr int kPollRows = 100;

// Counts every tick that DisplayFeeds wrote to a grid, across all views. quotesShown reads it.
uint64_t g_quotesShown = 0; // UI thread

// Registry of views that exist. The constructor appends, the destructor erases, and openViews
// hands out a copy.
std::vector<CVortanexView*>& liveViews()
{
    static std::vector<CVortanexView*> views;
    return views;
}

std::string userId()
{
    // Bounded by the field's size, so an id that fills the whole field with no terminator is still
    // read within it.
    return std::string(pv_user_info.user_id, strnlen(pv_user_info.user_id, sizeof pv_user_info.user_id));
}

// Looks up a segment's name by id. The search stops at the smaller of segment_count and the
// vector's size, and returns an empty string when no id matches. Callers use id 12's name only as
// a list name to compare against.
std::string segmentName(int id)
{
    for (int i = 0; i < pv_user_info.segment_count && i < static_cast<int>(pv_user_info.segments.size()); ++i)
        if (pv_user_info.segments[static_cast<size_t>(i)].id == id) {
            const ExchangeSegment& s = pv_user_info.segments[static_cast<size_t>(i)];
            return std::string(s.name, strnlen(s.name, sizeof s.name));
        }
    return {};
}

// Turns a stored font record into a QFont. An empty face keeps the default family and a zero
// height keeps the default size. The height's sign is dropped, so -13 and 13 both give 13 pixels.
// A weight of 600 or more sets bold.
QFont gridFont(const LogFontRecord& lf)
{
    QFont f;
    const std::string face(lf.face_name, strnlen(lf.face_name, sizeof lf.face_name));
    if (!face.empty())
        f.setFamily(QString::fromStdString(face));
    if (lf.height != 0)
        f.setPixelSize(std::abs(lf.height));
    if (lf.weight >= 600)
        f.setBold(true);
    f.setItalic(lf.italic != 0);
    return f;
}

// Uses the server access installed in services() when there is one. Otherwise it uses a
// RequestServerAccess created on the first call and kept for the program's life.
ServerAccess& server()
{
    static RequestServerAccess program;
    ServerAccess* s = CVortanexView::services().server;
    return s ? *s : program;
}

// Sends the watchlist pane an action: 0 when a stored list is selected, 1 when a view frees its
// list, 2 after a new type-1 list is named. The services hook takes it if one is set, and
// WatchCommands otherwise.
void tellPane(int action, int index)
{
    if (CVortanexView::services().updateWatchlistPane)
        CVortanexView::services().updateWatchlistPane(action, index);
    else
        WatchCommands::UpdateWatchlist(action, index);
}

// A value cell: its formatted text, and with it its number (for the right
// alignment, sorting and the filter bar's number rules). Ticks keep the
// number current only while the filter bar can use it: turning every tick's
// value into a variant and back costs more than the text itself.
void setValueCell(ui::GridModel& m, int rowId, int column, const std::string& text, int kind, const QuoteData& q,
                  bool withNumber)
{
    // Latin-1, as the formatted cell text is built from single-byte text.
    const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (withNumber) {
        bool ok = false;
        // The last-trade-time number comes from the quote itself and not from its text. Every
        // other kind parses the shown text.
        const double number = kind == kLastTrdTime ? ColumnKindValue(q, kind) : shown.toDouble(&ok);
        // A text that does not parse as a number gets no number from this call. Only the text is
        // written.
        if (ok || kind == kLastTrdTime)
            m.setValue(rowId, column, number);
    }
    m.setText(rowId, column, shown);
}

// A fresh row for a security: its watch token, its table index, state 1 and origin '0'.
// Get_Default, Get_Future and Get_Derivative build their rows with it.
WatchRowEntry builtRow(const SecurityRecord& s, int index)
{
    WatchRowEntry r;
    r.token = s.wtoken;
    r.securityIndex = index;
    r.state = 1;
    r.origin = '0';
    return r;
}

// Where a contract stands in a chain: the underlying first, then futures,
// then options; within each the nearest expiry first and an expiry's strikes
// by value. The master sorts expiries as text ("23FEB27" before "29DEC26").
struct ChainPlace {
    // Orders first in a chain. Because 0 sorts first, contracts without an expiry, such as the
    // underlying, lead.
    int group = 0; // 0 no expiry, 1 future, 2 option
    // Fixed-width digits, so comparing them as strings orders dates: "20260301" comes before
    // "20261229", and "99999999" comes after any real date.
    std::string expiry; // yyyymmdd; an expiry that cannot be read goes last
    double strike = 0;
    // Compares group, then expiry, then strike. Two options in the same group and expiry are
    // ordered by strike, for example 100 before 105.
    bool operator<(const ChainPlace& o) const
    {
        if (group != o.group)
            return group < o.group;
        if (expiry != o.expiry)
            return expiry < o.expiry;
        return strike < o.strike;
    }
};

// Builds the sort key for one security. An empty expiry returns the default place {0, "", 0}, so
// such securities lead the chain and tie with each other.
ChainPlace chainPlaceOf(const SecurityRecord& s)
{
    ChainPlace p;
    const std::string_view expiry = s.expiry.view();
    if (expiry.empty())
        return p;
    // A contract with an expiry counts as an option when it has any option type text, and as a
    // future otherwise.
    p.group = s.option_type.view().empty() ? 1 : 2;
    // A non-zero result is taken as a failed conversion, and the expiry gets the value that sorts
    // last.
    if (ExpiryTextToDate(expiry, p.expiry) != 0)
        p.expiry = "99999999";
    p.strike = s.strike;
    return p;
}

} // namespace
} // namespace vortanex_view_detail

// Hooks shared by all views, built on first use. Every caller checks a hook before calling it, so
// any hook may be left unset.
CVortanexView::Services& CVortanexView::services()
{
    static Services s;
    return s;
}

// Returned by value, so a caller can walk the list while views close and erase themselves from the
// registry.
std::vector<CVortanexView*> CVortanexView::openViews()
{
    return vortanex_view_detail::liveViews();
}

uint64_t CVortanexView::quotesShown()
{
    return vortanex_view_detail::g_quotesShown;
}

// Each view owns its feed queue and a private copy of its list record. The feed is shared because
// WatchFeedLink::setWindow keeps a reference to it as well.
CVortanexView::CVortanexView(QWidget* parent)
    : QWidget(parent), m_feed(std::make_shared<WatchFeed>()), m_list(std::make_unique<WatchlistRecord>())
{
    m_grid = new CMyGridCtrl(this);
    m_grid->setObjectName(QStringLiteral("watchGrid"));
    // Two pixels of inset on each side, clamped at zero for a widget narrower than 4 pixels.
    // resizeEvent repeats this.
    m_grid->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
    // The fixed columns (security, exchange, icons) stay in place while the value columns scroll.
    m_grid->setFrozenColumns(kFixedWatchColumns);
    m_grid->setDataIcons(DirectionDataIcons());
    // Cell writes are published by the 70 ms timer, one repaint per period.
    m_grid->model().setAutoFlush(false);
    // The ticker's tick runs OnTimer. It is started only later, by OnInitialUpdate's offset timer.
    m_ticker = new ui::Ticker(this);
    m_ticker->onTick = [this](int) { OnTimer(); };
    // The grid's keys and right clicks come here first: the buy and sell keys
    // share F1 and F2 with the main frame's blank order forms, and the
    // frame's shortcut must not win while a row of this view has the focus.
    m_grid->tree()->installEventFilter(this);
    m_grid->tree()->viewport()->installEventFilter(this);
    // Registered before any list is loaded, so openViews and the layout commands see this view at
    // once.
    vortanex_view_detail::liveViews().push_back(this);
    // The spreadsheet link is this window's own: in place before the first
    // view can export or tick.
    static const bool excelLinked = [] {
        // Runs once per process, on the first view's construction. Later views skip it because the
        // static is already set.
        InstallExcelLink(watchOpeners());
        return true;
    }();
    (void)excelLinked;
}

CVortanexView::~CVortanexView()
{
    // Repeats nothing if the view was already freed through closeView, because FreeAllVariables
    // returns early once m_freed is set.
    FreeAllVariables();
    auto& views = vortanex_view_detail::liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // When the last view goes, the cut rows are dropped along with it.
    if (views.empty())
        cutScrips().clear(); // no window is left to paste them into
}

std::vector<CVortanexView::CutScrip>& CVortanexView::cutScrips()
{
    static std::vector<CutScrip> cut; // UI thread only
    return cut;
}

// Returns only the security indices of the cut rows, in cut order.
std::vector<int> CVortanexView::cutList()
{
    std::vector<int> out;
    for (const CutScrip& c : cutScrips())
        out.push_back(c.security);
    return out;
}

// Maps a list position to its grid row id. It returns -1 for a position outside the list or a row
// that is not shown.
int CVortanexView::gridRowOf(int position) const
{
    return position >= 0 && position < static_cast<int>(m_gridRows.size()) ? m_gridRows[static_cast<size_t>(position)]
                                                                           : -1;
}

// Font and default colours come from the application settings, so a settings change reaches the
// grid through MyUpdate.
void CVortanexView::applyGridLook()
{
    m_grid->setGridFont(vortanex_view_detail::gridFont(g_AppSettings.grid_font));
    m_grid->setDefaultColours(ui::rgbOf(g_AppSettings.normal_text_colour), ui::rgbOf(g_AppSettings.normal_back_colour));
}

void CVortanexView::OnInitialUpdate()
{
    // Runs once after the view is placed. It claims a feed slot, picks or creates the list, loads
    // the grid layout and starts the drain timer at an offset.
    SetAccessTime();
    WriteLog(1, "Entry :CVortanexView::OnInitialUpdate");
    try {
        m_displayFlag = false;
        // A slot is what lets WatchFeedLink route ticks to this view. A negative slot means none
        // was free.
        m_windowSlot = WatchFeedLink::takeSlot();
        if (m_windowSlot < 0) {
            // Without a slot the window could never receive a tick; it stays empty.
            WriteLog(0, "CVortanexView::OnInitialUpdate : no open-window slot, the market watch stays empty");
            return;
        }
        // Copied, because SelectWatchlist and the branch below reset fields of the global while
        // this call is still using them.
        const WatchOpenRequest request = g_WatchOpenRequest;
        // Only open types 8 and 9 register under their own type. Every other type registers as 1.
        const int windowType = request.openType == 8 || request.openType == 9 ? request.openType : 1;
        // Registered with no list (-1) until SelectWatchlist names one.
        WatchFeedLink::setWindow(m_windowSlot, m_feed, windowType, -1);
        applyGridLook();
        // The "MIS Options" name is used for matching only when segment 12 has a name.
        if (!vortanex_view_detail::segmentName(12).empty())
            m_misOptionsName = "MIS Options";

        WatchlistTable& table = WatchlistTable::instance();
        // Types 0 and 9 open a stored list. Every other type appends a new list of that type.
        if (request.openType == 0 || request.openType == 9) {
            // No list given: the user is asked. No hook, a cancel or an out-of-range answer closes
            // the view.
            if (request.watchIndex == -1) {
                const int chosen = services().chooseWatchlist ? services().chooseWatchlist(4) : -1;
                if (chosen < 0 || chosen >= table.count()) {
                    closeView();
                    return;
                }
                SelectWatchlist(chosen, 1);
            } else {
                // Cleared before SelectWatchlist runs, so a later view does not reopen the same
                // list.
                g_WatchOpenRequest.watchIndex = -1;
                const std::string name = table.record(request.watchIndex).name;
                // A list named after segment 12 or "MIS Options" is selected with force 0. Any
                // other list is selected with force 1, which takes SelectWatchlist's existing-list
                // path even when its id is 0.
                const bool mis = (!vortanex_view_detail::segmentName(12).empty() && name == vortanex_view_detail::segmentName(12)) ||
                                 (!m_misOptionsName.empty() && name == m_misOptionsName);
                SelectWatchlist(request.watchIndex, mis ? 0 : 1);
            }
        } else {
            // The appended list's index is selected with force 0, so an id-0 record is named
            // there.
            SelectWatchlist(table.appendNewList(request.openType), 0);
        }

        // SelectWatchlist sets the key from the user and list name. The user's default layout is
        // used only when that key is still empty.
        m_grid->LoadGridState(!m_gridStateKey.empty() ? m_gridStateKey : vortanex_view_detail::userId() + "_DefaultGridView");
        // Windows opened together would drain in the same turn of the event
        // loop; each slot starts its period at its own offset instead.
        const int phase = (m_windowSlot * 7) % vortanex_view_detail::kTimerMs;
        // The ticker is the timer's context, so the start is dropped if the ticker is destroyed
        // first. The m_freed check skips the start if the view was freed while it waited.
        QTimer::singleShot(phase, m_ticker, [ticker = m_ticker, freed = &m_freed] {
            if (!*freed)
                ticker->start(vortanex_view_detail::kTimerId, vortanex_view_detail::kTimerMs);
        });
        m_displayFlag = true;
        // Ticks are not handed to a spreadsheet until something turns the link on again.
        m_excelCellsLive = false;
        WriteLog(1, "Exit :CVortanexView::OnInitialUpdate");
    } catch (...) {
        WriteLog(0, "Exception in OnInitialUpdate");
    }
}

// Copies the list from the table. Existing positions keep their grid row ids, new positions get
// -1, and a shorter list drops the extra entries.
void CVortanexView::reloadList()
{
    *m_list = WatchlistTable::instance().record(m_watchIndex);
    m_gridRows.resize(m_list->rows.size(), -1);
}

// Empties the grid and marks every position unshown, with no cached cells. Insertion goes back to
// appending, so the next DisplayScrips adds rows in the order it is given.
void CVortanexView::forgetGridRows()
{
    m_grid->model().clearRows();
    m_gridRows.assign(m_list->rows.size(), -1);
    m_shown.assign(m_list->rows.size(), ShownRow{});
    m_insertAfter = -1;
}

// Walks the grid's visible order and keeps only rows whose stored position still maps back to the
// same row id. Rows left from an earlier list are skipped.
std::vector<int> CVortanexView::positionsInGridOrder() const
{
    std::vector<int> out;
    const ui::GridModel& m = m_grid->model();
    for (int rowId : m.preorder())
        if (const int* position = m.rowDataAs<int>(rowId); position && gridRowOf(*position) == rowId)
            out.push_back(*position);
    return out;
}

// Sends the feed only securities of counted rows that have a grid row. DisplayScrips must
// therefore run first, or the feed gets an empty set.
void CVortanexView::publishSecurities()
{
    // Forces rowOfToken to rebuild its token index on the next miss, since positions may have
    // changed.
    m_rowIndexFresh = false; // the rows may have moved
    m_rowOfToken.clear();
    std::vector<int> securities;
    for (size_t i = 0; i < m_list->rows.size(); ++i)
        if (WatchRowCounts(m_list->rows[i]) && gridRowOf(static_cast<int>(i)) >= 0)
            securities.push_back(m_list->rows[i].securityIndex);
    m_feed->setSecurities(std::move(securities));
}

// Clears the rows first, because the rows' cells no longer match the new columns. The value column
// count is clamped to 0..kColumnKinds, so a column count below the fixed count gives no value
// columns.
void CVortanexView::rebuildColumns()
{
    forgetGridRows();
    QStringList names;
    for (const char* c : kFixedColumnCaptions)
        names << QString::fromLatin1(c);
    const int valueColumns = std::clamp(m_list->columnCount - kFixedWatchColumns, 0, kColumnKinds);
    for (int c = 0; c < valueColumns; ++c)
        names << QString::fromLatin1(ColumnKindCaption(m_list->kinds[static_cast<size_t>(c)]));
    m_grid->model().setColumns(names);
    for (int c = 0; c < kFixedWatchColumns; ++c)
        m_grid->setColumnWidth(c, kFixedColumnWidths[c]);
    for (int c = kFixedWatchColumns; c < names.size(); ++c)
        m_grid->setColumnWidth(c, kValueColumnWidth);
}

// Switches the view to a list. It registers the list with the feed link, names a new list if
// needed, fetches rows by list type, then redraws and republishes the feed. Ticks are ignored
// while m_displayFlag is false.
void CVortanexView::SelectWatchlist(int watchIndex, int force)
{
    SetAccessTime();
    m_displayFlag = false;
    try {
        WatchlistTable& table = WatchlistTable::instance();
        // An unknown index leaves the current list in place and turns display back on.
        if (watchIndex < 0 || watchIndex >= table.count()) {
            WriteLog(0, formatText("SelectWatchlist : no list %d", watchIndex));
            m_displayFlag = true;
            return;
        }
        m_watchIndex = watchIndex;
        // Keeps the window type this slot was registered with, or 1 if the slot is not found.
        const auto open = WatchFeedLink::openWatchWindows();
        int windowType = 1;
        for (const auto& w : open)
            if (w.slot == m_windowSlot)
                windowType = w.type;
        WatchFeedLink::setWindow(m_windowSlot, m_feed, windowType, watchIndex);

        WatchlistRecord rec = table.record(watchIndex);
        // A stored list (non-zero id) or a forced one is announced to the pane as action 0.
        // Otherwise the list is new and gets a name.
        if (rec.id != 0 || force) {
            WriteLog(3, "Updating Watchlist");
            // Another list in this view: its sheet is not this list's.
            m_excelCellsLive = false;
            if (watchOpeners().excelViewGone)
                watchOpeners().excelViewGone(this);
            vortanex_view_detail::tellPane(0, watchIndex);
            WriteLog(3, "Updated Watchlist");
        } else {
            std::string name;
            if (rec.type == 1) {
                // Type 1 takes a free name from the table, type 8 is always "MIS Options", and
                // other types get a numbered "Watchlist" name.
                name = table.takeFreeListName();
            } else if (rec.type == 8) {
                name = "MIS Options";
            } else {
                name = formatText("Watchlist%d", table.newListCounter());
            }
            table.update(watchIndex, [&](WatchlistRecord& r) { CopyFixedText(r.name, name); });
            // Only a new type-1 list is announced to the pane, as action 2.
            if (rec.type == 1)
                vortanex_view_detail::tellPane(2, watchIndex);
        }
        reloadList();
        const std::string listName = m_list->name;
        setWindowTitle(QString::fromStdString("Watchlist - " + listName));
        // The layout key is per user and list name, so renaming a list makes it use another
        // layout.
        m_gridStateKey = vortanex_view_detail::userId() + "_" + listName;
        WriteLog(
            3, formatTextCapped(511, "WatchList Name :<%s>, Cols :<%ld>", listName.c_str(), long(m_list->columnCount)));

        rebuildColumns();
        WriteLog(3, formatTextCapped(511, "Getting Watchlist Details. Type %d, Token :%d watchid %ld, Name : %s",
                                     m_list->type, m_list->rowCount, long(m_list->id), listName.c_str()));
        // Tells where the rows came from: 0 stored, 2 chain, 3 category futures, 4 type 8.
        // closeEvent offers to keep work only for sources 0 and 1.
        m_listSource = 0;
        switch (m_list->type) {
        case 0:
            // Ids at or below -10000 are category lists, filled by name or by category group
            // rather than from stored rows.
            if (m_list->id <= -10000) {
                if (listName == "My Investments") {
                    if (services().getInvestments)
                        services().getInvestments(watchIndex, this);
                } else if (listName == "My Positions") {
                    if (services().getPositions)
                        services().getPositions(watchIndex, this);
                } else {
                    const std::string group = CategoryGroup(m_list->id);
                    // An unknown group gives an empty code, so Get_Future matches only securities
                    // whose instrument type is empty.
                    const char* code = group == "Future Stock"      ? "FS"
                                       : group == "Future Index"    ? "FI"
                                       : group == "Future Currency" ? "FC"
                                                                    : "";
                    setWindowTitle(QString::fromStdString(group + "-" + listName));
                    Get_Future(code);
                }
            } else if (m_list->rows.empty()) {
                // A stored or category list not loaded yet: the server's rows,
                // as a type-9 list gets them (nothing else loads them).
                Get_Tokens();
            }
            break;
        case 1:
            // A type-1 list with no counted rows gets the default securities.
            if (m_list->rows.empty() || CountWatchRows(*m_list) == 0)
                Get_Default();
            break;
        case 2:
        case 3: {
            std::string title;
            // Get_Derivative fills the title only when it finds the chain's base.
            Get_Derivative(title);
            if (!title.empty())
                setWindowTitle(QString::fromStdString(title));
            break;
        }
        case 8: {
            std::vector<DerivaneWatchRow> rows;
            // The session is built on the UI thread. Only the fetch runs through RunWatchExchange.
            if (auto securities = SecurityTable::current()) {
                RequestSession session{pv_user_info.session_id, vortanex_view_detail::userId(), pv_user_info.encrypt};
                RunWatchExchange(this, OffUiKind::ListRows, [&](ExchangeCancel&) { GetDerivaneWatch(vortanex_view_detail::server(), session, *securities, listName, rows); });
                // The view may have been freed while the fetch ran. Touching its members past this
                // point is skipped.
                if (m_freed)
                    return;
            }
            std::vector<WatchRowEntry> entries;
            // The server's rows replace the list whole, with space for 200 rows.
            for (const DerivaneWatchRow& d : rows)
                entries.push_back({d.token, d.securityIndex, d.state, d.origin, 0, d.status, nullptr});
            table.replaceRows(watchIndex, std::move(entries), 200);
            m_listSource = 4;
            setWindowTitle(QStringLiteral("MIS Options"));
            break;
        }
        case 9:
            if (m_list->rows.empty())
                Get_Tokens();
            break;
        default:
            break;
        }
        // The same check covers Get_Tokens and Get_Derivative, which also wait on the server.
        if (m_freed)
            return; // closed while its rows were on their way
        // Reloaded because the fetches above wrote to the table and not to this view's copy.
        reloadList();
        forgetGridRows();
        DisplayScrips();
        // Display goes back on before publishing, so the first ticks for the new securities are
        // painted.
        m_displayFlag = true;
        // Run after DisplayScrips, because publishSecurities sends only rows that now have a grid
        // row.
        publishSecurities();
        WatchFeedLink::updateFeedsToken();
        g_WatchOpenRequest.watchIndex = -1;
        WriteLog(3, "Exit from SelectWatchlist");
    } catch (const std::exception& e) {
        WriteLog(0, std::string("SException in SelectWatchlist : [") + e.what() + "]");
        m_displayFlag = true;
    } catch (...) {
        WriteLog(0, "Exception in SelectWatchlist");
        m_displayFlag = true;
    }
}

// Draws the list into an empty grid. Rows listed in `order` come first, then every other row in
// list order. With the live-feed hook set, it also asks for snapshots.
void CVortanexView::DisplayScrips(const std::vector<int>& order)
{
    WriteLog(3, "Entry CVortanexView::DisplayScrips");
    WriteLog(3, formatTextCapped(511, "Watch Name <%s> Token ctr <%d>", m_list->name, m_list->rowCount));
    const int feedsType = g_Config.Feeds_Type;
    if ((feedsType == 0 || feedsType == 1) && services().getLiveFeeds) {
        // One snapshot text per 100 rows of the list. The count names the
        // tokens the text carries, so a removed row cannot make it disagree.
        const size_t n = m_list->rows.size();
        // Example: 250 rows give texts for rows 0-99, 100-199 and 200-249. A chunk with three
        // counted tokens sends "Token=3,a,b,c,".
        for (size_t first = 0; first < n; first += vortanex_view_detail::kPollRows) {
            std::vector<int> tokens;
            for (size_t i = first; i < std::min(n, first + vortanex_view_detail::kPollRows); ++i)
                if (WatchRowCounts(m_list->rows[i]))
                    tokens.push_back(m_list->rows[i].token);
            // A chunk with no counted rows sends no request.
            if (tokens.empty())
                continue;
            std::string text = formatText("Token=%d,", static_cast<int>(tokens.size()));
            for (int t : tokens)
                text += std::to_string(t) + ",";
            services().getLiveFeeds(text);
        }
    }
    // The grid's order first: a rebuild (theme, columns) keeps the rows
    // where the user put them.
    std::vector<char> shown(m_list->rows.size(), 0);
    // Each position is drawn at most once. Out-of-range positions from a stale order are skipped,
    // and positions that do not count are marked but not drawn.
    const auto show = [&](int position) {
        if (position < 0 || position >= static_cast<int>(shown.size()) || shown[static_cast<size_t>(position)])
            return;
        shown[static_cast<size_t>(position)] = 1;
        if (WatchRowCounts(m_list->rows[static_cast<size_t>(position)]))
            DisplayRow(position, 0);
    };
    // DisplayRow adds each row after the previous one, so the grid order follows the call order.
    for (int position : order)
        show(position);
    for (size_t i = 0; i < shown.size(); ++i)
        show(static_cast<int>(i));
    // Applies the grid's current width mode again now that the rows are in.
    m_grid->SetFontScaledColumnWidths(m_grid->FontScaledColumnWidths());
    // Scaled to a short caption and the zeros of rows not yet quoted, a
    // column would clip the first real prices and longer names: the
    // security, exchange and value columns keep their own widths at least.
    if (m_grid->FontScaledColumnWidths())
        for (int c = 0; c < m_grid->model().columns(); ++c)
            if (c < 2 || c >= kFixedWatchColumns)
                m_grid->setColumnWidth(c, std::max(m_grid->columnWidth(c),
                                                   c < kFixedWatchColumns ? kFixedColumnWidths[c] : kValueColumnWidth));
    // The TS column keeps its width whatever the sizing mode.
    if (m_grid->model().columns() > 3)
        m_grid->tree()->header()->setSectionResizeMode(3, QHeaderView::Fixed);
    // OnTimer flushes and repaints on its next tick because the counter is non-zero.
    ++m_redrawCounter;
    WriteLog(3, "Exit CVortanexView::DisplayScrips");
}

// Sets one cell's colours for a paint kind. Keep leaves the cell as it is. Row uses the colours
// passed in, which DisplayRow gives as 0 and DisplayFeeds gives as the row's highlight.
void CVortanexView::paintCell(int rowId, int column, int paint, unsigned rowText, unsigned rowBack)
{
    ui::GridModel& m = m_grid->model();
    uint32_t fg = 0, bg = 0;
    switch (static_cast<CellPaint>(paint)) {
    case CellPaint::Keep:
        return;
    case CellPaint::Normal:
        fg = g_AppSettings.normal_text_colour;
        bg = g_AppSettings.normal_back_colour;
        break;
    case CellPaint::Rising:
        fg = g_AppSettings.up_text_colour;
        bg = g_AppSettings.up_back_colour;
        break;
    case CellPaint::Falling:
        fg = g_AppSettings.down_text_colour;
        bg = g_AppSettings.down_back_colour;
        break;
    case CellPaint::Row:
        fg = rowText;
        bg = rowBack;
        break;
    }
    m.setTextColour(rowId, column, ui::rgbOf(fg));
    m.setBackColour(rowId, column, ui::rgbOf(bg));
}

// Adds one grid row for a list position and fills its fixed and value cells. It returns the row's
// grid position, or -1 when the position, the security or the insert is not valid.
int CVortanexView::DisplayRow(int position, int ordinal)
{
    try {
        if (position < 0 || position >= static_cast<int>(m_list->rows.size()))
            return -1;
        WatchRowEntry& entry = m_list->rows[static_cast<size_t>(position)];
        const auto securities = SecurityTable::current();
        if (entry.securityIndex < 0 || !securities || !securities->valid(entry.securityIndex))
            return -1;
        SecurityRecord& s = securities->row(entry.securityIndex);
        ui::GridModel& m = m_grid->model();

        // Ordinal 1 starts a batch. The first row goes below the row the user has selected, and
        // later rows of the batch follow it.
        if (ordinal == 1) {
            const int current = m_grid->tree()->currentIndex().data(ui::GridModel::RowIdRole).toInt();
            if (m_grid->tree()->currentIndex().isValid() && m.isRow(current))
                m_insertAfter = current;
        }
        // A row removed since it was chosen as the anchor is forgotten, and the new row is
        // appended.
        if (m_insertAfter >= 0 && !m.isRow(m_insertAfter))
            m_insertAfter = -1;
        const int rowId = m_insertAfter >= 0 ? m.insertRow(m.positionOf(m_insertAfter) + 1) : m.addRow();
        if (rowId < 0)
            return -1;

        QuoteData q = s.quote();
        const ui::Rgb normalText = ui::rgbOf(g_AppSettings.normal_text_colour);
        // The settings' text colour goes on the settings' back colour, as the
        // value cells have it: the theme's background (white in the light
        // themes) would hide the default white text.
        const ui::Rgb normalBack = ui::rgbOf(g_AppSettings.normal_back_colour);
        m.setText(rowId, 0, QString::fromLatin1(s.displayKey().c_str()));
        m.setText(rowId, 1, QString::fromLatin1(WatchExchangeName(s.market_exchange.view())));
        m.setIcon(rowId, 2, LastPriceIcon(q.tick_code[kLastPrc]));
        // Type-8 lists show the row's status in column 3. Other lists show the security's advisory
        // trend.
        m.setIcon(rowId, 3, m_list->type == 8 ? StatusIcon(entry.status) : TrendIcon(s.advisory_kind));
        for (int c = 0; c < kFixedWatchColumns; ++c) {
            m.setTextColour(rowId, c, normalText);
            m.setBackColour(rowId, c, normalBack);
        }
        // A row highlighted by a percent-change crossing starts plain when it is redrawn. The flag
        // is cleared in both the copy and the table, so DisplayFeeds can flag it again.
        if (entry.highlight != 0) {
            entry.highlight = 0;
            WatchlistTable::instance().update(m_watchIndex, [&](WatchlistRecord& r) {
                if (position < static_cast<int>(r.rows.size()))
                    r.rows[static_cast<size_t>(position)].highlight = 0;
            });
        }

        const int valueColumns = std::clamp(m_list->columnCount - kFixedWatchColumns, 0, kColumnKinds);
        // RowCell sets this when a cell shows a year high or low beyond the stored one.
        bool raised = false;
        for (int c = 0; c < valueColumns; ++c) {
            const int kind = m_list->kinds[static_cast<size_t>(c)];
            const WatchCell cell = RowCell(kind, s, q, &raised);
            vortanex_view_detail::setValueCell(m, rowId, c + kFixedWatchColumns, cell.text, kind, q, true);
            paintCell(rowId, c + kFixedWatchColumns, static_cast<int>(cell.paint), 0, 0);
        }
        if (raised) {
            const double high = q.year_high, low = q.year_low;
            // The stored quote keeps the wider range. The high takes the larger value, and the low
            // is replaced only by a positive value that is lower, or when no low is stored.
            // Example: stored low 0 and quote low 95 gives 95.
            s.updateQuote([&](QuoteData& d) {
                d.year_high = std::max(d.year_high, high);
                if (low > 0 && (d.year_low <= 0 || low < d.year_low))
                    d.year_low = low;
            });
        }

        // The row remembers its list position. currentRowSecurity and positionsInGridOrder read it
        // back.
        m.setRowData(rowId, position);
        if (position >= static_cast<int>(m_gridRows.size()))
            m_gridRows.resize(static_cast<size_t>(position) + 1, -1);
        if (position < static_cast<int>(m_shown.size()))
            m_shown[static_cast<size_t>(position)].valid = false;
        m_gridRows[static_cast<size_t>(position)] = rowId;
        // The next row of a batch or rebuild goes directly below this one.
        m_insertAfter = rowId;
        return m.positionOf(rowId);
    } catch (...) {
        WriteLog(0, "Exception in DisplayRow");
        return -1;
    }
}

// Adds a security to the list, or updates the status of a type-8 row that already holds it. It
// returns false only when the row cap stops the add.
bool CVortanexView::OnAddscrip(int batchSize, int ordinal, int securityIndex, int status)
{
    try {
        WatchlistTable& table = WatchlistTable::instance();
        // Reloaded so the count and the token match see the table as it is now.
        reloadList();
        const auto securities = SecurityTable::current();
        // An unknown security gets token -1. No counted row should hold that token, so it ends in
        // the no-add return below.
        const int wtoken =
            securities && securities->valid(securityIndex) ? securities->row(securityIndex).wtoken : -1;
        int counted = 0;
        for (size_t i = 0; i < m_list->rows.size(); ++i) {
            const WatchRowEntry& r = m_list->rows[i];
            if (!WatchRowCounts(r))
                continue;
            ++counted;
            if (r.token != wtoken)
                continue;
            // For a type-8 list, a status of -2 or more updates the existing row's status in the
            // table, the copy and column 3. Other duplicates are logged and left alone.
            if (m_list->type == 8 && status >= -2) {
                table.update(m_watchIndex, [&](WatchlistRecord& rec) {
                    if (i < rec.rows.size())
                        rec.rows[i].status = static_cast<short>(status);
                });
                m_list->rows[i].status = static_cast<short>(status);
                const int rowId = gridRowOf(static_cast<int>(i));
                if (rowId >= 0) {
                    m_grid->model().setIcon(rowId, 3, StatusIcon(static_cast<short>(status)));
                    m_grid->model().setText(rowId, 3, QString::fromLatin1(StatusText(static_cast<short>(status))));
                }
                ++m_redrawCounter;
            } else {
                WriteLog(3, "Security exist for the watchlist");
            }
            m_displayFlag = true;
            m_selectedSecurity = -1;
            return true;
        }
        // The loop ends without a match only after it has counted every counted row. The cap
        // therefore compares the list's full count: with 100 counted rows a new security is
        // refused.
        if (counted >= vortanex_view_detail::kMaxCountedRows && !m_pasting && m_list->type != 8) {
            WriteLog(0, "Maximum Scrips Exceeded for the watchlist");
            m_displayFlag = true;
            m_selectedSecurity = -1;
            return false;
        }
        // An invalid security is reported as success, with nothing added.
        if (wtoken < 0) {
            m_displayFlag = true;
            m_selectedSecurity = -1;
            return true;
        }
        int position = -1;
        table.update(m_watchIndex, [&](WatchlistRecord& rec) {
            // Capacity grows in steps of 30 when the list is full.
            if (rec.rowCount >= rec.rowCapacity)
                rec.rowCapacity += 30;
            // A slot FindWatchRowSlot returns is reused. Otherwise a new entry is appended with
            // origin '\0'.
            position = FindWatchRowSlot(rec, wtoken);
            if (position < 0) {
                WatchRowEntry fresh;
                fresh.origin = '\0';
                rec.rows.push_back(fresh);
                position = static_cast<int>(rec.rows.size()) - 1;
                rec.rowCount = static_cast<int>(rec.rows.size());
            }
            WatchRowEntry& e = rec.rows[static_cast<size_t>(position)];
            e.token = wtoken;
            e.securityIndex = securityIndex;
            e.state = 1;
            e.status = static_cast<short>(status);
        });
        // Ticks are ignored while the copy and the grid are out of step.
        m_displayFlag = false;
        reloadList();
        // A reused entry may still name the grid row of the row it held before.
        if (const int stale = gridRowOf(position); stale >= 0) {
            if (m_insertAfter == stale)
                m_insertAfter = -1;
            m_grid->model().removeRow(stale);
            m_gridRows[static_cast<size_t>(position)] = -1;
        }
        const int shown = DisplayRow(position, ordinal);
        // Only the last row of a batch is selected, and only if it was drawn.
        if (shown >= 0 && ordinal == batchSize) {
            ++m_redrawCounter;
            m_grid->selectRow(gridRowOf(position));
        }
        // The new security is sent to the feed, so its ticks start arriving.
        publishSecurities();
    } catch (const std::exception& e) {
        WriteLog(0, std::string("SException in OnAddscrip : [") + e.what() + "]");
    } catch (...) {
        WriteLog(0, "Exception in OnAddscrip");
    }
    m_displayFlag = true;
    m_selectedSecurity = -1;
    return true;
}

// Finds the list position that holds a token, skipping rows with negative state. A cached hit is
// checked against the list. A miss rebuilds the index unless it was built since the last drain.
// With duplicate tokens, emplace keeps the first position.
int CVortanexView::rowOfToken(int token)
{
    auto holds = [&](int position) {
        if (position < 0 || position >= static_cast<int>(m_list->rows.size()))
            return false;
        const WatchRowEntry& r = m_list->rows[static_cast<size_t>(position)];
        return r.token == token && r.state >= 0;
    };
    const auto it = m_rowOfToken.find(token);
    if (it != m_rowOfToken.end() && holds(it->second))
        return it->second;
    // A token missing from an index built in this drain is not in the list, so the scan is
    // skipped.
    if (m_rowIndexFresh && it == m_rowOfToken.end())
        return -1;
    // The list changed since the index was made: make it again.
    m_rowOfToken.clear();
    for (size_t i = 0; i < m_list->rows.size(); ++i) {
        const WatchRowEntry& r = m_list->rows[i];
        if (r.state >= 0)
            m_rowOfToken.emplace(r.token, static_cast<int>(i));
    }
    m_rowIndexFresh = true;
    const auto again = m_rowOfToken.find(token);
    return again != m_rowOfToken.end() ? again->second : -1;
}

// Paints one security's tick into its row. It returns 1 when painted and 0 otherwise. `step` tells
// the catch logs how far the call got.
int CVortanexView::DisplayFeeds(int securityIndex)
{
    int step = 0;
    try {
        const auto securities = SecurityTable::current();
        // While a list is being rebuilt, ticks are dropped. The next full draw shows current
        // quotes.
        if (!m_displayFlag || !securities || !securities->valid(securityIndex))
            return 0;
        step = 1;
        const SecurityRecord& s = securities->row(securityIndex);
        const int position = rowOfToken(s.wtoken);
        if (position < 0)
            return 0;
        step = 2;
        const int rowId = gridRowOf(position);
        if (rowId < 0 || !m_grid->model().isRow(rowId))
            return 0; // no Excel link is kept: nothing else to hand the tick to
        WatchRowEntry& entry = m_list->rows[static_cast<size_t>(position)];
        const QuoteData q = s.quote();
        const WatchColours colours = WatchColoursFrom(g_AppSettings);
        step = 3;
        // The row's colours follow the percent change. On the first crossing, the highlight flag
        // is stored in the table and the fixed cells are repainted.
        const RowHighlight h = PercentChangeHighlight(q.quote[kPctChange], colours, entry.highlight);
        ui::GridModel& m = m_grid->model();
        if (h.firstCrossing) {
            WatchlistTable::instance().update(m_watchIndex, [&](WatchlistRecord& r) {
                if (position < static_cast<int>(r.rows.size()))
                    r.rows[static_cast<size_t>(position)].highlight = 1;
            });
            for (int c = 0; c < kFixedWatchColumns; ++c) {
                m.setTextColour(rowId, c, ui::rgbOf(h.text));
                m.setBackColour(rowId, c, ui::rgbOf(h.back));
            }
        }
        step = 4;
        const int valueColumns = std::clamp(m_list->columnCount - kFixedWatchColumns, 0, kColumnKinds);
        // Grows the cache for a row added after the last reset.
        if (position >= static_cast<int>(m_shown.size()))
            m_shown.resize(static_cast<size_t>(position) + 1);
        ShownRow& shown = m_shown[static_cast<size_t>(position)];
        // Cells whose value, tick code and row colours are what the row
        // already shows are left alone: in a quiet market most are.
        const bool sameRow = shown.valid && shown.rowText == h.text && shown.rowBack == h.back;
        // A cell's number is written only while the filter bar is visible.
        const bool withNumber = m_grid->filterBarVisible();
        for (int c = 0; c < valueColumns; ++c) {
            const int kind = m_list->kinds[static_cast<size_t>(c)];
            const double value = ColumnKindValue(q, kind);
            const short tick = ColumnKindTick(q, kind);
            // The 52-week columns are always repainted, since their band colour is set on every
            // tick.
            const bool banded = kind == kWeek52High || kind == kWeek52Low;
            // Example: a last price of 101.5 with the same tick code as before leaves the cell
            // alone.
            if (sameRow && !banded && shown.value[static_cast<size_t>(c)] == value &&
                shown.tick[static_cast<size_t>(c)] == tick)
                continue;
            shown.value[static_cast<size_t>(c)] = value;
            shown.tick[static_cast<size_t>(c)] = tick;
            const WatchCell cell = TickCell(kind, s, q);
            const int column = c + kFixedWatchColumns;
            vortanex_view_detail::setValueCell(m, rowId, column, cell.text, kind, q, withNumber);
            paintCell(rowId, column, static_cast<int>(cell.paint), h.text, h.back);
            // The band colour replaces the background that paintCell just set.
            if (cell.band)
                m.setBackColour(rowId, column, ui::rgbOf(*cell.band));
        }
        shown.valid = true;
        shown.rowText = h.text;
        shown.rowBack = h.back;
        step = 5;
        m.setIcon(rowId, 2, LastPriceIcon(q.tick_code[kLastPrc]));
        ++m_redrawCounter;
        ++vortanex_view_detail::g_quotesShown;
        // A missing hook or a false return turns the spreadsheet link off for this view.
        if (m_excelCellsLive && !(watchOpeners().excelTick && watchOpeners().excelTick(this, position, securityIndex)))
            m_excelCellsLive = false; // the spreadsheet link is gone
        return 1;
    } catch (const std::exception& e) {
        WriteLog(0, formatTextCapped(511, "SException in DisplayFeeds [%d] : [%s]", step, e.what()));
        return 0;
    } catch (...) {
        WriteLog(0, formatText("Exception in DisplayFeeds [%d]", step));
        return 0;
    }
}

// Each period drains this view's queued ticks, then publishes the changed cells and paints them at
// once.
void CVortanexView::OnTimer()
{
    if (m_freed)
        return;
    // Lets rowOfToken rebuild its index at most once in this drain.
    m_rowIndexFresh = false; // one rebuild per drain at most for a token not in the index
    m_feed->ticks().drain([this](int security) { DisplayFeeds(security); });
    // Nothing is flushed or painted in a period with no change.
    if (m_redrawCounter != 0) {
        m_redrawCounter = 0;
        m_grid->model().flush();
        // Painted in this tick: left to the window's next update request,
        // the paint came 5 to 20 ms later on a busy loop, and every quote
        // waited for it on top of the period. What is painted is what the
        // flush marked (the changed cells) and whatever else the window has
        // due, not every cell: a whole window's paint cost several
        // milliseconds that every quote of the period waited for.
        QWidget* cells = m_grid->tree()->viewport();
        // A hidden grid has nothing to paint, so no update is forced.
        if (cells->isVisible())
            QCoreApplication::sendPostedEvents(cells->window(), QEvent::UpdateRequest);
    }
}

// Fills a list that has no counted rows with seven fixed securities. Tokens not found in the table
// are skipped. The grid layout is always the user's default.
void CVortanexView::Get_Default()
{
    WriteLog(3, formatTextCapped(511, "Entry Get_Default for %s", m_list->name));
    const auto securities = SecurityTable::current();
    if (securities && CountWatchRows(*m_list) == 0) {
        static const int kExchangeTokens[7] = {1410, 1524, 14922, 1949, 2046, 9495, 2314};
        static const int kWatchTokens[7] = {2819, 3047, 29843, 3897, 4091, 4627, 18989};
        std::vector<WatchRowEntry> rows;
        for (int i = 0; i < 7; ++i) {
            int index = -1;
            // With this hook set, each security is found by exchange token on "NN" and then mapped
            // by its watch token. Otherwise the watch tokens are looked up directly.
            if (services().directWatchTokens) {
                const int byToken = securities->searchToken(kExchangeTokens[i], "NN");
                if (byToken >= 0)
                    index = securities->searchWToken(securities->row(byToken).wtoken);
            } else {
                index = securities->searchWToken(kWatchTokens[i]);
            }
            if (index >= 0)
                rows.push_back(vortanex_view_detail::builtRow(securities->row(index), index));
        }
        WatchlistTable::instance().replaceRows(m_watchIndex, std::move(rows), 10);
    }
    m_gridStateKey = vortanex_view_detail::userId() + "_DefaultGridView";
    reloadList();
    WriteLog(3, "Exit Get_Default");
}

// Lists every security whose instrument type equals the code and whose expiry text equals the
// list's name.
void CVortanexView::Get_Future(const std::string& code)
{
    m_listSource = 3;
    WriteLog(3, formatTextCapped(511, "Entry Get_Future for %s %s ", m_list->name, code.c_str()));
    std::vector<WatchRowEntry> rows;
    int capacity = 10;
    if (const auto securities = SecurityTable::current()) {
        const std::string_view listName(m_list->name);
        for (int i = 0; i < securities->count(); ++i) {
            const SecurityRecord& s = securities->row(i);
            if (s.inst_type == code && s.expiry.view() == listName) {
                // Capacity grows by 10 as rows fill it. Example: 10 matches keep 10, and an 11th
                // makes it 20.
                if (static_cast<int>(rows.size()) >= capacity)
                    capacity += 10;
                rows.push_back(vortanex_view_detail::builtRow(s, i));
            }
        }
    }
    WatchlistTable::instance().replaceRows(m_watchIndex, std::move(rows), capacity);
    reloadList();
    WriteLog(3, "Exit Get_Future");
}

// Builds a chain list around a base. The base comes from the list's stored chain or else from the
// pending open request, and the request is cleared either way. Kind 1 is an index, kinds 2 and 3 a
// security, and any other kind leaves the list as it is.
void CVortanexView::Get_Derivative(std::string& title)
{
    m_listSource = 2;
    WatchlistTable& table = WatchlistTable::instance();
    int kind = g_WatchOpenRequest.chainKind;
    int base = g_WatchOpenRequest.chainBase;
    // A stored chain needs a kind and a security that are neither -1 nor 0, and a list of type 1
    // to 3.
    const bool recorded = m_list->chainKind != -1 && m_list->chainKind != 0 && m_list->chainSecurity != -1 &&
                          m_list->chainSecurity != 0 && m_list->type >= 1 && m_list->type <= 3;
    if (recorded) {
        kind = m_list->chainKind;
        base = m_list->chainSecurity;
    }
    g_WatchOpenRequest.chainKind = -1;
    g_WatchOpenRequest.chainBase = -1;
    WriteLog(3, formatText("Entry Get_Derivative : Index %d, Type %d", base, kind));
    const auto securities = SecurityTable::current();
    if (!securities)
        return;
    std::string symbol, exch;
    int baseToken = 0;
    if (kind == 1) {
        const auto indices = IndexTable::instance().entries();
        if (base < 0 || base >= static_cast<int>(indices.size()))
            return;
        const IndexRecord& ix = indices[static_cast<size_t>(base)];
        title = std::string("Derv Chain-") + ix.name;
        exch.assign(ix.exchange, strnlen(ix.exchange, sizeof ix.exchange));
        // An index with no valid security falls back to its own code and feed code.
        if (securities->valid(ix.securityIndex)) {
            symbol = std::string(securities->row(ix.securityIndex).symbol.view());
            baseToken = securities->row(ix.securityIndex).token;
        } else {
            symbol.assign(ix.code, strnlen(ix.code, sizeof ix.code));
            baseToken = ix.feedCode;
        }
    } else if (kind == 2 || kind == 3) {
        if (!securities->valid(base))
            return;
        const SecurityRecord& s = securities->row(base);
        title = (kind == 2 ? "Derv Chain-" : "Future Chain-") + std::string(s.symbol.view());
        symbol = std::string(s.symbol.view());
        exch = std::string(s.market_exchange.view());
        baseToken = s.token;
    } else {
        return;
    }
    // Chains on "BN" come from the server, by the base's token.
    if (exch == "BN") {
        const int index = m_watchIndex;
        RunWatchExchange(this, OffUiKind::ListRows, [index, baseToken](ExchangeCancel&) { Get_Watchlist_Details(vortanex_view_detail::server(), index, baseToken, "BN"); });
        if (m_freed)
            return;
    } else if ((exch == "NN" || exch == "CN" || exch == "CM") && !recorded && !symbol.empty()) {
        std::vector<WatchRowEntry> rows;
        int capacity = 10;
        for (int i = 0; i < securities->count(); ++i) {
            const SecurityRecord& s = securities->row(i);
            // Takes every security of the same symbol and exchange, except instrument type "IN".
            if (s.symbol.view() != symbol || s.market_exchange.view() != exch || s.inst_type == "IN")
                continue;
            // Kind 3 also leaves out instrument types "OS", "OI" and "OC".
            if (kind == 3 && (s.inst_type == "OS" || s.inst_type == "OI" || s.inst_type == "OC"))
                continue;
            if (static_cast<int>(rows.size()) >= capacity)
                capacity += 10;
            rows.push_back(vortanex_view_detail::builtRow(s, i));
        }
        // A stable sort, so securities in the same place keep the order of the master table.
        std::stable_sort(rows.begin(), rows.end(), [&](const WatchRowEntry& a, const WatchRowEntry& b) {
            return vortanex_view_detail::chainPlaceOf(securities->row(a.securityIndex)) <
                   vortanex_view_detail::chainPlaceOf(securities->row(b.securityIndex));
        });
        table.replaceRows(m_watchIndex, std::move(rows), capacity);
        // The chain is recorded on the list, so reopening it finds the same base.
        table.update(m_watchIndex, [&](WatchlistRecord& r) {
            r.chainKind = kind;
            r.chainSecurity = base;
        });
    }
    reloadList();
    WriteLog(3, "Exit Get_Derivative");
}

// Asks the server for the list's rows, with no base token and no exchange. Only the log records a
// failure.
void CVortanexView::Get_Tokens()
{
    try {
        const int index = m_watchIndex;
        RunWatchExchange(this, OffUiKind::ListRows, [index](ExchangeCancel&) { Get_Watchlist_Details(vortanex_view_detail::server(), index, 0, ""); });
    } catch (...) {
        WriteLog(0, "Exception in Get_Tokens");
    }
    if (m_freed)
        return;
    reloadList();
}

// Redraws after a column change. Rows keep the order the user gave them in the grid, and the grid
// is published at once instead of on the next tick.
void CVortanexView::OnUpdateColumns()
{
    SetAccessTime();
    m_displayFlag = false;
    reloadList();
    // Read before rebuildColumns clears the grid rows.
    const std::vector<int> order = positionsInGridOrder();
    rebuildColumns();
    WriteLog(3, formatText("OnUpdateColumns : Selected Columns [%d]", m_list->columnCount));
    DisplayScrips(order);
    m_displayFlag = true;
    m_redrawCounter = 0;
    m_grid->model().flush();
    publishSecurities();
}

// Redraws after a settings change of the given kind. Kinds 1 and 9 change only the font. Every
// other kind rebuilds the rows in their grid order, and kind 8 first replaces the rows from the
// server.
void CVortanexView::MyUpdate(int kind)
{
    try {
        m_grid->setGridFont(vortanex_view_detail::gridFont(g_AppSettings.grid_font));
        if (kind != 1 && kind != 9) {
            applyGridLook();
            m_displayFlag = false;
            reloadList();
            std::vector<int> order = positionsInGridOrder();
            forgetGridRows();
            if (kind == 8) {
                // The server's rows may differ, so the old grid order no longer applies.
                order.clear(); // the list's rows are the server's anew
                std::vector<DerivaneWatchRow> rows;
                if (auto securities = SecurityTable::current()) {
                    RequestSession session{pv_user_info.session_id, vortanex_view_detail::userId(), pv_user_info.encrypt};
                    const std::string name = m_list->name;
                    RunWatchExchange(this, OffUiKind::ListRows, [&](ExchangeCancel&) { GetDerivaneWatch(vortanex_view_detail::server(), session, *securities, name, rows); });
                    if (m_freed)
                        return;
                }
                std::vector<WatchRowEntry> entries;
                for (const DerivaneWatchRow& d : rows)
                    entries.push_back({d.token, d.securityIndex, d.state, d.origin, 0, d.status, nullptr});
                WatchlistTable::instance().replaceRows(m_watchIndex, std::move(entries), 200);
                m_listSource = 4;
                reloadList();
                forgetGridRows();
            }
            DisplayScrips(order);
            m_displayFlag = true;
            publishSecurities();
        }
        ++m_redrawCounter;
        m_selectedSecurity = -1;
    } catch (...) {
        WriteLog(0, "Exception in CVortanexView::MyUpdate");
    }
}

// Runs grid layout commands for this view.
void CVortanexView::OnGridCommand(int commandId)
{
    const std::string defaultKey = vortanex_view_detail::userId() + "_DefaultGridView";
    switch (commandId) {
    // 32935 turns font-scaled widths on and 32936 turns them off.
    case 32935:
    case 32936:
        m_grid->SetFontScaledColumnWidths(commandId == 32935);
        ++m_redrawCounter;
        m_selectedSecurity = -1;
        break;
    case 32966: {
        // Saves this grid's layout as the user's default and under every list's name. Each open
        // view then loads its own layout, the default if it has no key.
        m_grid->saveLayout(defaultKey);
        WatchlistTable& table = WatchlistTable::instance();
        for (int i = 0; i < table.count(); ++i)
            m_grid->saveLayout(vortanex_view_detail::userId() + "_" + table.record(i).name);
        for (CVortanexView* v : openViews())
            v->m_grid->LoadGridState(v->m_gridStateKey.empty() ? defaultKey : v->m_gridStateKey);
        break;
    }
    case 32967:
        // Loads the user's default layout into this grid only.
        m_grid->loadLayout(defaultKey);
        break;
    case 32968: {
        WatchlistTable& table = WatchlistTable::instance();
        // Copies this grid's layout to every list's name without reloading other views.
        for (int i = 0; i < table.count(); ++i)
            m_grid->saveLayout(vortanex_view_detail::userId() + "_" + table.record(i).name);
        MsgBoxInfoCaption("Settings applied to all the watchlists", "Client Message");
        break;
    }
    default:
        break;
    }
}

// Releases the view's links. It runs once, whichever of the destructor or closeView comes first.
void CVortanexView::FreeAllVariables()
{
    if (m_freed)
        return;
    m_freed = true;
    WriteLog(1, "Entry : CVortanexView::FreeAllVariables");
    try {
        // The feed is marked closing first, before the slot is released, so no more ticks are
        // routed to this view.
        m_feed->setClosing();
        m_displayFlag = false;
        if (m_windowSlot >= 0) {
            WatchFeedLink::removeWatchInfoDlgRef(m_windowSlot);
            WatchFeedLink::releaseSlot(m_windowSlot);
        }
        m_ticker->stopAll();
        // Called after the slot is freed, so the tokens this view watched are recounted without
        // it.
        WatchFeedLink::updateFeedsToken();
        if (m_watchIndex >= 0)
            vortanex_view_detail::tellPane(1, m_watchIndex);
        m_excelCellsLive = false;
        if (watchOpeners().excelViewGone)
            watchOpeners().excelViewGone(this);
        m_windowSlot = -1;
        WriteLog(1, "Exit : CVortanexView::FreeAllVariables");
    } catch (...) {
        WriteLog(0, "CVortanexView::FreeAllVariables");
    }
}

// Closes the view without waiting for ticks: display goes off and the slot's dialog reference is
// dropped before the queued close.
void CVortanexView::Close_Window()
{
    try {
        m_displayFlag = false;
        WatchFeedLink::removeWatchInfoDlgRef(m_windowSlot);
        closeView();
    } catch (...) {
        WriteLog(0, "Exception in CVortanexView::Close_Window");
    }
}

// Closes through the MDI sub-window when there is one, which runs closeEvent. Otherwise it frees,
// hides and deletes the view itself.
void CVortanexView::closeView()
{
    // Queued, as the close command was posted: the caller's stack may still
    // be inside this view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Marks this close as coming from code, so closeEvent does not ask to keep the list.
            m_closingQuietly = true;
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
                sub->close();
            } else {
                FreeAllVariables();
                hide();
                deleteLater();
            }
        },
        Qt::QueuedConnection);
}

// Asks to keep unsaved work only for a user's close of a stored or default list (source 0 or 1). A
// refusal keeps the window open.
void CVortanexView::closeEvent(QCloseEvent* event)
{
    if (!m_closingQuietly && !m_freed && m_watchIndex >= 0 && m_listSource <= 1) {
        // KeepWatchlistWork may delete the view while it runs, so the guard is checked before any
        // member is used.
        const QPointer<CVortanexView> self(this);
        const bool keep = KeepWatchlistWork(m_watchIndex, this, [self] { return self && self->saveList(true); });
        if (!self)
            return;
        if (!keep) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
}

void CVortanexView::resizeEvent(QResizeEvent* event)
{
    SetAccessTime();
    QWidget::resizeEvent(event);
    // Keeps the 2-pixel inset set in the constructor.
    m_grid->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
}

char CVortanexView::OrderKeySide(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Forwards to the shared key map, so the filter and the frame read order keys the same way.
    return ::OrderKeySide(qtKey, modifiers);
}

// Handles the grid's keys, double clicks and right clicks before the grid and the frame do. Events
// for other objects pass on unchanged.
bool CVortanexView::eventFilter(QObject* watched, QEvent* event)
{
    QTreeView* tree = m_grid ? m_grid->tree() : nullptr;
    if (!tree || (watched != tree && watched != tree->viewport()))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claiming the key here keeps the frame's accelerator from firing;
        // the key press then reaches the grid.
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true for ShortcutOverride claims the key, so the KeyPress that follows reaches
        // this filter.
        if (OrderKeySide(key->key(), key->modifiers()) != 0 || ClaimsGridKey(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const char side = OrderKeySide(key->key(), key->modifiers());
        if (side == 0) {
            if (HandleGridKey(key->key(), key->modifiers(), key->text()))
                return true;
            break;
        }
        // Swallowed even when trading is off, so it never edits or moves the grid.
        if (TradingAllowed() && !RefuseWhileLocked("Place Order."))
            side == 'B' ? OnPopupBuy() : OnPopupSell();
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Only double clicks on the cells open market depth. A double click on the header passes
        // on.
        if (watched == tree->viewport()) {
            if (!RefuseWhileLocked("proceed."))
                OnPopupMarketDepth();
            return true;
        }
        break;
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // The menu opens at the event's screen position, for both mouse and keyboard requests.
        OnContextMenu(menu->globalPos());
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Returns the security of the grid's current row, or -1. It maps through any sorting or filtering
// proxy to the model row, then through the row's stored list position.
int CVortanexView::currentRowSecurity() const
{
    QTreeView* tree = m_grid->tree();
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid())
        return -1;
    QModelIndex source = current;
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(tree->model()))
        source = proxy->mapToSource(current);
    const ui::GridModel& m = m_grid->model();
    const int rowId = m.rowIdOf(source);
    const int* position = rowId >= 0 ? m.rowDataAs<int>(rowId) : nullptr;
    if (!position || *position < 0 || *position >= static_cast<int>(m_list->rows.size()))
        return -1;
    const int security = m_list->rows[static_cast<size_t>(*position)].securityIndex;
    const auto table = SecurityTable::current();
    // A security no longer in the current table gives -1.
    return table && table->valid(security) ? security : -1;
}

// Opens an order form for the current row. With no valid row, the form still opens with security
// -1, and the log tells whether anything was selected.
void CVortanexView::orderFromRow(char side)
{
    WatchOrderSource source;
    source.securityIndex = currentRowSecurity();
    source.listType = m_list->type;
    source.listId = m_list->id;
    if (source.securityIndex < 0) {
        const QItemSelectionModel* selection = m_grid->tree()->selectionModel();
        WriteLog(0, selection && selection->hasSelection() ? "No Row selected on Buy 1." : "No Row selected on Buy 2.");
    }
    OpenOrderFromWatch(source, side, this);
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupBuy() { orderFromRow('B'); }

void CVortanexView::OnPopupSell() { orderFromRow('S'); }

// Shows the context menu and runs the chosen command. A choice of 0 runs nothing, and `step` tells
// the logs whether building or picking the menu failed.
void CVortanexView::OnContextMenu(const QPoint& globalPos)
{
    SetAccessTime();
    int step = 1;
    try {
        const ui::MenuSpec menu = BuildContextMenu();
        step = 4;
        const int chosen = ui::prompter().pickMenuCommand(menu, globalPos.x(), globalPos.y());
        if (chosen != 0)
            OnCommand(chosen);
    } catch (const std::exception& e) {
        WriteLog(0, formatTextCapped(511, "SException in OnContextMenu(WL) : [%s] at [%d]", e.what(), step));
    } catch (...) {
        WriteLog(0, formatText("Exception in OnContextMenu(WL) at %d", step));
    }
    m_selectedSecurity = -1;
}

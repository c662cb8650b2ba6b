// The market watch's row menu, its keys and the commands behind them: the
// windows a row opens, the watch-list dialogs, editing the list (add,
// remove, cut, paste, save, columns, CSV, type-ahead), the books, the
// leveraged orders and the broker's web pages.
//
// The feed and server headers come before any Qt header: a member of the feed
// tables is named like one of Qt's keyword macros.
#include "watch/WatchFeed.h"

#include "server/InternetErrors.h"
#include "server/SecurityTable.h"
#include "server/ServerRequests.h"

#include "frame/CWebLinks.h"
#include "frame/WatchOrderCommands.h"

#include "watch/CVortanexView.h"

#include "app/base/ActivityStamp.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/OrderFormOpener.h"
#include "frame/OrderFormService.h"
#include "frame/controls/CMyGridCtrl.h"
#include "watch/CColumnSelect.h"
#include "watch/CScrip.h"
#include "watch/CWatch.h"
#include "watch/WatchCommands.h"
#include "watch/WatchExchange.h"
#include "frame/WatchOpeners.h"
#include "watch/WatchTextRules.h"
#include "watch/WatchlistSave.h"
#include "watch/WatchlistServer.h"
#include "watch/base/WatchlistTable.h"

#include "pf/clock.h"
#include "ui/modal_host.h"
#include "ui/prompter.h"

#include <QAbstractProxyModel>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <set>

namespace vortanex_view_commands_detail {
namespace {

// Command ids shared by the menu template, the kCommands table and the key handler. OnCommand
// finds the handler by id, so a menu item, a kCommands entry and any key that reaches the same
// command must all use one value. The two grid-layout ids also go to OnGridCommand unchanged.
enum : int {
    ID_BUY = 32972, ID_SELL = 32974, ID_MAXI_BUY = 33003, ID_MAXI_SELL = 33004, ID_ADD_SCRIP = 32976,
    ID_REMOVE_SCRIP = 32977, ID_DETAILS = 32978, ID_PELLBROOK = 32969, ID_DEPTH = 32979, ID_SELECT_COLUMNS = 32987,
    ID_SIZE_CONTENT = 32935, ID_SIZE_SCREEN = 32936, ID_CUT = 32938, ID_PASTE = 32939, ID_EXCEL = 33315,
    ID_WL_ADD = 32980, ID_WL_VIEW = 32981, ID_WL_DELETE = 32982, ID_WL_RENAME = 32983, ID_WL_SAVE = 32984,
    ID_DERIVATIVE = 32985, ID_FUTURE = 32960, ID_BASKET = 32986, ID_CSV = 32989, ID_NEWS = 32929,
    ID_COMPANY_PROFILE = 32928, ID_INTRADAY = 32990, ID_EOD = 32991, ID_ALERT = 32992, ID_ORDERS = 33304,
    ID_TRADES = 33305, ID_GTC = 33306,
};

// The row cap used by both additions. OnPopupAddscrip refuses once the count is above 99, so a
// list of 99 rows may still take one more. OnMenuPasteScrip stops at 100 or more.
constexpr int kMaxRows = 100;

// The action a command key of the grid names when the terminal is locked.
const char* keyLockAction(int key, Qt::KeyboardModifiers m)
{
    // Only shifted keys name their own action. F3 names orders, F8 names trades, and every other
    // shifted command key names placing an order. Unshifted command keys, such as Ctrl+X, Ctrl+V,
    // F5, Insert and Delete, fall to the general "proceed." text. The caller has already removed
    // the keypad bit from m.
    if (m != Qt::ShiftModifier)
        return "proceed.";
    if (key == Qt::Key_F3)
        return "View Orders.";
    if (key == Qt::Key_F8)
        return "View Trades.";
    return "Place Order.";
}

// The fixed-width user id as a std::string. It is the first part of every grid-layout key, which
// has the form "<user>_<list name>".
std::string userIdText() { return std::string(FixedTextView(pv_user_info.user_id)); }
// Holds one "%s" that replaceFirst fills with the URL-encoded query. It is used only when no
// address is configured.
constexpr const char* kDefaultNewsUrl = "https://news.google.com/search?q=%s";

// A display key inside a menu text: '&' would become a mnemonic.
std::string menuText(const std::string& text)
{
    // Doubles every '&', so "M&M" becomes "M&&M" and shows as written instead of underlining the
    // second M.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

std::string fill(const char* format, const std::string& key)
{
    // Only the key is escaped, so the format's own '&' stays a mnemonic. For example, fill("&Buy
    // %s", "M&M") gives "&Buy M&&M".
    return formatText(format, menuText(key).c_str());
}

// A leaf with the given id and text. A separator is a leaf with id 0 and empty text. removeId and
// enableItems skip id 0, so separators and submenu headers are never removed or re-enabled.
ui::MenuItem item(int id, const char* text) { return ui::MenuItem{id, text, false, true, {}}; }
ui::MenuItem separator() { return ui::MenuItem{0, "", false, true, {}}; }

std::vector<ui::MenuItem> menuTemplate()
{
    // BuildContextMenu renames and inserts by top-level position. Positions 0 and 1 must stay Buy
    // and Sell, 5 Remove Scrip and 6 Details, and position 7 is where the per-row items go in,
    // just above Pellbrook Trends. Reordering the first eight entries would put the wrong names on
    // them.
    ui::MenuItem columns{0, "Columns", false, true,
                         {item(ID_SELECT_COLUMNS, "Selec&t Columns"), separator(),
                          item(ID_SIZE_CONTENT, "Size to Content"), item(ID_SIZE_SCREEN, "Size to Screen")}};
    ui::MenuItem move{0, "Move Scrips", false, true, {item(ID_CUT, "Cut selected"), item(ID_PASTE, "Paste selected")}};
    ui::MenuItem lists{0, "&Watchlist", false, true,
                       {item(ID_WL_ADD, "Add Watchlist"), item(ID_WL_VIEW, "&View Watchlist"),
                        item(ID_WL_DELETE, "&Delete Watchlist"), item(ID_WL_RENAME, "&Rename Watchlist"),
                        item(ID_WL_SAVE, "&Save Watchlist")}};
    return {item(ID_BUY, "&Buy"), item(ID_SELL, "&Sell"), item(ID_MAXI_BUY, "Maxivane Buy"),
            item(ID_MAXI_SELL, "Maxivane Sell"), item(ID_ADD_SCRIP, "&Add Scrip"),
            item(ID_REMOVE_SCRIP, "&Remove Scrip"), item(ID_DETAILS, "Scrip &Details"),
            item(ID_PELLBROOK, "Pellbrook Trends"), separator(), item(ID_DEPTH, "&Market Depth"), separator(),
            columns, move, separator(), item(ID_EXCEL, "Export to &Excel"), separator(), lists,
            item(ID_DERIVATIVE, "Derivative &Chain"), item(ID_FUTURE, "&Future Chain"),
            item(ID_BASKET, "Basket &Order"), item(ID_CSV, "Save as CS&V"), separator(),
            item(ID_NEWS, "Google &News"), item(ID_COMPANY_PROFILE, "Company &Profile")};
}

// Deletes an item by id anywhere in the menu.
void removeId(std::vector<ui::MenuItem>& items, int id)
{
    // Erases every item with this id at any depth. When an item is erased, erase returns the next
    // item, so the loop does not skip it. Id 0 is never matched, which keeps separators and
    // submenus.
    for (auto it = items.begin(); it != items.end();) {
        if (it->id == id && id != 0) {
            it = items.erase(it);
            continue;
        }
        removeId(it->children, id);
        ++it;
    }
}

ui::MenuItem* findId(std::vector<ui::MenuItem>& items, int id)
{
    // Searches depth first and returns the first match. It returns null when no item has the id,
    // for example after removeId has taken it out.
    for (ui::MenuItem& i : items) {
        if (i.id == id)
            return &i;
        if (ui::MenuItem* c = findId(i.children, id))
            return c;
    }
    return nullptr;
}

void insertAt(std::vector<ui::MenuItem>& items, size_t position, ui::MenuItem item)
{
    // The position is limited to the size, so inserting past the end of a shorter menu appends the
    // item.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(position, items.size())), std::move(item));
}

void renameAt(std::vector<ui::MenuItem>& items, size_t position, std::string text)
{
    // Touches the top level only. A position past the end is ignored without notice.
    if (position < items.size())
        items[position].text = std::move(text);
}

void enableItems(std::vector<ui::MenuItem>& items, const std::function<bool(int)>& rule)
{
    // Every item with a non-zero id gets its enabled state from the rule, submenu children
    // included. Headers and separators keep the state menuTemplate gave them.
    for (ui::MenuItem& i : items) {
        if (i.id != 0)
            i.enabled = rule(i.id);
        enableItems(i.children, rule);
    }
}

// Instrument types treated as options. For them, BuildContextMenu drops the Maxivane items and
// maxivaneOrder uses order mark -1.
bool isOption(std::string_view t) { return t == "OS" || t == "OI" || t == "OC"; }

bool activeClient()
{
    // False when there is no active client entry or the entry is not active. Basket, GTC and
    // Maxivane orders stop with "Please Activate a Client" in that case.
    const ClientInfo* client = ActiveClientEntry();
    return client && client->active;
}

std::string activeClientCode()
{
    // Empty when there is no active client. The basket order passes only the first 11 characters
    // of this code.
    const ClientInfo* client = ActiveClientEntry();
    return client ? std::string(FixedTextView(client->client_code)) : std::string();
}

void inputError(const std::string& text) { MsgBoxInfoCaption(text, "Input Error"); }

// What a menu command needs to be enabled: the selection and the list hold
// some of these, a command is enabled when it needs nothing they do not hold.
constexpr unsigned kNothing = 0, kOneRow = 1, kTrading = 2, kOwnList = 4, kNotBrokerList = 8, kAlerts = 16,
                   kNever = 32, kNseEquity = 64;

// Adapts a member function that takes no arguments to the handler signature of kCommands. The
// command id is dropped.
template <void (CVortanexView::*Handler)()>
void run(CVortanexView& view, int) { (view.*Handler)(); }

// The layout commands share one handler, so the id is passed on and OnGridCommand tells the
// commands apart.
void runGridCommand(CVortanexView& view, int id) { view.OnGridCommand(id); }

// These texts are passed to RefuseWhileLocked. keyLockAction returns the same texts for keys, so a
// key and its menu command name the same action.
constexpr const char* kPlaceOrder = "Place Order.";
constexpr const char* kProceed = "proceed.";

// The view's commands: the handler, when the menu enables it, and the action
// named when the terminal is locked. A command without a handler is run by
// OnCommand itself.
struct ViewCommand {
    // The id that commandOf matches against menu and key ids.
    int id;
    // Null only for ID_EXCEL, which OnCommand handles in its switch.
    void (*handler)(CVortanexView& view, int id);
    // A bit set of kOneRow, kTrading and the rest. The command is enabled only when every bit it
    // needs is held.
    unsigned needs;
    // The text RefuseWhileLocked shows when the terminal is locked.
    const char* lockAction;
};

// ID_WL_ADD needs kNever, a bit BuildContextMenu never sets, so that item is always grey.
// OnCommand still runs it when the id arrives another way. Ids not listed here are enabled in the
// menu and locked under "proceed.".
const ViewCommand kCommands[] = {
    {ID_BUY, run<&CVortanexView::OnPopupBuy>, kOneRow | kTrading, kPlaceOrder},
    {ID_SELL, run<&CVortanexView::OnPopupSell>, kOneRow | kTrading, kPlaceOrder},
    {ID_MAXI_BUY, run<&CVortanexView::OnPopupMaxivaneBuy>, kOneRow | kTrading, kPlaceOrder},
    {ID_MAXI_SELL, run<&CVortanexView::OnPopupMaxivaneSell>, kOneRow | kTrading, kPlaceOrder},
    {ID_ADD_SCRIP, run<&CVortanexView::OnPopupAddscrip>, kOwnList, kProceed},
    {ID_REMOVE_SCRIP, run<&CVortanexView::OnPopupRemovescript>, kOwnList, kProceed},
    {ID_DETAILS, run<&CVortanexView::OnPopupScripDetails>, kOneRow, kProceed},
    {ID_PELLBROOK, run<&CVortanexView::OnPopupPellbrook>, kNothing, kProceed},
    {ID_DEPTH, run<&CVortanexView::OnPopupMarketDepth>, kOneRow, kProceed},
    {ID_SELECT_COLUMNS, run<&CVortanexView::OnPopupSelectcolumn>, kNothing, kProceed},
    {ID_SIZE_CONTENT, runGridCommand, kNothing, kProceed},
    {ID_SIZE_SCREEN, runGridCommand, kNothing, kProceed},
    {ID_CUT, run<&CVortanexView::OnMenuCutScrip>, kNothing, kProceed},
    {ID_PASTE, run<&CVortanexView::OnMenuPasteScrip>, kNothing, kProceed},
    {ID_EXCEL, nullptr, kNothing, kProceed},
    {ID_WL_ADD, run<&CVortanexView::OnPopupWatchlistAddwatchlist>, kNever, kProceed},
    {ID_WL_VIEW, run<&CVortanexView::OnPopupWatchlistViewwatchlist>, kNotBrokerList, kProceed},
    {ID_WL_DELETE, run<&CVortanexView::OnPopupWatchlistRemovewatchlist>, kNotBrokerList, kProceed},
    {ID_WL_RENAME, run<&CVortanexView::OnPopupWatchlistRenamewatchlist>, kNotBrokerList, kProceed},
    {ID_WL_SAVE, run<&CVortanexView::OnPopupWatchlistSavewatchlist>, kNotBrokerList, kProceed},
    // Chains are of an NSE equity's derivatives: on any other row they are grey.
    {ID_DERIVATIVE, run<&CVortanexView::OnPopupDerivative>, kOneRow | kNseEquity, kProceed},
    {ID_FUTURE, run<&CVortanexView::OnPopupFuture>, kOneRow | kNseEquity, kProceed},
    {ID_BASKET, run<&CVortanexView::OnPopupBasketOrder>, kTrading, kPlaceOrder},
    {ID_CSV, run<&CVortanexView::OnSaveAsCsv>, kNothing, kProceed},
    {ID_NEWS, run<&CVortanexView::OnMenuGoogleNews>, kNothing, kProceed},
    {ID_COMPANY_PROFILE, run<&CVortanexView::OnMenuCompanyProfile>, kNothing, kProceed},
    {ID_INTRADAY, run<&CVortanexView::OnIntraDayChart>, kNothing, kProceed},
    {ID_EOD, run<&CVortanexView::OnEodChart>, kNothing, kProceed},
    {ID_ALERT, run<&CVortanexView::OnSetAlert>, kAlerts, "Set Alert."},
    {ID_ORDERS, run<&CVortanexView::OnOrderReport>, kNothing, "View Orders."},
    {ID_TRADES, run<&CVortanexView::OnTradeReport>, kNothing, "View Trades."},
    {ID_GTC, run<&CVortanexView::OnPlaceGTCOrder>, kNothing, kPlaceOrder},
};

// A linear scan of about thirty entries. Returns null for an unknown id, which enableItems treats
// as enabled.
const ViewCommand* commandOf(int id)
{
    for (const ViewCommand& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Opens an outside address in the desktop browser; http and https only.
void openOutside(const std::string& address)
{
    // The scheme is checked before any opener is called, so neither an installed desktop opener
    // nor QDesktopServices ever sees another scheme. An opener installed by the application takes
    // precedence. A failure is only logged.
    const QUrl url(QString::fromStdString(address));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        WriteLog(0, "Not an http or https address, not opened: " + address);
        return;
    }
    if (watchOpeners().desktop) {
        watchOpeners().desktop(address);
        return;
    }
    if (!QDesktopServices::openUrl(url))
        WriteLog(0, "The desktop browser could not open " + address);
}

// The outside news address: "News_Url" of Vortanex.ini, else the default.
std::string newsAddress()
{
    // An empty configured value falls back to the default address.
    std::string url = ConfiguredNewsUrl();
    return url.empty() ? std::string(kDefaultNewsUrl) : url;
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with)
{
    // Only the first occurrence is replaced. A configured address without "%s" opens unchanged,
    // without the query.
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// "%s/qtrade/qlogin.exe?%s" with the request encoded as the session's
// requests are; empty when it cannot be encoded.
std::string qloginAddress(const std::string& request)
{
    // With the session's encrypt flag off, the request is sent as it is. With it on, the request
    // is encrypted and then URL-encoded. The result is Redirect_Url + "/qtrade/qlogin.exe?" +
    // query. An empty string means encryption failed and the caller must not open anything.
    std::string query = request;
    if (pv_user_info.encrypt != 0) {
        std::string encoded;
        if (!EncryptRequest(request, encoded)) {
            WriteLog(0, "The page request could not be encoded");
            return {};
        }
        query = UrlEncode(encoded, true);
    }
    return std::string(FixedTextView(g_Config.Redirect_Url)) + "/qtrade/qlogin.exe?" + query;
}

void openInBrowserWindow(const std::string& address, const std::string& title)
{
    // An application without a browser opener tells the user it is not available.
    if (watchOpeners().browser)
        watchOpeners().browser(address, title);
    else
        TellNotAvailable("Browser");
}

TypeAheadPrefix& typeAhead()
{
    // One prefix shared by every market-watch view, built on first use. Select_Row_ByChar feeds it
    // each typed character together with the current seconds.
    static TypeAheadPrefix prefix;
    return prefix;
}

} // namespace
} // namespace vortanex_view_commands_detail

// --- rows ---------------------------------------------------------------------

std::vector<int> CVortanexView::rowsInGridOrder(bool selectedOnly) const
{
    // Walks the view's model, which may be a sort or filter proxy, so ids come out in on-screen
    // order and rows the filter hides are left out. Each shown row is mapped back to the source
    // model to read its row id. Selection is tested on the view's row index at the top level.
    // Group rows and rows without an id are skipped.
    std::vector<int> out;
    QTreeView* tree = m_grid->tree();
    QAbstractItemModel* model = tree->model();
    if (!model)
        return out;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
    const QItemSelectionModel* selection = tree->selectionModel();
    const ui::GridModel& m = m_grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        if (selectedOnly && !(selection && selection->isRowSelected(r, QModelIndex())))
            continue;
        const QModelIndex shown = model->index(r, 0);
        const int rowId = m.rowIdOf(proxy ? proxy->mapToSource(shown) : shown);
        if (rowId >= 0 && !m.isGroup(rowId))
            out.push_back(rowId);
    }
    return out;
}

int CVortanexView::rowSecurity(int rowId) const
{
    // The grid row's data holds a position in the row array. A missing datum, a position outside
    // m_list->rows, or a security the current table rejects all give -1.
    const int* position = rowId >= 0 ? m_grid->model().rowDataAs<int>(rowId) : nullptr;
    if (!position || *position < 0 || *position >= static_cast<int>(m_list->rows.size()))
        return -1;
    const int security = m_list->rows[static_cast<size_t>(*position)].securityIndex;
    const auto table = SecurityTable::current();
    return table && table->valid(security) ? security : -1;
}

void CVortanexView::ListRenamed()
{
    // Reloads first, so the title and the layout key take the name the table now holds. The key
    // has the same "<user>_<name>" form that saveList writes.
    reloadList();
    const std::string name = m_list->name;
    setWindowTitle(QString::fromStdString("Watchlist - " + name));
    m_gridStateKey = vortanex_view_commands_detail::userIdText() + "_" + name;
}

// --- menu and keys -----------------------------------------------------------

ui::MenuSpec CVortanexView::BuildContextMenu()
{
    using namespace vortanex_view_commands_detail;
    // Reset on every build. A security is remembered only when exactly one valid row is selected,
    // and each command clears it again after running.
    m_menuOnOneRow = false;
    m_selectedSecurity = -1;
    std::vector<ui::MenuItem> items = menuTemplate();
    // In on-screen order, only the rows the filter shows.
    const std::vector<int> selected = rowsInGridOrder(true);
    const bool trading = TradingAllowed();
    // With no selection, every row-specific command is removed. Add Scrip, Paste, the column items
    // and the watch-list items stay.
    if (selected.empty()) {
        for (int id : {ID_CUT, ID_NEWS, ID_COMPANY_PROFILE, ID_REMOVE_SCRIP, ID_DETAILS, ID_DEPTH, ID_BASKET, ID_DERIVATIVE,
                       ID_BUY, ID_SELL, ID_MAXI_BUY, ID_MAXI_SELL, ID_PELLBROOK})
            removeId(items, id);
    } else if (selected.size() == 1) {
        // A single selected row whose security is gone leaves the template unchanged and the
        // one-row bit unset.
        const int security = rowSecurity(selected.front());
        const auto table = SecurityTable::current();
        if (security >= 0 && table) {
            m_menuOnOneRow = true;
            m_selectedSecurity = security;
            const SecurityRecord& s = table->row(security);
            const std::string key(s.displayKey().view());
            // The renames by position happen while positions 0–6 still hold Buy, Sell, Add, Remove
            // and Details. Inserting at 7 does not move them.
            renameAt(items, 0, fill("&Buy %s", key));
            renameAt(items, 1, fill("&Sell %s", key));
            // Remove is named after the key only on lists with an id, the ones Remove can act on.
            if (m_list->id >= 0)
                renameAt(items, 5, fill("&Remove %s", key));
            // Each later insertion at 7 lands above the earlier ones. The final order from 7 is
            // Trades, Orders, Alert, Eod when present, Intraday, GTC when trading, then Pellbrook.
            if (trading)
                insertAt(items, 7, ui::MenuItem{ID_GTC, fill("Place %s GTC Order", key), false, true, {}});
            renameAt(items, 6, fill("%s &Details", key));
            insertAt(items, 7, ui::MenuItem{ID_INTRADAY, fill("%s &Intraday Chart", key), false, true, {}});
            // The end-of-day chart item is offered only for the EQ and BE instrument types.
            if (s.inst_type == "EQ" || s.inst_type == "BE")
                insertAt(items, 7, ui::MenuItem{ID_EOD, fill("%s &Eod Chart", key), false, true, {}});
            insertAt(items, 7, ui::MenuItem{ID_ALERT, fill("%s Set A&lert", key), false, true, {}});
            insertAt(items, 7, ui::MenuItem{ID_ORDERS, fill("%s Orders", key), false, true, {}});
            insertAt(items, 7, ui::MenuItem{ID_TRADES, fill("%s Trades", key), false, true, {}});
            // Pellbrook has been pushed down by the insertions, so it is found by id instead of by
            // position.
            if (ui::MenuItem* p = findId(items, ID_PELLBROOK))
                p->text = fill("%s Pellbrook Trends", key);
            // Option rows, and every row of a list of type 9, get no Maxivane orders.
            if (isOption(s.inst_type.view()) || m_list->type == 9) {
                removeId(items, ID_MAXI_BUY);
                removeId(items, ID_MAXI_SELL);
            }
            // A CO, CF or CM code in either the exchange or the instrument type drops the news and
            // company-profile pages.
            if (s.market_exchange == "CO" || s.market_exchange == "CF" || s.market_exchange == "CM" ||
                s.inst_type == "CO" || s.inst_type == "CF" || s.inst_type == "CM") {
                removeId(items, ID_NEWS);
                removeId(items, ID_COMPANY_PROFILE);
            }
        }
    } else {
        // With several rows selected, GTC is offered without a key in its text. It needs nothing,
        // so it stays enabled even when trading is off.
        insertAt(items, 7, ui::MenuItem{ID_GTC, "Place GTC Order", false, true, {}});
        for (int id : {ID_NEWS, ID_COMPANY_PROFILE, ID_PELLBROOK})
            removeId(items, id);
    }
    // Cut shows only when rows are selected and no earlier cut is waiting. Ctrl+X can still reach
    // the cut when one is waiting, and then asks whether to discard it.
    if (!selected.empty() && !cutScrips().empty())
        removeId(items, ID_CUT);

    // "NN" with "EQ" is the pairing the chain commands require, and openChainOf checks it again.
    const auto rows = SecurityTable::current();
    const bool nseEquity = m_menuOnOneRow && rows && rows->valid(m_selectedSecurity)
        && rows->row(m_selectedSecurity).market_exchange == "NN" && rows->row(m_selectedSecurity).inst_type == "EQ";
    // Example: one valid row, trading allowed, own list of type 0, no alert opener. Held is then
    // 1|2|4|8 = 15. Buy needs 3, and 3 & ~15 = 0, so Buy is enabled. Derivative needs 1|64, and
    // bit 64 is missing, so it is grey.
    const unsigned held = (m_menuOnOneRow ? kOneRow : 0u) | (trading ? kTrading : 0u) | (nseEquity ? kNseEquity : 0u)
        | (m_list->id >= 0 && m_list->type < 2 ? kOwnList : 0u) | (m_list->type != 2 ? kNotBrokerList : 0u)
        | (watchOpeners().alert ? kAlerts : 0u);
    // An id not in kCommands is always enabled.
    enableItems(items, [held](int id) {
        const ViewCommand* command = commandOf(id);
        return !command || (command->needs & ~held) == 0;
    });
    ui::MenuSpec menu;
    menu.items = std::move(items);
    return menu;
}

void CVortanexView::OnCommand(int id)
{
    using namespace vortanex_view_commands_detail;
    // The lock check runs before the switch, so a locked terminal runs nothing. An unknown id is
    // checked under "proceed.".
    const ViewCommand* command = commandOf(id);
    // Refused before the command stamps the activity time or asks anything.
    if (RefuseWhileLocked(command ? command->lockAction : kProceed)) {
        m_selectedSecurity = -1;
        return;
    }
    switch (id) {
    // ID_EXCEL has no handler in kCommands. The export runs here when the application installed
    // one.
    case ID_EXCEL:
        if (watchOpeners().exportToExcel)
            watchOpeners().exportToExcel(this);
        else
            TellNotAvailable("Export to Excel");
        break;
    default:
        if (command && command->handler)
            command->handler(*this, id);
        break;
    }
    // Cleared on every path that ran a command, so a later key or menu does not reuse the row the
    // menu was built on.
    m_selectedSecurity = -1;
}

bool CVortanexView::ClaimsGridKey(int key, Qt::KeyboardModifiers mods)
{
    // The keypad bit is removed first, so keypad + and - are claimed exactly like the
    // main-keyboard keys.
    const Qt::KeyboardModifiers m = mods & ~Qt::KeypadModifier;
    if (m == Qt::ShiftModifier)
        return key == Qt::Key_Plus || key == Qt::Key_F1 || key == Qt::Key_Equal || key == Qt::Key_Minus ||
               key == Qt::Key_F2 || key == Qt::Key_Underscore || key == Qt::Key_F3 || key == Qt::Key_F8;
    if (m == Qt::ControlModifier)
        return key == Qt::Key_X || key == Qt::Key_V;
    if (m == Qt::NoModifier)
        return key == Qt::Key_F5 || key == Qt::Key_Insert || key == Qt::Key_Delete;
    return false;
}

bool CVortanexView::HandleGridKey(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    (void)text;
    // Keypad presses are compared with the same modifier set as ClaimsGridKey uses.
    const Qt::KeyboardModifiers m = mods & ~Qt::KeypadModifier;
    // The command keys pass the view's lock check; moving about does not.
    if (ClaimsGridKey(key, mods) && RefuseWhileLocked(vortanex_view_commands_detail::keyLockAction(key, m)))
        return true;
    // Shift with +, = or F1 opens a Maxivane buy, and Shift with -, _ or F2 a Maxivane sell. These
    // go straight to the handlers and skip OnCommand.
    if (m == Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_Plus:
        case Qt::Key_F1:
        case Qt::Key_Equal: OnPopupMaxivaneBuy(); return true;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
        case Qt::Key_F2: OnPopupMaxivaneSell(); return true;
        case Qt::Key_F3: OnOrderReport(); return true;
        case Qt::Key_F8: OnTradeReport(); return true;
        default: break;
        }
    }
    // Control with any key other than X or V is not taken, so it passes on to the grid.
    if (m == Qt::ControlModifier) {
        if (key == Qt::Key_X) {
            OnMenuCutScrip();
            return true;
        }
        if (key == Qt::Key_V) {
            OnMenuPasteScrip();
            return true;
        }
        return false;
    }
    // Alt and combined modifiers are never taken. A plain or shifted key goes on to the switch
    // below.
    if (m != Qt::NoModifier && m != Qt::ShiftModifier)
        return false;
    switch (key) {
    case Qt::Key_F5: OnPopupMarketDepth(); return true;
    case Qt::Key_Insert: OnPopupAddscrip(); return true; // refuses with the reason on a list of the broker
    case Qt::Key_Delete:
        // On a list without an id, Delete is swallowed without a message, whereas
        // OnPopupRemovescript would explain the refusal.
        if (m_list->id >= 0)
            OnPopupRemovescript();
        return true;
    // Escape first drops a pending menu selection. With none pending it passes to the grid.
    case Qt::Key_Escape:
        if (m_selectedSecurity >= 0) {
            m_selectedSecurity = -1;
            return true;
        }
        return false;
    default: break;
    }
    // Letters, digits and '&' extend the prefix: symbols such as "3MINDIA"
    // and "M&M" are typed as they are written.
    char typed = 0;
    // Qt's key codes for A–Z and for 0–9 are contiguous, so the offset gives the character. Key_M
    // gives 'M' whether or not Shift is down, so type-ahead always sees upper case.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        typed = static_cast<char>('A' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        typed = static_cast<char>('0' + (key - Qt::Key_0));
    else if (key == Qt::Key_Ampersand)
        typed = '&';
    // While a menu selection is pending, letters do not move the row.
    if (typed != 0 && m_selectedSecurity < 0) {
        Select_Row_ByChar(typed);
        return true;
    }
    return false;
}

// --- windows a row opens -------------------------------------------------------

void CVortanexView::runOnSecurity(const char* command, bool selectedFirst, const std::function<void(int)>& open)
{
    // Stamps the activity time, then chooses the security. When selectedFirst is set, the one-row
    // menu's security wins over the current row. Every exception from the opener is caught and
    // logged under the command name, and the pending selection is cleared on every path.
    SetAccessTime();
    try {
        const int security = selectedFirst && m_selectedSecurity >= 0 ? m_selectedSecurity : currentRowSecurity();
        if (security >= 0)
            open(security);
    } catch (...) {
        WriteLog(0, std::string("Exception in ") + command);
    }
    m_selectedSecurity = -1;
}

namespace vortanex_view_commands_detail {
namespace {

// An opener the application has not installed tells the user so.
void openOr(const std::function<void()>& open, bool installed, const char* name)
{
    // An opener the application did not install is reported to the user instead of being called.
    if (installed)
        open();
    else
        TellNotAvailable(name);
}

// A chain of an NSE equity: its derivatives (2) or futures (3).
void openChainOf(int security, int kind)
{
    // Rechecks the NN/EQ pairing because the command can arrive by id even when the menu item is
    // grey. The chain's kind and base go into the program-wide request, which the new window's
    // OnInitialUpdate reads, so both must be set before OnNewChain runs.
    const auto table = SecurityTable::current();
    if (!table || table->row(security).market_exchange != "NN" || table->row(security).inst_type != "EQ")
        return;
    g_WatchOpenRequest.chainKind = kind;
    g_WatchOpenRequest.chainBase = security;
    WatchCommands::OnNewChain(kind);
}

} // namespace
} // namespace vortanex_view_commands_detail

void CVortanexView::OnPopupMarketDepth()
{
    // Depth prefers the one-row menu's security and gets this view as its owner.
    runOnSecurity("OnPopupMarketDepth", true, [this](int s) {
        vortanex_view_commands_detail::openOr([&] { watchOpeners().depth(this, s); }, bool(watchOpeners().depth), "Market Depth");
    });
}

void CVortanexView::OnPopupScripDetails()
{
    // Details always uses the grid's current row, not the menu's remembered security.
    runOnSecurity("OnPopupScripDetails", false, [](int s) {
        vortanex_view_commands_detail::openOr([&] { watchOpeners().details(s); }, bool(watchOpeners().details), "Scrip Details");
    });
}

void CVortanexView::OnEodChart()
{
    runOnSecurity("OnEodChart", true, [](int s) {
        // End-of-day and intraday share one chart opener. EOD passes kind 1 and intraday passes
        // kind 2.
        vortanex_view_commands_detail::openOr([&] { watchOpeners().chart(s, 1); }, bool(watchOpeners().chart), "Charts");
    });
}

void CVortanexView::OnIntraDayChart()
{
    runOnSecurity("OnIntraDayChart", true, [](int s) {
        vortanex_view_commands_detail::openOr([&] { watchOpeners().chart(s, 2); }, bool(watchOpeners().chart), "Charts");
    });
}

void CVortanexView::OnSetAlert()
{
    runOnSecurity("OnSetAlert", false, [](int s) {
        // Alert reads the current row. The menu enables it only when an alert opener exists.
        vortanex_view_commands_detail::openOr([&] { watchOpeners().alert(s); }, bool(watchOpeners().alert), "Alert Manager");
    });
}

void CVortanexView::OnPopupDerivative()
{
    // The derivative chain is kind 2 and the future chain kind 3, both through openChainOf.
    runOnSecurity("OnPopupDerivative", true, [](int s) { vortanex_view_commands_detail::openChainOf(s, 2); });
}

void CVortanexView::OnPopupFuture()
{
    runOnSecurity("OnPopupFuture", true, [](int s) { vortanex_view_commands_detail::openChainOf(s, 3); });
}

namespace vortanex_view_commands_detail {
namespace {

void runWatchDialog(CVortanexView* view, int action, int slot)
{
    // The dialog runs modally through the modal host and returns when it closes.
    CWatch dialog(view, action, slot, view);
    ui::modalHost().run(dialog);
}

} // namespace
} // namespace vortanex_view_commands_detail

// The window slot goes to the dialog together with the action: 1 add, 2 rename, 3 remove, 4 view.
void CVortanexView::runWatchAction(int action, const char* command)
{
    SetAccessTime();
    try {
        vortanex_view_commands_detail::runWatchDialog(this, action, m_windowSlot);
    } catch (...) {
        WriteLog(0, std::string("Exception in ") + command);
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupWatchlistAddwatchlist()
{
    runWatchAction(1, "OnPopupWatchlistAddwatchlist");
}

void CVortanexView::OnPopupWatchlistViewwatchlist()
{
    runWatchAction(4, "OnPopupWatchlistViewwatchlist");
}

void CVortanexView::OnPopupWatchlistRemovewatchlist()
{
    runWatchAction(3, "OnPopupWatchlistRemovewatchlist");
}

void CVortanexView::OnPopupWatchlistRenamewatchlist()
{
    runWatchAction(2, "OnPopupWatchlistRenamewatchlist");
}

// The checks run in order: an active client, then at least one selected row, then no more than
// five. Rows whose security is no longer valid are skipped, so the basket can get fewer legs than
// rows, or none.
void CVortanexView::OnPopupBasketOrder()
{
    SetAccessTime();
    try {
        if (!vortanex_view_commands_detail::activeClient()) {
            vortanex_view_commands_detail::inputError("Please Activate a Client");
            return;
        }
        const std::vector<int> rows = rowsInGridOrder(true);
        if (rows.empty()) {
            vortanex_view_commands_detail::inputError("Pls select at least one security");
            return;
        }
        if (rows.size() > 5) {
            vortanex_view_commands_detail::inputError("You can select max of 5 scripts");
            return;
        }
        const auto table = SecurityTable::current();
        std::vector<WatchOpeners::BasketLeg> legs;
        for (int rowId : rows) {
            const int security = rowSecurity(rowId);
            if (security < 0 || !table)
                continue;
            // Each leg carries the security and its last price divided by 100.
            legs.push_back({security, table->row(security).quote().quote[kLastPrc] / 100});
        }
        if (watchOpeners().basket)
            watchOpeners().basket(vortanex_view_commands_detail::activeClientCode().substr(0, 11), legs);
        else
            TellNotAvailable("Basket Order");
    } catch (...) {
        WriteLog(0, "Exception in OnPopupBasketOrder");
    }
    m_selectedSecurity = -1;
}

// Exchange "BN" sends the numeric scrip code and every other exchange sends the symbol. The
// parameter is URL-encoded, so a symbol like "M&M" stays one query value. The address still passes
// openOutside's http/https check.
void CVortanexView::OnMenuCompanyProfile()
{
    SetAccessTime();
    try {
        const int security = currentRowSecurity();
        const auto table = SecurityTable::current();
        if (security >= 0 && table) {
            const SecurityRecord& s = table->row(security);
            const std::string param = s.market_exchange == "BN" ? std::to_string(s.scrip_code)
                                                                 : std::string(s.symbol.view());
            vortanex_view_commands_detail::openOutside(std::string(FixedTextView(g_Config.Redirect_Url)) +
                                "/zqvdata/mktdata.exe?action=company_profile&param=" + UrlEncode(param, true));
        }
    } catch (...) {
        WriteLog(0, "Exception in CVortanexView::OnMenuCompanyProfile");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnMenuGoogleNews()
{
    SetAccessTime();
    try {
        const int security = currentRowSecurity();
        const auto table = SecurityTable::current();
        if (security >= 0 && table) {
            const SecurityRecord& s = table->row(security);
            // Example: an NN row with symbol INFY gives the query "NSE:INFY". It is encoded and
            // placed where the address's first "%s" was.
            const std::string query = s.market_exchange == "BN" ? formatText("BSE:%ld", long(s.scrip_code))
                                                                 : "NSE:" + std::string(s.symbol.view());
            vortanex_view_commands_detail::openOutside(vortanex_view_commands_detail::replaceFirst(vortanex_view_commands_detail::newsAddress(), "%s", UrlEncode(query, true)));
        }
    } catch (...) {
        WriteLog(0, "Exception in CVortanexView::OnMenuGoogleNews");
    }
    m_selectedSecurity = -1;
}

// --- editing the list ----------------------------------------------------------

void CVortanexView::OnPopupAddscrip()
{
    SetAccessTime();
    try {
        // Reloads first, so the permission check and the row count see the table's current record
        // and not an older copy.
        reloadList();
        if (!TakesAdditions()) {
            RefuseAddition();
            return;
        }
        // With 100 counted rows the add is refused. With 99 the dialog opens.
        if (CountWatchRows(*m_list) > vortanex_view_commands_detail::kMaxRows - 1) {
            MsgBoxInfo(formatText("Sorry. You can only have %d securities in a Watchlist.", vortanex_view_commands_detail::kMaxRows));
            return;
        }
        CScrip dialog(1, this, this);
        // Only a dialog result of 1 counts as an addition. It bumps the redraw counter and, when
        // the spreadsheet link is live, adds the new cells there.
        if (ui::modalHost().run(dialog) == 1) {
            ++m_redrawCounter;
            if (m_excelCellsLive && watchOpeners().addExcelScripts)
                watchOpeners().addExcelScripts(this);
        }
    } catch (...) {
        WriteLog(0, "Exception in OnPopupAddscrip");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupRemovescript()
{
    SetAccessTime();
    WriteLog(3, "OnPopupRemovescript : Entry");
    try {
        const int type = m_list->type;
        // Lists without an id and list types 2, 3, 8 and 9 refuse removal.
        if (m_list->id < 0 || type == 2 || type == 3 || type == 8 || type == 9) {
            vortanex_view_commands_detail::inputError("You cannot remove Scrips from Default Watchlist");
            return;
        }
        const std::vector<int> rows = rowsInGridOrder(true);
        if (rows.empty())
            return;
        // Only the reply 6 goes on. Any other answer leaves the list untouched.
        if (MyMessageBox("Do you want to remove selected scrips.", "Remove Scrip", MsgYesNo | MsgIconQuestion) != 6)
            return;
        // Stays false while the table and the grid disagree. It is set back after the catch, so an
        // exception cannot leave it false.
        m_displayFlag = false;
        std::vector<int> positions;
        // List positions are read from the grid rows before the table changes. A row without
        // position data is skipped.
        for (int rowId : rows) {
            const int* position = m_grid->model().rowDataAs<int>(rowId);
            if (!position)
                continue;
            WriteLog(3, formatText("%ld row selected", long(m_grid->model().positionOf(rowId))));
            positions.push_back(*position);
        }
        // Rows are marked with state -1 instead of being erased. The positions of the other rows,
        // and the indexes into m_gridRows, therefore stay valid for the loop below.
        WatchlistTable::instance().update(m_watchIndex, [&](WatchlistRecord& r) {
            for (int p : positions) {
                if (p < 0 || p >= static_cast<int>(r.rows.size()))
                    continue;
                WatchRowEntry& e = r.rows[static_cast<size_t>(p)];
                // A row the server holds keeps its token until the save drops it.
                if (e.origin == '0')
                    e.token = 0;
                e.state = -1;
                e.gridRow = nullptr;
            }
        });
        // The spreadsheet link is told the positions after the reload, while they still name the
        // removed rows.
        reloadList();
        if (m_excelCellsLive && watchOpeners().deleteExcelRows)
            watchOpeners().deleteExcelRows(this, positions);
        for (int p : positions) {
            const int rowId = gridRowOf(p);
            if (rowId < 0)
                continue;
            // An insertion anchor on a removed row is dropped, so the next insertion appends
            // instead.
            if (m_insertAfter == rowId)
                m_insertAfter = -1;
            WriteLog(3, formatText("%ld row deleted", long(m_grid->model().positionOf(rowId))));
            m_grid->model().removeRow(rowId);
            // The position no longer has a grid row, so gridRowOf returns -1 for it.
            m_gridRows[static_cast<size_t>(p)] = -1;
        }
        // One flush after all removals instead of one per row.
        m_grid->model().flush();
        publishSecurities();
        // The feed's token set is refreshed once the rows are gone.
        WatchFeedLink::updateFeedsToken();
        WriteLog(3, "OnPopupRemovescript : Exit");
    } catch (...) {
        WriteLog(0, "Exception while Removing Script");
    }
    m_displayFlag = true;
    m_selectedSecurity = -1;
}

void CVortanexView::OnMenuCutScrip()
{
    SetAccessTime();
    try {
        // This question comes before the permission check. Answering Yes clears the old cut even
        // when this list then refuses. Answering No keeps it, and the new cuts are appended after
        // it.
        if (!cutScrips().empty() &&
            MyMessageBox("Already some scrips are saved to the clipboard do you want to discard them?", "CutScrip",
                         MsgYesNo | MsgIconQuestion) == 6)
            cutScrips().clear();
        WriteLog(3, "Entry : OnMenuCutScrip ");
        // Only lists with an id from sources 0 or 1 give up rows.
        if (m_list->id < 0 || (m_listSource != 0 && m_listSource != 1)) {
            vortanex_view_commands_detail::inputError("You cannot cut Scrips from Default Watchlist");
            return;
        }
        const std::vector<int> rows = rowsInGridOrder(true);
        m_displayFlag = false;
        std::vector<int> positions;
        for (int rowId : rows) {
            const int* position = m_grid->model().rowDataAs<int>(rowId);
            const int security = rowSecurity(rowId);
            // Rows without position data or without a valid security are neither cut nor removed.
            if (!position || security < 0)
                continue;
            WriteLog(3, formatText("%ld row selected", long(m_grid->model().positionOf(rowId))));
            positions.push_back(*position);
            // Each cut stores the security and the row's token in grid order. The token lets a
            // paste find the security again after the table has been reloaded.
            cutScrips().push_back({security, m_list->rows[static_cast<size_t>(*position)].token});
        }
        // The same marking as a removal, so these positions stay valid until the save.
        WatchlistTable::instance().update(m_watchIndex, [&](WatchlistRecord& r) {
            for (int p : positions) {
                if (p < 0 || p >= static_cast<int>(r.rows.size()))
                    continue;
                WatchRowEntry& e = r.rows[static_cast<size_t>(p)];
                if (e.origin == '0')
                    e.token = 0;
                e.state = -1;
                e.gridRow = nullptr;
            }
        });
        reloadList();
        const auto table = SecurityTable::current();
        for (int p : positions) {
            const int rowId = gridRowOf(p);
            if (rowId < 0)
                continue;
            if (m_insertAfter == rowId)
                m_insertAfter = -1;
            // The row is still in the array, only marked, so its symbol can be read for the log.
            const int security = m_list->rows[static_cast<size_t>(p)].securityIndex;
            WriteLog(3, formatTextCapped(511, "%s row Cut",
                                         table && table->valid(security) ? table->row(security).symbol.c_str() : ""));
            m_grid->model().removeRow(rowId);
            m_gridRows[static_cast<size_t>(p)] = -1;
        }
        m_grid->model().flush();
        publishSecurities();
    } catch (...) {
        WriteLog(0, "Exception while cut Script");
    }
    m_displayFlag = true;
    m_selectedSecurity = -1;
}

bool CVortanexView::TakesAdditions() const
{
    // Additions need a list with an id, a type below 2 and a source of 0 or 1. This single test
    // serves Insert, the menu, a paste and the scrip search.
    return m_list->id >= 0 && m_list->type < 2 && (m_listSource == 0 || m_listSource == 1);
}

void CVortanexView::RefuseAddition() { vortanex_view_commands_detail::inputError("You cannot add Scrips in Default Watchlist"); }

void CVortanexView::OnMenuPasteScrip()
{
    SetAccessTime();
    try {
        if (!TakesAdditions()) {
            RefuseAddition();
            return;
        }
        std::vector<CutScrip>& cut = cutScrips();
        if (cut.empty()) {
            MyMessageBox("No Items are copied for pasting", "Paste Scrip", MsgOk | MsgIconWarning);
            return;
        }
        // A security master loaded since the cut may hold the scrips at other
        // places; one that is gone is not pasted.
        if (const auto table = SecurityTable::current()) {
            // A stale index, or an index whose wtoken no longer matches, is looked up again by
            // wtoken. A security that cannot be found is left at -1 and then dropped.
            for (CutScrip& c : cut)
                if (!table->valid(c.security) || table->row(c.security).wtoken != c.wtoken)
                    c.security = table->searchWToken(c.wtoken);
            cut.erase(std::remove_if(cut.begin(), cut.end(), [](const CutScrip& c) { return c.security < 0; }),
                      cut.end());
        }
        // Any sort is cleared before the rows go in.
        if (m_grid->sortColumn() >= 0)
            m_grid->setSortState(-1, true);
        m_pasting = true;
        const int n = static_cast<int>(cut.size());
        size_t pasted = 0;
        // Reloads on each pass, so the count includes the rows already pasted in this loop.
        for (int i = 0; i < n; ++i) {
            reloadList();
            // The cap applies only to sources below 2. Example: a list of 98 rows and 4 cut
            // scrips. Two are pasted, the third pass sees 100, the first two cuts are erased and
            // the last two stay for another window.
            if (CountWatchRows(*m_list) >= vortanex_view_commands_detail::kMaxRows && m_listSource < 2) {
                MyMessageBox(formatText("Sorry. You can only have %d securities in a Watchlist no more scrips will be "
                                        "pasted.",
                                        vortanex_view_commands_detail::kMaxRows),
                             kProductCaption, MsgOk | MsgIconInformation);
                m_pasting = false;
                // What was not pasted stays for a paste elsewhere.
                cut.erase(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(pasted));
                WatchFeedLink::updateFeedsToken();
                m_selectedSecurity = -1;
                return;
            }
            // The batch size and a 1-based ordinal go with each security, in cut order.
            OnAddscrip(n, i + 1, cut[static_cast<size_t>(i)].security, -10);
            ++pasted;
        }
        m_pasting = false;
        // Everything went in, so the cut is emptied.
        cut.clear();
        WatchFeedLink::updateFeedsToken();
    } catch (...) {
        WriteLog(0, "Exception in OnMenuPasteScrip");
    }
    m_pasting = false;
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupWatchlistSavewatchlist()
{
    saveList(false);
}

bool CVortanexView::saveList(bool quiet)
{
    SetAccessTime();
    bool saved = false;
    try {
        // Lists without an id, and lists from source 4, are never saved.
        if (m_list->id < 0 || m_listSource == 4) {
            vortanex_view_commands_detail::inputError("You cannot save Default Watchlist");
            return false;
        }
        reloadList();
        // Every grid row, as shown, then any the filter bar hides.
        std::vector<int> rows = rowsInGridOrder(false);
        for (int rowId : m_grid->model().childrenOf(ui::GridModel::kRoot))
            if (std::find(rows.begin(), rows.end(), rowId) == rows.end() && !m_grid->model().isGroup(rowId))
                rows.push_back(rowId);
        // Each row's array position, in that order, is what SaveWatchlistRows stores.
        std::vector<int> order;
        for (int rowId : rows)
            if (const int* position = m_grid->model().rowDataAs<int>(rowId))
                order.push_back(*position);
        const std::string name = m_list->name;
        // The save may run a dialog or an event loop during which this window can be destroyed.
        // The guard then returns before any member is touched.
        const QPointer<CVortanexView> self(this);
        saved = SaveWatchlistRows(m_watchIndex, order, this);
        if (!self)
            return saved;
        // A failed save restores the flags and leaves the grid as it was.
        if (!saved) {
            m_displayFlag = true;
            m_selectedSecurity = -1;
            return false;
        }
        // Saved: the rows are the grid's, in its order, all stored.
        m_displayFlag = false;
        reloadList();
        forgetGridRows();
        // DisplayScrips without an order shows array order, which after a successful save is the
        // order the grid had.
        DisplayScrips();
        m_grid->model().flush();
        m_displayFlag = true;
        publishSecurities();
        if (!quiet)
            MsgBoxInfo("Watch List Saved Successfully");
        // The key uses the name read before the save, and the layout is written under it.
        m_gridStateKey = vortanex_view_commands_detail::userIdText() + "_" + name;
        m_grid->saveLayout(m_gridStateKey);
        if (m_excelCellsLive && watchOpeners().saveExcelWatchlist)
            watchOpeners().saveExcelWatchlist(this);
    } catch (...) {
        WriteLog(0, "Exception in Save Watchlist");
    }
    m_displayFlag = true;
    m_selectedSecurity = -1;
    return saved;
}

void CVortanexView::OnPopupSelectcolumn()
{
    SetAccessTime();
    try {
        std::vector<std::pair<int, std::string>> shown;
        // Only the visible value columns are collected, with their visual index. After sorting by
        // that index, the captions follow the on-screen order.
        for (int c = kFixedWatchColumns; c < m_grid->model().columns(); ++c)
            if (!m_grid->isColumnHidden(c))
                shown.emplace_back(m_grid->visualIndex(c), m_grid->model().columnName(c).toStdString());
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> captions;
        for (auto& s : shown)
            captions.push_back(std::move(s.second));
        CColumnSelect dialog(m_watchIndex, captions, this);
        // Any result other than 1 from the modal run leaves the columns unchanged.
        if (ui::modalHost().run(dialog) != 1)
            return;
        m_displayFlag = false;
        // Dialog result 1 changes this view only. Its layout is saved under its own key, or
        // "<user>_<name>" when that key is empty.
        if (dialog.result() == 1) {
            OnUpdateColumns();
            m_grid->saveLayout(m_gridStateKey.empty() ? vortanex_view_commands_detail::userIdText() + "_" + m_list->name : m_gridStateKey);
        } else if (dialog.result() == 2) {
            WatchlistTable& table = WatchlistTable::instance();
            for (CVortanexView* v : openViews())
                v->OnUpdateColumns();
            for (int i = 0; i < table.count(); ++i)
                m_grid->saveLayout(vortanex_view_commands_detail::userIdText() + "_" + table.record(i).name);
            m_grid->saveLayout(vortanex_view_commands_detail::userIdText() + "_DefaultGridView");
        }
        // Column 3, the last of the four fixed columns, is kept at a fixed width after the
        // rebuild.
        if (m_grid->model().columns() > 3)
            m_grid->tree()->header()->setSectionResizeMode(3, QHeaderView::Fixed);
    } catch (...) {
        WriteLog(0, "Exception in OnPopupSelectcolumn");
    }
    m_displayFlag = true;
    m_selectedSecurity = -1;
}

void CVortanexView::OnSaveAsCsv()
{
    SetAccessTime();
    try {
        ui::FilePrompt prompt;
        prompt.caption = "Save As";
        prompt.filter = "CSV Files (*.csv)";
        prompt.defaultSuffix = "csv";
        prompt.confirmOverwrite = true;
        const auto path = ui::prompter().pickSavePath(prompt);
        WriteLog(3, "File Path :" + path.value_or(""));
        // Cancelling, or an empty path, writes nothing.
        if (!path || path->empty())
            return;
        // Binary mode with truncation, so the file holds exactly the lines written below.
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        if (!out) {
            MsgBoxOk("Unable to Save File");
            return;
        }
        const ui::GridModel& m = m_grid->model();
        std::string line;
        // The header and the rows iterate the model's columns, so hidden columns are written too.
        // Rows come in on-screen order, without the ones the filter hides.
        for (int c = 0; c < m.columns(); ++c)
            line += (c ? "," : "") + CsvField(m.columnName(c).toStdString());
        out << line << '\n';
        for (int rowId : rowsInGridOrder(false)) {
            line.clear();
            for (int c = 0; c < m.columns(); ++c)
                line += (c ? "," : "") + CsvField(m.text(rowId, c).toStdString());
            out << line << '\n';
        }
        // The flush result catches write failures that opening the file did not show.
        if (!out.flush())
            MsgBoxOk("Unable to Save File");
    } catch (...) {
        WriteLog(0, "Exception in CVortanexView::OnSaveAsCsv");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::Select_Row_ByChar(char c)
{
    try {
        // The prefix comes from the shared type-ahead state, fed with the character and the
        // current seconds.
        const std::string prefix = vortanex_view_commands_detail::typeAhead().add(c, pf::clock().nowSeconds());
        const QString p = QString::fromStdString(prefix);
        // The first shown row whose column-0 text starts with the prefix, compared
        // case-sensitively, becomes the current row and is scrolled into view. When no row
        // matches, nothing moves.
        for (int rowId : rowsInGridOrder(false))
            if (m_grid->model().text(rowId, 0).startsWith(p, Qt::CaseSensitive)) {
                m_grid->selectRow(rowId);
                m_grid->tree()->scrollTo(m_grid->tree()->currentIndex());
                break;
            }
    } catch (...) {
        WriteLog(0, "Exception in Select_Row_ByChar");
    }
}

// --- books, leveraged orders, pages -----------------------------------------

void CVortanexView::OnOrderReport()
{
    SetAccessTime();
    WriteLog(0, "CVortanexView::OnOrderReport");
    try {
        const std::vector<int> rows = rowsInGridOrder(true);
        // The command needs at least one selected row, but the security it opens is the current
        // row's.
        const int security = !rows.empty() ? currentRowSecurity() : -1;
        if (security >= 0) {
            WriteLog(0, formatText("CCalderixView::OnOrderReport: Sec Index [%d]", security));
            // The book opener gets kind 1 for orders and kind 2 for trades.
            if (watchOpeners().book)
                watchOpeners().book(1, security);
            else
                TellNotAvailable("Order Book");
        }
    } catch (...) {
        WriteLog(0, "Exception in OnOrderReport");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnTradeReport()
{
    SetAccessTime();
    WriteLog(0, "CVortanexView::OnTradeReport");
    try {
        const std::vector<int> rows = rowsInGridOrder(true);
        const int security = !rows.empty() ? currentRowSecurity() : -1;
        if (security >= 0) {
            WriteLog(0, formatText("CCalderixView::OnTradeReport: Sec Index [%d]", security));
            if (watchOpeners().book)
                watchOpeners().book(2, security);
            else
                TellNotAvailable("Trade Book");
        }
    } catch (...) {
        WriteLog(0, "Exception in OnTradeReport");
    }
    m_selectedSecurity = -1;
}

namespace vortanex_view_commands_detail {
namespace {

void maxivaneOrder(CVortanexView* view, char side, int security, int listType)
{
    // The client check shows a message. The trading check then returns without one.
    if (!activeClient()) {
        inputError("Please Activate a Client");
        return;
    }
    if (!TradingAllowed())
        return;
    OrderFormParams p;
    p.side = side;
    p.companionIndex = 0;
    const auto table = SecurityTable::current();
    // Without a security, the form opens empty with index -1. List type 8 still gives mark 8,
    // otherwise the mark is 5.
    if (security < 0 || !table) {
        p.index = -1;
        p.orderMark = listType == 8 ? 8 : 5;
    } else {
        const SecurityRecord& s = table->row(security);
        p.index = security;
        // List type 8 always gives mark 8. Option rows on other lists give -1, and all other rows
        // give 5.
        p.orderMark = listType == 8 ? 8 : isOption(s.inst_type.view()) ? -1 : 5;
        const QuoteData q = s.quote();
        // A buy starts at the ask and a sell at the bid, each divided by 100.
        p.price = (side == 'B' ? q.quote[kAskPrc] : q.quote[kBidPrc]) / 100;
    }
    OpenOrderForm(p, view, 1);
}

} // namespace
} // namespace vortanex_view_commands_detail

void CVortanexView::OnPopupMaxivaneBuy()
{
    SetAccessTime();
    try {
        // Both Maxivane sides take the current row, not the menu's remembered security.
        vortanex_view_commands_detail::maxivaneOrder(this, 'B', currentRowSecurity(), m_list->type);
    } catch (...) {
        WriteLog(0, "Exception in OnPopupMaxivaneBuy");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupMaxivaneSell()
{
    SetAccessTime();
    try {
        vortanex_view_commands_detail::maxivaneOrder(this, 'S', currentRowSecurity(), m_list->type);
    } catch (...) {
        WriteLog(0, "Exception in OnPopupMaxivaneSell");
    }
    m_selectedSecurity = -1;
}

void CVortanexView::OnPopupPellbrook()
{
    WriteLog(3, "Entry : OnPopupPellbrook");
    // Checked here rather than through OnCommand, because the keys and the menu can both reach
    // this command. A locked terminal returns before the activity time is stamped.
    if (IsTerminalLocked()) {
        MsgBoxOk("Terminal is Locked. Pls Unlock to proceed.");
        return;
    }
    SetAccessTime();
    try {
        const int security = currentRowSecurity();
        const auto table = SecurityTable::current();
        if (security >= 0 && table) {
            const SecurityRecord& s = table->row(security);
            const char permission = LoginFlagAt(18);
            std::string fourth, title;
            // A flag character from that set opens the registration page. The explicit '\0' test
            // keeps an unset flag out of that branch.
            if (std::string_view("012789").find(permission) != std::string_view::npos && permission != '\0') {
                fourth = "access";
                title = "Register to Pellbrook";
            } else if (s.advisoryText() != "-NA-" && !s.advisoryText().empty()) {
                // The reference goes into a query: percent-encoded, so a '&'
                // or a blank in it cannot end or break the request.
                fourth = UrlEncode(s.advisoryText(), true);
                title = formatTextCapped(255, "Pellbrook : %s", s.displayKey().c_str());
            }
            if (!fourth.empty()) {
                // The request is capped at 255 characters. The third field is always -1.
                const std::string request = formatTextCapped(
                    255, "LoginData=1002|%s|%s|%d|%s", std::string(FixedTextView(pv_user_info.user_id)).c_str(),
                    std::string(FixedTextView(pv_user_info.session_id)).c_str(), -1, fourth.c_str());
                // An empty address means the request could not be encoded, which qloginAddress has
                // already logged.
                const std::string address = vortanex_view_commands_detail::qloginAddress(request);
                if (!address.empty())
                    vortanex_view_commands_detail::openInBrowserWindow(address, title);
            }
        }
    } catch (...) {
        WriteLog(0, "Exception in OnPopupPellbrook");
    }
    WriteLog(3, "Exit : OnPopupPellbrook");
    m_selectedSecurity = -1;
}

void CVortanexView::OnPlaceGTCOrder()
{
    SetAccessTime();
    try {
        // The same three checks as the basket, in the same order: an active client, at least one
        // row, at most five.
        if (!vortanex_view_commands_detail::activeClient()) {
            vortanex_view_commands_detail::inputError("Please Activate a Client");
            return;
        }
        const std::vector<int> rows = rowsInGridOrder(true);
        if (rows.empty()) {
            vortanex_view_commands_detail::inputError("Pls select at least one security");
            return;
        }
        // The rows themselves are counted, however many ranges they form.
        WriteLog(3, formatText("GTC Selected Rows :%d", static_cast<int>(rows.size())));
        if (rows.size() > 5) {
            vortanex_view_commands_detail::inputError("You can select max of 5 Positions");
            return;
        }
        const auto table = SecurityTable::current();
        std::string list;
        for (int rowId : rows) {
            const int security = rowSecurity(rowId);
            if (security < 0 || !table)
                continue;
            const SecurityRecord& s = table->row(security);
            std::string symbol(s.symbol.view());
            // The symbol is cut at its first '~' unless the '~' comes first. "ABC~X" becomes
            // "ABC", while "~ABC" stays whole.
            const size_t tilde = symbol.find('~');
            if (tilde != std::string::npos && tilde > 0)
                symbol.resize(tilde);
            // Entries are joined with '^'. Example: token 1234 on exchange NN, symbol ABC gives
            // "1234,NN,Buy,0,ABC,1".
            if (!list.empty())
                list += "^";
            list += formatText("%ld,%s,Buy,0,%s,1", long(s.token), s.market_exchange.c_str(),
                               UrlEncode(symbol, true).c_str());
        }
        // The page text is built from the user id, the active client code and the entry list, then
        // wrapped by qloginAddress like any session request.
        const std::string request = GtcOrderPageText(std::string(FixedTextView(pv_user_info.user_id)),
                                                     vortanex_view_commands_detail::activeClientCode(), list);
        const std::string address = vortanex_view_commands_detail::qloginAddress(request);
        WriteLog(3, "place gtc weblink");
        WriteLog(3, std::string(FixedTextView(g_Config.Redirect_Url)));
        if (!address.empty())
            vortanex_view_commands_detail::openInBrowserWindow(address, "GTC Order");
    } catch (...) {
        WriteLog(0, "Exception in OnPlaceGTCOrder");
    }
    m_selectedSecurity = -1;
}

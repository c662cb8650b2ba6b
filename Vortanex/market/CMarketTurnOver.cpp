/*
 * Implements the market dialog's turnover modes and the plumbing its other modes share. A registry
 * keyed by mode keeps at most one modeless dialog per mode: Open returns the one already there, or
 * creates, registers and shows a new one, and the slot is cleared again on finish, close or
 * destruction. onInit shapes the list and chart for the mode, then either hands over to a
 * research-mode initializer or starts a turnover load. The load runs on a worker and posts its
 * reply back to ApplyTurnover only while the dialog lives, which merges it into m_map, fills the
 * grid and chart and starts the Refresh hold. Selector changes, Refresh, the list's context menu
 * and Save dispatch on m_mode, and InstallMarketDialogs binds command ids to Open for each mode.
 */
#include "market/CMarketTurnOver.h"

#include "server/InternetErrors.h"
#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/ProgramPaths.h"
#include "app/base/TextFormat.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CMyListCtrl.h"
#include "market/MarketChart.h"
#include "server/RequestServer.h"
#include "server/ServerAccess.h"

#include "pf/clock.h"
#include "pf/threads.h"
#include "ui/commands.h"
#include "ui/grid_ranges.h"
#include "ui/modal_host.h"
#include "ui/prompter.h"
#include "ui/ticker.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

// Shared through a shared_ptr with worker lambdas, so the flag outlives the dialog; the destructor
// clears it, and a worker that finishes afterwards drops its reply instead of posting it.
struct CMarketTurnOver::Alive {
    std::atomic<bool> open{true};
};

namespace market_turn_over_detail {
namespace {

// The dialog open in each mode, as a function-local static. Every removal below first checks that
// the entry still points at the dialog going away, so a newer dialog in the same slot is never
// dropped.
std::map<int, CMarketTurnOver*>& openDialogs()
{
    static std::map<int, CMarketTurnOver*> s;
    return s;
}

// kList and kChart are Static placeholders into which the constructor embeds the real list and
// chart widgets; kBand is built here but hidden by the constructor until a mode shows it.
ui::FormSpec turnoverSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CMarketTurnOver::kTemplateId;
    spec.name = "CMarketTurnOver";
    spec.caption = "Market Turnover";
    spec.width = 231;
    spec.height = 282;
    spec.controls = {
        {CMarketTurnOver::kSelectorLabel, ControlKind::Label, "Exchange :  ", {9, 17, 36, 8}},
        {CMarketTurnOver::kSelector, ControlKind::Combo, "", {48, 16, 66, 30}},
        {CMarketTurnOver::kRefresh, ControlKind::Button, "Refresh", {116, 15, 51, 14}},
        {CMarketTurnOver::kSave, ControlKind::Button, "Save", {170, 15, 51, 14}},
        {CMarketTurnOver::kList, ControlKind::Static, "", {7, 33, 214, 57}},
        {CMarketTurnOver::kChart, ControlKind::Static, "", {3, 97, 224, 166}},
        {CMarketTurnOver::kStatus, ControlKind::Label, "", {3, 265, 25, 8}},
        {CMarketTurnOver::kNote, ControlKind::Label, "*Note : Approximate Values for pictorial representation only",
         {41, 265, 186, 8}},
        {CMarketTurnOver::kBand, ControlKind::Combo, "", {115, 16, 48, 46}},
    };
    return spec;
}

ui::MenuItem item(int id, const char* text)
{
    ui::MenuItem m;
    m.id = id;
    m.text = text;
    return m;
}

// A zero-margin layout makes the child fill its holder; the holder owns the layout and, through
// it, the child.
QWidget* embed(QWidget* holder, QWidget* child)
{
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return child;
}

} // namespace
} // namespace market_turn_over_detail

// Each holder is checked, so m_list and m_chart stay null when the form lacks the control; several
// methods test them before use, while onInit's mode branches do not.
CMarketTurnOver::CMarketTurnOver(int mode, QWidget* parent)
    : ui::Form(market_turn_over_detail::turnoverSpec(), parent), m_mode(mode), m_alive(std::make_shared<Alive>())
{
    if (QWidget* holder = control(kList)) {
        m_list = new CMyListCtrl(holder);
        market_turn_over_detail::embed(holder, m_list);
    }
    if (QWidget* holder = control(kChart)) {
        m_chart = new MarketChart(holder);
        market_turn_over_detail::embed(holder, m_chart);
    }
    m_ticker = new ui::Ticker(this);
    // Timer id kFirstQuotesTimer (3) goes to the first-quotes check; every other id, including 1
    // that ApplyTurnover starts, runs the Refresh hold check.
    m_ticker->onTick = [this](int id) {
        if (id == kFirstQuotesTimer)
            checkFirstQuotes();
        else
            CheckRefreshHold();
    };
    onClick(kRefresh, [this] { OnRefresh(); });
    onClick(kSave, [this] { OnSave(); });
    onChanged(kSelector, [this] { OnSelectorChange(); });
    onChanged(kBand, [this] { GetCircuitBreakerDet(); });
    showControl(kBand, false);
    if (m_chart) {
        connect(m_chart, &MarketChart::pointHovered, this, [this](int point) { OnChartHover(point); });
        connect(m_chart, &MarketChart::pointReleased, this,
                [this](int point, Qt::MouseButton button) { OnChartRelease(point, button); });
    }
    if (m_list) {
        m_list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint&) { OnListRightClick(); });
    }
    // Only the scanner and cluster modes register for security reloads; the registration is held
    // in m_reload for the dialog's lifetime.
    if (m_mode == 6 || m_mode == 8)
        m_reload = SecurityReload::instance().add(
            "market dialog", [this](const SecurityTable& before, SecurityTable& after) { return followReload(before, after); });
}

CMarketTurnOver::~CMarketTurnOver()
{
    // Cleared before anything else, so a worker whose blocking request returns from now on sees a
    // closed dialog and never posts.
    m_alive->open.store(false);
    releaseFeed();
    auto it = market_turn_over_detail::openDialogs().find(m_mode);
    if (it != market_turn_over_detail::openDialogs().end() && it->second == this)
        market_turn_over_detail::openDialogs().erase(it);
}

void CMarketTurnOver::setDetails(const mt::TurnoverRecord& record) { m_details = record; }

CMarketTurnOver* CMarketTurnOver::instance(int mode)
{
    const auto it = market_turn_over_detail::openDialogs().find(mode);
    return it == market_turn_over_detail::openDialogs().end() ? nullptr : it->second;
}

// Modes 6 and 8 opened with an empty initial name start on kInitialIndex; other modes keep the
// empty name. Example: Open(6, main) selects kInitialIndex, while Open(1, main) leaves the
// selection empty until the first reply fills the selector.
CMarketTurnOver* CMarketTurnOver::Open(int mode, QWidget* parent, const std::string& initial,
                                       const mt::TurnoverMap* map, ServerAccess* server)
{
    SetAccessTime();
    if (CMarketTurnOver* open = instance(mode))
        return open; // one dialog per slot: the request is ignored
    auto* dlg = new CMarketTurnOver(mode, parent);
    if (map)
        dlg->setTurnoverMap(*map);
    dlg->setServer(server);
    dlg->setInitialSelection(initial.empty() && (mode == 6 || mode == 8) ? kInitialIndex : initial);
    // Registered before showing, so instance(mode) and a repeated Open already find it.
    market_turn_over_detail::openDialogs()[mode] = dlg;
    // Closed by any path (Cancel, Escape, the close box): the slot is
    // cleared and the dialog freed.
    connect(dlg, &QDialog::finished, dlg, [dlg] {
        auto it = market_turn_over_detail::openDialogs().find(dlg->mode());
        if (it != market_turn_over_detail::openDialogs().end() && it->second == dlg)
            market_turn_over_detail::openDialogs().erase(it);
        // deleteLater rather than delete, since this runs inside the dialog's own finished signal.
        dlg->deleteLater();
    });
    ui::modalHost().showModeless(*dlg);
    return dlg;
}

// Modes 5, 7, 9, 10 and 11 return before any load. Modes 6 and 8 return early only when the opener
// supplied indices; otherwise they fall through with modes 1 and 2 to GetMarketTurnOverData, which
// fetches the map first. Exceptions are logged, not propagated.
void CMarketTurnOver::onInit()
{
    try {
        if (IsDarkTheme() && m_list)
            m_list->ResetSortState(8);
        if (m_mode == 1) {
            m_list->model().setColumns({"Category", "Volume (In Crores)", "No of Stocks"});
            m_list->setColumnWidth(0, 117);
            m_list->setColumnWidth(1, 111);
            m_list->setColumnWidth(2, 82);
            showControl(kSave, false);
            setWindowTitle("Market Turnover");
            move(200, 200);
        } else if (m_mode == 2) {
            m_list->model().setColumns({"Index", "Total Turnover"});
            m_list->setColumnWidth(0, 102);
            m_list->setColumnWidth(1, 95);
            setComboItems(kSelector, {"NSE", "BSE"});
            setComboIndex(kSelector, 0);
            setText(kNote,
                    "*Note : Approximate Values for pictorial representation only. Right click on Indices for more details");
            showControl(kStatus, false);
            showControl(kSelectorLabel, false);
            setWindowTitle("Indices Turnover");
            // Mode 2 moves the selector, Refresh and Save into one row at the top;
            // layoutIndicesTurnover then places the list, chart and note below it.
            control(kSelector)->setGeometry(3, 3, 100, 20);
            control(kRefresh)->setGeometry(105, 3, 60, 20);
            control(kSave)->setGeometry(170, 3, 60, 20);
            // The note on as many lines as it needs.
            if (auto* note = qobject_cast<QLabel*>(control(kNote)))
                note->setWordWrap(true);
            setGeometry(200, 200, 500, 500);
            layoutIndicesTurnover();
            // The list widens its columns to their texts as the rows come.
            connect(m_list->tree()->header(), &QHeaderView::sectionResized, this,
                    [this] { layoutIndicesTurnover(); });
        } else if (m_mode == 5) {
            setWindowTitle(QString::fromStdString(m_details.name));
            m_list->model().setColumns({"Turnover Data", "UP", "DOWN", "NEUTRAL"});
            const int widths[] = {105, 62, 62, 62};
            for (int c = 0; c < 4; ++c)
                m_list->setColumnWidth(c, widths[c]);
            for (int id : {kRefresh, kSave, kSelector, kSelectorLabel, kStatus, kNote})
                showControl(id, false);
            setGeometry(200, 200, 300, 400);
            control(kChart)->setGeometry(0, 0, 296, 296);
            control(kList)->setGeometry(0, 300, 296, 100);
            // Mode 5 makes no server request: its rows and pyramid come only from the record
            // setDetails stored before the dialog ran.
            fillRows(mt::IndexDetailRows(m_details));
            m_chart->setPyramid(QString::fromStdString(m_details.name),
                                {{"UP", m_details.upVolume},
                                 {"DOWN", m_details.downVolume},
                                 {"NEUTRAL", m_details.neutralVolume}});
            WriteLog(1, "Exit : CMarketTurnOver::DrawFullScreenChart");
            return;
        } else if (m_mode == 6 || m_mode == 8) {
            m_list->setContextMenuPolicy(Qt::CustomContextMenu);
            // An empty map means the dialog was opened from a menu command rather than an
            // indices-turnover dialog, so the indices are loaded first and ApplyTurnover calls
            // researchSetup.
            if (!m_map.empty()) {
                researchSetup(); // opened from an indices-turnover dialog
                return;
            }
        } else if (m_mode == 7) {
            InitIndicesTracker();
            return;
        } else if (m_mode == 9) {
            InitAnnouncementNews();
            return;
        } else if (m_mode == 10) {
            InitCircuitBreaker();
            return;
        } else if (m_mode == 11) {
            InitSupportResistance();
            return;
        }
        // Also reached by mode numbers no branch names; GetMarketTurnOverData ignores those.
        GetMarketTurnOverData();
    } catch (...) {
        WriteLog(1, "Exception : CMarketTurnOver::OnInitDialog");
    }
}

// The list width is two frame widths plus the scrollbar extent plus 2, plus every visible column,
// and never below 200. Example: frame 1, scrollbar 16, columns 102 and 95 give 2 + 16 + 2 + 197 =
// 217, so the dialog needs 217 + 5 + 295 = 517 and grows from 500 to 517. It only grows, never
// shrinks, and the chart takes whatever width remains.
void CMarketTurnOver::layoutIndicesTurnover()
{
    // The list as wide as its columns ("Total Turnover" whole, none scrolled
    // off), the chart beside it at its own width, the note under both.
    if (m_mode != 2 || !m_list)
        return;
    QTreeView* tree = m_list->tree();
    int listWidth = 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree) + 2;
    for (int c = 0; c < tree->header()->count(); ++c)
        if (!tree->header()->isSectionHidden(c))
            listWidth += tree->header()->sectionSize(c);
    listWidth = std::max(200, listWidth);
    const int chartWidth = 295;
    const int dialogWidth = listWidth + 5 + chartWidth;
    if (width() < dialogWidth)
        resize(dialogWidth, height());
    control(kList)->setGeometry(0, 30, listWidth, 380);
    control(kChart)->setGeometry(listWidth + 5, 30, width() - listWidth - 5, 380);
    control(kNote)->setGeometry(5, 420, width() - 10, 50);
}

void CMarketTurnOver::GetMarketTurnOverData()
{
    // A second call while a load is pending is ignored, as are modes without a turnover request.
    if (m_busy || (m_mode != 1 && m_mode != 2 && m_mode != 6 && m_mode != 8))
        return;
    m_busy = true;
    for (int id : {kRefresh, kSave, kSelector})
        enable(id, false);
    const std::string request = mt::TurnoverRequest(m_mode);
    // The worker captures copies only (guard pointer, alive flag, server pointer, request text)
    // and touches no dialog member while running.
    QPointer<CMarketTurnOver> self(this);
    std::shared_ptr<Alive> alive = m_alive;
    ServerAccess* server = m_server;
    const bool started = StartOffUiExchange(OffUiKind::Download, "MarketTurnOver", [self, alive, server, request] {
        std::string reply;
        int status = 0;
        // Without a ServerAccess the program's request function is used; both take the same 0 and
        // 7000 arguments.
        if (server) {
            ServerReply r = server->requestServer(0, 7000, request);
            status = r.status;
            reply = std::move(r.body);
        } else {
            long length = 0;
            status = RequestServer(0, 7000, request, reply, length);
        }
        // Checked after the blocking request returns, so a dialog closed during the wait never
        // gets a post.
        if (!alive->open.load())
            return;
        ui::UiThread::post([self, status, reply] {
            // The guard pointer also catches deletion in the gap between posting and running on
            // the UI thread.
            if (self)
                self->ApplyTurnover(status, reply);
        });
    });
    // ApplyTurnover will never run when the worker did not start, so the busy flag and buttons are
    // restored here.
    if (!started) {
        m_busy = false;
        for (int id : {kRefresh, kSave, kSelector})
            enable(id, true);
    }
}

void CMarketTurnOver::ApplyTurnover(int httpStatus, const std::string& reply)
{
    // Busy, the selector and Save are reset before the status is checked, so a failed reply still
    // leaves the dialog usable.
    m_busy = false;
    enable(kSelector, true);
    enable(kSave, true);
    if (m_mode == 1 || m_mode == 2) {
        // Refresh waits 30 s of the program clock after every load.
        m_refreshAt = pf::clock().nowMillis() + kRefreshHoldMs;
        enable(kRefresh, false);
        m_ticker->start(1, 1000);
    } else {
        enable(kRefresh, true); // "Rate Refresh" only re-reads the quotes
    }
    try {
        if (httpStatus == 407) {
            MyMessageBox("Proxy authentication failed", "Internet Error", MsgOk | MsgIconWarning);
            return;
        }
        if (httpStatus != 200) {
            MsgBoxInfoCaption(
                InternetErrorText(httpStatus),
                "Internet Error");
            return;
        }
        const mt::TurnoverReply r = mt::ParseTurnoverReply(reply, m_mode);
        // The parser's message is shown whether or not the reply is usable; a usable reply can
        // carry one too.
        if (!r.boxText.empty()) {
            if (r.boxCaption == "Vortanex")
                MsgBoxInfo(r.boxText);
            else
                MsgBoxInfoCaption(r.boxText, r.boxCaption);
        }
        // Counting a failed load raises m_loads, so later mode 1 replies no longer fill the
        // selector, which happens only while m_loads is 0.
        if (r.countsAsLoad && !r.ok) {
            ++m_loads;
            return;
        }
        if (!r.ok)
            return;
        // The reply's records are merged into m_map; the names returned fill the mode 1 selector.
        const std::vector<std::string> names = mt::MergeTurnover(m_map, r.records);
        if (m_mode == 1 && m_loads == 0) {
            setComboItems(kSelector, names);
            if (m_selected.empty() && !names.empty())
                m_selected = names.front();
        }
        setText(kStatus, "");
        // The scanner and cluster count the load and hand over to researchSetup without drawing a
        // turnover chart.
        if (m_mode == 6 || m_mode == 8) {
            ++m_loads;
            researchSetup();
            return;
        }
        if (m_mode == 1) {
            const std::vector<std::string> items = comboItems(kSelector);
            // Reselects the earlier name when the new list still has it; with duplicates the last
            // match wins, and with none the combo index is left as set.
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] == m_selected)
                    setComboIndex(kSelector, static_cast<int>(i));
            DisplayTurnoverData(m_selected);
        } else {
            // Mode 2 always returns to NSE after a load, whatever exchange was shown before.
            setComboIndex(kSelector, 0);
            m_selected = "NSE";
            DisplayTurnoverData(m_selected);
        }
        drawChart();
        // Counted only after the chart is drawn; an exception before this leaves the count
        // unchanged.
        ++m_loads;
    } catch (...) {
        WriteLog(1, "Exception GetMarketTurnOverData");
    }
}

// Rows are replaced, not appended; a row may fill fewer cells than the grid has columns, and an
// image below 0 means no icon.
void CMarketTurnOver::fillRows(const std::vector<mt::GridRow>& rows)
{
    ui::GridModel& model = m_list->model();
    model.clearRows();
    for (const mt::GridRow& r : rows) {
        const int id = model.addRow();
        for (size_t c = 0; c < r.cells.size(); ++c)
            model.setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
        if (r.image >= 0)
            model.setIcon(id, 0, r.image);
    }
}

void CMarketTurnOver::DisplayTurnoverData(const std::string& name)
{
    if (!m_list)
        return;
    if (m_mode == 1) {
        const std::vector<mt::GridRow> rows = mt::MarketTurnoverRows(m_map, name);
        if (rows.empty())
            WriteLog(1, formatText("me %s not found", name.c_str()));
        fillRows(rows);
    } else if (m_mode == 2) {
        // Any name other than "BSE" shows exchange 1.
        fillRows(mt::IndicesTurnoverRows(m_map, name == "BSE" ? 2 : 1));
    } else if (m_mode == 6) {
        DisplayScanner(name);
    }
}

void CMarketTurnOver::drawChart()
{
    if (!m_chart)
        return;
    // A selection missing from m_map leaves the previous pie on screen.
    if (m_mode == 1) {
        const auto it = m_map.find(m_selected);
        if (it == m_map.end())
            return;
        std::vector<MarketChart::Slice> slices;
        for (const mt::Slice& s : mt::PieSlices(it->second))
            slices.push_back({QString::fromStdString(s.name), s.value});
        m_chart->setPie(QString::fromStdString(m_selected + " Market Turnover"), slices,
                        mt::PieRotation(it->second));
    } else if (m_mode == 2) {
        const int exchange = m_selected == "BSE" ? 2 : 1;
        std::vector<QString> categories;
        // The three series stay aligned with categories: each index of the exchange appends one
        // category and one value to every series.
        std::vector<MarketChart::BarSeries> series = {{"UP", {}}, {"DOWN", {}}, {"NEUTRAL", {}}};
        for (const auto& [name, r] : m_map) {
            if (r.exchangeId != exchange)
                continue;
            categories.push_back(QString::fromStdString(name));
            series[0].values.push_back(r.upVolume);
            series[1].values.push_back(r.downVolume);
            series[2].values.push_back(r.neutralVolume);
        }
        m_chart->setStackedBars(exchange == 1 ? "NSE INDICES TurnOver" : "BSE INDICES TurnOver", categories, series);
    }
}

void CMarketTurnOver::OnSelectorChange()
{
    const std::vector<std::string> items = comboItems(kSelector);
    const int at = comboIndex(kSelector);
    // Out-of-range picks are ignored, for example index -1 when the combo is empty.
    if (at < 0 || static_cast<size_t>(at) >= items.size())
        return;
    m_selected = items[static_cast<size_t>(at)];
    switch (m_mode) {
    case 6:
        setText(kStatus, "Showing data for Index " + m_selected);
        DisplayScanner(m_selected);
        DrawScannerBubbleChart();
        return;
    case 8:
        setText(kStatus, "Showing Market Cluster for Index " + m_selected);
        DrawMarketCluster();
        return;
    // Modes 9 to 11 fetch from the server again; mode 10 reads its own selection rather than
    // m_selected.
    case 9: GetAnnouncementNewsDet(m_selected); return;
    case 10: GetCircuitBreakerDet(); return;
    case 11:
        m_levelsClicked = false;
        GetSupportResistanceDet(m_selected);
        return;
    default: break;
    }
    // Modes 1 and 2, and any mode not listed above, redraw from the map already loaded without a
    // new request.
    DisplayTurnoverData(m_selected);
    drawChart();
}

void CMarketTurnOver::OnRefresh()
{
    SetAccessTime();
    // The scanner and cluster redraw from the live quotes only; no turnover request is sent.
    if (m_mode == 6 || m_mode == 8) {
        // "Rate Refresh": the selector's index again with the live quotes.
        const std::vector<std::string> items = comboItems(kSelector);
        const int at = comboIndex(kSelector);
        if (at < 0 || static_cast<size_t>(at) >= items.size())
            return;
        m_selected = items[static_cast<size_t>(at)];
        if (m_mode == 6) {
            DisplayScanner(m_selected);
            DrawScannerBubbleChart();
            // Every stock is listed again: the status no longer names a band.
            setText(kStatus, mt::kScannerHint);
        } else {
            DrawMarketCluster();
        }
        return;
    }
    if (m_mode == 11) {
        m_levelsClicked = false;
        const std::vector<std::string> items = comboItems(kSelector);
        const int at = comboIndex(kSelector);
        // With no valid pick, support and resistance falls back to "BSE".
        GetSupportResistanceDet(at >= 0 && static_cast<size_t>(at) < items.size() ? items[static_cast<size_t>(at)]
                                                                                 : "BSE");
        return;
    }
    // The hold is checked here too, since this public method can be called while the button is
    // disabled. Modes 7, 9 and 10 pass it and reach GetMarketTurnOverData, which ignores them.
    if (pf::clock().nowMillis() < m_refreshAt)
        return;
    GetMarketTurnOverData();
}

// Also runs on ticks of ids other than 1 and 3; in those cases stopping id 1 again is harmless.
void CMarketTurnOver::CheckRefreshHold()
{
    if (m_busy || pf::clock().nowMillis() < m_refreshAt) {
        enable(kRefresh, false);
        return;
    }
    m_ticker->stop(1);
    enable(kRefresh, true);
}

int CMarketTurnOver::OnListRightClick()
{
    // In mode 6 a selected row opens the scanner's own security menu and 0 is returned.
    if (m_mode == 6 && m_list && !ui::selectedRowIds(*m_list).empty()) {
        SetAccessTime();
        OnScannerRowRightClick();
        return 0;
    }
    if (m_mode != 2 || !m_list || ui::selectedRowIds(*m_list).empty())
        return 0;
    SetAccessTime();
    ui::MenuSpec menu;
    menu.items = {market_turn_over_detail::item(kTurnoverDetails, "Turnover details"), market_turn_over_detail::item(kMarketScanner, "Market Scanner"),
                  market_turn_over_detail::item(kMarketCluster, "Market Cluster")};
    const QPoint at = QCursor::pos();
    // The menu opens at the cursor, and the command picked is returned as pickMenuCommand gave it.
    const int command = ui::prompter().pickMenuCommand(menu, at.x(), at.y());
    if (command == kTurnoverDetails)
        OnTurnoverDetails();
    else if (command == kMarketScanner)
        OpenMarketScanner();
    else if (command == kMarketCluster)
        OpenMarketCluster();
    return command;
}

void CMarketTurnOver::OnTurnoverDetails()
{
    const std::vector<int> rows = ui::selectedRowIds(*m_list);
    if (rows.empty())
        return;
    // The first selected row's column 0 text is the key into m_map; a name missing from the map
    // opens nothing.
    const std::string name = m_list->model().text(rows.front(), 0).toStdString();
    const auto it = m_map.find(name);
    if (it == m_map.end())
        return;
    // A stack dialog run modally: it never passes through Open, so it is never registered in a
    // slot and needs no deleteLater.
    CMarketTurnOver details(5, this);
    details.setDetails(it->second);
    ui::modalHost().run(details);
}

bool CMarketTurnOver::SaveTo(int command, const std::string& path)
{
    // A missing chart is reported as the same write failure as a failed export.
    if (command == kSaveChart) {
        if (!m_chart || !m_chart->exportImage(QString::fromStdString(path))) {
            MsgBoxStyle("Unable to open file to write", MsgOk | MsgIconWarning);
            return false;
        }
        MsgBoxOk("Image Saved successfully");
        return true;
    }
    // Support and resistance writes its own grid through writeGridCsv.
    if (m_mode == 11) {
        if (!writeGridCsv(path)) {
            MsgBoxStyle("Unable to open file to write", MsgOk | MsgIconWarning);
            return false;
        }
        MsgBoxOk("File Saved successfully");
        return true;
    }
    // A grid without columns returns false with no message shown.
    if (!m_list || m_list->model().columns() == 0)
        return false;
    std::vector<std::string> captions;
    for (int c = 0; c < m_list->model().columns(); ++c)
        captions.push_back(m_list->model().columnName(c).toStdString());
    std::vector<std::vector<std::string>> rows;
    // Rows are written in preorder, one cell per column, after a caption row built from the column
    // names.
    for (int id : m_list->model().preorder()) {
        std::vector<std::string> cells;
        for (int c = 0; c < m_list->model().columns(); ++c)
            cells.push_back(m_list->model().text(id, c).toStdString());
        rows.push_back(std::move(cells));
    }
    const std::string text = mt::GridCsv(captions, rows);
    FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // Both the byte count and fclose must succeed; a write failing only when fclose flushes
        // still reports failure.
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok) {
        MsgBoxStyle("Unable to open file to write", MsgOk | MsgIconWarning);
        return false;
    }
    MsgBoxOk("File Saved successfully");
    return true;
}

std::optional<std::pair<int, std::string>> PickReportSave(const QWidget& window, QPoint at, bool withGrid,
                                                          const char* gridFilter)
{
    constexpr int kGrid = CMarketTurnOver::kSaveGrid, kChart = CMarketTurnOver::kSaveChart;
    ui::MenuSpec menu;
    if (withGrid)
        menu.items.push_back(market_turn_over_detail::item(kGrid, "Save Grid to cs&v"));
    menu.items.push_back(market_turn_over_detail::item(kChart, "Save &Chart to bmp"));
    const int command = ui::prompter().pickMenuCommand(menu, at.x(), at.y());
    // A grid command is refused when the grid item was not offered, as is a dismissed menu or any
    // other value.
    if (command != kChart && (command != kGrid || !withGrid))
        return std::nullopt;
    ui::FilePrompt prompt;
    prompt.caption = "Save As";
    if (command == kGrid) {
        prompt.filter = gridFilter;
        prompt.defaultSuffix = "csv";
    } else {
        prompt.filter = "Bitmap Files (*.bmp);;Png Files (*.png);;All Files (*)";
        prompt.defaultSuffix = "bmp";
    }
    // The suggested file is the window title under the program root; defaultSuffix supplies the
    // extension the user leaves off.
    prompt.initialPath = (ProgramPaths().root() / window.windowTitle().toStdString()).string();
    std::optional<std::string> path = ui::prompter().pickSavePath(prompt);
    if (!path)
        return std::nullopt;
    return std::make_pair(command, std::move(*path));
}

void CMarketTurnOver::OnSave()
{
    try {
        // The cluster has no grid.
        if (const auto choice = PickReportSave(*this, QCursor::pos(), m_mode != 8,
                                               "Comma separated Files (*.csv);;Text Files (*.txt);;All Files (*)"))
            SaveTo(choice->first, choice->second);
    } catch (...) {
        // The log carries the mode number as its request code.
        WriteLog(0, formatText("Exception WriteGridDatatoFile:[0], reqCode %ld ", static_cast<long>(m_mode)));
    }
}

void CMarketTurnOver::closeEvent(QCloseEvent* event)
{
    WriteLog(0, "Entry : CMarketTurnOver::OnClose()");
    // The slot is cleared here as well as on finished, so instance(mode) stops returning this
    // dialog as soon as it starts closing.
    auto it = market_turn_over_detail::openDialogs().find(m_mode);
    if (it != market_turn_over_detail::openDialogs().end() && it->second == this)
        market_turn_over_detail::openDialogs().erase(it);
    static const std::map<int, const char*> closing = {
        {1, "exchange turnover On Close"}, {2, "index turnover On Close"},  {6, "dynamics On Close"},
        {7, "turnover On Close"},          {8, "cluster On Close"},         {9, "Announcement News On Close"},
        {10, "Circuit Breaker On Close"},  {11, "Support & Resistance On Close"}};
    const auto said = closing.find(m_mode);
    WriteLog(1, said == closing.end() ? "On Close" : said->second);
    if (m_mode == 11)
        m_levelsClicked = false;
    // The subscription is released on close, while the dialog is still alive; the destructor
    // releases it again.
    releaseFeed();
    WriteLog(0, "Exit : CMarketTurnOver::OnClose()");
    ui::Form::closeEvent(event);
}

void CMarketTurnOver::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the dialog as its close box does: without a window
    // manager the dialog has no close box, and it has no Close button.
    if (event->key() == Qt::Key_Escape) {
        // Accepted so the base form does not also act on Escape.
        event->accept();
        close();
        return;
    }
    ui::Form::keyPressEvent(event);
}

void InstallMarketDialogs(ui::Commands& commands, QWidget* mainWindow)
{
    // If the main window is gone, the guard pointer gives a null parent. Mode 5 has no command: it
    // opens only from OnTurnoverDetails.
    QPointer<QWidget> main(mainWindow);
    commands.add(1256, [main] { CMarketTurnOver::Open(1, main); });
    commands.add(1268, [main] { CMarketTurnOver::Open(2, main); });
    commands.add(1274, [main] { CMarketTurnOver::Open(6, main); });
    commands.add(1277, [main] { CMarketTurnOver::Open(7, main); });
    commands.add(1290, [main] { CMarketTurnOver::Open(8, main); });
    commands.add(1403, [main] { CMarketTurnOver::Open(9, main); });
    commands.add(1404, [main] { CMarketTurnOver::Open(10, main); });
    commands.add(1405, [main] { CMarketTurnOver::Open(11, main); });
}

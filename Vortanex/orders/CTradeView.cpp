/*
 * Shows the active client's trade report in a grouped grid and keeps one such window open at a
 * time through g_pTradeView. A refresh runs download(), which sends the request on an off-UI
 * exchange; the reply comes back to takeResult on the UI thread. OnPopulate then builds the grid
 * rows on a second worker in a separate model, which showRows hands to the grid whole.
 * m_populateGen makes any fill that was overtaken by a clear, a refresh or a close drop its rows.
 * m_busy runs from download() until populated(). g_downloads counts both kinds of worker so that
 * an exit can wait for them.
 */
#include "orders/CTradeView.h"

// Server and order headers come before any Qt header: some of their members
// are named like Qt's keyword macros.
#include "server/ExchangeCancel.h"
#include "server/RequestServer.h"
#include "server/SecurityTable.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/CMainFrame.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CMyReportCtrl.h"
#include "orders/ClientOrderStore.h"
#include "orders/OrderBookCommands.h"
#include "orders/OrderBookRules.h"
#include "orders/OrderMessages.h"
#include "orders/OrderReportRequest.h"
#include "server/OrderSecurity.h"
#include "frame/WindowOpeners.h"

#include "pf/threads.h"
#include "pf/number_text.h"
#include "ui/document_area.h"
#include "ui/prompter.h"
#include "ui/rgb.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

// Set by OnInitialUpdate and cleared by closeEvent and the destructor. OpenTradeBook reuses the
// window it points to instead of opening a second one.
CTradeView* g_pTradeView = nullptr;

namespace trade_view_detail {
namespace {

constexpr uint32_t kBuyColour = 0x00C00000u;
constexpr uint32_t kSellColour = 0x000000C0u;
constexpr uint32_t kDarkBuyColour = 0x00FFB060u;
constexpr uint32_t kDarkSellColour = 0x006E6EFFu;

// A trade row's text colour: blue for a buy, red for a sell, lighter on a
// dark theme's rows.
uint32_t tradeColour(bool buy, bool dark)
{
    // MyUpdate recolours existing rows through this same function, so rows built before and after
    // a theme change agree.
    return dark ? (buy ? kDarkBuyColour : kDarkSellColour) : (buy ? kBuyColour : kSellColour);
}

// The order matches kColumnSpecs, so index c names the caption and starting width of grid column
// c; the array's size comes from CTradeView::kColumns.
enum Column { kSecurity, kMarket, kClient, kOrderNo, kTradeNo, kXTradeNo, kBuySell, kQty, kPrice, kMark, kTime };
// Widths are in pixels and are set before loadLayout, so a saved layout is applied after them.
struct ColumnSpec {
    const char* caption;
    int width;
};
constexpr ColumnSpec kColumnSpecs[CTradeView::kColumns] = {
    {"Security", 120}, {"ME", 65},      {"Client", 80}, {"Order No", 120},      {"Trade No", 120},   {"X Trade No", 120},
    {"B/S", 40},       {"Qty/Lot", 80}, {"Price", 80},  {"Delivery Mark", 80}, {"Date Time", 100},
};

// Counts running workers, both report downloads and row builders. The UI thread adds one before
// each start, and the worker removes it when it ends (or the starter does, if the start failed).
std::mutex g_downloadMutex;
std::condition_variable g_downloadDone;
int g_downloads = 0; // guarded by g_downloadMutex

// Uses the view's length, so text that is not null-terminated is read only up to its size.
QString qs(std::string_view text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }

// Passed to ReadTradeReportReply to turn a trade's token and exchange into a security index.
int securityOf(int token, const std::string& exchange) { return OrderSearchToken(token, exchange); }

int securityCount()
{
    // With no table the count is 0, so fillTradeRows then drops every trade whose index is 0 or
    // more.
    const auto table = SecurityTable::current();
    return table ? table->count() : 0;
}

// The download on its worker: a fresh array handed to the view, which takes
// it only if it is still open.
void GetTradeReportThread(QPointer<CTradeView> view, int encryption, std::string text, std::string client,
                          std::shared_ptr<ExchangeCancel> cancel)
{
    TradeReportOutcome outcome;
    try {
        WriteLog(0, "Entry :GetTradeReportThread");
        std::string reply;
        long length = 0;
        const int status = RequestServer(encryption, kTradeBookTransCode, text, reply, length, cancel.get());
        // closeEvent cancels the exchange; returning here posts nothing, and the wrapper in
        // download() still lowers g_downloads.
        if (cancel->cancelled()) {
            WriteLog(0, "Trade Report download cancelled: the book closed");
            return;
        }
        // Sorts the reply into Silent, ErrorBox or Load, the three cases takeResult handles.
        outcome = ReadTradeReportReply(status, reply, client, &securityOf);
    } catch (const std::exception& e) {
        WriteLog(0, "SException download Trade Report : [" + std::string(e.what()) + "]");
        // Reset so that fields a failed read had already filled are not posted with the error.
        outcome = {};
        outcome.kind = TradeReportOutcome::ErrorBox;
        outcome.text = "Unable to download Trade Report. Please Try Again...";
    } catch (...) {
        WriteLog(0, "Exception while getting Trade Report");
        outcome = {};
        outcome.kind = TradeReportOutcome::ErrorBox;
        outcome.text = "Unable to download Trade Report. Please Try Again...";
    }
    // The posted closure holds a shared pointer, so copying the closure never copies the trade
    // list.
    auto shared = std::make_shared<TradeReportOutcome>(std::move(outcome));
    // Runs on the UI thread: a view deleted meanwhile leaves the QPointer null and the result is
    // dropped; takeResult also drops it once the window is closing.
    ui::UiThread::post([view, shared] {
        if (view)
            view->takeResult(std::move(*shared));
    });
    WriteLog(0, "Exit :GetTradeReportThread");
}

// What a worker needs to make the grid's rows: the model to fill (made on the
// UI thread, touched by nobody else until the worker posts it back) and the
// trades of one download.
struct BuildJob {
    std::shared_ptr<ui::GridModel> model;
    std::shared_ptr<const std::vector<TradeInfo>> trades;
    // A security index to keep, or -1 to keep all.
    int filter = -1;
    // Trades whose security index is at or above this bound are left out.
    int securities = 0;
    bool dark = false;
};

// On the worker: one row per trade the filter keeps, then the groups.
void fillTradeRows(const BuildJob& job)
{
    try {
        ui::GridModel& m = *job.model;
        for (const TradeInfo& t : *job.trades) {
            // Example: with filter 7 and 500 securities, only trades with sec_index 7 get a row;
            // with filter -1, a trade with sec_index 500 is still skipped.
            if ((job.filter != -1 && t.sec_index != job.filter) || t.sec_index >= job.securities)
                continue;
            // A negative row means the model made no row, so the trade is skipped.
            const int row = m.addRow();
            if (row < 0)
                continue;
            char number[64];
            m.setText(row, kSecurity, qs(BookSecurityName(t.token, t.exchange, t.security)));
            m.setText(row, kMarket, qs(OrderMarketName(t.exchange, false)));
            m.setText(row, kClient, qs(t.client_code));
            // The numbers are doubles printed with no decimals, so 1234567.0 shows as "1234567".
            pf::c_snprintf(number, sizeof number, "%.0lf", t.order_no);
            m.setText(row, kOrderNo, QString::fromLatin1(number));
            pf::c_snprintf(number, sizeof number, "%.0lf", t.trade_no);
            m.setText(row, kTradeNo, QString::fromLatin1(number));
            m.setText(row, kXTradeNo, qs(t.exch_trade_no));
            m.setText(row, kBuySell, qs(t.buy_sell));
            m.setText(row, kQty, QString::number(t.quantity));
            // The quantity and price are kept as numbers beside their text.
            m.setValue(row, kQty, t.quantity);
            m.setText(row, kPrice, qs(TradePriceText(t)));
            m.setValue(row, kPrice, t.price);
            m.setText(row, kMark, qs(t.mark_name));
            m.setText(row, kTime, qs(t.time));
            // Only a side starting with 'B' counts as a buy; an empty or any other side takes the
            // sell colour.
            const bool buy = !t.buy_sell.empty() && t.buy_sell[0] == 'B';
            const uint32_t colour = tradeColour(buy, job.dark);
            for (int c = 0; c < CTradeView::kColumns; ++c)
                m.setTextColour(row, c, ui::rgbOf(colour));
            // OnTradeSummary reads this back as an int index into m_trades and skips the row when
            // that index is out of range.
            m.setRowData(row, t.row);
        }
        // Grouping is built once, after all rows exist, rather than per row.
        m.regroup();
    } catch (const std::exception& e) {
        // After an exception the model still goes back to the UI thread, holding whatever rows
        // were made before it.
        WriteLog(0, "SException displaying Trade Report : [" + std::string(e.what()) + "]");
    } catch (...) {
        WriteLog(0, "Exception while displaying Trade Report");
    }
}

} // namespace
} // namespace trade_view_detail

// m_trades starts as an empty list, so shown() and OnTradeSummary can read it before any download.
// The grid itself is made later, in OnInitialUpdate.
CTradeView::CTradeView(QWidget* parent)
    : QWidget(parent)
    , m_trades(std::make_shared<const std::vector<TradeInfo>>())
{
    setObjectName(QStringLiteral("CTradeView"));
    auto* clientLabel = new QLabel(QStringLiteral("Client :"), this);
    clientLabel->setGeometry(8, 12, 50, 20);
    m_client = new QLineEdit(this);
    m_client->setObjectName(QStringLiteral("clientEdit"));
    m_client->setGeometry(60, 10, 90, 24);
    auto* prevLabel = new QLabel(QStringLiteral("Previous Trades :"), this);
    prevLabel->setGeometry(165, 12, 110, 20);
    m_previous = new QCheckBox(this);
    m_previous->setObjectName(QStringLiteral("previousTrades"));
    m_previous->setGeometry(278, 12, 20, 20);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setGeometry(310, 10, 80, 24);
    // The button goes through OnTradeRefresh, so it is refused while the terminal is locked and it
    // stamps the activity time.
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnTradeRefresh(); });
}

CTradeView::~CTradeView()
{
    // The layout is saved only when OnInitialUpdate built a grid.
    if (m_grid)
        m_grid->saveLayout(gridStateName());
    // The global is cleared only if it still names this window, so a newer book stays hooked.
    if (g_pTradeView == this)
        g_pTradeView = nullptr;
}

void CTradeView::closeEvent(QCloseEvent* event)
{
    // Asks only on the first close attempt and only while the reply is still out. takeResult
    // clears m_downloading, so no question is asked while rows are being built.
    if (!m_closing && m_downloading) {
        WriteLog(0, formatText("RequestInit[%ld]ActiveFlag[%ld]", 1L, 0L));
        if (MyMessageBox("Trade data is currently being downloaded .. do you still want to close the Trade report?",
                         kProductCaption, MsgYesNo | MsgIconQuestion)
            != 6) {
            // The window stays open and the download keeps running.
            event->ignore();
            return;
        }
    }
    // From here on, takeResult and FollowNewTrades ignore any later work.
    m_closing = true;
    // The download still out ends now; a reply already on its way is dropped.
    if (m_download)
        m_download->cancel();
    // Gone for the openers at once, even before the window is deleted.
    ++m_populateGen;
    // Stops a later expansionSettled signal from calling shown() on a closing window.
    m_awaitingSettle = false;
    if (g_pTradeView == this)
        g_pTradeView = nullptr;
    QWidget::closeEvent(event);
}

std::string CTradeView::gridStateName() const
{
    // Each user id gets its own saved grid layout.
    return std::string(FixedTextView(pv_user_info.user_id)) + "_TradeReportGrid";
}

// Must run before any refresh, since download() and OnPopulate use m_grid. OpenTradeBook calls it
// with no argument, taking the header's default.
void CTradeView::OnInitialUpdate(bool refresh)
{
    WriteLog(3, "Entry in CTradeView::OnInitialUpdate");
    g_pTradeView = this;
    m_grid = new CMyReportCtrl(this);
    // A settle ends the busy state only when showRows left it waiting on the grid's group
    // expansion.
    connect(m_grid, &ui::GridView::expansionSettled, this, [this] {
        if (m_awaitingSettle)
            shown();
    });
    m_grid->setObjectName(QStringLiteral("tradeGrid"));
    QStringList names;
    for (const auto& c : trade_view_detail::kColumnSpecs)
        names << QString::fromLatin1(c.caption);
    m_grid->model().setColumns(names);
    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnWidth(c, trade_view_detail::kColumnSpecs[c].width);
    // The first two columns, Security and ME, stay in place when the grid scrolls sideways; rows
    // group by Security, then Order No.
    m_grid->setFrozenColumns(2);
    m_grid->setGroupColumns({trade_view_detail::kSecurity, trade_view_detail::kOrderNo});
    m_grid->setGroupByBoxVisible(true);
    m_grid->setFilterBarVisible(true);
    m_grid->setFilterBarEmptyText(QStringLiteral("<ALL>"));
    m_grid->loadLayout(gridStateName());
    // The filter lets eventFilter see the keys pressed while the list has focus.
    m_grid->tree()->installEventFilter(this);
    m_grid->tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->tree(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // No menu is shown while a download or fill is running.
        if (m_busy)
            return;
        try {
            ui::MenuSpec menu;
            menu.items = {{32941, "Select Columns", false, true, {}}, {32942, "Expand All", false, true, {}},
                          {32943, "Collapse All", false, true, {}}, {33032, "Save as CS&V", false, true, {}},
                          {32896, "Trade S&ummary", false, true, {}}};
            const QPoint g = m_grid->tree()->viewport()->mapToGlobal(at);
            switch (ui::prompter().pickMenuCommand(menu, g.x(), g.y())) {
            case 32941: m_grid->showColumnChooser(); break;
            case 32942: m_grid->expandAll(true); break;
            case 32943: m_grid->expandAll(false); break;
            case 33032: OnSaveAsCsv(); break;
            case 32896: OnTradeSummary(); break;
            default: break;
            }
        } catch (...) {
            WriteLog(0, "Exception in CTradeView::OnContextMenu");
        }
    });
    // The client box shows the client active at opening; download() reads the active client again
    // on every refresh.
    if (ClientInfo* active = ActiveClientEntry())
        m_client->setText(trade_view_detail::qs(FixedTextView(active->client_code)));
    m_client->setReadOnly(true);
    m_client->setEnabled(false);
    // Applies the theme's colours to the empty grid before it is shown.
    MyUpdate(2);
    m_grid->show();
    // A null event skips the base handler and only places the grid for the current size.
    resizeEvent(nullptr);
    setTitle();
    m_refresh->setFocus();
    if (refresh)
        OnTradeRefresh();
}

void CTradeView::setTitle()
{
    // The title tells only whether a filter is set, not which security it keeps.
    const QString title = m_secFilter == -1 ? QStringLiteral("Trade Report [All]") : QStringLiteral("Trade Report [Filtered]");
    setWindowTitle(title);
    // Inside the document area the sub-window's frame shows the same title.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setWindowTitle(title);
}

void CTradeView::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    if (m_grid)
        m_grid->setGeometry(2, 45, std::max(0, width() - 4), std::max(0, height() - 47));
}

void CTradeView::MyUpdate(int kind)
{
    try {
        if (!m_grid)
            return;
        if (kind == 1)
            return; // the grid takes the application font
        // A dark theme takes the palette's base colour for the background; a light theme uses a
        // fixed one.
        const bool dark = IsDarkTheme();
        m_grid->setDefaultColours(ui::defaultColour(),
                                  dark ? ui::fromQColor(palette().color(QPalette::Base)) : ui::rgbOf(0x00EBEBEBu));
        // The rows are drawn on the list's own surface, which keeps the
        // colours it had when the look's style sheet last polished it.
        m_grid->tree()->viewport()->setPalette(m_grid->tree()->palette());
        // The rows take the theme's buy and sell colours: a dark theme's
        // light blue would not read on a light theme's rows, nor the reverse.
        ui::GridModel& m = m_grid->model();
        // preorder also visits group rows, which have no B/S text and are skipped.
        for (int row : m.preorder()) {
            const QString side = m.text(row, trade_view_detail::kBuySell);
            if (side.isEmpty())
                continue; // a group row
            const uint32_t colour = trade_view_detail::tradeColour(side.startsWith(QLatin1Char('B')), dark);
            for (int c = 0; c < kColumns; ++c)
                m.setTextColour(row, c, ui::rgbOf(colour));
        }
        // Marks every row changed so the view repaints in the new colours.
        m.touchAll();
    } catch (...) {
        WriteLog(0, "Exception in TradeView MyUpdate");
    }
}

void CTradeView::OnTradeRefresh()
{
    // The user's command is refused while the terminal is locked; otherwise it stamps the activity
    // time.
    if (RefuseWhileLocked("View Trades."))
        return;
    SetAccessTime();
    download();
}

void CTradeView::download()
{
    // Ignored while a download or fill runs; FollowNewTrades queues its request instead of calling
    // here then.
    if (m_busy)
        return;
    setTitle();
    ClientInfo* active = ActiveClientEntry();
    const std::string client = active ? std::string(FixedTextView(active->client_code)) : std::string();
    OrderUserMessage(3, ' ', "Downloading Trade Report for Client :" + client);
    TradeReportParams p;
    // With no active client, empty ids and codes are sent.
    p.clientId = active ? ClientIdOf(*active) : std::string(); // the client id
    p.userId = FixedTextView(pv_user_info.user_id);
    p.clientCode = client;
    p.previousTrades = m_previous->isChecked();
    const std::string text = BuildTradeReportRequest(p);
    // Any fill still running drops its rows when it ends.
    ++m_populateGen;
    m_awaitingSettle = false;
    m_grid->model().clearRows();
    m_grid->model().setAutoFlush(true);
    // The grid and the button stay disabled until populated() runs.
    m_grid->setEnabled(false);
    m_refresh->setEnabled(false);
    m_busy = true;
    m_downloading = true;
    {
        std::lock_guard lock(trade_view_detail::g_downloadMutex);
        // Counted before the start so that WaitTradeReportDownloads sees the download; a failed
        // start takes the count back.
        ++trade_view_detail::g_downloads;
    }
    QPointer<CTradeView> self(this);
    const int enc = pv_user_info.encrypt;
    auto cancel = std::make_shared<ExchangeCancel>();
    // Kept so that closeEvent can cancel this exchange.
    m_download = cancel;
    // The count falls only after GetTradeReportThread returns, on the cancelled path too.
    const bool started = StartOffUiExchange(OffUiKind::Download, "GetTradeReportThread", [self, enc, text, client, cancel] {
        trade_view_detail::GetTradeReportThread(self, enc, text, client, cancel);
        std::lock_guard lock(trade_view_detail::g_downloadMutex);
        --trade_view_detail::g_downloads;
        trade_view_detail::g_downloadDone.notify_all();
    }, cancel);
    // With no worker, no result will come, so the busy state is undone here without a message.
    if (!started) {
        std::lock_guard lock(trade_view_detail::g_downloadMutex);
        --trade_view_detail::g_downloads;
        m_busy = false;
        m_downloading = false;
        m_refresh->setEnabled(true);
        m_grid->setEnabled(true);
    }
    WriteLog(0, "Exit OnTradeRefresh");
}

void CTradeView::takeResult(TradeReportOutcome outcome)
{
    // A result arriving after closing leaves the window's state as it is.
    if (m_closing)
        return;
    m_downloading = false;
    // Busy until the grid shows the new trades (OnPopulate ends it).
    m_busy = true;
    // The next refresh asks for previous trades only if the user ticks the box again.
    m_previous->setChecked(false);
    switch (outcome.kind) {
    // Silent empties the list with no message; ErrorBox empties it and shows the text; Load takes
    // the downloaded trades.
    case TradeReportOutcome::Silent:
        m_trades = std::make_shared<const std::vector<TradeInfo>>();
        break;
    case TradeReportOutcome::ErrorBox:
        m_trades = std::make_shared<const std::vector<TradeInfo>>();
        OrderUserMessage(3, ' ', outcome.text);
        MsgBoxInfo(outcome.text);
        break;
    case TradeReportOutcome::Load:
        m_trades = std::make_shared<const std::vector<TradeInfo>>(std::move(outcome.trades));
        OrderUserMessage(3, ' ', outcome.text);
        break;
    }
    // Runs on every outcome, so an empty result still clears the grid and ends the busy state.
    OnPopulate();
}

void CTradeView::OnPopulate()
{
    WriteLog(0, "Entry CTradeView::OnPopulate : Filter Sec Index [" + std::to_string(m_secFilter) + "]");
    // Example: fill 4 is still running when a refresh raises the count to 5; when fill 4 posts, 4
    // is not 5 and its rows are dropped.
    const int generation = ++m_populateGen;
    m_awaitingSettle = false;
    m_grid->model().clearRows();
    // The rows are made on a worker in a model of the grid's columns and
    // groups that nothing shows yet; the grid takes them whole (one reset), so
    // a large report never holds the UI thread for its rows. A newer filling
    // or refresh drops an older one's rows unseen.
    auto built = std::make_shared<ui::GridModel>();
    built->setAutoFlush(false);
    // The columns and groups are copied from the live grid as it is now, so takeRows gets a model
    // of the same shape.
    built->setColumns(m_grid->model().columnNames());
    built->setGroupColumns(m_grid->model().groupColumns());
    // The job shares m_trades, so the worker keeps reading this list even if a later result
    // replaces it.
    trade_view_detail::BuildJob job{built, m_trades, m_secFilter, trade_view_detail::securityCount(), IsDarkTheme()};
    QPointer<CTradeView> self(this);
    {
        std::lock_guard lock(trade_view_detail::g_downloadMutex);
        // Row building is counted too, so an exit also waits for it.
        ++trade_view_detail::g_downloads;
    }
    const bool started = pf::Worker::start("TradeReportRows", [self, job, generation]() mutable {
        trade_view_detail::fillTradeRows(job);
        // The worker lets go of the trade list before posting the rows.
        job.trades.reset();
        ui::UiThread::post([self, built = std::move(job.model), generation] {
            if (self && self->m_populateGen == generation)
                self->showRows(*built);
        });
        std::lock_guard lock(trade_view_detail::g_downloadMutex);
        --trade_view_detail::g_downloads;
        trade_view_detail::g_downloadDone.notify_all();
    });
    // Without a worker the rows are built and shown at once on the UI thread; the generation needs
    // no check, since nothing can have overtaken it.
    if (!started) {
        {
            std::lock_guard lock(trade_view_detail::g_downloadMutex);
            --trade_view_detail::g_downloads;
        }
        trade_view_detail::fillTradeRows(job);
        showRows(*built);
    }
}

void CTradeView::showRows(ui::GridModel& built)
{
    try {
        // The grid takes the built model's rows whole.
        m_grid->takeRows(built);
        // Thousands of groups open in slices: busy until the last is open.
        if (m_grid->isSettling()) {
            m_awaitingSettle = true;
            return;
        }
    } catch (const std::exception& e) {
        WriteLog(0, "SException displaying Trade Report : [" + std::string(e.what()) + "]");
    } catch (...) {
        WriteLog(0, "Exception while displaying Trade Report");
    }
    // Reached after an exception too, so the busy state always ends.
    shown();
}

void CTradeView::shown()
{
    m_awaitingSettle = false;
    // The count is of the downloaded trades, not of the rows the filter kept.
    WriteLog(0, "Exit OnPopulate :Total Trades :" + std::to_string(m_trades->size()));
    populated();
}

void CTradeView::populated()
{
    // Ends the busy state begun in download() or takeResult.
    m_busy = false;
    m_refresh->setEnabled(true);
    m_grid->setEnabled(true);
    if (m_followPending) {
        m_followPending = false;
        // Run from the event loop after this call returns; m_busy is false by then, so the
        // follow-up downloads.
        QTimer::singleShot(0, this, [this] { FollowNewTrades(); });
    }
}

void CTradeView::FollowNewTrades()
{
    // Not a user's command: a locked terminal keeps what it shows, silently.
    if (m_closing || IsTerminalLocked())
        return;
    // Any number of calls during one busy period collapse into a single later download.
    if (m_busy) {
        m_followPending = true;
        return;
    }
    download();
}

void CTradeView::SetSecIndex(int securityIndex)
{
    WriteLog(0, "SetSecIndex: Sec Index [" + std::to_string(securityIndex) + "]");
    // The filter is kept even if the refresh that follows is refused on a locked terminal.
    m_secFilter = securityIndex;
    OnTradeRefresh();
}

void CTradeView::ResetSecIndex()
{
    WriteLog(0, "ResetSecIndex : Resetting sec index");
    // Bound to F8 in eventFilter.
    m_secFilter = -1;
    OnTradeRefresh();
}

void CTradeView::OnSaveAsCsv()
{
    try {
        ui::FilePrompt prompt;
        prompt.caption = "Save As";
        prompt.filter = "*.csv";
        prompt.defaultSuffix = "csv";
        prompt.confirmOverwrite = true;
        const auto path = ui::prompter().pickSavePath(prompt);
        WriteLog(3, "File Path :" + path.value_or(""));
        // A cancelled prompt, an empty path and a failed write all show the same message.
        if (!path || path->empty() || !WriteGridCsv(*m_grid, *path))
            MsgBoxOk("Unable to Save File");
    } catch (...) {
        WriteLog(0, "Exception in CTradeView::OnSaveAsCsv");
    }
}

void CTradeView::OnTradeSummary()
{
    try {
        // The trades as the order summary reads orders: the rules are the same.
        std::vector<std::pair<OrderInfo, OrderSecurity>> rows;
        // Only the rows the grid shows are read, so filtered-out trades are not summarised; group
        // rows are skipped.
        for (int rowId : m_grid->shownRows()) {
            if (m_grid->model().isGroup(rowId) || m_grid->model().isAutoGroup(rowId))
                continue;
            const int* index = m_grid->model().rowDataAs<int>(rowId);
            if (!index || *index < 0 || size_t(*index) >= m_trades->size())
                continue;
            const TradeInfo& t = (*m_trades)[size_t(*index)];
            OrderSecurity sec = OrderSecurityAt(t.sec_index);
            // Trades whose security cannot be resolved are left out of the summary.
            if (!sec.valid())
                continue;
            // Each trade carries only its exchange, side, quantity as total quantity, price and
            // order number into the record.
            OrderInfo rec;
            CopyFixedText(rec.exchange, t.exchange);
            CopyFixedText(rec.buy_sell, t.buy_sell);
            rec.total_qty = t.quantity;
            rec.price = t.price;
            rec.order_no = t.order_no;
            rows.emplace_back(rec, std::move(sec));
        }
        MsgBoxInfoCaption(OrderSummaryText(SummariseOrders(rows)), "Trade Summary");
    } catch (...) {
        WriteLog(0, "Exception in OnTradeSummary");
    }
}

bool CTradeView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        try {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad flag is masked out, so F5 or F8 match even when it is set.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
                OnTradeRefresh();
                return true;
            }
            if (key->key() == Qt::Key_F8 && mods == Qt::NoModifier) {
                ResetSecIndex();
                return true;
            }
            if (key->key() == Qt::Key_T && mods == Qt::ShiftModifier) {
                OnTradeSummary();
                return true;
            }
            // Example: Shift with the keypad's + expands every group; Shift with the main-row +
            // lacks the keypad flag and passes through.
            if (mods == Qt::ShiftModifier && (key->modifiers() & Qt::KeypadModifier)
                && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus)) {
                m_grid->expandAll(key->key() == Qt::Key_Plus);
                return true;
            }
        } catch (...) {
            WriteLog(0, "Exception in CTradeView::PreTranslateMessage");
        }
    }
    // Keys not handled above, and all other events, go to the base class.
    return QWidget::eventFilter(watched, event);
}

CTradeView* OpenTradeBook(int securityIndex)
{
    if (RefuseWhileLocked("View Trades."))
        return nullptr;
    SetAccessTime();
    // Every opener (F8, the order form's Shift+F8, the market watch) comes
    // through here, so the login's view rights are checked here once.
    if (const auto& rights = appWindowServices().viewRights; rights && !rights()) {
        MsgBoxOk("You don't have access to view Trade Report");
        return nullptr;
    }
    // Reusing the open window skips the active-client check; SetSecIndex refreshes it with the new
    // filter.
    if (CTradeView* open = g_pTradeView) {
        if (CMainFrame* frame = g_pMainFrame.load(); frame && frame->Documents())
            frame->Documents()->activateDocument(open);
        open->SetSecIndex(securityIndex);
        return open;
    }
    ClientInfo* active = ActiveClientEntry();
    // A new window needs an active client that is marked active.
    if (!active || !active->active) {
        MsgBoxOk("Activate Client for Trade Report");
        return nullptr;
    }
    auto* view = new CTradeView;
    // The filter is set before OnInitialUpdate, which sets the first title and may refresh.
    view->SetSecIndexQuiet(securityIndex);
    if (CMainFrame* frame = g_pMainFrame.load(); frame && frame->Documents()) {
        // The view is placed in the document area before OnInitialUpdate, so setTitle finds its
        // sub-window.
        frame->Documents()->addDocument(view, QStringLiteral("Trade Report [All]"));
    } else {
        // Outside a frame it is its own top-level window, deleted when closed.
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->resize(1100, 400);
        view->show();
    }
    view->OnInitialUpdate();
    return view;
}

bool WaitTradeReportDownloads(int timeoutMs)
{
    std::unique_lock lock(trade_view_detail::g_downloadMutex);
    // Returns the predicate's result: true once the count is zero, false if workers are still
    // counted when timeoutMs ends.
    return trade_view_detail::g_downloadDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [] { return trade_view_detail::g_downloads == 0; });
}

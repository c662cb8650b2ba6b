/*
 * Keeps one modeless "Scrip Movement" window listing the latest trade of each security, newest
 * first. The market feed writes trades into a shared TradeTicks box registered as its last-trades
 * sink. A ticker drains that box on every tick and moves each drained security's row to the top of
 * the list. A file-level pointer records the open window, so Open raises it instead of making a
 * second one. The window clears that pointer and unregisters the sink when it is cancelled or
 * destroyed. A security-table reload empties the list, and a quantity filter skips small trades.
 */
#include "market/MarketFeed.h"
#include "server/SecurityTable.h"

#include "market/CScripLastTick.h"

#include "app/base/ActivityStamp.h"
#include "app/base/BoxNumber.h"
#include "app/base/FigureText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CMyListCtrl.h"

#include "ui/modal_host.h"
#include "ui/ticker.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <ctime>

struct CScripLastTick::Box {
    // A shared_ptr because the same TradeTicks object is handed to MarketFeed as the sink while
    // the window drains it.
    std::shared_ptr<TradeTicks> ticks = std::make_shared<TradeTicks>();
};

namespace scrip_last_tick_detail {
namespace {

// Set by the constructor. Cleared by OnCancel or the destructor, but only when it still points at
// that window.
CScripLastTick* g_pScripLastTick = nullptr; // UI thread

ui::FormSpec lastTickSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CScripLastTick::kTemplateId;
    spec.name = "CScripLastTick";
    spec.caption = "Scrip Movement";
    spec.width = 330;
    spec.height = 200;
    spec.controls = {
        {-1, ControlKind::Label, "Trade Qty >= ", {4, 6, 50, 10}},
        {CScripLastTick::kFilterEdit, ControlKind::Edit, "0", {56, 4, 60, 12}, ui::EditRules{false, 127, "", false}},
        {CScripLastTick::kFilterButton, ControlKind::Button, "Set Filter", {120, 4, 50, 14}},
        {CScripLastTick::kList, ControlKind::Static, "", {4, 22, 322, 174}},
    };
    return spec;
}

// The comparison is also true for -0.0, so a negative zero quantity prints as "0" rather than
// "-0".
double unsignedZero(double v)
{
    return v == 0 ? 0.0 : v;
}

} // namespace
} // namespace scrip_last_tick_detail

CScripLastTick::CScripLastTick(QWidget* parent)
    : ui::Form(scrip_last_tick_detail::lastTickSpec(), parent), m_box(std::make_shared<Box>())
{
    // The window deletes itself when closed. Open creates it with new and keeps no owner besides
    // the pointer above.
    setAttribute(Qt::WA_DeleteOnClose);
    scrip_last_tick_detail::g_pScripLastTick = this;
    // The reload hook only re-checks the table and reports a default outcome. The list is never
    // re-resolved, only emptied.
    m_reload = SecurityReload::instance().add("last trades", [this](const SecurityTable&, SecurityTable&) {
        followTable();
        return SecurityReload::Outcome{};
    });
    // The list control fills the static placeholder reserved in the spec, with no margin.
    if (QWidget* holder = control(kList)) {
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_list = new CMyListCtrl(holder);
        layout->addWidget(m_list);
    }
    m_ticker = new ui::Ticker(this);
    m_ticker->onTick = [this](int) { OnTimer(); };
    onClick(kFilterButton, [this] { OnFilter(); });
    // Feed updates only start arriving after the list and ticker exist.
    MarketFeed::setLastTradesSink(m_box->ticks);
}

CScripLastTick::~CScripLastTick()
{
    // A newer window may have replaced this one as the global. Only the registered window may
    // unregister the sink.
    if (scrip_last_tick_detail::g_pScripLastTick == this) {
        scrip_last_tick_detail::g_pScripLastTick = nullptr;
        MarketFeed::setLastTradesSink(nullptr);
    }
}

CScripLastTick* CScripLastTick::instance()
{
    return scrip_last_tick_detail::g_pScripLastTick;
}

CScripLastTick* CScripLastTick::Open(QWidget* parent)
{
    // Reuses the open window instead of making a second one, which would take over the sink.
    if (CScripLastTick* open = instance()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new CScripLastTick(parent);
    ui::modalHost().showModeless(*window);
    return window;
}

void CScripLastTick::onInit()
{
    try {
        SetAccessTime();
        if (m_list) {
            m_list->model().setColumns({"Security Name", "ME", "LTP", "Trade Qty", "Trade Value", "Trade Time"});
            const int widths[6] = {150, 50, 80, 80, 80, 120};
            for (int c = 0; c < 6; ++c)
                m_list->setColumnWidth(c, widths[c]);
            // The sort state argument depends on the theme: 8 when dark, 0 otherwise.
            m_list->ResetSortState(IsDarkTheme() ? 8 : 0);
        }
        // The box and the filter both start at 0, so every trade is listed until a filter is set.
        m_filter = 0;
        setText(kFilterEdit, "0");
        // Polling starts only after the columns exist, so UpdateList always writes into a
        // configured list.
        m_ticker->start(kTimerId, kTimerMs);
    } catch (...) {
    }
}

void CScripLastTick::followTable()
{
    // After a security re-download the rows' security indices name other
    // securities: the list starts again with the new table's trades.
    const auto table = SecurityTable::current();
    // Only the table's address is compared. The first call merely records it, because m_tableSeen
    // starts null and nothing is cleared.
    if (table.get() != m_tableSeen) {
        if (m_tableSeen && m_list) {
            m_list->model().clearRows();
            // Pending ticks are dropped along with the rows, since their indices also refer to the
            // old table.
            m_box->ticks->clear();
            WriteLog(0, "Last trades emptied: the security file was downloaded again");
        }
        m_tableSeen = table.get();
    }
}

void CScripLastTick::OnTimer()
{
    followTable();
    std::vector<std::pair<int, LastTradeTick>> batch;
    // Each pending tick is copied out of the box, so the list is updated from a private batch.
    m_box->ticks->drain([&](int security, LastTradeTick& t) { batch.emplace_back(security, t); });
    // The box lists securities by their first update; the list wants the
    // latest trade on top, so the batch goes in by arrival of its last update.
    std::sort(batch.begin(), batch.end(),
              [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
    for (const auto& [security, trade] : batch)
        UpdateList(security, trade);
}

// Always returns 0. A skipped trade and a listed trade look the same to the caller.
int CScripLastTick::UpdateList(int security, const LastTradeTick& trade)
{
    try {
        // Trades below the filter are dropped before any table lookup. They never reach the list,
        // even after the filter is lowered.
        if (!m_list || trade.quantity < m_filter)
            return 0;
        const auto table = SecurityTable::current();
        if (!table || !table->valid(security))
            return 0;
        const SecurityRecord& rec = table->row(security);
        ui::GridModel& m = m_list->model();
        // Removes the security's earlier row, if any, so each security appears at most once.
        for (int id : m.childrenOf(ui::GridModel::kRoot))
            if (const int* s = m.rowDataAs<int>(id); s && *s == security) {
                m.removeRow(id);
                break;
            }
        // Inserting at position 0 puts the newest trade on top, which is why OnTimer feeds the
        // batch oldest first.
        const int row = m.insertRow(0);
        // The security index is stored with the row so the next trade of the same security can
        // find and replace it.
        m.setRowData(row, security);
        const DisplayKey key = rec.displayKey();
        m.setText(row, 0, QString::fromUtf8(key.view().data(), int(key.view().size())));
        m.setText(row, 1, QString::fromUtf8(rec.market_exchange.view().data(), int(rec.market_exchange.view().size())));
        // A currency's price and value have four decimals.
        const int currency = rec.currency != 0 ? 1 : 0;
        m.setText(row, 2, QString::fromStdString(securityFigureText(trade.lastPrice / 100, currency)));
        m.setText(row, 3, QString::fromStdString(formatText("%0.lf", scrip_last_tick_detail::unsignedZero(trade.quantity))));
        // The trade value is quantity times lastPrice, with the same division by 100 as the LTP
        // column.
        m.setText(row, 4, QString::fromStdString(securityFigureText(trade.quantity * trade.lastPrice / 100, currency)));
        // trade.time is read as a time_t. It is shown in local time as day-month-year.
        const time_t when = static_cast<time_t>(trade.time);
        struct tm t {};
        // The reentrant form, so no static buffer is shared with other callers.
        localtime_r(&when, &t);
        m.setText(row, 5, QString::fromStdString(formatText("%02d-%02d-%d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                                                            t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec)));
    } catch (...) {
        WriteLog(0, "Exception in UpdateList(SLT)");
    }
    return 0;
}

void CScripLastTick::OnFilter()
{
    // Read as every number box is: an emptied box clears the filter (as 0
    // does), a text that is no whole number is said to be so, and the
    // filter in force stays, rather than becoming 0.
    if (BoxNumberText(text(kFilterEdit)).empty()) {
        m_filter = 0;
        WriteLog(3, "OnFilter :0 (the box was emptied)");
        return;
    }
    // Only a whole number is accepted. Anything else keeps the previous filter.
    const std::optional<long long> typed = BoxWholeNumber(text(kFilterEdit));
    if (!typed) {
        MsgBoxOk(BoxRefusal("Please enter a valid Trade Qty", BoxNumberText(text(kFilterEdit)), BoxKind::Whole));
        focus(kFilterEdit, true);
        return;
    }
    // The whole number is narrowed to int.
    m_filter = static_cast<int>(*typed);
    // Only a filter of 1 or more clears the list. A 0 or negative filter keeps the rows already
    // shown.
    if (m_filter >= 1) {
        WriteLog(3, formatText("OnFilter :%d", m_filter));
        if (m_list)
            m_list->model().clearRows();
    }
}

// The code is ignored. The call only reapplies the list font and repaints.
void CScripLastTick::MyUpdate(int code)
{
    (void)code;
    if (!m_list)
        return;
    m_list->ApplyFont();
    m_list->update();
}

// Escape and Close both go through OnCancel, so the teardown steps run on every route out.
void CScripLastTick::reject()
{
    OnCancel();
}

void CScripLastTick::OnCancel()
{
    // Guards against a second pass, since close() and reject() may both lead back here.
    if (m_closed)
        return;
    m_closed = true;
    // Stops the ticker first, so no OnTimer runs against a window that is closing.
    m_ticker->stopAll();
    if (scrip_last_tick_detail::g_pScripLastTick == this) {
        scrip_last_tick_detail::g_pScripLastTick = nullptr;
        MarketFeed::setLastTradesSink(nullptr);
    }
    ui::Form::reject();
    close();
}

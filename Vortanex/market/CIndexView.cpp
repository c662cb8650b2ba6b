/*
 * Shows every entry of the index table as one grid row and keeps the rows live from the market
 * feed. OnInitialUpdate claims a subscription slot, builds the 12-column grid and registers the
 * shared tick box as the feed's index sink. It then calls OnRefresh, which rebuilds the rows,
 * records each index's grid row id in m_rowIds and sends the token list. A 100 ms ticker drains
 * the box on the UI thread, and UpdateIndex recolours and rewrites each changed row. The grid is
 * flushed at most once per tick, and FreeAllVariables undoes the registration, timer and slot.
 */
#include "market/MarketFeed.h"
#include "server/FeedSubscriptions.h"
#include "server/SecurityTable.h"

#include "market/CIndexView.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/LogWriter.h"
#include "app/base/TextFormat.h"
#include "frame/CMainFrame.h"
#include "frame/controls/CMyGridCtrl.h"
#include "market/CIndicesDlg.h"
#include "market/IndexDisplay.h"
#include "market/MarketHooks.h"

#include "ui/document_area.h"
#include "ui/prompter.h"
#include "ui/rgb.h"
#include "ui/ticker.h"

#include <QContextMenuEvent>
#include <QAbstractProxyModel>
#include <QMdiSubWindow>
#include <QTreeView>

#include <cstring>

// Holds the tick store that OnInitialUpdate hands to MarketFeed as the index sink and that OnTimer
// drains; it is created together with the view.
struct CIndexView::Box {
    std::shared_ptr<IndexTicks> ticks = std::make_shared<IndexTicks>();
};

namespace index_view_detail {
namespace {

// Set by OnInitialUpdate and cleared by FreeAllVariables only while it still points at that view;
// OpenIndexView reads it through instance() to bring the existing view forward instead of opening
// a second one.
CIndexView* g_indexView = nullptr; // UI thread

std::string fixed(const char* text, size_t size)
{
    // Stops at the first NUL or after size bytes, whichever comes first, so a field filled to its
    // full width is never read past its end: a 4-byte field holding "NN\0\0" gives "NN", and one
    // holding "ABCD" gives "ABCD".
    return std::string(text, strnlen(text, size));
}

} // namespace
} // namespace index_view_detail

// Only the box and the ticker exist after construction; the grid and the slot appear in
// OnInitialUpdate, and until then m_grid is null, so every method that touches it returns early.
CIndexView::CIndexView(QWidget* parent) : QWidget(parent), m_box(std::make_shared<Box>())
{
    setObjectName("CIndexView");
    setWindowTitle("Indices Watchlist");
    m_ticker = new ui::Ticker(this);
    m_ticker->onTick = [this](int) { OnTimer(); };
}

CIndexView::~CIndexView()
{
    // FreeAllVariables is guarded by m_closing, so this does nothing more when OnInitialUpdate's
    // failure path or an earlier call already ran it.
    FreeAllVariables();
    // The subscription falls back to the bar's four indices.
    if (CIndicesDlg* bar = CIndicesDlg::instance())
        bar->RebuildIndexTokens();
}

CIndexView* CIndexView::instance()
{
    return index_view_detail::g_indexView;
}

void CIndexView::OnInitialUpdate()
{
    WriteLog(3, "Entry in CIndexView::OnInitialUpdate");
    try {
        // The global is set before the slot check, so a view that gets no slot is still the one
        // instance() returns, just without a grid.
        index_view_detail::g_indexView = this;
        SetAccessTime();
        FeedSubscriptions& subs = FeedSubscriptions::instance();
        m_slot = subs.getClientDlg();
        // A negative slot means none could be taken; the view then has no grid, no sink and no
        // timer.
        if (m_slot < 0)
            return;
        subs.setWindow(m_slot, nullptr, 7, -1);
        m_grid = new CMyGridCtrl(this);
        m_grid->model().setColumns({"Name", "ME", "Icon", "Index Value", "High", "Low", "Open", "Close", "Net Chg",
                                    "% Change", "Yearly High", "Yearly Low"});
        // One width per column name above, in the same order; only the icon column is narrow.
        const int widths[12] = {120, 65, 20, 80, 80, 80, 80, 80, 80, 80, 80, 80};
        for (int c = 0; c < 12; ++c)
            m_grid->setColumnWidth(c, widths[c]);
        m_grid->SetDataIconSet(0, 0);
        m_grid->setDefaultColours(ui::rgbOf(g_AppSettings.normal_text_colour),
                                  ui::rgbOf(g_AppSettings.normal_back_colour));
        // Starts false, so a right-click before any index has been selected shows no menu.
        m_menuEntries = false;
        // Broadcasts that arrive from here on wait in the box until the ticker, started two steps
        // later, drains them.
        MarketFeed::setIndexSink(MarketFeed::IndexView, m_box->ticks);
        OnRefresh();
        m_ticker->start(kTimerId, kTimerMs);
        // A 2-pixel margin on every side; resizeEvent keeps the same margin.
        m_grid->setGeometry(rect().adjusted(2, 2, -2, -2));
        m_grid->show();
    } catch (...) {
        WriteLog(0, "Exception while Getting Index Details...");
    }
    WriteLog(3, "Exit: CIndexView::OnInitialUpdate");
}

void CIndexView::OnRefresh()
{
    try {
        if (!m_grid)
            return;
        ui::GridModel& m = m_grid->model();
        // Rebuilds from scratch: all rows go and m_rowIds is sized to the current entries, each
        // starting at -1.
        m.clearRows();
        // A local snapshot, so the change() calls below update the table without altering this
        // loop's copy.
        const std::vector<IndexRecord> indices = IndexTable::instance().entries();
        const auto table = SecurityTable::current();
        m_rowIds.assign(indices.size(), -1);
        std::string tokens;
        int count = 0;
        const ui::Rgb text = ui::rgbOf(g_AppSettings.normal_text_colour);
        for (size_t i = 0; i < indices.size(); ++i) {
            const IndexRecord& r = indices[i];
            const int row = m.addRow();
            const std::string exch = index_view_detail::fixed(r.exchange, sizeof r.exchange);
            m.setText(row, 0, QString::fromStdString(index_view_detail::fixed(r.name, sizeof r.name)));
            m.setText(row, 1, QString::fromStdString(IndexExchangeName(exch)));
            // values[0..8] fill columns 3 to 11, from Index Value through Yearly Low.
            for (int v = 0; v < 9; ++v)
                m.setText(row, 3 + v, QString::fromStdString(IndexValueText(r.values[static_cast<size_t>(v)], exch)));
            for (int c = 0; c < 12; ++c)
                m.setTextColour(row, c, text);
            // Every row starts with the same icon until UpdateIndex sets one from the tick
            // direction.
            m.setIcon(row, 2, 45);
            // The row carries its index number, which selectedIndex reads back whatever order the
            // grid shows.
            m.setRowData(row, static_cast<int>(i));
            m_rowIds[i] = row;
            // The display position is stored in the record's gridRowNumber; FreeAllVariables sets
            // it back to -1 for every entry.
            const int rowNumber = m.positionOf(row);
            IndexTable::instance().change(static_cast<int>(i),
                                          [rowNumber](IndexRecord& e) { e.gridRowNumber = rowNumber; });
            // One comma-terminated entry per index, with "0" where the security row is not valid:
            // three indices whose second has no row give "w1,0,w3," with count 3.
            if (table && table->valid(r.securityIndex))
                tokens += std::to_string(table->row(r.securityIndex).wtoken) + ",";
            else
                tokens += "0,";
            ++count;
        }
        FeedSubscriptions::instance().SetIndexTokenList(tokens, count);
        UpdateTokensThread(1);
    } catch (...) {
        WriteLog(0, "Exception in CIndexView::OnRefresh");
    }
}

void CIndexView::UpdateIndex(int rowNumber, const IndexRecord& index)
{
    try {
        // The row is found from index.number, not from rowNumber; rowNumber only has to be
        // non-negative, which OnTimer makes it only for indices that have a row.
        if (rowNumber < 0 || !m_grid || index.number < 0 || static_cast<size_t>(index.number) >= m_rowIds.size())
            return;
        const int row = m_rowIds[static_cast<size_t>(index.number)];
        if (row < 0)
            return;
        ui::GridModel& m = m_grid->model();
        const AppSettings& s = g_AppSettings;
        // values[6] is the value shown in column 9, "% Change"; the thresholds decide whether it
        // marks a gain, a loss or neither.
        const GainLoss mark = GainLossMark(index.values[6], s.gain_threshold, s.loss_threshold);
        const uint32_t back = markBack(mark);
        const uint32_t text = mark == GainLoss::None ? s.normal_text_colour : TextOnHighlight(back);
        // The name cells are painted only when the flag goes from 0 to 1, so a mark is drawn once;
        // dropping back under a threshold does not clear it here, only MyUpdate resets the flag
        // and colours.
        if (mark != GainLoss::None) {
            bool first = false;
            IndexTable::instance().change(index.number, [&first](IndexRecord& e) {
                first = e.flag == 0;
                e.flag = 1;
            });
            if (first)
                for (int c = 0; c < 3; ++c) {
                    m.setTextColour(row, c, ui::rgbOf(text));
                    m.setBackColour(row, c, ui::rgbOf(back));
                }
        }
        const std::string exch = index_view_detail::fixed(index.exchange, sizeof index.exchange);
        for (int v = 0; v < 9; ++v) {
            // Each value carries its own tick code: 0 leaves the cell, text included, untouched; 1
            // takes the mark colours, 2 the up colours, 3 the down colours, and any other code
            // rewrites the text only.
            const short tick = index.ticks[static_cast<size_t>(v)];
            if (tick == 0)
                continue;
            const int col = 3 + v;
            if (tick == 1) {
                m.setTextColour(row, col, ui::rgbOf(text));
                m.setBackColour(row, col, ui::rgbOf(back));
            } else if (tick == 2) {
                m.setTextColour(row, col, ui::rgbOf(s.up_text_colour));
                m.setBackColour(row, col, ui::rgbOf(s.up_back_colour));
            } else if (tick == 3) {
                m.setTextColour(row, col, ui::rgbOf(s.down_text_colour));
                m.setBackColour(row, col, ui::rgbOf(s.down_back_colour));
            }
            m.setText(row, col, QString::fromStdString(IndexValueText(index.values[static_cast<size_t>(v)], exch)));
        }
        // The direction icon follows the tick code of values[5].
        m.setIcon(row, 2, IndexDirectionIcon(index.ticks[5]));
        // Only counted here; OnTimer flushes the grid once for all updates of a tick.
        ++m_pendingRedraw;
    } catch (...) {
        WriteLog(0, "Exception in UpdateIndex");
    }
}

uint32_t CIndexView::markBack(GainLoss mark)
{
    const AppSettings& s = g_AppSettings;
    // A gain gives gain_colour, a loss gives loss_colour, and no mark the normal back colour.
    return mark == GainLoss::Gain ? s.gain_colour : mark == GainLoss::Loss ? s.loss_colour : s.normal_back_colour;
}

void CIndexView::MyUpdate(int)
{
    // New thresholds or colours: every name cell is marked anew by the
    // change the index has now, so one no longer past a threshold (a
    // threshold set to 0 is off) loses its colour at once.
    try {
        if (!m_grid)
            return;
        ui::GridModel& m = m_grid->model();
        const AppSettings& s = g_AppSettings;
        const std::vector<IndexRecord> indices = IndexTable::instance().entries();
        // Walks only as far as both the table and m_rowIds reach, skipping indices that have no
        // row.
        for (size_t i = 0; i < indices.size() && i < m_rowIds.size(); ++i) {
            const int row = m_rowIds[i];
            if (row < 0)
                continue;
            const GainLoss mark = GainLossMark(indices[i].values[6], s.gain_threshold, s.loss_threshold);
            const uint32_t back = markBack(mark);
            const uint32_t text = mark == GainLoss::None ? s.normal_text_colour : TextOnHighlight(back);
            for (int c = 0; c < 3; ++c) {
                m.setTextColour(row, c, ui::rgbOf(text));
                m.setBackColour(row, c, ui::rgbOf(back));
            }
            // The flag is set to match the new mark, so a later UpdateIndex paints the name cells
            // again only after a fresh crossing.
            IndexTable::instance().change(static_cast<int>(i),
                                          [mark](IndexRecord& e) { e.flag = mark == GainLoss::None ? 0 : 1; });
        }
        ++m_pendingRedraw;
    } catch (...) {
        WriteLog(0, "Exception in CIndexView::MyUpdate");
    }
}

void CIndexView::OnTimer()
{
    m_box->ticks->drain([this](int, IndexRecord& r) {
        const int row = rowOf(r.number);
        // Turns the row id into a display position, or -1 when the index has no row or the grid is
        // missing, which UpdateIndex rejects.
        UpdateIndex(row >= 0 && m_grid ? m_grid->model().positionOf(row) : -1, r);
    });
    // The flush is skipped on ticks that changed nothing.
    if (m_pendingRedraw != 0 && m_grid) {
        m_pendingRedraw = 0;
        m_grid->model().flush();
    }
}

int CIndexView::rowOf(int indexNumber) const
{
    return indexNumber >= 0 && static_cast<size_t>(indexNumber) < m_rowIds.size()
               ? m_rowIds[static_cast<size_t>(indexNumber)]
               : -1;
}

int CIndexView::selectedIndex() const
{
    if (!m_grid)
        return -1;
    QModelIndex current = m_grid->tree()->currentIndex();
    // The tree may show a proxy model, so the current index is mapped back to the source model
    // before the row id is asked for.
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(m_grid->tree()->model()))
        current = proxy->mapToSource(current);
    const int row = m_grid->model().rowIdOf(current);
    // The row data set by OnRefresh holds the index number; a row with none gives -1.
    const int* n = row >= 0 ? m_grid->model().rowDataAs<int>(row) : nullptr;
    return n ? *n : -1;
}

void CIndexView::selectIndex(int indexNumber)
{
    const int row = rowOf(indexNumber);
    if (m_grid && row >= 0)
        m_grid->selectRow(row);
}

void CIndexView::contextMenuEvent(QContextMenuEvent* event)
{
    OnContextMenu(event->globalPos().x(), event->globalPos().y());
}

void CIndexView::OnContextMenu(int x, int y)
{
    try {
        SetAccessTime();
        // m_menuEntries is recomputed only when a valid index is selected; with no selection the
        // previous decision stands.
        const int n = selectedIndex();
        const std::vector<IndexRecord> indices = IndexTable::instance().entries();
        if (n >= 0 && static_cast<size_t>(n) < indices.size()) {
            const IndexRecord& r = indices[static_cast<size_t>(n)];
            const std::string exch = index_view_detail::fixed(r.exchange, sizeof r.exchange);
            if (exch == "MC")
                return; // no menu at all
            // Only these four exchanges get entries, and only when the index has a code.
            if (exch == "NN" || exch == "BN" || exch == "CN" || exch == "CM")
                m_menuEntries = r.code[0] != '\0';
            else
                m_menuEntries = false;
        }
        if (!m_menuEntries)
            return; // a menu without entries shows nothing
        ui::MenuSpec menu;
        menu.items = {{ID_INDEX_INTRADAY_CHART, "&Intraday Chart", false, true, {}},
                      {ID_INDEX_DERIVATIVE_CHAIN, "Derivative &Chain", false, true, {}}};
        // Any other result, including a dismissed menu, does nothing.
        const int chosen = ui::prompter().pickMenuCommand(menu, x, y);
        if (chosen == ID_INDEX_INTRADAY_CHART)
            OnIntraDayChart();
        else if (chosen == ID_INDEX_DERIVATIVE_CHAIN)
            OnDerivativeChain();
    } catch (...) {
        WriteLog(0, "Exception in OnContextMenu");
    }
}

void CIndexView::OnIntraDayChart()
{
    try {
        SetAccessTime();
        const int n = selectedIndex();
        // Checked against the table's count at the time of the call, because the table may have
        // changed since the rows were built.
        if (n >= 0 && n < IndexTable::instance().count())
            OpenIndexChart(n);
    } catch (...) {
        WriteLog(0, "Exception in OnIntraDayChart");
    }
}

void CIndexView::OnDerivativeChain()
{
    try {
        SetAccessTime();
        const int n = selectedIndex();
        if (n >= 0 && n < IndexTable::instance().count())
            OpenIndexChain(n);
    } catch (...) {
        WriteLog(0, "Exception in OnDerivativeChain");
    }
}

void CIndexView::FreeAllVariables()
{
    if (m_closing)
        return;
    WriteLog(0, "Entry : CIndexView::FreeAllVariables");
    m_closing = true;
    // The timer stops first, so no drain runs while the sink and the row numbers are being torn
    // down.
    m_ticker->stopAll();
    MarketFeed::setIndexSink(MarketFeed::IndexView, nullptr);
    if (index_view_detail::g_indexView == this)
        index_view_detail::g_indexView = nullptr;
    // Every entry loses its grid row number, so no record points into a grid that is going away.
    for (int i = 0; i < IndexTable::instance().count(); ++i)
        IndexTable::instance().change(i, [](IndexRecord& e) { e.gridRowNumber = -1; });
    if (m_slot >= 0) {
        FeedSubscriptions::instance().releaseSlot(m_slot);
        m_slot = -1;
    }
    WriteLog(0, "Exit : CIndexView::FreeAllVariables");
}

void CIndexView::resizeEvent(QResizeEvent* event)
{
    // The base class runs first; the grid then follows the new size with the same 2-pixel margin.
    QWidget::resizeEvent(event);
    try {
        SetAccessTime();
        if (m_grid)
            m_grid->setGeometry(rect().adjusted(2, 2, -2, -2));
    } catch (...) {
        WriteLog(0, "Exception in CIndexView::OnSize");
    }
}

CIndexView* OpenIndexView(QWidget* frame)
{
    try {
        SetAccessTime();
        // An open view is activated in the frame's document area when the frame is a CMainFrame
        // with one, then shown and raised.
        if (CIndexView* open = CIndexView::instance()) {
            if (auto* f = qobject_cast<CMainFrame*>(frame); f && f->Documents())
                f->Documents()->activateDocument(open);
            open->show();
            open->raise();
            return open;
        }
        auto* view = new CIndexView;
        // Closing deletes the view, and the destructor then runs FreeAllVariables and rebuilds the
        // bar's tokens.
        view->setAttribute(Qt::WA_DeleteOnClose);
        if (auto* f = qobject_cast<CMainFrame*>(frame); f && f->Documents())
            f->Documents()->addDocument(view, "Indices Watchlist");
        else
            view->show();
        // Runs after the view is placed, so the grid's first geometry comes from the size the view
        // has by then; later sizes come through resizeEvent.
        view->OnInitialUpdate();
        return view;
    } catch (...) {
        WriteLog(0, "Exception in OnReportIndicesUpdate");
        return nullptr;
    }
}

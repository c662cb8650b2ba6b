// The market dialog's lists from the market-data host: announcement news
// (mode 9), the circuit breaker (mode 10) and support and resistance (mode
// 11), and the request helper every research mode uses.
#include "market/CMarketTurnOver.h"

#include "server/InternetErrors.h"
#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "frame/controls/CAnnouNewsReportCtrl.h"
#include "market/MarketChart.h"
#include "server/RequestServer.h"
#include "server/ServerAccess.h"

#include "pf/clock.h"
#include "pf/threads.h"
#include "ui/grid_ranges.h"
#include "ui/grid_view.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace market_list_modes_detail {
namespace {

// The transaction codes sent with each list's request through fetch.
constexpr int kNewsCode = 8000;
constexpr int kCircuitCode = 8001;
constexpr int kLevelsCode = 8002;

// The circuit breaker's "% Change" cells: a bar from the left as long as the
// change's share of the 20 % band, green for the upper band, red for the lower.
class DataBarDelegate final : public QStyledItemDelegate {
public:
    // The delegate keeps a pointer to the dialog's band flag and reads it on every paint. Changing
    // the flag and repainting the viewport therefore recolours the bars without a new delegate.
    DataBarDelegate(QObject* parent, const bool* upper) : QStyledItemDelegate(parent), m_upper(upper) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int percent = mt::DataBarPercent(index.data().toString().toDouble(), *m_upper);
        if (percent > 0) {
            QRect bar = option.rect.adjusted(1, 2, -1, -2);
            // The bar is cut to the percentage of the inset cell width: a 100-pixel bar at 40 % is
            // 40 pixels.
            bar.setWidth(bar.width() * percent / 100);
            painter->fillRect(bar, *m_upper ? QColor(0, 130, 0, 150) : QColor(255, 55, 55, 150));
        }
        // The base paint runs after the bar, so the cell's text is drawn over it.
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    const bool* m_upper;
};

const char* const kNewsNote = "*Note : Approximate Values for pictorial representation only. Click on Scrip for Chart.";

} // namespace
} // namespace market_list_modes_detail

void CMarketTurnOver::showBusy(bool on)
{
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// The fill is shared between the worker lambda and the UI-thread note, so it lives until both have
// finished with it.
struct CMarketTurnOver::ListFill {
    // Made on the UI thread with the grid's columns and groups, filled on the
    // worker; no view watches it until the grid takes its rows.
    ui::GridModel rows;
    int skipped = 0;                    // short records left out
    std::optional<mt::LevelsRow> first; // support and resistance: the first row, for its chart
};

void CMarketTurnOver::fetch(int transCode, const std::string& request, const ui::GridModel& like,
                            std::function<void(ListFill&, const std::string& reply)> build,
                            std::function<void(CMarketTurnOver&, int, ListFill&)> done)
{
    // The counter lets overlapping requests share one busy cursor; it clears only when the last
    // reply, or failed start, brings it back to zero.
    ++m_requests;
    showBusy(true);
    // A newer choice (exchange, band) sends again at once; a slower earlier
    // reply must not overwrite it.
    const uint64_t ticket = m_latest.next();
    // The reply becomes rows on the worker: a list of thousands of rows would
    // hold the UI thread for its inserts; the grid takes them whole instead.
    auto fill = std::make_shared<ListFill>();
    // Taken from the grid passed in, so the worker's rows match the columns and groups that
    // takeRows expects.
    fill->rows.setAutoFlush(false);
    fill->rows.setColumns(like.columnNames());
    fill->rows.setGroupColumns(like.groupColumns());
    // The QPointer lets a reply arriving after the dialog is gone return without touching it.
    QPointer<CMarketTurnOver> self(this);
    // Copied so the worker never reads the dialog's members.
    ServerAccess* server = m_server;
    const bool started = StartOffUiExchange(OffUiKind::Download, "MarketDialog", [self, server, transCode, request, fill, build, done,
                                                            ticket]() mutable {
        std::string reply;
        int status = 0;
        // Without a ServerAccess the request goes through the plain RequestServer call.
        if (server) {
            ServerReply r = server->requestServer(0, transCode, request);
            status = r.status;
            reply = std::move(r.body);
        } else {
            long length = 0;
            status = RequestServer(0, transCode, request, reply, length);
        }
        // Any other status leaves the fill empty; done still gets the status, so replyUsable can
        // report it.
        if (status == 200) {
            try {
                build(*fill, reply);
            } catch (...) {
                // An unreadable reply shows as an empty list.
                WriteLog(1, "Exception reading the market dialog's reply");
                // A failure part-way through build would otherwise leave a partial list.
                fill->rows.clearRows();
                fill->first.reset();
            }
        }
        // The rows go with the note: the model is freed on the UI thread.
        ui::UiThread::post([self, status, fill = std::move(fill), done, ticket] {
            if (!self)
                return;
            // The counter drops before the ticket check, so a stale reply still clears the busy
            // cursor.
            self->showBusy(--self->m_requests > 0);
            // A reply older than the latest request is dropped; done never sees it.
            if (!self->m_latest.isLatest(ticket, "market dialog"))
                return;
            try {
                done(*self, status, *fill);
            } catch (...) {
                WriteLog(1, "Exception in the market dialog's reply");
            }
        });
    });
    // Without a worker no note will come back, so the count is undone here.
    if (!started) {
        showBusy(--m_requests > 0);
        WriteLog(0, "The market dialog's request could not start");
    }
}

bool CMarketTurnOver::replyUsable(int status)
{
    // A proxy authentication failure (407) gets its own message; any other non-200 status is
    // described by InternetErrorText.
    if (status == 407) {
        MyMessageBox("Proxy authentication failed", "Internet Error", MsgOk | MsgIconWarning);
        return false;
    }
    if (status != 200) {
        MsgBoxInfoCaption(InternetErrorText(status),
                          "Internet Error");
        return false;
    }
    return true;
}

void CMarketTurnOver::layoutListGrid()
{
    // The news list takes precedence when present. Support and resistance is skipped because its
    // grid has the fixed place set in InitSupportResistance.
    QWidget* grid = m_news ? static_cast<QWidget*>(m_news) : static_cast<QWidget*>(m_grid);
    if (!grid || m_mode == 11)
        return;
    // The top 30 pixels are left for the selector row.
    grid->setGeometry(0, 30, width(), height() - 30);
}

// ---- announcement news -------------------------------------------------------

void CMarketTurnOver::InitAnnouncementNews()
{
    setComboItems(kSelector, {"BSE", "NSE"});
    setComboIndex(kSelector, 0);
    control(kSelectorLabel)->setGeometry(5, 4, 80, 20);
    control(kSelector)->setGeometry(85, 3, 60, 20);
    setGeometry(200, 200, 400, 500);
    setWindowTitle("Announcement News");
    m_news = new CAnnouNewsReportCtrl(this);
    m_news->setObjectName("NewsGrid");
    // The hidden key column names the groups ("Scrip: ABC (2)").
    m_news->model().setColumns({"Scrip", "Date", "News"});
    m_news->setColumnWidth(1, 80);
    m_news->setColumnWidth(2, 320);
    m_news->setGroupColumns({0});
    // Rows are grouped by the hidden key column 0, one group per scrip.
    m_news->SetGroupColumn(0);
    m_news->setGroupByBoxVisible(false);
    // The announcement's text is the row's preview line, under its date.
    m_news->setPreviewShown(true);
    // The list modes have no save, refresh, note, status, chart or list controls.
    for (int id : {kSave, kRefresh, kNote, kStatus, kChart, kList})
        showControl(id, false);
    layoutListGrid();
    m_news->show();
    GetAnnouncementNewsDet("BSE");
}

void CMarketTurnOver::GetAnnouncementNewsDet(const std::string& exchange)
{
    if (!m_news)
        return;
    // Cleared at once, so the previous exchange's news is not shown while the new reply is
    // awaited.
    m_news->model().clearRows();
    fetch(
        market_list_modes_detail::kNewsCode, mt::NewsRequest(exchange), m_news->model(),
        [](ListFill& fill, const std::string& reply) {
            ui::GridModel& model = fill.rows;
            // Short records are left out and counted in fill.skipped; they are logged once the
            // rows are shown.
            for (const mt::NewsItem& n : mt::ParseNews(reply, &fill.skipped)) {
                const int id = model.addRow();
                model.setText(id, 0, QString::fromStdString(n.key));
                model.setText(id, 1, QString::fromStdString(n.date));
                model.setPreview(id, QString::fromStdString(n.text));
            }
            // Grouping happens on the worker as well, so the UI thread only takes finished rows.
            model.regroup();
        },
        [](CMarketTurnOver& self, int status, ListFill& fill) {
            // replyUsable shows its own message on failure; the news control may also be gone by
            // the time the reply lands.
            if (!self.replyUsable(status) || !self.m_news)
                return;
            self.m_news->takeRows(fill.rows);
            if (fill.skipped)
                WriteLog(0, formatText("GetAnnouncementNewsDet : %d short records skipped", fill.skipped));
            // One closed group per key.
            self.m_news->expandAll(false);
        });
}

// ---- circuit breaker ---------------------------------------------------------

void CMarketTurnOver::InitCircuitBreaker()
{
    setComboItems(kSelector, {"BSE", "NSE"});
    setComboIndex(kSelector, 0);
    setComboItems(kBand, {"Upper", "Lower"});
    setComboIndex(kBand, 0);
    showControl(kBand, true);
    // Each box as wide as its longest item with the arrow beside it, at
    // whatever font: "Upper" is never cut to "Uppe".
    control(kSelectorLabel)->setGeometry(5, 4, 80, 20);
    // Boxes are laid left to right from x = 85, each 6 pixels after the previous one's right edge,
    // at no less than 60 × 20.
    int left = 85;
    for (int id : {kSelector, kBand}) {
        auto* combo = qobject_cast<QComboBox*>(control(id));
        if (!combo)
            continue;
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        const QSize hint = combo->sizeHint();
        combo->setGeometry(left, 3, std::max(60, hint.width()), std::max(20, hint.height()));
        left = combo->geometry().right() + 6;
    }
    setGeometry(200, 200, 650, 500);
    setWindowTitle("Circuit Breaker");
    m_grid = new ui::GridView(this);
    m_grid->setObjectName("CircuitGrid");
    QStringList columns;
    for (const std::string& c : mt::kCircuitColumns)
        columns << QString::fromStdString(c);
    m_grid->model().setColumns(columns);
    // Wide enough for the prices of the dearest stocks.
    const int widths[] = {100, 100, 40, 70, 70, 70, 70, 70, 70, 70};
    for (int c = 0; c < 10; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    // Column 1 holds the percentage change that the bars are drawn from; the delegate belongs to
    // the grid and reads m_circuitUpper.
    m_grid->tree()->setItemDelegateForColumn(1, new market_list_modes_detail::DataBarDelegate(m_grid, &m_circuitUpper));
    for (int id : {kSave, kRefresh, kNote, kStatus, kChart, kList})
        showControl(id, false);
    layoutListGrid();
    m_grid->show();
    GetCircuitBreakerDet();
}

void CMarketTurnOver::GetCircuitBreakerDet()
{
    if (m_mode != 10 || !m_grid)
        return;
    m_grid->model().clearRows();
    // An index of 0, or -1 when nothing is chosen, means BSE and the upper band.
    const bool bse = comboIndex(kSelector) <= 0;
    const bool upper = comboIndex(kBand) <= 0;
    const std::string request = mt::CircuitRequest(bse ? "BSE" : "NSE", upper);
    WriteLog(0, request);
    fetch(
        market_list_modes_detail::kCircuitCode, request, m_grid->model(),
        [](ListFill& fill, const std::string& reply) {
            ui::GridModel& model = fill.rows;
            for (const mt::CircuitRow& r : mt::ParseCircuit(reply)) {
                const int id = model.addRow();
                for (size_t c = 0; c < r.cells.size(); ++c)
                    model.setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
            }
        },
        [upper](CMarketTurnOver& self, int status, ListFill& fill) {
            if (!self.replyUsable(status) || !self.m_grid)
                return;
            self.m_circuitUpper = upper;
            self.m_grid->takeRows(fill.rows);
            // Repaints so the delegates read the new band at once.
            self.m_grid->tree()->viewport()->update();
        });
}

// The same computation as the delegate's, read from the model for a row id.
int CMarketTurnOver::barPercent(int rowId) const
{
    if (!m_grid)
        return 0;
    return mt::DataBarPercent(m_grid->model().text(rowId, 1).toDouble(), m_circuitUpper);
}

// ---- support and resistance ---------------------------------------------------

void CMarketTurnOver::InitSupportResistance()
{
    // The first fetch's chart is drawn until a click marks the list as used.
    m_levelsClicked = false;
    for (int id : {kSelectorLabel, kList})
        showControl(id, false);
    setComboItems(kSelector, {"BSE", "NSE"});
    setComboIndex(kSelector, 0);
    setWindowTitle("Support & Resistance");
    m_grid = new ui::GridView(this);
    m_grid->setObjectName("LevelsGrid");
    QStringList columns;
    for (const std::string& c : mt::kLevelsColumns)
        columns << QString::fromStdString(c);
    m_grid->model().setColumns(columns);
    m_grid->setColumnWidth(0, 150);
    for (int c = 1; c < 9; ++c)
        m_grid->setColumnWidth(c, 60);
    control(kChart)->setGeometry(0, 30, 595, 175);
    m_grid->setGeometry(0, 210, 595, 205);
    control(kSelector)->setGeometry(3, 3, 200, 20);
    control(kRefresh)->setGeometry(205, 3, 100, 20);
    setText(kRefresh, "Refresh");
    control(kSave)->setGeometry(310, 3, 80, 20);
    control(kStatus)->setGeometry(0, 420, 550, 50);
    setGeometry(200, 200, 600, 480);
    control(kNote)->setGeometry(5, 420, 495, 50);
    setText(kNote, market_list_modes_detail::kNewsNote);
    // Both the tree and its viewport are filtered, to catch key presses and mouse presses for
    // type-ahead and chart updates.
    m_grid->tree()->installEventFilter(this);
    m_grid->tree()->viewport()->installEventFilter(this);
    // Moving the current row redraws the chart for that row.
    connect(m_grid->tree()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowSelectedLevels(); });
    m_grid->show();
    GetSupportResistanceDet("BSE");
}

void CMarketTurnOver::GetSupportResistanceDet(const std::string& exchange)
{
    if (m_mode != 11 || !m_grid)
        return;
    m_grid->model().clearRows();
    // The grid stays disabled until the reply arrives, so no stale row can be picked.
    m_grid->setEnabled(false);
    fetch(
        market_list_modes_detail::kLevelsCode, mt::LevelsRequest(exchange), m_grid->model(),
        [](ListFill& fill, const std::string& reply) {
            ui::GridModel& model = fill.rows;
            const std::vector<mt::LevelsRow> rows = mt::ParseLevels(reply);
            for (const mt::LevelsRow& r : rows) {
                const int id = model.addRow();
                for (size_t c = 0; c < r.cells.size(); ++c)
                    model.setText(id, static_cast<int>(c), QString::fromStdString(r.cells[c]));
            }
            if (!rows.empty())
                fill.first = rows.front();
        },
        [](CMarketTurnOver& self, int status, ListFill& fill) {
            if (!self.m_grid)
                return;
            // Re-enabled before the status check, so a failed request does not leave the grid
            // locked.
            self.m_grid->setEnabled(true);
            if (!self.replyUsable(status))
                return;
            self.m_grid->takeRows(fill.rows);
            // The old chart is cleared; a non-empty list draws its first row with nothing
            // selected.
            self.m_chart->clear();
            if (fill.first) {
                self.m_grid->tree()->clearSelection();
                const mt::LevelsRow& first = *fill.first;
                self.DrawSupportResistanceChart(first.s1, first.s2, first.r1, first.r2, first.cells[0]);
            }
        });
}

void CMarketTurnOver::DrawSupportResistanceChart(double s1, double s2, double r1, double r2, const std::string& name)
{
    const QColor green(0, 150, 0), red(220, 30, 30);
    std::vector<MarketChart::Point> points(4);
    const double values[] = {s1, s2, r1, r2};
    // S1 and S2 are green and R1 and R2 red, each labelled with two decimals, for example 101.50.
    for (size_t i = 0; i < 4; ++i) {
        points[i].y = values[i];
        points[i].colour = i < 2 ? green : red;
        points[i].label = QString::number(values[i], 'f', 2);
    }
    // setLevels places the four points at x = 1 to 4 in this order.
    m_chart->setLevels(QString::fromStdString(mt::LevelsTitle(name)), {"S1", "S2", "R1", "R2"}, points);
}

void CMarketTurnOver::ShowSelectedLevels()
{
    if (!m_grid)
        return;
    // Only the first selected row is charted; with no selection the current chart stays.
    const std::vector<int> rows = ui::selectedRowIds(*m_grid);
    if (rows.empty())
        return;
    const ui::GridModel& m = m_grid->model();
    // Columns 4 to 7 hold S1, S2, R1 and R2; text that is not a number reads as 0.
    const auto num = [&m, &rows](int c) { return m.text(rows.front(), c).toDouble(); };
    DrawSupportResistanceChart(num(4), num(5), num(6), num(7), m.text(rows.front(), 0).toStdString());
}

int CMarketTurnOver::Select_Row_ByChar(char key)
{
    if (!m_grid)
        return -1;
    try {
        const std::string before = m_typeAhead.text();
        // press keeps the keys typed close together in time, so "AB" can search as one prefix; the
        // time comes from the clock.
        const std::string& text = m_typeAhead.press(key, pf::clock().nowSeconds());
        if (text.size() > 1)
            WriteLog(0, "Select_Row_ByChar : " + before);
        // Names are taken in the order rows are shown, so the first match is the first visible
        // one.
        const std::vector<int> order = m_grid->shownRows();
        std::vector<std::string> names;
        for (int id : order)
            names.push_back(m_grid->model().text(id, 0).toStdString());
        const int at = mt::FindByPrefix(names, text);
        if (at < 0)
            return -1;
        // FindByPrefix gives a position in the shown order, which is mapped back to a row id.
        const int id = order[static_cast<size_t>(at)];
        m_grid->selectRow(id);
        m_grid->tree()->scrollTo(m_grid->tree()->currentIndex());
        return id;
    } catch (...) {
        WriteLog(0, "Exception CMarketTurnOver in Select_Row_ByChar");
        return -1;
    }
}

bool CMarketTurnOver::eventFilter(QObject* watched, QEvent* event)
{
    if (m_mode == 11 && m_grid && (watched == m_grid->tree() || watched == m_grid->tree()->viewport())) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            // Letters and '[' and '\' search the names as typed.
            if ((k >= Qt::Key_A && k <= Qt::Key_Z) || k == Qt::Key_BracketLeft || k == Qt::Key_Backslash) {
                Select_Row_ByChar(static_cast<char>(k));
                // Queued so the chart is read after the selection has changed. Returning true
                // keeps the tree's own keyboard search from moving the row as well.
                QMetaObject::invokeMethod(this, [this] { ShowSelectedLevels(); }, Qt::QueuedConnection);
                return true;
            }
            // Other keys, such as arrows, reach the tree; the queued redraw runs after the tree
            // has moved the current row.
            QMetaObject::invokeMethod(this, [this] { ShowSelectedLevels(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_levelsClicked = true;
            QMetaObject::invokeMethod(this, [this] { ShowSelectedLevels(); }, Qt::QueuedConnection);
        }
    }
    return ui::Form::eventFilter(watched, event);
}

bool CMarketTurnOver::writeGridCsv(const std::string& path)
{
    // With no grid or columns there is nothing to write, and that counts as success.
    if (!m_grid || m_grid->model().columns() == 0)
        return true;
    const ui::GridModel& m = m_grid->model();
    std::vector<std::string> captions;
    for (int c = 0; c < m.columns(); ++c)
        captions.push_back(m.columnName(c).toStdString());
    std::vector<std::vector<std::string>> rows;
    // Preorder walks the groups and their rows in tree order, so the file follows the view.
    for (int id : m.preorder()) {
        std::vector<std::string> cells;
        for (int c = 0; c < m.columns(); ++c)
            cells.push_back(m.text(id, c).toStdString());
        rows.push_back(std::move(cells));
    }
    const std::string text = mt::GridCsv(captions, rows);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // A buffered write error can surface only at fclose, so its result counts too.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void CMarketTurnOver::resizeEvent(QResizeEvent* event)
{
    ui::Form::resizeEvent(event);
    // The base handler runs first, so the list is laid out against the new size.
    layoutListGrid();
}

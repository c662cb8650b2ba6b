// The market dialog's market scanner (mode 6), indices tracker (mode 7) and
// market cluster (mode 8).
#include "market/CMarketTurnOver.h"

#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "frame/controls/CMyListCtrl.h"
#include "market/MarketChart.h"
#include "market/MarketFeed.h"
#include "server/FeedSubscriptions.h"
#include "server/MarketLookups.h"
#include "server/RequestServerAccess.h"
#include "server/SecurityTable.h"
#include "watch/base/WatchlistTable.h"

#include "pf/clock.h"
#include "pf/threads.h"
#include "ui/grid_ranges.h"
#include "ui/text_fit.h"
#include "ui/ticker.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

// The scanner's or cluster's stocks as the feed sees them: a window of the
// open-window table that shows no list of its own, so the subscription
// rebuild takes its securities once each and drops them when it goes.
struct CMarketTurnOver::Feed final : FeedWindow {
    // Read from the feed threads; the acquire pairs with the release in releaseFeed.
    bool isClosing() const override { return closing.load(std::memory_order_acquire); }
    // Returns a copy taken under the lock, since the UI thread replaces the list in subscribe and
    // followReload.
    std::vector<int> feedSecurities() const override
    {
        std::lock_guard lock(mutex);
        return securities;
    }
    std::atomic<bool> closing{false};
    mutable std::mutex mutex;
    std::vector<int> securities; // guarded by mutex
    // The subscription slot from getClientDlg; -1 until one is granted.
    int slot = -1;
};

// The tracker's index broadcasts, put by the feed threads.
struct CMarketTurnOver::IndexBox {
    // Shared with MarketFeed through setIndexSink, so the feed threads put ticks in while the UI
    // timer drains them.
    std::shared_ptr<IndexTicks> ticks = std::make_shared<IndexTicks>();
};

namespace market_research_modes_detail {
namespace {

// Timer id chained into the ticker's onTick by InitIndicesTracker.
constexpr int kIndexTimer = 2;

ServerAccess& programServer()
{
    // Used for the list download when the dialog was opened without a server.
    static RequestServerAccess access;
    return access;
}

// The index of the watch list of this name (-1 none).
int listNamed(const std::string& name)
{
    WatchlistTable& table = WatchlistTable::instance();
    for (int i = 0; i < table.count(); ++i) {
        // The first list with this name wins.
        const WatchlistRecord r = table.record(i);
        if (name == r.name)
            return i;
    }
    return -1;
}

// Scaled like the quote prices, by 100.
double changeOf(const IndexRecord& r) { return r.values[6] / 100.0; }

} // namespace
} // namespace market_research_modes_detail

CMarketTurnOver* CMarketTurnOver::openResearch(int mode)
{
    // Needs a selected row whose name is in the map and whose index has a watch list, and no open
    // window of this mode; each failure returns null.
    if (!m_list)
        return nullptr;
    const std::vector<int> rows = ui::selectedRowIds(*m_list);
    if (rows.empty())
        return nullptr;
    const std::string name = m_list->model().text(rows.front(), 0).toStdString();
    const auto it = m_map.find(name);
    if (it == m_map.end())
        return nullptr;
    if (market_research_modes_detail::listNamed(it->second.name) < 0) {
        MsgBoxStyle("Index Details not available", MsgOk | MsgIconWarning);
        return nullptr;
    }
    if (instance(mode)) {
        // Any mode other than 6 gets the cluster message.
        MsgBoxStyle(mode == 6 ? "Only one Market scanner window can be opened at a time from here"
                              : "Only one Market Cluster window can be opened at a time from here",
                    MsgOk | MsgIconWarning);
        return nullptr;
    }
    return Open(mode, this, name, &m_map, m_server);
}

void CMarketTurnOver::researchSetup()
{
    // Mode 7 is set up by InitIndicesTracker instead.
    if (m_mode == 6)
        InitMarketScanner();
    else if (m_mode == 8)
        InitMarketCluster();
}

void CMarketTurnOver::InitMarketScanner()
{
    ui::GridModel& model = m_list->model();
    model.clearRows();
    model.setColumns({"Name", "LTP", "% Change", "Bid Prc", "Ask Prc"});
    m_list->setColumnWidth(0, 322);
    for (int c = 1; c < 5; ++c)
        m_list->setColumnWidth(c, 62);
    // The chart sits above the list; both start below the picker row that initIndexPicker lays
    // out.
    control(kChart)->setGeometry(0, 30, 595, 175);
    control(kList)->setGeometry(0, 210, 595, 205);
    initIndexPicker(" Market Scanner");
    // initIndexPicker has just set m_initial, so it has to run before this fill; the bubbles are
    // drawn after it, from the buckets the fill leaves.
    DisplayScanner(m_initial);
    setText(kStatus, mt::kScannerHint);
    DrawScannerBubbleChart();
}

// Returns false only when the index has no watch list. While the list's rows are still being
// fetched it returns true with no stocks, and the mode's fill runs again once they arrive.
bool CMarketTurnOver::indexStocks(const std::string& name, std::vector<mt::IndexStock>& stocks)
{
    stocks.clear();
    const int list = market_research_modes_detail::listNamed(name);
    if (list < 0) {
        MsgBoxStyle("Index Details Not available", MsgOk | MsgIconWarning);
        return false;
    }
    const WatchlistRecord record = WatchlistTable::instance().record(list);
    if (CountWatchRows(record) == 0) {
        // The list's rows are fetched once, off the UI thread; the mode's
        // fill runs again when they are in.
        if (!m_listLoading) {
            m_listLoading = true;
            // The QPointer lets the posted callback notice the dialog was destroyed while the
            // download ran.
            QPointer<CMarketTurnOver> self(this);
            ServerAccess* server = m_server;
            const bool started = StartOffUiExchange(OffUiKind::Download, "MarketIndexList", [self, server, list] {
                Get_Watchlist_Details(server ? *server : market_research_modes_detail::programServer(), list, 0, "");
                // The refill is posted back to the UI thread, since it touches the list and chart.
                ui::UiThread::post([self] {
                    if (!self)
                        return;
                    self->m_listLoading = false;
                    if (self->m_mode == 6) {
                        self->DisplayScanner(self->m_selected);
                        self->DrawScannerBubbleChart();
                    } else if (self->m_mode == 8) {
                        self->DrawMarketCluster();
                    }
                });
            });
            // A download that never started must not leave the flag set, or no later fill would
            // try again.
            if (!started)
                m_listLoading = false;
        }
        return true;
    }
    std::shared_ptr<SecurityTable> table = SecurityTable::current();
    for (const WatchRowEntry& row : record.rows) {
        if (!WatchRowCounts(row))
            continue;
        mt::IndexStock s;
        // A row whose security is not in the table still yields a stock, left at the struct's
        // defaults; FillScanner and ClusterPoints skip it by its negative security.
        if (table && table->valid(row.securityIndex)) {
            const SecurityRecord& sec = table->row(row.securityIndex);
            const QuoteData q = sec.quote();
            s.security = row.securityIndex;
            s.key = std::string(sec.displayKey().view());
            s.bid = q.quote[0] / 100.0;
            s.ask = q.quote[2] / 100.0;
            s.last = q.quote[4] / 100.0;
            s.change = q.quote[10] / 100.0;
        }
        stocks.push_back(std::move(s));
    }
    std::vector<int> securities;
    for (const mt::IndexStock& s : stocks)
        if (s.security >= 0)
            securities.push_back(s.security);
    // Only resolved securities are subscribed.
    subscribe(securities);
    return true;
}

void CMarketTurnOver::subscribe(const std::vector<int>& securities)
{
    FeedSubscriptions& subs = FeedSubscriptions::instance();
    // The feed window is made on first use; if no slot is free, nothing is subscribed and m_feed
    // stays null, so the next call tries again.
    if (!m_feed) {
        auto feed = std::make_shared<Feed>();
        feed->slot = subs.getClientDlg();
        if (feed->slot < 0)
            return;
        subs.setWindow(feed->slot, feed, kWindowOtherWatch, -1);
        m_feed = feed;
    }
    {
        std::lock_guard lock(m_feed->mutex);
        // An unchanged list skips the subscription rebuild.
        if (m_feed->securities == securities)
            return;
        m_feed->securities = securities;
    }
    // Called after the lock is released, since the rebuild reads the list through feedSecurities.
    subs.Update_Feeds_Token();
}

void CMarketTurnOver::releaseFeed()
{
    if (m_indexBox) {
        // The sink is cleared before the box goes, so the feed stops putting ticks into it.
        MarketFeed::setIndexSink(MarketFeed::IndicesTracker, nullptr);
        m_indexBox.reset();
    }
    if (!m_feed)
        return;
    // Marked closing before its slot is released, so a rebuild already running can tell this
    // window is going.
    m_feed->closing.store(true, std::memory_order_release);
    FeedSubscriptions& subs = FeedSubscriptions::instance();
    subs.RemoveWatchInfoDlgRef(m_feed->slot);
    subs.releaseSlot(m_feed->slot);
    subs.Update_Feeds_Token();
    m_feed.reset();
}

std::vector<int> CMarketTurnOver::feedSecurities() const { return m_feed ? m_feed->feedSecurities() : std::vector<int>{}; }

// m_bucketFilter is consumed by this call: every path out clears it, so the next refresh lists all
// stocks again.
void CMarketTurnOver::DisplayScanner(const std::string& name)
{
    m_list->model().clearRows();
    m_rowSecurities.clear();
    const auto it = m_map.find(name);
    if (it == m_map.end()) {
        m_bucketFilter = false;
        return;
    }
    WriteLog(0, formatText("DisplayTurnoverData : [%s] [%s]", name.c_str(), it->second.name.c_str()));
    std::vector<mt::IndexStock> stocks;
    if (!indexStocks(it->second.name, stocks)) {
        m_bucketFilter = false;
        return;
    }
    setWindowTitle(QString::fromStdString(it->second.label + " Market Scanner"));
    const mt::ScannerFill fill = mt::FillScanner(stocks, m_bucketFilter ? &m_band : nullptr);
    // A filtered fill has no counts of its own.
    if (m_bucketFilter) {
        // The prices have moved since the bubbles were counted: they are
        // counted again from the prices the list shows, so the bubble of the
        // band says how many stocks its list has.
        m_buckets = mt::FillScanner(stocks, nullptr).buckets;
        DrawScannerBubbleChart();
    } else {
        m_buckets = fill.buckets;
        // The stocks subscribed just now have no quote until the feed sends
        // their first: without a second fill the scanner would count only
        // those some other window had asked for before.
        std::vector<int> waiting;
        for (const mt::IndexStock& s : stocks)
            if (s.security >= 0 && s.last == 0)
                waiting.push_back(s.security);
        awaitFirstQuotes(std::move(waiting));
    }
    // Saved before the rows are filled so that each row position maps to its security for
    // OnScannerRowRightClick.
    m_rowSecurities = fill.securities;
    fillRows(fill.rows);
    m_bucketFilter = false;
}

SecurityReload::Outcome CMarketTurnOver::followReload(const SecurityTable& before, const SecurityTable& after)
{
    // keepGone keeps a -1 in place of a security that is gone, so the list stays as long as
    // before; without it, gone securities are dropped.
    const auto again = [&](std::vector<int>& securities, bool keepGone) {
        std::vector<int> kept;
        for (int s : securities) {
            const int found = ReresolveSecurity(before, after, s);
            if (found >= 0 || keepGone)
                kept.push_back(found);
        }
        securities = std::move(kept);
    };
    // A row keeps its place: its security, or -1 when gone (its menu then
    // finds the security by the row's display key, or shows none).
    again(m_rowSecurities, true);
    // Securities awaiting their first quote, and the feed's list, simply drop the gone ones.
    again(m_awaitingQuotes, false);
    if (m_security >= 0)
        m_security = ReresolveSecurity(before, after, m_security);
    if (m_feed) {
        std::lock_guard lock(m_feed->mutex);
        again(m_feed->securities, false); // the feed's lists are rebuilt after every holder
    }
    // Cluster points carry their security in tag; gone ones are dropped and the largest x is found
    // again among those left.
    if (m_mode == 8 && m_chart && !m_chart->points().empty()) {
        std::vector<MarketChart::Point> points;
        double largest = 0;
        for (MarketChart::Point p : m_chart->points()) {
            p.tag = ReresolveSecurity(before, after, p.tag);
            if (p.tag < 0)
                continue;
            largest = std::max(largest, p.x);
            points.push_back(std::move(p));
        }
        m_chart->setCluster(points, largest);
    }
    return {};
}

void CMarketTurnOver::awaitFirstQuotes(std::vector<int> securities)
{
    m_awaitingQuotes = std::move(securities);
    // An empty list stops the polling timer.
    if (m_awaitingQuotes.empty()) {
        m_ticker->stop(kFirstQuotesTimer);
        return;
    }
    // Each call restarts the deadline; the timer then polls every 500 ms.
    m_awaitUntil = pf::clock().nowMillis() + kFirstQuotesMs;
    m_ticker->start(kFirstQuotesTimer, 500);
}

void CMarketTurnOver::checkFirstQuotes()
{
    // Polling ends when the mode is no longer the scanner, when nothing is waiting or when the
    // deadline has passed.
    if (m_mode != 6 || m_awaitingQuotes.empty() || pf::clock().nowMillis() >= m_awaitUntil) {
        m_awaitingQuotes.clear();
        m_ticker->stop(kFirstQuotesTimer);
        return;
    }
    const std::shared_ptr<SecurityTable> table = SecurityTable::current();
    // One arrival is enough for a refill; that refill waits again for those still without a quote
    // and restarts the deadline.
    const bool arrived = table && std::any_of(m_awaitingQuotes.begin(), m_awaitingQuotes.end(), [&](int s) {
                             return table->valid(s) && table->row(s).quote().quote[4] != 0;
                         });
    if (!arrived)
        return;
    // As "Rate Refresh" would: the whole index again, its bubbles counted
    // from the rows listed.
    DisplayScanner(m_selected);
    DrawScannerBubbleChart();
}

void CMarketTurnOver::DrawScannerBubbleChart()
{
    std::vector<MarketChart::Point> points;
    // Bubbles come from m_buckets, so a fill has to set it first.
    for (const mt::Bubble& b : mt::ScannerBubbles(m_buckets)) {
        MarketChart::Point p;
        p.x = b.x;
        p.y = b.y;
        p.size = b.size;
        p.label = QString::fromStdString(b.label);
        points.push_back(p);
    }
    m_chart->setBubbles("% Change", points);
}

void CMarketTurnOver::InitMarketCluster()
{
    // The cluster takes the chart and the list's space together; the list is hidden.
    control(kChart)->setGeometry(0, 30, 595, 380);
    showControl(kList, false);
    initIndexPicker(" Market Cluster");
    setText(kStatus, mt::kClusterHint);
    DrawMarketCluster();
}

void CMarketTurnOver::initIndexPicker(const char* titleSuffix)
{
    control(kSelector)->setGeometry(3, 3, 200, 20);
    control(kRefresh)->setGeometry(205, 3, 100, 20);
    setText(kRefresh, "Rate Refresh");
    control(kSave)->setGeometry(310, 3, 80, 20);
    control(kStatus)->setGeometry(0, 420, 550, 50);
    for (int id : {kSelectorLabel, kNote})
        showControl(id, false);
    setGeometry(200, 200, 600, 480);
    std::vector<std::string> names;
    // Unnamed map entries get no combo item.
    for (const auto& [name, r] : m_map)
        if (!name.empty())
            names.push_back(name);
    setComboItems(kSelector, names);
    // With no name given, the picker starts on the last name.
    if (m_initial.empty() && !names.empty())
        m_initial = names.back();
    // m_initial may be only the start of a name; the first name starting with it is selected, e.g.
    // "NIF" picks the first name that begins "NIF".
    const int at = mt::FirstStartingWith(names, m_initial);
    if (at >= 0)
        setComboIndex(kSelector, at);
    // When no name matches, the unmatched m_initial is kept as the selection.
    m_selected = at >= 0 ? names[static_cast<size_t>(at)] : m_initial;
    setWindowTitle(QString::fromStdString(m_initial + titleSuffix));
}

void CMarketTurnOver::DrawMarketCluster()
{
    // The cluster follows the combo's current item, not m_selected.
    const std::vector<std::string> items = comboItems(kSelector);
    const int at = comboIndex(kSelector);
    // With no valid selection the chart is emptied.
    if (at < 0 || static_cast<size_t>(at) >= items.size()) {
        m_chart->setCluster({}, 0);
        return;
    }
    const auto it = m_map.find(items[static_cast<size_t>(at)]);
    if (it == m_map.end())
        return;
    std::vector<mt::IndexStock> stocks;
    if (!indexStocks(it->second.name, stocks))
        return;
    setWindowTitle(QString::fromStdString(it->second.name + " Market Cluster"));
    // The cluster keeps no band counts.
    m_buckets.clear();
    double largest = 0;
    std::vector<MarketChart::Point> points;
    for (const mt::ClusterPoint& c : mt::ClusterPoints(stocks, largest)) {
        MarketChart::Point p;
        p.x = c.x;
        p.y = c.y;
        p.tag = c.security;
        p.label = QString::fromStdString(c.label);
        points.push_back(p);
    }
    m_chart->setCluster(points, largest);
}

void CMarketTurnOver::OnChartHover(int point)
{
    if (m_mode == 6) {
        if (point < 0 || static_cast<size_t>(point) >= m_chart->points().size()) {
            setText(kStatus, mt::kScannerHint);
            return;
        }
        // The hovered bubble's band is kept, so the hint and a later release use the same band; x
        // holds the band as a whole number.
        m_band = static_cast<int>(std::lround(m_chart->points()[static_cast<size_t>(point)].x));
        setText(kStatus, mt::ScannerBandHint(m_band));
    } else if (m_mode == 8 && point < 0) {
        setText(kStatus, mt::kClusterHint);
    }
}

void CMarketTurnOver::OnChartRelease(int point, Qt::MouseButton button)
{
    if (point < 0 || static_cast<size_t>(point) >= m_chart->points().size())
        return;
    const MarketChart::Point& p = m_chart->points()[static_cast<size_t>(point)];
    if (m_mode == 6) {
        m_band = static_cast<int>(std::lround(p.x));
        // The filter is read by the DisplayScanner call below, which clears it.
        m_bucketFilter = true;
        // The list shows the band the user chose until they ask for all again.
        awaitFirstQuotes({});
        const std::vector<std::string> items = comboItems(kSelector);
        const int at = comboIndex(kSelector);
        // The index is read from the combo, in case it changed since the last fill.
        if (at >= 0 && static_cast<size_t>(at) < items.size())
            m_selected = items[static_cast<size_t>(at)];
        DisplayScanner(m_selected);
        setText(kStatus, mt::ScannerBandShowing(m_band));
    } else if (m_mode == 8) {
        std::shared_ptr<SecurityTable> table = SecurityTable::current();
        // In cluster mode a point's tag is its security.
        if (!table || !table->valid(p.tag))
            return;
        setText(kStatus, "Right click to get details for " + std::string(table->row(p.tag).displayKey().view()));
        if (button == Qt::RightButton)
            ShowScripMenu(p.tag);
    }
}

void CMarketTurnOver::OnScannerRowRightClick()
{
    const std::vector<int> rows = ui::selectedRowIds(*m_list);
    if (rows.empty())
        return;
    // positionOf gives the row's current position, which indexes m_rowSecurities.
    const int position = m_list->model().positionOf(rows.front());
    // The row's own security; the display key and the index's exchange find
    // it when the rows were re-sorted.
    int security = position >= 0 && static_cast<size_t>(position) < m_rowSecurities.size()
        ? m_rowSecurities[static_cast<size_t>(position)]
        : -1;
    const std::string key = m_list->model().text(rows.front(), 0).toStdString();
    std::shared_ptr<SecurityTable> table = SecurityTable::current();
    // A security that is missing, or whose display key no longer matches the row's text, is looked
    // up again by key and the exchange of the selected index.
    if (!table || !table->valid(security) || key != table->row(security).displayKey().view()) {
        std::string exchange = "NN";
        for (const IndexRecord& r : IndexTable::instance().entries())
            if (m_selected == r.name)
                exchange = r.exchange;
        security = Search_ScripKey(key, exchange);
    }
    // Stored even when the lookup fails (-1).
    m_security = security;
    if (security >= 0)
        ShowScripMenu(security);
}

// ---- indices tracker ---------------------------------------------------------

void CMarketTurnOver::InitIndicesTracker()
{
    setGeometry(200, 200, 500, 300);
    setWindowTitle("Indices Tracker");
    // The tracker shows only the chart and the slot list built below.
    for (int id : {kRefresh, kSave, kSelector, kSelectorLabel, kList, kNote, kStatus})
        showControl(id, false);
    control(kChart)->setGeometry(155, 3, 345, 265);
    const std::vector<IndexRecord> indices = IndexTable::instance().entries();
    // Slots start on the first indices in table order.
    m_trackerSlots = mt::DefaultTrackerSlots(static_cast<int>(indices.size()));
    QStringList names;
    for (const IndexRecord& r : indices)
        names << QString::fromUtf8(r.name);

    m_props = new QTreeWidget(this);
    m_props->setObjectName("TrackerProperties");
    m_props->setColumnCount(2);
    m_props->setHeaderLabels({"Property", "Value"});
    m_props->setGeometry(0, 3, 150, 235);
    auto* group = new QTreeWidgetItem(m_props, QStringList{"Indices"});
    m_slotCombos.clear();
    for (int i = 0; i < mt::kTrackerSlots; ++i) {
        auto* item = new QTreeWidgetItem(group, QStringList{QString::number(i + 1)});
        item->setToolTip(0, "Index Data for the Indices Meter");
        auto* combo = new QComboBox(m_props);
        combo->addItems(names); // a choice of the table's names only
        combo->setEditable(false);
        const int index = m_trackerSlots[static_cast<size_t>(i)];
        // An empty slot (-1) leaves the combo with no current item.
        combo->setCurrentIndex(index);
        m_props->setItemWidget(item, 1, combo);
        // The slot number and combo are captured, so each combo updates its own slot by the name
        // it shows.
        connect(combo, &QComboBox::activated, this, [this, i, combo](int) {
            OnTrackerSlotChange(i, combo->currentText().toStdString());
        });
        m_slotCombos.push_back(combo);
    }
    m_props->expandAll();
    // Every index name reads whole in its box, and the group's caption in
    // its column: the list is as wide as they need (with the list's frame
    // and scroll bar), and the chart and the window move over by what it
    // takes beyond the layout's.
    const int nameWidth = std::max(60, m_props->indentation() + 12 +
                                           m_props->fontMetrics().horizontalAdvance(group->text(0)));
    m_props->header()->resizeSection(0, nameWidth);
    int valueWidth = 90;
    for (QComboBox* combo : m_slotCombos) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Each combo is sized to its longest name and the value column takes the widest, at least
        // 90 pixels.
        valueWidth = std::max(valueWidth, combo->sizeHint().width());
    }
    m_props->header()->resizeSection(1, valueWidth);
    ui::fitHeaderSections(*m_props->header());
    const int listWidth = std::max(150, m_props->header()->sectionSize(0) + m_props->header()->sectionSize(1) +
                                            2 * m_props->frameWidth() +
                                            m_props->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_props));
    // The width beyond the 150-pixel layout shifts the chart right and widens the window by the
    // same amount.
    const int more = listWidth - 150;
    m_props->setGeometry(0, 3, listWidth, 235);
    control(kChart)->setGeometry(155 + more, 3, 345, 265);
    resize(500 + more, 300);
    auto* description = new QLabel("Index Data for the Indices Meter", this);
    description->setGeometry(0, 240, listWidth, 28);
    description->setWordWrap(true);
    m_props->show();
    description->show();

    m_indexBox = std::make_shared<IndexBox>();
    MarketFeed::setIndexSink(MarketFeed::IndicesTracker, m_indexBox->ticks);
    m_ticker->start(market_research_modes_detail::kIndexTimer, 500);
    // The previous handler is kept and called for every other timer id, so timers such as the
    // first-quote one keep working.
    auto previous = m_ticker->onTick;
    m_ticker->onTick = [this, previous](int id) {
        if (id == market_research_modes_detail::kIndexTimer)
            drainIndexTicks();
        else if (previous)
            previous(id);
    };
    DrawIndicesTracker();
}

void CMarketTurnOver::DrawIndicesTracker()
{
    std::vector<double> changes;
    for (const IndexRecord& r : IndexTable::instance().entries())
        changes.push_back(market_research_modes_detail::changeOf(r));
    // A blank first label matches the fixed zero that TrackerValues puts at point 0.
    std::vector<QString> labels{QString()};
    for (int i = 1; i <= mt::kTrackerSlots; ++i)
        labels.push_back(QString::number(i));
    m_chart->setArea("% Change", labels, mt::TrackerValues(m_trackerSlots, changes));
}

void CMarketTurnOver::OnTrackerSlotChange(int slot, const std::string& indexName)
{
    if (slot < 0 || slot >= static_cast<int>(m_trackerSlots.size()))
        return;
    const std::vector<IndexRecord> indices = IndexTable::instance().entries();
    // The first index with this name is used; a name not in the table leaves the slot unchanged,
    // but the chart is redrawn anyway.
    for (size_t i = 0; i < indices.size(); ++i)
        if (indexName == indices[i].name) {
            m_trackerSlots[static_cast<size_t>(slot)] = static_cast<int>(i);
            break;
        }
    DrawIndicesTracker();
}

void CMarketTurnOver::UpdateIndicesTracker(const IndexRecord& index)
{
    if (m_mode != 7 || !m_chart)
        return;
    // index.number is taken as the index's position in the table; one index shown in several slots
    // updates each of its points.
    for (int point : mt::TrackerPointsOf(m_trackerSlots, index.number))
        m_chart->setPointValue(point, market_research_modes_detail::changeOf(index));
}

void CMarketTurnOver::drainIndexTicks()
{
    if (!m_indexBox)
        return;
    // Runs on the UI timer, so chart updates happen only on the UI thread.
    m_indexBox->ticks->drain([this](int, IndexRecord& r) { UpdateIndicesTracker(r); });
}

// The holdings tab: each security's summary over its holdings with their
// rows, the grand total, the value filter its header menu leaves pending,
// and marking holdings to margin funding or delivery.
#include "positions/CNetPosition.h"
#include "positions/CNetPositionDetail.h"

#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/TextFormat.h"
#include "frame/FrameThemes.h"
#include "frame/controls/CFilterGridCtrl.h"
#include "orders/ClientOrderStore.h"
#include "orders/PositionRecords.h"
#include "positions/DlgPledgeUnpleged.h"
#include "positions/PositionMath.h"
#include "server/RiskArrays.h"
#include "ui/grid_ranges.h"
#include "ui/grid_view.h"
#include "ui/modal_host.h"
#include "pf/number_text.h"

#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace netposition_detail;

// Builds a fresh filter from the grid's pending one, carrying over only its column, its all-values
// flag and its checked values. Every other field keeps the default of a newly made
// FilterColumnInfo.
void CNetPosition::OnApplyFilter1()
{
    WriteLog(3, "OnApplyFilter1");
    auto* holdings = static_cast<CFilterGridCtrl*>(m_grids[Holdings]);
    const FilterColumnInfo& pending = holdings->WorkingFilter();
    FilterColumnInfo applied; // cleared, then the pending column, flag and values
    applied.column = pending.column;
    applied.allValues = pending.allValues;
    applied.checkedValues = pending.checkedValues;
    // The selection is cleared before the filter changes, so rows picked under the old filter are
    // not carried onto rows the new one may hide.
    holdings->tree()->clearSelection();
    holdings->ApplyFilter(applied);
}

// A security's summary row in the colours of the theme shown now.
void CNetPosition::colourHoldingSummary(ui::GridModel& m, int row)
{
    const bool dark = IsDarkTheme();
    // Columns 0..16 are the 17 columns the holdings fill writes to.
    for (int c = 0; c < 17; ++c) {
        m.setBackColour(row, c, rgb(dark ? 0x505050 : 0xF5E6D2));
        m.setTextColour(row, c, rgb(dark ? kWhite : kBlack));
    }
}

void CNetPosition::RethemeHoldings()
{
    ui::GridModel& m = m_grids[Holdings]->model();
    // Only top-level rows are visited, and only those flagged as totals are recoloured. Detail
    // rows are children, and the grand total has total_flag false, so it keeps its band colours.
    for (int row : m.childrenOf(ui::GridModel::kRoot)) {
        const HoldingRowData* d = m.rowDataAs<HoldingRowData>(row);
        if (d && d->total_flag)
            colourHoldingSummary(m, row);
    }
    m.touchAll();
}

// Rebuilds the whole holdings tree from the active client's holdings. It returns -1 when no client
// is active and 0 otherwise.
int CNetPosition::OnDisplaySellFromExisting()
{
    WriteLog(3, "Entry CNetPosition::OnDisplaySellFromExisting");
    ClientInfo* active = ActiveClientEntry();
    if (!active)
        return -1;
    ui::GridView* g = m_grids[Holdings];
    ui::GridModel& m = g->model();
    m.clearRows();
    std::vector<PositionRecord>& h = RiskArraysOf(*active).holdings;
    WriteLog(3, formatText("No of Stocks :<%d>", static_cast<int>(h.size())));
    const auto table = SecurityTable::current();
    // Gives 0 when there is no table or the index is invalid, so 0 also means no price.
    auto lastOf = [&table](int index) {
        return table && table->valid(index) ? table->row(index).quote().quote[4] / 100.0 : 0.0;
    };
    // A negative parsed value counts as having no average cost (see the cost and unrealised-text
    // branches below).
    auto avgCost = [](const std::string& text) { return pf::c_strtod(text.c_str(), nullptr); };
    // Both are rebuilt on every fill; only securities still unpriced now wait for a first quote.
    m_holdingsWithoutPrice.clear();
    m_holdingsRefill = false;
    double grandSec = 0, grandReal = 0, grandBnst = 0, grandUnreal = 0;
    int summaryRow = -1;
    int summaryToken = 0;
    bool anyDetail = false;
    int prevDetailType = -1;
    int prevDetailRow = -1;
    int prevDetailIndex = -1;
    QString prevUnreal;
    auto f2 = [](double v) { return qs(PositionMath::FormatNumber("%0.2lf", v)); };
    for (size_t i = 0; i < h.size(); ++i) {
        PositionRecord& rec = h[i];
        // Every holding's record_no is reset, including holdings skipped below for an invalid
        // security.
        rec.record_no = -1;
        try {
            if (!table || !table->valid(rec.sec_index))
                continue;
            const double ltp = lastOf(rec.sec_index);
            if (ltp == 0)
                m_holdingsWithoutPrice.push_back(rec.sec_index);
            // A summary is made whenever the token differs from the last summary's, so same-token
            // holdings must be adjacent. A token that reappears later gets a second summary.
            if (summaryRow < 0 || rec.token != summaryToken) {
                // The summary over this security's holdings, in runs of one type.
                double openValue = 0, tradedValue = 0, bnst = 0, secVal = 0, realVal = 0, unreal = 0, summaryLtp = 0;
                long openQty = 0, tradedQty = 0, totalStock = 0, stockBal = 0;
                std::string marks;
                size_t k = i;
                // Walks the whole token group from i in runs of adjacent records with one
                // product_code, so the summary covers records the outer loop has not reached yet.
                while (k < h.size() && h[k].token == rec.token) {
                    const size_t f = k;
                    const bool type4 = h[f].product_code == 4;
                    // Example for a run of two type-1 records: the first has prev 100, hold 10,
                    // sell-open 5, net 20, giving M = 100-10-5-20 = 65. The second has hold 3,
                    // sell-open 2, net 4, adding 3-2-4 to give M = 62. H = 100-20-4 = 76. For
                    // product_code 4 the first net_qty is added instead of subtracted.
                    long M = h[f].prev_stock_qty - h[f].hold_stock - h[f].sell_open_qty
                        + (type4 ? h[f].net_qty : -h[f].net_qty);
                    long H = h[f].prev_stock_qty - h[f].net_qty;
                    size_t e = f + 1;
                    while (e < h.size() && h[e].token == rec.token && h[e].product_code == h[f].product_code) {
                        M += h[e].hold_stock - h[e].sell_open_qty - h[e].net_qty;
                        H -= h[e].net_qty;
                        ++e;
                    }
                    // The run's balance is written back into the holdings themselves, which the
                    // publish at the end hands on.
                    for (size_t x = f; x < e; ++x)
                        h[x].stock_balance = static_cast<int>(M);
                    // The run's rows share one balance: its profit at the
                    // average cost counts once, as its balance does.
                    bool runPlCounted = false;
                    for (size_t x = f; x < e; ++x) {
                        PositionRecord& r = h[x];
                        openValue += r.sell_open_value;
                        tradedValue += r.net_value;
                        bnst += r.bnst_credit;
                        openQty += r.sell_open_qty;
                        tradedQty += r.net_qty;
                        const bool pledgeable = r.product_code == 1 || r.product_code == 9;
                        // The prev_stock_qty, balance and security value of a run are counted only
                        // once, on its first record.
                        if (x == f) {
                            totalStock += r.prev_stock_qty;
                            stockBal += M;
                            if (pledgeable) {
                                // With H 76, stock value price 50 and haircut 80, this gives
                                // 76*50*80/100 = 3040.
                                const double sv = static_cast<double>(H) * r.stock_value_price * r.haircut / 100;
                                secVal += sv;
                                grandSec += sv;
                            }
                        }
                        const double cost = avgCost(r.holding_text);
                        if (cost >= 0) {
                            // Every record with a cost gets its own avg_cost_pl, but only the
                            // run's first such record adds to the sums.
                            r.avg_cost_pl = PositionMath::NoNegativeZero((lastOf(r.sec_index) - cost) * r.stock_balance);
                            if (!runPlCounted) {
                                unreal += r.avg_cost_pl;
                                grandUnreal += r.avg_cost_pl;
                                runPlCounted = true;
                            }
                        }
                        // The first record adds balance*LTP, and each later record on "NN" adds
                        // balance*(its LTP minus the previous record's). With balance 62, a first
                        // LTP of 100 and an NN LTP of 101, this gives 6200 + 62 = 6262, which is
                        // 62*101.
                        if (pledgeable && x == f)
                            realVal += r.stock_balance * lastOf(r.sec_index);
                        else if (pledgeable && r.exchange == "NN")
                            realVal += r.stock_balance * (lastOf(r.sec_index) - lastOf(h[x - 1].sec_index));
                        // The summary's LTP is the first nonzero price found, replaced by any "NN"
                        // record's price.
                        if (r.exchange == "NN" || summaryLtp == 0)
                            summaryLtp = lastOf(r.sec_index);
                        // Each record's segment name is added with a trailing comma. The summary
                        // row keeps the result as its delivery_marks.
                        marks += segmentName(r.marking_index) + ",";
                    }
                    k = e;
                }
                grandReal += realVal;
                grandBnst += bnst;
                summaryRow = m.addRow();
                summaryToken = rec.token;
                // Resetting the type keeps the cell merging below from reaching across two
                // securities.
                prevDetailType = -1;
                // A row of figures with its holdings below it, never a group
                // caption: its LTP and sums are what the trader reads.
                m.setText(summaryRow, 0, qs(displayKey(rec.sec_index)));
                m.setText(summaryRow, 2, f2(summaryLtp));
                m.setText(summaryRow, 3, QString::number(totalStock));
                m.setText(summaryRow, 4, QString::number(openQty));
                m.setText(summaryRow, 5, f2(openValue));
                m.setText(summaryRow, 6, QString::number(std::labs(tradedQty)));
                m.setText(summaryRow, 7, f2(tradedValue));
                m.setText(summaryRow, 8, QString::number(stockBal));
                m.setText(summaryRow, 10, f2(secVal));
                m.setText(summaryRow, 11, f2(realVal));
                m.setText(summaryRow, 12, f2(bnst));
                m.setText(summaryRow, 14, QString::number(rec.hold_stock));
                m.setText(summaryRow, 16, f2(unreal));
                // holding_index is the first record of the token group, so selecting a summary
                // selects that holding.
                m.setRowData(summaryRow, HoldingRowData{static_cast<int>(i), summaryRow, true, rec.token, marks});
                colourHoldingSummary(m, summaryRow);
            }
            // Detail row.
            const int row = m.addRow(summaryRow);
            const bool pledgeable = rec.product_code == 1 || rec.product_code == 9;
            const bool sameType = prevDetailType == rec.product_code && prevDetailIndex >= 0;
            const long prevNet = sameType ? h[static_cast<size_t>(prevDetailIndex)].net_qty : 0;
            // Only the immediately preceding record's net is subtracted. For the two-record run
            // above, the rows get (100-0-20) and (100-20-4), and the second matches H.
            const double secVal = pledgeable
                ? static_cast<double>(rec.prev_stock_qty - prevNet - rec.net_qty) * rec.stock_value_price * rec.haircut / 100
                : 0.0;
            const double realVal = pledgeable ? rec.stock_balance * ltp : 0.0;
            m.setText(row, 1, qs(segmentName(rec.marking_index)));
            m.setText(row, 3, QString::number(rec.prev_stock_qty));
            m.setText(row, 4, QString::number(rec.sell_open_qty));
            m.setText(row, 5, f2(rec.sell_open_value));
            m.setText(row, 6, QString::number(std::abs(rec.net_qty)));
            m.setText(row, 7, f2(rec.net_value));
            m.setText(row, 8, QString::number(rec.stock_balance));
            m.setText(row, 9, f2(rec.stock_value_price));
            m.setText(row, 10, f2(secVal));
            m.setText(row, 11, f2(realVal));
            m.setText(row, 12, f2(rec.bnst_credit));
            m.setText(row, 13, QString::number(rec.hold_stock));
            m.setText(row, 14, QString::number(rec.haircut));
            m.setText(row, 15, qs(rec.holding_text));
            // A record without a cost repeats the text of the previous detail row, which is not
            // reset between securities.
            const QString unreal = avgCost(rec.holding_text) < 0 ? prevUnreal : f2(rec.avg_cost_pl);
            m.setText(row, 16, unreal);
            prevUnreal = unreal;
            m.setRowData(row, HoldingRowData{static_cast<int>(i), row, false, rec.token, {}});
            // The previous row takes this row's security value, and columns 4, 9, 10 and 11 are
            // merged over the pair, so a run shows one value there.
            if (sameType && prevDetailRow >= 0) {
                m.setText(prevDetailRow, 10, f2(secVal));
                for (int c : {4, 9, 10, 11})
                    m.mergeCells(prevDetailRow, row, c, c);
            }
            prevDetailType = rec.product_code;
            prevDetailRow = row;
            prevDetailIndex = static_cast<int>(i);
            anyDetail = true;
        } catch (...) {
            WriteLog(0, "Exception in OnDisplayPosition 2");
        }
    }
    // The grand total's token makes HoldingOfRow give null for it, so commands that read row data
    // skip it.
    if (anyDetail) {
        const int row = m.addRow();
        m.setText(row, 0, QStringLiteral(" Grand Total"));
        m.setText(row, 10, f2(grandSec));
        m.setText(row, 11, f2(grandReal));
        m.setText(row, 12, f2(grandBnst));
        m.setText(row, 16, f2(grandUnreal));
        for (int c = 0; c < 17; ++c) {
            m.setBackColour(row, c, rgb(kBand));
            m.setTextColour(row, c, rgb(kBlack));
        }
        m.setRowData(row, HoldingRowData{0, row, false, kGrandTotalToken, {}});
    }
    m.flush();
    // Refiltering runs after the flush so the new rows pass through the applied filter.
    g->refilter(); // the applied value filter holds over a refill
    PublishActiveRiskRecords(); // the stock balances are known now
    return 0;
}

void CNetPosition::ShowPledgeUnpledge(int kind)
{
    SetAccessTime();
    try {
        ClientInfo* active = ActiveClientEntry();
        if (!active) {
            MsgBoxInfoCaption("Please Activate a Client", "Input Error");
            return;
        }
        DlgPledgeUnpleged dlg(this);
        // A dealer at its own slot sends the holdings client code; otherwise the client code is
        // sent.
        dlg.client_code = dealerAtOwnSlot() ? std::string(FixedTextView(active->holdings_client))
                                            : std::string(FixedTextView(active->client_code));
        const auto& holdings = ActiveClientRiskArrays().holdings;
        ui::GridModel& m = m_grids[Holdings]->model();
        const std::vector<int> selected = ui::selectedRowIds(*m_grids[Holdings]);
        int prevSec = -1, prevToken = -1, prevType = -1, n = 0;
        // Rows are read in tree order, and only selected ones are used, so items follow the grid's
        // order rather than the order of selection.
        for (int row : m.preorder()) {
            if (std::find(selected.begin(), selected.end(), row) == selected.end())
                continue;
            const HoldingRowData* d = m.rowDataAs<HoldingRowData>(row);
            const PositionRecord* held = HoldingOfRow(d, holdings);
            // Rows with no holding (the grand total or a stale index) give no item.
            if (!held)
                continue;
            const PositionRecord& h = *held;
            // Only product codes 1 and 9 can be marked, the same ones the fill treats as
            // pledgeable.
            if (h.product_code != 1 && h.product_code != 9)
                continue;
            // A detail row of the security just taken is skipped; a summary row is not skipped by
            // this test.
            if (h.sec_index == prevSec && !d->total_flag)
                continue;
            // Another record of the same token and product adds no item but marks the last item's
            // exchange "NN".
            if (h.token == prevToken && h.product_code == prevType) {
                if (n > 0)
                    dlg.items[n - 1].exchange = "NN";
                continue;
            }
            // Going past kItems cancels the whole command, and no dialog is shown.
            if (n >= DlgPledgeUnpleged::kItems) {
                MsgBoxInfoCaption("You can select max of 5 Stocks", "Input Error");
                return;
            }
            PledgeItem& it = dlg.items[n++];
            it.token = h.token;
            it.sec_index = h.sec_index;
            it.stock_balance = h.stock_balance;
            it.marking_index = h.marking_index;
            it.exchange = h.exchange;
            prevSec = h.sec_index;
            prevToken = h.token;
            prevType = h.product_code;
        }
        dlg.kind = static_cast<short>(kind);
        ui::modalHost().run(dlg);
    } catch (...) {
        WriteLog(0, "Exception in ShowPledgeUnpledge");
    }
}

void CNetPosition::OnExpandAll()
{
    // Expands every row of the holdings tree; false collapses them all.
    m_grids[Holdings]->expandAll(true);
}

void CNetPosition::OnCollapseAll()
{
    m_grids[Holdings]->expandAll(false);
}

/*
 * Turns a watch list into sheet rows and queues the writes for a linked target. Rows are built on
 * the calling thread from the security table: ExcelRowsOf orders them as the view shows them and
 * records each list position's place, and ExcelValueText formats every column kind. The writers
 * capture those copies into jobs that CMSExcel runs on its writer thread through an ExcelWriter,
 * checking alive() between rows. The target's cellsLive flag gates ticks: the rewriting writers
 * clear it, and markLive sets it after a completed pass. UpdateExcelTick queues only a security
 * and a place, and the cells are made from the latest quote when the formatter runs.
 */
#include "watch/excel/ExcelSheetWriters.h"

#include "app/base/ExchangeNames.h"
#include "app/base/FigureText.h"
#include "app/base/LogWriter.h"
#include "server/SecurityTable.h"
#include "watch/base/WatchlistTable.h"

#include "pf/number_text.h"

#include <cstdio>
#include <ctime>

namespace {

std::string printed(const char* format, double v)
{
    // pf::c_snprintf truncates to the 64-byte buffer.
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Kinds in this set are stored in hundredths and divided by 100 when printed.
bool scaledPriceKind(int kind)
{
    return kind == 0 || kind == 2 || (kind >= 4 && kind <= 10);
}

// Kinds in this set are printed with no decimals.
bool quantityKind(int kind)
{
    return kind == 1 || kind == 3 || (kind >= 11 && kind <= 16);
}

void markLive(CMSExcel& link, const ExcelTargetPtr& target)
{
    // Set at once on the writer thread so ticks flow from here on; the view's indicator is told
    // later on the UI thread through link.post, unless the target was cancelled by then.
    target->cellsLive = true;
    link.post([target] {
        if (target->onLive && !target->cancelled)
            target->onLive(true);
    });
}

void writePass(ExcelWriter& w, const std::vector<ExcelRow>& rows)
{
    for (size_t p = 0; p < rows.size(); ++p) {
        // Stops mid-pass when the writer is no longer alive; rows already written stay.
        if (!w.alive())
            return;
        // Place 0 is sheet row 2, under the headers in row 1.
        const int row = static_cast<int>(p) + 2;
        const ExcelRow& r = rows[p];
        if (r.empty) {
            w.fillRow(row, 1, kExcelColumns, kExcelGrey, 1);
            continue;
        }
        std::vector<SheetCell> cells;
        cells.reserve(kExcelColumns);
        // styled is false, so only values are written and any fill from a tick or a grey row
        // stays.
        cells.push_back(SheetCell{row, 1, r.key, false, {}});
        cells.push_back(SheetCell{row, 2, r.exchange, false, {}});
        for (int k = 0; k < kColumnKinds; ++k)
            cells.push_back(SheetCell{row, k + 3, r.texts[static_cast<size_t>(k)], false, {}});
        w.writeCells(cells);
    }
}

} // namespace

std::string ExcelExchangeName(std::string_view code)
{
    // The grid's name of the exchange first, so the sheet says what the
    // market watch says ("BSE-CDX", not "CB"); the link's own table names
    // the one the grid has no name for.
    if (const char* shown = ExchangeDisplayName(code); *shown)
        return shown;
    // An empty name from ExchangeDisplayName means the grid has none, so this fallback table is
    // tried, then the raw code.
    static const std::pair<const char*, const char*> kNames[] = {{"NC", "NCDEX-CM"}};
    for (const auto& [c, name] : kNames)
        if (code == c)
            return name;
    return std::string(code);
}

// The decimals of a security's figures in the sheet, the one place the
// writers take them from (the sheet's number formats follow the texts).
int ExcelDecimals(const SecurityRecord& s)
{
    // figureDecimals is asked with 1 for a security with a nonzero currency, 0 otherwise.
    return figureDecimals(s.currency != 0 ? 1 : 0);
}

std::string ExcelValueText(int kind, const SecurityRecord& s, const QuoteData& q, [[maybe_unused]] bool tick)
{
    const bool four = ExcelDecimals(s) == 4;
    const double v = ColumnKindValue(q, kind);
    // For example v = 12345 prints "123.45", or "123.4500" when the security uses four decimals.
    if (scaledPriceKind(kind))
        return printed(four ? "%0.04f" : "%0.02f", v / 100);
    // A quantity is a count: written whole, it shows whole ("17", never
    // "17.00"), as a general cell shows the number; the sheet's format
    // follows the text's decimals.
    if (quantityKind(kind))
        return figureText(v, 0);
    switch (kind) {
    case kLastTrdTime: {
        // Zero, negative and NaN times all fail this test and print "0".
        if (!(v > 0))
            return "0";
        const time_t t = static_cast<time_t>(v);
        struct tm tmv {};
        localtime_r(&t, &tmv);
        char buf[48];
        // Day-month-year in local time, e.g. "05-03-2024 09:15:00".
        std::snprintf(buf, sizeof buf, "%02d-%02d-%d %02d:%02d:%02d", tmv.tm_mday, tmv.tm_mon + 1,
                      tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
        return buf;
    }
    case kNetChg:
    case kHighPrcRange:
    case kLowPrcRange:
        // A zero, including -0.0, prints as 0.0 rather than "-0.00".
        return printed(four ? "%0.4lf" : "%0.2lf", v == 0 ? 0.0 : v / 100);
    case kWeek52High:
    case kWeek52Low:
        // These kinds are printed as stored, not divided by 100.
        return printed("%0.2lf", v);
    default:
        return "";
    }
}

ExcelRow ExcelRowOf(const SecurityRecord& s, const QuoteData& q)
{
    ExcelRow r;
    r.empty = false;
    r.key = std::string(s.displayKey().view());
    r.exchange = ExcelExchangeName(s.market_exchange.view());
    for (int k = 0; k < kColumnKinds; ++k)
        r.texts[static_cast<size_t>(k)] = ExcelValueText(k, s, q, false);
    return r;
}

std::vector<ExcelRow> ExcelRowsOf(const WatchlistRecord& list, const SecurityTable* securities,
                                  const std::vector<int>& order, std::vector<int>* placeOf)
{
    const size_t n = list.rows.size();
    std::vector<int> places(n, -1);
    std::vector<int> positions;
    positions.reserve(n);
    const auto take = [&](int p) {
        // Positions out of range or already taken are ignored. For example, with n = 4 and order
        // {2,0,2,9}, positions become {2,0,1,3} and places becomes {1,2,0,3}.
        if (p < 0 || static_cast<size_t>(p) >= n || places[static_cast<size_t>(p)] >= 0)
            return;
        places[static_cast<size_t>(p)] = static_cast<int>(positions.size());
        positions.push_back(p);
    };
    for (int p : order)
        take(p);
    for (size_t p = 0; p < n; ++p)
        take(static_cast<int>(p));
    // Rows default to empty, so entries that do not count or have no valid security stay empty at
    // their place.
    std::vector<ExcelRow> rows(n);
    for (size_t place = 0; place < n; ++place) {
        const WatchRowEntry& e = list.rows[static_cast<size_t>(positions[place])];
        if (!WatchRowCounts(e) || !securities || !securities->valid(e.securityIndex))
            continue;
        const SecurityRecord& s = securities->row(e.securityIndex);
        rows[place] = ExcelRowOf(s, s.quote());
    }
    // Every position gets a place, because the second loop takes each position order left out.
    if (placeOf)
        *placeOf = std::move(places);
    return rows;
}

int ExcelPlaceOf(const ExcelSheetTarget& target, int position)
{
    if (position >= 0 && static_cast<size_t>(position) < target.placeOf.size())
        return target.placeOf[static_cast<size_t>(position)];
    // A position outside the last layout is used as its own place.
    return position;
}

void WriteExcelHeaders(CMSExcel& link, const ExcelTargetPtr& target)
{
    std::vector<SheetCell> cells;
    // interior -1 clears the fill, so the headers lose any fill they had.
    const SheetStyle bold{-1, 0, true};
    cells.push_back(SheetCell{1, 1, "Security", true, bold});
    cells.push_back(SheetCell{1, 2, "ME", true, bold});
    for (int k = 0; k < kColumnKinds; ++k)
        cells.push_back(SheetCell{1, k + 3, ColumnKindCaption(k), true, bold});
    link.postJob(target, [cells = std::move(cells)](ExcelWriter& w) { w.writeCells(cells); });
}

void UpdateDataExcel(CMSExcel& link, const ExcelTargetPtr& target, std::vector<ExcelRow> rows)
{
    // The link is captured by reference and must outlive the queued job; the rows are moved in as
    // the job's own copy.
    link.postJob(target, [&link, rows = std::move(rows)](ExcelWriter& w) {
        WriteLog(3, "Entry in UpdateDataExcel");
        writePass(w, rows);
        if (w.alive())
            markLive(link, w.target());
        WriteLog(3, "Exit in UpdateDataExcel");
    });
}

void SaveExcelWatchlist(CMSExcel& link, const ExcelTargetPtr& target, std::vector<ExcelRow> rows)
{
    WriteLog(3, "Entry SaveExcelWatchlist");
    // Cleared on the calling thread before queueing, so UpdateExcelTick drops ticks until the
    // rewrite's markLive.
    target->cellsLive = false;
    link.postJob(target, [&link, rows = std::move(rows)](ExcelWriter& w) {
        // Clear through the last used row, however long the list was.
        const int last = w.lastUsedRow();
        // A last row under 2 means only headers or an empty sheet, so nothing is deleted.
        if (last >= 2)
            w.deleteRows(2, last);
        writePass(w, rows);
        if (w.alive())
            markLive(link, w.target());
    });
    WriteLog(3, "Exit SaveExcelWatchlist");
}

bool AddExcelScripts(CMSExcel& link, const ExcelTargetPtr& target, std::vector<ExcelRow> rows, int shownRows,
                     const std::function<void(const std::string&)>& tell)
{
    WriteLog(3, "Entry AddExcelScripts");
    target->cellsLive = false;
    // Called directly here, on the calling thread, unlike markLive's posted call.
    if (target->onLive)
        target->onLive(false);
    // The refusal leaves the cells off, since markLive never runs.
    if (shownRows > kExcelMaxRows) {
        if (tell)
            tell("Script size greater than 100 is not allowed in Excel");
        return false;
    }
    link.postJob(target, [&link, rows = std::move(rows)](ExcelWriter& w) {
        const SheetStyle plain{-1, 0, false};
        for (size_t p = 0; p < rows.size() && w.alive(); ++p) {
            const ExcelRow& r = rows[p];
            if (r.empty)
                continue; // keeps its old cells
            const int row = static_cast<int>(p) + 2;
            std::vector<SheetCell> cells;
            cells.reserve(kExcelColumns);
            // Written styled with a plain look, so a written row loses any grey or tick colour;
            // skipped empty rows keep theirs.
            cells.push_back(SheetCell{row, 1, r.key, true, plain});
            cells.push_back(SheetCell{row, 2, r.exchange, true, plain});
            for (int k = 0; k < kColumnKinds; ++k)
                cells.push_back(SheetCell{row, k + 3, r.texts[static_cast<size_t>(k)], true, plain});
            w.writeCells(cells);
        }
        if (w.alive())
            markLive(link, w.target());
    });
    WriteLog(3, "Exit AddExcelScripts");
    return true;
}

void DeleteExcelRows(CMSExcel& link, const ExcelTargetPtr& target, int rowPlace)
{
    // Only the fill changes; the row's texts stay, and the later rows do not move.
    link.postJob(target, [rowPlace](ExcelWriter& w) { w.fillRow(rowPlace + 2, 1, kExcelColumns, kExcelGrey, 1); });
}

std::vector<SheetCell> ExcelTickCells(const SecurityRecord& s, const QuoteData& q, int rowPlace)
{
    std::vector<SheetCell> cells;
    for (int k = 0; k < kColumnKinds; ++k) {
        const short code = ColumnKindTick(q, k);
        // Kinds that did not rise or fall are left out, so an unchanged tick yields no cells.
        if (code != kTickRose && code != kTickFell)
            continue;
        const SheetStyle style{code == kTickRose ? kExcelRoseBack : kExcelFellBack, kExcelWhite, false};
        cells.push_back(SheetCell{rowPlace + 2, k + 3, ExcelValueText(k, s, q, true), true, style});
    }
    return cells;
}

void UpdateExcelTick(CMSExcel& link, const ExcelTargetPtr& target, int security, int rowPlace)
{
    // Ticks are dropped until a full pass has made the cells live.
    if (!target->cellsLive)
        return;
    // The formatter is installed once for the link and shared by every target; it reads the
    // published table when the writer runs, and writes nothing for a security no longer valid.
    if (!link.hasRowFormatter())
        link.setRowFormatter(
            [](int s, int rowPlace, std::vector<SheetCell>& out) {
                const auto securities = SecurityTable::current();
                if (!securities || !securities->valid(s))
                    return;
                const SecurityRecord& record = securities->row(s);
                auto cells = ExcelTickCells(record, record.quote(), rowPlace);
                out.insert(out.end(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end()));
            },
            kColumnKinds);
    // Only the security and place are queued; the formatter above builds the cells later.
    link.putRow(target, rowPlace, security);
}

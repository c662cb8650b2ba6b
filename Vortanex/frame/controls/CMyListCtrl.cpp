/*
 * Colours and sorts the program's list tables. A colour mode picks one rule in TextColour and
 * BackColour, and each rule reads the row's ListRowData and a ListColourContext filled from the
 * application settings and from callbacks the owning view sets. ContextChanged installs a rule on
 * the base table that sends every cell through CellColour. Changing the mode or the watch index
 * therefore only has to touch all rows to repaint them. Sorting follows m_sortMode: 0 ignores
 * header clicks, 1 compares security keys or quote values through m_sortSources, and other values
 * leave the order alone. CMyNewListCtrl swaps in a rule keyed by an int stored per row.
 */
#include "frame/controls/CMyListCtrl.h"

#include "app/base/AppSettings.h"

#include <QFont>
#include <QTreeView>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDefault = ui::kDefaultColour;
constexpr uint32_t kLightYellow = 0xA2E7FF;
// The dark theme's alternating row greys. Modes 7 and 8 use them by row parity, and ApplyFont uses
// them as the row backgrounds when mode 7 is active.
constexpr uint32_t kDarkEven = 0x686767;
constexpr uint32_t kDarkOdd = 0x5A5A5A;
// Mode 6 cycles its blinking cell through these four by ctx.blinkIndex. An index outside 0-3 falls
// back to the first entry.
constexpr uint32_t kBlinkColours[4] = {0xFFBBBB, 0xBBBBFF, 0xBBFFBB, 0x80FFFF};

// Reduces a QString::compare result of any size to -1, 0 or 1, so text columns give the same range
// as the numeric branch of compareRows.
int compareSign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

// Copies only the user's colours and gain/loss thresholds. The callbacks, watch index, blink state
// and row backgrounds of the context are left as they are.
void ListColourContext::TakeSettings(const AppSettings& s)
{
    normalText = s.normal_text_colour;
    upText = s.up_text_colour;
    downText = s.down_text_colour;
    normalBack = s.normal_back_colour;
    upBack = s.up_back_colour;
    downBack = s.down_back_colour;
    gainColour = s.gain_colour;
    lossColour = s.loss_colour;
    gainThreshold = s.gain_threshold;
    lossThreshold = s.loss_threshold;
}

// Settings are taken before ApplyFont so that the first rule installed sees them. ApplyFont calls
// ContextChanged itself, so the rule is installed twice here.
CMyListCtrl::CMyListCtrl(QWidget* parent) : ui::ListTable(parent)
{
    m_ctx.TakeSettings(g_AppSettings);
    ApplyFont();
    ContextChanged();
}

uint32_t CMyListCtrl::ShiftColour(uint32_t base, long long delta)
{
    // The colour is shifted as one number, so a carry runs into the next
    // channel; it is kept inside 24 bits so it never becomes a negative value
    // or the "default" sentinel.
    const long long v = (long long)(base & 0xFFFFFF) + delta;
    // For example, base 0x000100 with delta -750 gives 256-750 = -494, which is clamped to 0. Base
    // 0xFFFF00 with +750 gives 16777710, which is clamped to 0xFFFFFF.
    return uint32_t(std::clamp(v, 0LL, 0xFFFFFFLL));
}

// Text colour of a cell by mode. When data is null (the row carries no ListRowData), every mode
// except 4, 7 and 8 returns kDefault.
uint32_t CMyListCtrl::TextColour(int mode, const ListRowData* data, int /*row*/, int column,
                                 const ListColourContext& ctx)
{
    switch (mode) {
    // Market watch rule: columns 0-3 keep the default. Later columns take the down, up or normal
    // text colour by the sign of the tick the callback reports for (watch, security, column), and
    // no report gives the default.
    case 1: {
        if (column <= 3 || !data || !ctx.tickDirection)
            return kDefault;
        const std::optional<int> tick = ctx.tickDirection(ctx.watchIndex, data->securityIndex, column);
        if (!tick)
            return kDefault;
        return *tick < 0 ? ctx.downText : (*tick > 0 ? ctx.upText : ctx.normalText);
    }
    // Marked rows come first. Columns 7 and 8 of a buy or sell row take the up/down text colour,
    // while its other columns take the up/down back colour as text. Anything not decided by then
    // falls to the first colour of the segment's pair.
    case 2: {
        if (!data)
            return kDefault;
        if (data->segmentIndex == ListRowData::kBlackRow)
            return 0x000000;
        if (data->segmentIndex == ListRowData::kSystemRow)
            return ctx.systemText;
        if (column == 7 || column == 8) {
            if (data->side == 'B')
                return ctx.upText;
            if (data->side == 'S')
                return ctx.downText;
        } else {
            if (data->side == 'B')
                return ctx.upBack;
            if (data->side == 'S')
                return ctx.downBack;
        }
        if (ctx.segmentColours)
            if (const auto seg = ctx.segmentColours(data->segmentIndex))
                return seg->first;
        return kDefault;
    }
    // Mode 3 reads colours carried in the row: entries 0-9 are the text colours of columns 0-9 and
    // entries 10-19 their backgrounds. With fewer than 20 entries none are used.
    case 3:
        if (data && column >= 0 && column <= 9 && data->colours.size() >= 20)
            return data->colours[size_t(column)];
        return kDefault;
    // Mode 4 gives every cell the up text colour; only its background varies, by row.
    case 4:
        return ctx.upText;
    // Index rule: from column 3 on, cell state 2 or 3 forces down or up text. Otherwise the
    // gain/loss mark of the cell's seventh value decides. An unmarked cell keeps the default in
    // columns 0-2 and takes the normal text colour after that.
    case 5: {
        if (!data || !ctx.indexCell)
            return kDefault;
        const std::optional<IndexCellState> cell = ctx.indexCell(data->indexIndex, column);
        if (!cell)
            return kDefault;
        if (column >= 3 && (cell->state == 2 || cell->state == 3))
            return cell->state == 2 ? ctx.downText : ctx.upText;
        // On the gain or loss colour BackColour gives the cell.
        switch (GainLossMark(cell->seventhValue, ctx.gainThreshold, ctx.lossThreshold)) {
        case GainLoss::Loss: return TextOnHighlight(ctx.lossColour);
        case GainLoss::Gain: return TextOnHighlight(ctx.gainColour);
        case GainLoss::None: break;
        }
        return column < 3 ? kDefault : ctx.normalText;
    }
    // Mode 6 colours by a code stored in the row. Codes 1-4 are fixed colours, 100 and 200 take
    // the up and down back colours as text, and any other code gives the default.
    case 6:
        if (!data)
            return kDefault;
        switch (data->code) {
        case 1:
            return 0x003200;
        case 2:
            return 0x3C0080;
        case 3:
            return 0x000000;
        case 4:
            return 0xC80080;
        case 100:
            return ctx.upBack;
        case 200:
            return ctx.downBack;
        default:
            return kDefault;
        }
    // Black text on the black row; every other row, including one without data, gets the system
    // text colour.
    case 7:
        return data && data->segmentIndex == ListRowData::kBlackRow ? 0x000000 : ctx.systemText;
    case 8:
        // The dark theme's grey rows: the system's black text reads at 3.7:1
        // on them, white at 5.6:1 and more.
        return 0xFFFFFF;
    default:
        return kDefault;
    }
}

// Background counterpart of TextColour, with the same modes. Here row is the display position that
// CellColour passes, and it drives the alternation, the blink rows and mode 4's gradient.
uint32_t CMyListCtrl::BackColour(int mode, const ListRowData* data, int row, int column, const ListColourContext& ctx)
{
    switch (mode) {
    // Columns 0-3 take the normal background even for a row without data, unlike the text rule.
    case 1: {
        if (column <= 3)
            return ctx.normalBack;
        if (!data || !ctx.tickDirection)
            return kDefault;
        const std::optional<int> tick = ctx.tickDirection(ctx.watchIndex, data->securityIndex, column);
        if (!tick)
            return kDefault;
        return *tick < 0 ? ctx.downBack : (*tick > 0 ? ctx.upBack : ctx.normalBack);
    }
    case 2: {
        if (!data)
            return kDefault;
        if (data->segmentIndex == ListRowData::kBlackRow)
            return kLightYellow;
        if (data->segmentIndex == ListRowData::kSystemRow)
            return ctx.windowColour;
        // A buy or sell row colours only columns 7 and 8 here. Its other columns fall to the
        // second colour of the segment's pair.
        if ((column == 7 || column == 8) && (data->side == 'B' || data->side == 'S'))
            return data->side == 'B' ? ctx.upBack : ctx.downBack;
        if (ctx.segmentColours)
            if (const auto seg = ctx.segmentColours(data->segmentIndex))
                return seg->second;
        return kDefault;
    }
    case 3:
        if (data && column >= 0 && column <= 9 && data->colours.size() >= 20)
            return data->colours[size_t(column) + 10];
        return kDefault;
    // Columns past 3 start at the down background and add 750 per row, while columns 0-3 start at
    // the up background and subtract 750 per row. Row 2 shifts by 1500 before ShiftColour clamps
    // the result.
    case 4:
        if (column > 3)
            return ShiftColour(ctx.downBack, 750LL * row);
        return ShiftColour(ctx.upBack, -750LL * row);
    case 5: {
        if (!data || !ctx.indexCell)
            return kDefault;
        const std::optional<IndexCellState> cell = ctx.indexCell(data->indexIndex, column);
        if (!cell)
            return kDefault;
        // The gain/loss mark gives the base background, kDefault when the cell is unmarked. From
        // column 3 on, state 2 or 3 replaces it, matching the override in TextColour.
        const GainLoss mark = GainLossMark(cell->seventhValue, ctx.gainThreshold, ctx.lossThreshold);
        uint32_t c = mark == GainLoss::Loss ? ctx.lossColour : mark == GainLoss::Gain ? ctx.gainColour : kDefault;
        if (column >= 3) {
            if (cell->state == 2)
                c = ctx.downBack;
            else if (cell->state == 3)
                c = ctx.upBack;
        }
        return c;
    }
    case 6: {
        // Column 1 of the first row blinks, and of the second row too when blinkTwoRows is set,
        // but only while blinkOn. Every other cell takes the odd-row background whatever the row's
        // parity.
        const bool blinkRow = row == 0 || (row == 1 && ctx.blinkTwoRows);
        if (ctx.blinkOn && column == 1 && blinkRow) {
            const int i = (ctx.blinkIndex >= 0 && ctx.blinkIndex < 4) ? ctx.blinkIndex : 0;
            return kBlinkColours[i];
        }
        return ctx.oddBack;
    }
    case 7:
        if (data && data->segmentIndex == ListRowData::kBlackRow)
            return kLightYellow;
        if (data && data->segmentIndex == ListRowData::kSystemRow)
            return ctx.windowColour;
        // Unmarked rows alternate the two greys by position, with row 0 taking kDarkEven.
        return row % 2 == 0 ? kDarkEven : kDarkOdd;
    case 8:
        return row % 2 == 0 ? kDarkEven : kDarkOdd;
    default:
        return kDefault;
    }
}

// Builds the grid font from the stored record. The face is read up to its first zero byte within
// the fixed field, a height of 0 keeps the default size, a negative height is used by its
// magnitude, and a weight of 600 or more is bold. The row backgrounds follow the mode active at
// this call; SetColourMode alone does not change them.
void CMyListCtrl::ApplyFont()
{
    const LogFontRecord& lf = g_AppSettings.grid_font;
    QFont font(QString::fromLatin1(lf.face_name, qsizetype(strnlen(lf.face_name, sizeof lf.face_name))));
    if (lf.height != 0)
        font.setPixelSize(std::abs(lf.height));
    font.setWeight(lf.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.italic != 0);
    setGridFont(font);
    if (m_colourMode == 7) {
        m_ctx.evenBack = kDarkEven;
        m_ctx.oddBack = kDarkOdd;
    } else {
        m_ctx.evenBack = 0xFFFFFF;
        m_ctx.oddBack = 0xF0F0F0;
    }
    ContextChanged();
}

void CMyListCtrl::ContextChanged()
{
    // The even/odd backgrounds are copied here. After changing evenBack or oddBack this must run
    // again for the change to show.
    setRowBackColours(ui::Rgb{m_ctx.evenBack}, ui::Rgb{m_ctx.oddBack});
    // The rule captures this, so every cell colour is computed at paint time from the current mode
    // and context.
    setColourRule([this](int rowId, int position, int column, bool back) {
        return ui::Rgb{CellColour(rowId, position, column, back)};
    });
}

uint32_t CMyListCtrl::CellColour(int rowId, int position, int column, bool back) const
{
    // Null when the row carries no ListRowData; the static rules handle that case.
    const ListRowData* data = model().rowDataAs<ListRowData>(rowId);
    return back ? BackColour(m_colourMode, data, position, column, m_ctx)
                : TextColour(m_colourMode, data, position, column, m_ctx);
}

void CMyListCtrl::SetColourMode(int mode)
{
    m_colourMode = mode;
    // The rule reads m_colourMode when cells are painted, so touching all rows is enough and the
    // rule need not be reinstalled.
    model().touchAll();
}

void CMyListCtrl::SetWatchIndex(int index)
{
    m_ctx.watchIndex = index;
    model().touchAll();
}

// Resets the list to its unsorted state. Sort mode 0 makes header clicks do nothing until a sort
// mode is set again.
void CMyListCtrl::ResetSortState(int mode)
{
    m_colourMode = mode;
    m_ctx.watchIndex = 0;
    m_sortMode = 0;
    model().touchAll();
}

void CMyListCtrl::SetItemTextWithColours(int rowId, int column, const QString& text, uint32_t textColour,
                                         uint32_t backColour)
{
    model().setTextColour(rowId, column, ui::Rgb{textColour});
    model().setBackColour(rowId, column, ui::Rgb{backColour});
    model().setText(rowId, column, text);
}

void CMyListCtrl::onHeaderColumnClick(int column)
{
    // Header clicks sort only when a sort mode is set. In colour mode 1, column 3 is never a sort
    // key.
    if (m_sortMode == 0)
        return;
    if (m_colourMode == 1 && column == 3)
        return;
    ui::ListTable::onHeaderColumnClick(column);
}

// Sort mode 1: columns 0 and 1 compare the security's display key or exchange code as text, and
// other columns compare the quote value for the current watch. A missing row, source or value
// makes the pair equal, and a descending sort flips the sign at the end.
int CMyListCtrl::compareRows(int rowA, int rowB, int column) const
{
    if (m_sortMode != 1)
        return 0; // other sort modes leave the order as it is
    const ListRowData* a = model().rowDataAs<ListRowData>(rowA);
    const ListRowData* b = model().rowDataAs<ListRowData>(rowB);
    if (!a || !b)
        return 0;
    int r = 0;
    if (column == 0 || column == 1) {
        const auto& key = column == 0 ? m_sortSources.displayKey : m_sortSources.exchangeCode;
        if (!key)
            return 0;
        r = compareSign(key(a->securityIndex).compare(key(b->securityIndex)));
    } else {
        if (!m_sortSources.quoteValue)
            return 0;
        const std::optional<double> x = m_sortSources.quoteValue(m_ctx.watchIndex, a->securityIndex, column);
        const std::optional<double> y = m_sortSources.quoteValue(m_ctx.watchIndex, b->securityIndex, column);
        if (!x || !y)
            return 0;
        r = *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    return m_ascending ? r : -r;
}

// Starts in colour mode 6 and reads an int per row instead of ListRowData.
CMyNewListCtrl::CMyNewListCtrl(QWidget* parent) : CMyListCtrl(parent) { m_colourMode = 6; }

uint32_t CMyNewListCtrl::CellColour(int rowId, int, int, bool back) const
{
    // Position and column are ignored: the whole row takes one colour from its int code, which is
    // -1 when the row carries none.
    const int* code = model().rowDataAs<int>(rowId);
    const int value = code ? *code : -1;
    return back ? BackColour(value, m_ctx) : TextColour(value, m_ctx);
}

uint32_t CMyNewListCtrl::TextColour(int rowData, const ListColourContext& ctx)
{
    // Codes 100 and 200 get white text on the fixed backgrounds below. Any other code gets system
    // text on the window colour.
    return rowData == 100 || rowData == 200 ? 0xFFFFFF : ctx.systemText;
}

uint32_t CMyNewListCtrl::BackColour(int rowData, const ListColourContext& ctx)
{
    if (rowData == 100)
        return 0xBB6511;
    if (rowData == 200)
        return 0x0000CD;
    return ctx.windowColour;
}

void CMyNewListCtrl::ResetSortState(int /*mode*/)
{
    // This list keeps its own colours; a reset returns it to mode 6.
    m_colourMode = 6;
    m_ctx.watchIndex = 0;
    m_sortMode = 0;
    model().touchAll();
}

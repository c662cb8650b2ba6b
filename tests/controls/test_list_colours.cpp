// The list colour modes 1-8 as a table of cases, the blink colours, the
// message-bar list's colours, and the list sort rules on a live list.
#include "app/base/AppSettings.h"
#include "testkit/headless.h"

#include "frame/controls/CMyListCtrl.h"

#include <QTreeView>

namespace {

// Short name for the value the colour functions return when a cell keeps its default colour.
constexpr uint32_t D = ui::kDefaultColour;

ListColourContext context()
{
    // Each field gets its own value, so every expected colour in the table names the one field it
    // must come from.
    ListColourContext c;
    c.normalText = 0x000001;
    c.upText = 0x000002;
    c.downText = 0x000003;
    c.normalBack = 0x000010;
    c.upBack = 0x00FF00;
    c.downBack = 0x0000FF;
    c.gainColour = 0x00AA00;
    c.lossColour = 0x0000AA;
    c.gainThreshold = 2.0;
    c.lossThreshold = -2.0;
    c.systemText = 0x000005;
    c.windowColour = 0xFFFFFE;
    c.oddBack = 0xEEEEEE;
    // Securities 0-9 exist: 0 fell, 1 unchanged, 2 and up rose.
    c.tickDirection = [](int, int security, int) -> std::optional<int> {
        // Security -1 falls here, and mode 1 answers it with the default colours.
        if (security < 0 || security > 9)
            return std::nullopt;
        return security - 1;
    };
    // Segments 0-15.
    c.segmentColours = [](int segment) -> std::optional<std::pair<uint32_t, uint32_t>> {
        if (segment < 0 || segment > 15)
            return std::nullopt;
        return std::pair<uint32_t, uint32_t>{0x100000u + uint32_t(segment), 0x200000u + uint32_t(segment)};
    };
    // Index entries 0-2: down and a loss, up and a gain, unchanged and flat.
    c.indexCell = [](int index, int) -> std::optional<IndexCellState> {
        switch (index) {
        case 0:
            return IndexCellState{2, -5.0};
        case 1:
            return IndexCellState{3, 5.0};
        case 2:
            return IndexCellState{0, 0.0};
        default:
            return std::nullopt;
        }
    };
    return c;
}

// Each helper sets one field of ListRowData and leaves the rest at their defaults, so a case
// carries only what its mode reads.
ListRowData security(int index)
{
    ListRowData d;
    d.securityIndex = index;
    return d;
}
ListRowData segment(int index, char side = 0)
{
    ListRowData d;
    d.segmentIndex = index;
    d.side = side;
    return d;
}
// Entry i is 0x300000 + i. colours(20) covers both halves that mode 3 reads, and colours(5) gives
// too few entries for column 4.
ListRowData colours(size_t n)
{
    ListRowData d;
    for (size_t i = 0; i < n; ++i)
        d.colours.push_back(0x300000u + uint32_t(i));
    return d;
}
ListRowData indexEntry(int index)
{
    ListRowData d;
    d.indexIndex = index;
    return d;
}
ListRowData code(int value)
{
    ListRowData d;
    d.code = value;
    return d;
}

// One cell: the mode, optional row data, the row and column, and the text and back colours
// expected.
struct ColourCase {
    const char* name;
    int mode;
    std::optional<ListRowData> data;
    int row;
    int column;
    uint32_t text;
    uint32_t back;
};

class ListColourModes : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ListColourModes, GiveTheTableColours)
{
    const ColourCase& c = GetParam();
    const ListColourContext ctx = context();
    // An empty optional stands for a row without data, and the functions then get nullptr.
    const ListRowData* data = c.data ? &*c.data : nullptr;
    EXPECT_EQ(CMyListCtrl::TextColour(c.mode, data, c.row, c.column, ctx), c.text) << std::hex << "text";
    EXPECT_EQ(CMyListCtrl::BackColour(c.mode, data, c.row, c.column, ctx), c.back) << std::hex << "back";
}

// Mode 3 takes text from the row's entry at the column and back from the entry at column+10, so
// column 4 gives 0x300004 and 0x30000E. Mode 4 reads no data: columns 0-3 get the up back and
// later columns the down back, shifted 750 per row, downward on the left and upward on the right.
// Row 100 on the left asks for 0x00FF00 - 75000, below zero, so black; row 30000 on the right asks
// for 0x0000FF + 22500000, above 0xFFFFFF, so white. Modes 0 and 9 give defaults.
INSTANTIATE_TEST_SUITE_P(
    ListColours, ListColourModes,
    ::testing::Values(ColourCase{"mode1_first_columns_plain", 1, security(2), 0, 3, D, 0x000010},
                      ColourCase{"mode1_fell", 1, security(0), 0, 5, 0x000003, 0x0000FF},
                      ColourCase{"mode1_unchanged", 1, security(1), 0, 5, 0x000001, 0x000010},
                      ColourCase{"mode1_rose", 1, security(2), 0, 5, 0x000002, 0x00FF00},
                      ColourCase{"mode1_security_minus_one", 1, security(-1), 0, 5, D, D},
                      ColourCase{"mode1_no_row_data", 1, std::nullopt, 0, 5, D, D},
                      ColourCase{"mode2_marker_99999_black_on_yellow", 2, segment(99999), 0, 2, 0x000000, 0xA2E7FF},
                      ColourCase{"mode2_marker_88888_system", 2, segment(88888), 0, 2, 0x000005, 0xFFFFFE},
                      ColourCase{"mode2_buy_in_price_column", 2, segment(3, 'B'), 0, 7, 0x000002, 0x00FF00},
                      ColourCase{"mode2_sell_in_qty_column", 2, segment(3, 'S'), 0, 8, 0x000003, 0x0000FF},
                      ColourCase{"mode2_sell_elsewhere", 2, segment(3, 'S'), 0, 2, 0x0000FF, 0x200003},
                      ColourCase{"mode2_segment_colours", 2, segment(3), 0, 1, 0x100003, 0x200003},
                      ColourCase{"mode2_segment_15_last", 2, segment(15), 0, 1, 0x10000F, 0x20000F},
                      ColourCase{"mode2_segment_16_out_of_range", 2, segment(16), 0, 1, D, D},
                      ColourCase{"mode2_segment_minus_one", 2, segment(-1), 0, 1, D, D},
                      ColourCase{"mode3_array", 3, colours(20), 0, 4, 0x300004, 0x30000E},
                      ColourCase{"mode3_column_9", 3, colours(20), 0, 9, 0x300009, 0x300013},
                      ColourCase{"mode3_column_10", 3, colours(20), 0, 10, D, D},
                      ColourCase{"mode3_short_array", 3, colours(5), 0, 4, D, D},
                      ColourCase{"mode4_row0_left", 4, std::nullopt, 0, 3, 0x000002, 0x00FF00},
                      ColourCase{"mode4_row0_right", 4, std::nullopt, 0, 4, 0x000002, 0x0000FF},
                      ColourCase{"mode4_row2_right", 4, std::nullopt, 2, 4, 0x000002, 0x0000FF + 1500},
                      ColourCase{"mode4_row2_left", 4, std::nullopt, 2, 0, 0x000002, 0x00FF00 - 1500},
                      ColourCase{"mode4_clamped_at_black", 4, std::nullopt, 100, 0, 0x000002, 0x000000},
                      ColourCase{"mode4_clamped_at_white", 4, std::nullopt, 30000, 5, 0x000002, 0xFFFFFF},
                      ColourCase{"mode5_first_columns_loss", 5, indexEntry(0), 0, 1, 0xFFFFFF, 0x0000AA},
                      ColourCase{"mode5_down_state", 5, indexEntry(0), 0, 4, 0x000003, 0x0000FF},
                      ColourCase{"mode5_up_state", 5, indexEntry(1), 0, 4, 0x000002, 0x00FF00},
                      ColourCase{"mode5_first_columns_gain", 5, indexEntry(1), 0, 2, 0x000000, 0x00AA00},
                      ColourCase{"mode5_flat", 5, indexEntry(2), 0, 4, 0x000001, D},
                      ColourCase{"mode5_out_of_range", 5, indexEntry(9), 0, 4, D, D},
                      ColourCase{"mode5_minus_one", 5, indexEntry(-1), 0, 4, D, D},
                      ColourCase{"mode6_code1", 6, code(1), 0, 0, 0x003200, 0xEEEEEE},
                      ColourCase{"mode6_code2", 6, code(2), 0, 0, 0x3C0080, 0xEEEEEE},
                      ColourCase{"mode6_code3", 6, code(3), 0, 0, 0x000000, 0xEEEEEE},
                      ColourCase{"mode6_code4", 6, code(4), 0, 0, 0xC80080, 0xEEEEEE},
                      ColourCase{"mode6_code100", 6, code(100), 0, 0, 0x00FF00, 0xEEEEEE},
                      ColourCase{"mode6_code200", 6, code(200), 0, 0, 0x0000FF, 0xEEEEEE},
                      ColourCase{"mode6_other_code", 6, code(5), 0, 0, D, 0xEEEEEE},
                      ColourCase{"mode7_marker_99999", 7, segment(99999), 0, 0, 0x000000, 0xA2E7FF},
                      ColourCase{"mode7_marker_88888", 7, segment(88888), 1, 0, 0x000005, 0xFFFFFE},
                      ColourCase{"mode7_even_row", 7, segment(1), 0, 0, 0x000005, 0x686767},
                      ColourCase{"mode7_odd_row", 7, segment(1), 1, 0, 0x000005, 0x5A5A5A},
                      ColourCase{"mode8_even_row", 8, std::nullopt, 2, 3, 0xFFFFFF, 0x686767},
                      ColourCase{"mode8_odd_row", 8, std::nullopt, 3, 3, 0xFFFFFF, 0x5A5A5A},
                      ColourCase{"mode0_default", 0, security(2), 0, 5, D, D},
                      ColourCase{"mode9_default", 9, security(2), 0, 5, D, D}),
    [](const auto& info) { return std::string(info.param.name); });

// Thresholds of 0 are off: the index list marks no row with the gain or
// loss colour, a flat index (a change of 0) included, as the market watch
// and the index view do (one rule, GainLossMark).
TEST(ListColours, TheIndexListMarksNoRowWhileTheThresholdsAreOff)
{
    ListColourContext ctx = context();
    ctx.gainThreshold = 0;
    ctx.lossThreshold = 0;
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        const ListRowData data = indexEntry(index);
        EXPECT_EQ(CMyListCtrl::BackColour(5, &data, 0, 1, ctx), D) << std::hex << "back";
        EXPECT_EQ(CMyListCtrl::TextColour(5, &data, 0, 1, ctx), D) << std::hex << "text";
        // The change passed for each index matches what context() gives that entry: -5, 5 and 0.
        EXPECT_EQ(GainLossMark(index == 0 ? -5.0 : index == 1 ? 5.0 : 0.0, 0, 0), GainLoss::None);
    }
}

TEST(ListColours, BlinkColoursFollowTheProgramWideIndex)
{
    ListColourContext ctx = context();
    ctx.blinkOn = true;
    // Indexes 4 and 5 give the same colour as index 0.
    const uint32_t expected[] = {0xFFBBBB, 0xBBBBFF, 0xBBFFBB, 0x80FFFF, 0xFFBBBB, 0xFFBBBB};
    for (int i = 0; i < 6; ++i) {
        ctx.blinkIndex = i;
        EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 0, 1, ctx), expected[i]) << i;
    }
    ctx.blinkIndex = 1;
    // Other cells keep mode 6's odd-row back, 0xEEEEEE.
    EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 0, 0, ctx), 0xEEEEEEu) << "only column 1 blinks";
    EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 1, 1, ctx), 0xEEEEEEu) << "row 1 only with the second flag";
    ctx.blinkTwoRows = true;
    // blinkTwoRows adds row 1, but row 2 still does not blink.
    EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 1, 1, ctx), 0xBBBBFFu);
    EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 2, 1, ctx), 0xEEEEEEu);
    ctx.blinkOn = false;
    // With blinking off, row 0's column 1 falls back to the plain colour.
    EXPECT_EQ(CMyListCtrl::BackColour(6, nullptr, 0, 1, ctx), 0xEEEEEEu);
}

TEST(ListColours, ShiftStaysInsideTwentyFourBits)
{
    // Adding 750 to 0x0000FF overflows the low byte into the next one instead of stopping at 0xFF.
    EXPECT_EQ(CMyListCtrl::ShiftColour(0x0000FF, 750), 0x0000FFu + 750) << "the carry runs into green, as the rule has it";
    // 0x000100 is 256, and 256 - 750 is below zero, so the result is 0.
    EXPECT_EQ(CMyListCtrl::ShiftColour(0x000100, -750), 0u);
    EXPECT_EQ(CMyListCtrl::ShiftColour(0xFFFFF0, 750), 0xFFFFFFu);
    // Even a shift near INT_MAX must stay within 24 bits and not come out as the default marker.
    EXPECT_NE(CMyListCtrl::ShiftColour(0xFFFFFF, 0x7FFFFFFF), ui::kDefaultColour);
}

TEST(ListColours, MessageBarListHighlightsItsMarkedLines)
{
    const ListColourContext ctx = context();
    // Codes 100 and 200 each get white text on their own back. Any other code gets the system text
    // and window colours.
    EXPECT_EQ(CMyNewListCtrl::TextColour(100, ctx), 0xFFFFFFu);
    EXPECT_EQ(CMyNewListCtrl::BackColour(100, ctx), 0xBB6511u);
    EXPECT_EQ(CMyNewListCtrl::TextColour(200, ctx), 0xFFFFFFu);
    EXPECT_EQ(CMyNewListCtrl::BackColour(200, ctx), 0x0000CDu);
    EXPECT_EQ(CMyNewListCtrl::TextColour(-1, ctx), 0x000005u);
    EXPECT_EQ(CMyNewListCtrl::BackColour(0, ctx), 0xFFFFFEu);
}

class ListCtrlTest : public testkit::Headless {};

TEST_F(ListCtrlTest, ColoursFollowTheShownPositionAndCellOverridesWin)
{
    CMyListCtrl list;
    list.model().setColumns({"Time", "Symbol", "Qty", "Price"});
    list.Context() = context();
    // Mode 8 colours rows by their shown position: even rows 0x686767, odd rows 0x5A5A5A.
    list.SetColourMode(8);
    std::vector<int> rows;
    for (const char* key : {"b", "B", "a"}) {
        const int r = list.model().addRow();
        list.model().setText(r, 0, QString::fromUtf8(key));
        // security(0..2) as row data, so displayKey below looks up each row's key by its index.
        list.model().setRowData(r, security(int(rows.size())));
        rows.push_back(r);
    }
    EXPECT_EQ(list.model().effectiveBackColour(rows[0], 0).bgr, 0x686767u);
    EXPECT_EQ(list.model().effectiveBackColour(rows[1], 0).bgr, 0x5A5A5Au);

    // Sort mode 0: a column click does nothing.
    list.OnColumnClick(0);
    EXPECT_EQ(list.sortColumn(), -1);

    // Sort mode 1: column 0 by display keys, byte-wise.
    const std::vector<QByteArray> keys = {"b", "B", "a"};
    ListSortSources sources;
    // An index outside the key list gives an empty key.
    sources.displayKey = [&](int s) { return s >= 0 && size_t(s) < keys.size() ? keys[size_t(s)] : QByteArray(); };
    list.SetSortSources(sources);
    list.SetSortMode(1);
    list.OnColumnClick(0);
    // Byte-wise, "B" (0x42) sorts before "a" (0x61) and "b" (0x62), giving rows 1, 2, 0.
    EXPECT_EQ(list.shownRows(), (std::vector<int>{rows[1], rows[2], rows[0]}));
    // The colours follow the new order: rows[1] and rows[0] now sit at even positions 0 and 2.
    EXPECT_EQ(list.model().effectiveBackColour(rows[1], 0).bgr, 0x686767u) << "now on top: the even colour";
    EXPECT_EQ(list.model().effectiveBackColour(rows[0], 0).bgr, 0x686767u);
    EXPECT_EQ(list.model().effectiveBackColour(rows[2], 0).bgr, 0x5A5A5Au);
    list.OnColumnClick(0);
    // The second click sorts descending: b, a, B.
    EXPECT_EQ(list.shownRows(), (std::vector<int>{rows[0], rows[2], rows[1]}));

    // Colour mode 1 ignores clicks on column 3.
    list.SetColourMode(1);
    list.OnColumnClick(3);
    EXPECT_EQ(list.sortColumn(), 0);

    // Colours set with the text override the mode's colours for that one cell, and the text is
    // stored as well.
    list.SetItemTextWithColours(rows[2], 2, QStringLiteral("10"), 0x123456, 0x654321);
    EXPECT_EQ(list.model().effectiveTextColour(rows[2], 2).bgr, 0x123456u);
    EXPECT_EQ(list.model().effectiveBackColour(rows[2], 2).bgr, 0x654321u);
    EXPECT_EQ(list.model().text(rows[2], 2), QStringLiteral("10"));

    // ResetSortState sets the colour mode to its argument and returns the list to sort mode 0.
    list.ResetSortState(4);
    EXPECT_EQ(list.ColourMode(), 4);
    EXPECT_EQ(list.SortMode(), 0);
}

TEST_F(ListCtrlTest, MessageBarListReadsIntRowData)
{
    CMyNewListCtrl list;
    list.model().setColumns({"Time", "Message"});
    const int marked = list.model().addRow();
    // Row data here is a plain int, the code the message-bar colours read: 200 marks the line and
    // -1 does not.
    list.model().setRowData(marked, 200);
    const int plain = list.model().addRow();
    list.model().setRowData(plain, -1);
    EXPECT_EQ(list.model().effectiveBackColour(marked, 1).bgr, 0x0000CDu);
    EXPECT_EQ(list.model().effectiveTextColour(marked, 1).bgr, 0xFFFFFFu);
    // The message-bar list starts in colour mode 6, and ResetSortState(2) leaves it there.
    EXPECT_EQ(list.ColourMode(), 6);
    list.ResetSortState(2);
    EXPECT_EQ(list.ColourMode(), 6);
}

} // namespace

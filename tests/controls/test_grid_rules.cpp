// The program grid's rules: the filter-bar language, the compare modes, the
// header click cycle, the font-scaled width rule and frozen columns.
#include "testkit/headless.h"

#include "app/base/AppSettings.h"
#include "frame/controls/CAnnouNewsReportCtrl.h"
#include "frame/controls/CMyGridCtrl.h"
#include "frame/controls/CMyReportCtrl.h"
#include "ui/grid_time.h"
#include "ui/grid_header_items.h"
#include "ui/rgb.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

// ---- Filter bar, column 0 ----

struct TextCase {
    const char* name;
    const char* filter;
    const char* cell;
    bool hidden;
};

class TextFilter : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFilter, Matches)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(CMyGridCtrl::TextFilterHides(QString::fromUtf8(c.cell), QString::fromUtf8(c.filter)), c.hidden)
        << "filter '" << c.filter << "' on '" << c.cell << "'";
}

// The cases pin how the filter is read. It splits at every "or", even inside a word, so "ford"
// looks for "f" or "d" and still shows "FORD". Pieces are trimmed and compared without case, and a
// piece need not match the whole cell: "infy" keeps "INFY-EQ". An empty filter shows every row,
// but an empty piece matches nothing, so "or tcs" hides INFY and a bare "or" hides everything.
INSTANTIATE_TEST_SUITE_P(
    GridRules, TextFilter,
    ::testing::Values(
        TextCase{"plain_match", "infy", "INFY-EQ", false}, TextCase{"plain_miss", "tcs", "INFY-EQ", true},
        TextCase{"empty_filter_shows", "", "INFY", false}, TextCase{"either_first", "infy or tcs", "INFY", false},
        TextCase{"either_second", "infy or tcs", "TCS", false}, TextCase{"either_none", "infy or tcs", "SBIN", true},
        TextCase{"pieces_trimmed", "  sbin   or  tcs  ", "SBIN", false},
        TextCase{"trailing_or_hides_non_match", "infy or", "TCS", true},
        TextCase{"trailing_or_keeps_match", "infy or ", "INFY", false},
        TextCase{"or_inside_word_splits", "ford", "F", false},       // "f" | "d"
        TextCase{"or_inside_word_second_piece", "ford", "D", false}, // last piece "d"
        TextCase{"or_inside_word_no_whole_match", "ford", "FORD", false},
        TextCase{"or_inside_word_neither", "ford", "XYZ", true}, TextCase{"only_or_hides_all", "or", "ANYTHING", true},
        TextCase{"empty_first_piece_ignored", "or tcs", "INFY", true},
        TextCase{"case_folded_both_ways", "InFy", "infy", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Filter bar, columns 6-9 ----

struct NumberCase {
    // A QVariant, so one table can try int, unsigned, double, text and empty values against the
    // numeric filter.
    const char* name;
    const char* filter;
    QVariant value;
    bool hidden;
};

class NumberFilter : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFilter, Matches)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(CMyGridCtrl::NumberFilterHides(c.value, QString::fromUtf8(c.filter)), c.hidden) << c.filter;
}

// The bound is strict even when typed with "=": "<=50" hides 50 and ">=100" hides 100, just as
// ">100" hides 100. A filter with no number ("<=" or empty) shows every row, blanks before the
// operator are skipped, and a bare number or "=" means equality. Integer kinds are read as
// numbers; text, a double and an empty QVariant all count as 0. So "500" passes "<1", 99.5 passes
// "=0" and an empty value fails ">0".
INSTANTIATE_TEST_SUITE_P(GridRules, NumberFilter,
                         ::testing::Values(NumberCase{"le50_below", "<=50", QVariant(49), false},
                                           NumberCase{"le50_equal_is_not_inclusive", "<=50", QVariant(50), true},
                                           NumberCase{"le50_above", "<=50", QVariant(51), true},
                                           NumberCase{"gt_above", ">100", QVariant(101), false},
                                           NumberCase{"gt_equal", ">100", QVariant(100), true},
                                           NumberCase{"ge_is_strict_too", ">=100", QVariant(100), true},
                                           NumberCase{"equals_sign", "=7", QVariant(7), false},
                                           NumberCase{"bare_number_equal", "7", QVariant(7), false},
                                           NumberCase{"bare_number_other", "7", QVariant(8), true},
                                           NumberCase{"blanks_in_front", "  < 10", QVariant(3), false},
                                           NumberCase{"only_operators_shows", "<=", QVariant(123), false},
                                           NumberCase{"empty_shows", "", QVariant(5), false},
                                           NumberCase{"unsigned_kind", "<5", QVariant(4u), false},
                                           NumberCase{"negative_number", "<-5", QVariant(-6), false},
                                           NumberCase{"text_kind_counts_as_zero", "<1", QVariant(QStringLiteral("500")),
                                                      false},
                                           NumberCase{"double_kind_counts_as_zero", "=0", QVariant(99.5), false},
                                           NumberCase{"no_value_counts_as_zero", ">0", QVariant(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The rules on a live grid ----

class GridRulesTest : public testkit::Headless {
protected:
    void SetUp() override
    {
        Headless::SetUp();
        // A copy of the program-wide settings is taken before each test. The width test writes the
        // grid font height into g_AppSettings, and TearDown puts this copy back so that change
        // does not reach later tests.
        saved = g_AppSettings;
    }
    void TearDown() override
    {
        g_AppSettings = saved;
        Headless::TearDown();
    }
    static QStringList tenColumns()
    {
        // The indexes matter more than the names: the rules below treat columns 0-3 and 4-9
        // differently, and column 7 carries the prices in the filter test.
        return {"Symbol", "Series", "Exch", "Expiry", "Bid", "Ask", "Qty", "Price", "Orders", "Lots"};
    }
    // Rows named NAME0... with figures beside them (the names coloured when
    // a colour is given) under ten columns of 150 pixels, the first frozen.
    static void fillFrozen(CMyGridCtrl& grid, int rows, std::optional<ui::Rgb> nameColour = std::nullopt)
    {
        // Row i's figure in column c is c*100+i, so row 2 holds "302.00" in column 3 and every
        // cell of a row differs from its neighbours.
        for (int i = 0; i < rows; ++i) {
            const int r = grid.model().addRow();
            grid.model().setText(r, 0, QStringLiteral("NAME%1").arg(i));
            if (nameColour)
                grid.model().setBackColour(r, 0, *nameColour);
            for (int c = 1; c < 10; ++c)
                grid.model().setText(r, c, QStringLiteral("%1.00").arg(c * 100 + i));
        }
        grid.model().flush();
        // Ten columns of 150 make 1500 pixels, three times the 500-pixel width the scroll tests
        // give the view, so there is always room to scroll.
        for (int c = 0; c < 10; ++c)
            grid.setColumnWidth(c, 150);
        grid.setFrozenColumns(1);
    }
    // Value-initialised, then overwritten in SetUp with the settings of the moment.
    AppSettings saved{};
};

// In compare mode 1 the filter boxes of all columns apply together: a row shows only if every
// non-empty box lets it through.
TEST_F(GridRulesTest, FilterBarOfModeOneCombinesColumnsAndSkipsAGrandTotalRowOnlyByItsText)
{
    CMyGridCtrl grid;
    grid.model().setColumns(tenColumns());
    grid.SetCompareMode(1);
    std::map<QString, int> id;
    // The total row's name starts with a blank, and its price of 149 is above every bound used
    // below.
    const std::pair<const char*, int> rows[] = {
        {"INFY", 40}, {"TCS", 50}, {"SBIN", 10}, {"HDFC", 49}, {" Grand Total", 149}};
    for (const auto& [sym, price] : rows) {
        const int r = grid.model().addRow();
        grid.model().setText(r, 0, QString::fromUtf8(sym));
        grid.model().setValue(r, 7, QVariant(price));
        id[QString::fromUtf8(sym)] = r;
    }
    grid.setFilterBarVisible(true);
    // The "total" piece is found inside " Grand Total", so the total row passes column 0 like any
    // other row.
    grid.setFilterBarText(0, QStringLiteral("infy or tcs or total"));
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{id["INFY"], id["TCS"], id[" Grand Total"]}));
    // Both boxes now apply. Of the three rows left, TCS at 50 fails the strict "<=50" and the
    // total at 149 fails too, leaving INFY.
    grid.setFilterBarText(7, QStringLiteral("<=50"));
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{id["INFY"]}));
    // With column 0 cleared only the price box is left: INFY 40, SBIN 10 and HDFC 49 pass, while
    // TCS at 50 and the total at 149 do not.
    grid.setFilterBarText(0, {});
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{id["INFY"], id["SBIN"], id["HDFC"]}));
    // A row added while filtered is judged by the filter bar at once.
    const int late = grid.model().addRow();
    // The late row has no text and a price of 99, so the price box alone decides it, and it fails
    // "<=50".
    grid.model().setValue(late, 7, QVariant(99));
    grid.refilter();
    EXPECT_FALSE(grid.isRowShown(late));
}

TEST_F(GridRulesTest, ModeZeroComparesTextsByteWiseAndNumbersAsNumbers)
{
    EXPECT_LT(CMyGridCtrl::CompareTexts("B", "a", 0, true), 0) << "case-sensitive: upper case first";
    EXPECT_GT(CMyGridCtrl::CompareTexts("B", "a", 3, false), 0) << "descending negates";
    EXPECT_LT(CMyGridCtrl::CompareTexts("10", "9", 2, true), 0) << "columns 0-3 are text";
    EXPECT_LT(CMyGridCtrl::CompareTexts("9", "10", 4, true), 0) << "columns 4 and up are numbers";
    // Equal as numbers, so "1.50" and "1.5" tie although the texts differ.
    EXPECT_EQ(CMyGridCtrl::CompareTexts("1.50", "1.5", 5, true), 0);
    EXPECT_LT(CMyGridCtrl::CompareTexts("-3", "abc", 6, true), 0) << "a text that is no number reads as 0";
    // Only the leading number is read, after skipping leading blanks: 12 against 11, so the
    // letters after 12 do not count.
    EXPECT_GT(CMyGridCtrl::CompareTexts("12abc", " 11", 6, true), 0) << "the leading number counts";
}

// Every grid sorts a date or time column by the moment its cells name: the
// watch's "Last Trd Time", the books' trade times (day, month name, year) and
// a time of day alone, with a 12-hour clock too. A cell naming no moment (a
// row without a trade shows "0") goes above them.
TEST_F(GridRulesTest, EveryGridSortsDatesAndTimesByTheMoment)
{
    // Each list is written in ascending order. The loop shuffles it, fills a grid with it, and
    // checks both sort directions against the list and its reverse.
    struct Case {
        const char* name;
        std::vector<const char*> ascending; // the cells, in the order they must sort
    } cases[] = {
        {"day-month-year with time",
         {"0", "28-11-2026 10:00:00", "28-11-2026 15:30:00", "05-12-2026 09:15:00", "03-01-2027 09:00:00"}},
        {"month names", {"30-Nov-2026 15:00:00", "01-Dec-2026 09:15:00", "5-Dec-2026 10:00:00", "12-Jan-2027 09:00:00"}},
        {"dates alone with slashes", {"31/12/2025", "02/01/2026", "10/01/2026", "01/02/2026"}},
        {"times of day", {"9:05:00", "09:30:00", "10:00:00", "15:29:59"}},
        {"12-hour clock", {"12:05:00 AM", "9:05:00 AM", "11:59:59 AM", "12:00:00 PM", "1:10:00 PM"}},
    };
    for (const Case& c : cases) {
        // Each kind picks a grid class and builds it fresh with its own rows, so no sort state
        // carries from one kind to the next.
        for (int kind = 0; kind < 3; ++kind) {
            std::unique_ptr<ui::GridView> grid;
            if (kind == 0)
                grid = std::make_unique<CMyGridCtrl>(); // the market watch, compare mode 0
            else if (kind == 1)
                grid = std::make_unique<CMyReportCtrl>(); // the order and trade books
            else
                grid = std::make_unique<ui::GridView>(); // positions, turnover, depth history
            grid->model().setColumns(tenColumns());
            std::map<int, std::string> textOf;
            // Filled in an order that neither the text nor the day at the
            // front would sort right.
            std::vector<const char*> cells = c.ascending;
            // For the times of day the fill order becomes "9:05:00", "10:00:00", "15:29:59",
            // "09:30:00". Rotating left by one and then swapping the ends puts the first cell back
            // in front and the old second cell last.
            std::rotate(cells.begin(), cells.begin() + 1, cells.end());
            std::swap(cells.front(), cells.back());
            for (const char* cell : cells) {
                const int r = grid->model().addRow();
                grid->model().setText(r, 5, QString::fromUtf8(cell));
                // shownRows yields model row ids in view order, so this map turns each id back
                // into its text.
                textOf[r] = cell;
            }
            for (bool ascending : {true, false}) {
                // clickHeader steps the sort cycle, and a second click is made only if the
                // direction is not the wanted one. Whichever way the cycle starts, the grid
                // reaches the wanted order.
                grid->clickHeader(5);
                if (grid->sortAscending() != ascending)
                    grid->clickHeader(5);
                std::vector<std::string> shown;
                for (int id : grid->shownRows())
                    shown.push_back(textOf[id]);
                std::vector<std::string> expected(c.ascending.begin(), c.ascending.end());
                if (!ascending)
                    std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(shown, expected) << c.name << ", grid " << kind << (ascending ? " up" : " down");
            }
        }
    }
    // What names no moment is no time: numbers, ratios and names keep their rules.
    for (const char* text : {"510.00", "1/35", "10-5", "2026", "1 Lot", "32-12-2026", "28-11-2026 25:00:00", "SBIN"})
        EXPECT_FALSE(ui::cellTime(QString::fromUtf8(text))) << text;
    // Even after the time checks, numbers in a column from 4 up still compare as numbers, 9 before
    // 10.
    EXPECT_LT(CMyGridCtrl::CompareTexts("9", "10", 4, true), 0);
}

TEST_F(GridRulesTest, HeaderClicksCycleAscendingDescendingAscending)
{
    CMyGridCtrl grid;
    grid.model().setColumns(tenColumns());
    std::vector<int> ids;
    for (const char* price : {"20.5", "3", "100"}) {
        const int r = grid.model().addRow();
        grid.model().setText(r, 4, QString::fromUtf8(price));
        ids.push_back(r);
    }
    // A click value is set before any header click; the first click must reset it to 0.
    grid.SetHeaderClickValue(5);
    grid.clickHeader(4);
    EXPECT_EQ(grid.HeaderClickValue(), 0) << "a header click clears the click value";
    // Ascending by number: 3, 20.5, 100, which are rows 1, 0, 2.
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{ids[1], ids[0], ids[2]}));
    grid.clickHeader(4);
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{ids[2], ids[0], ids[1]}));
    grid.clickHeader(4);
    // A third click goes back to ascending rather than clearing the sort.
    EXPECT_EQ(grid.shownRows(), (std::vector<int>{ids[1], ids[0], ids[2]}));
    EXPECT_TRUE(grid.sortAscending());
    // Another column starts ascending again.
    grid.clickHeader(4);
    grid.clickHeader(0);
    EXPECT_EQ(grid.sortColumn(), 0);
    EXPECT_TRUE(grid.sortAscending());
}

TEST_F(GridRulesTest, OrderRecordCompareNeverReadsOutsideTheStore)
{
    // Two order records. A row's row data is its index into this store.
    const std::vector<std::array<double, 3>> store = {{1, 10, 100}, {2, 5, 300}};
    int reads = 0;
    // The reader maps column 3 to field 0, column 7 to field 1 and any other column to field 2. It
    // gives no value for an index outside the store and counts every call.
    const OrderFieldReader reader = [&](int index, int column) -> std::optional<double> {
        ++reads;
        if (index < 0 || size_t(index) >= store.size())
            return std::nullopt;
        return store[size_t(index)][column == 3 ? 0 : (column == 7 ? 1 : 2)];
    };
    // Both controls must follow one rule: variant 0 is the grid in compare mode 1, and variant 1
    // is the report in mode 1.
    for (int variant = 0; variant < 2; ++variant) {
        std::unique_ptr<ui::GridView> owner;
        std::function<int(int, int, int)> compare;
        std::function<void(bool)> direction;
        ui::GridModel* model = nullptr;
        if (variant == 0) {
            auto* g = new CMyGridCtrl;
            g->SetCompareMode(1);
            g->SetOrderFieldReader(reader);
            // The lambda keeps a raw pointer. owner takes the object just below, so g lives until
            // owner is destroyed at the end of the iteration.
            compare = [g](int a, int b, int c) { return g->CompareItems(a, b, c); };
            model = &g->model();
            owner.reset(g);
        } else {
            auto* g = new CMyReportCtrl;
            g->SetMode(1);
            g->SetOrderFieldReader(reader);
            compare = [g](int a, int b, int c) { return g->CompareItems(a, b, c); };
            model = &g->model();
            owner.reset(g);
        }
        model->setColumns(tenColumns());
        // r0 and r1 point at the two records and far at index 7, which the reader rejects; none
        // gets no row data at all.
        const int r0 = model->addRow(), r1 = model->addRow(), far = model->addRow(), none = model->addRow();
        model->setRowData(r0, 0);
        model->setRowData(r1, 1);
        model->setRowData(far, 7); // beyond the store
        // CompareItems takes its direction from the grid's sort state, not from an argument, so
        // the state is set here.
        owner->setSortState(7, true);
        // Column 7 reads field 1: 10 against 5, so r0 sorts after r1.
        EXPECT_GT(compare(r0, r1, 7), 0) << variant;
        // Column 8 reads field 2: 100 against 300, so r0 sorts first.
        EXPECT_LT(compare(r0, r1, 8), 0) << variant;
        // The reader gives no value for index 7, and a missing value compares equal.
        EXPECT_EQ(compare(r0, far, 7), 0) << variant;
        EXPECT_EQ(compare(none, r1, 3), 0) << variant << ": a row without an index compares equal";
        owner->setSortState(7, false);
        // The same fields, 10 against 5, now give a negative result.
        EXPECT_LT(compare(r0, r1, 7), 0) << variant << ": descending negates";
    }
    // Without this check the results above could have come from somewhere other than the reader.
    EXPECT_GT(reads, 0);
}

TEST_F(GridRulesTest, WidthRuleScalesWithTheProgramFont)
{
    // F = 13 for a font height of -12.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 1, "Ser", {"ABCDEF"}), 66);
    // One row of one character gives 23 pixels, narrower than the header text. The static rule
    // returns it as it is, and the live grid below widens it.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 2, "Exchange", {"N"}), 23);
    // With no rows, "Exchange" (8 characters) gets the header estimate at F-5 = 8 pixels each.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 2, "Exchange", {}), 8 * 8) << "no row: the header estimate";
    // nullopt means the rule leaves the width alone, so the live grid below keeps the hand-set
    // 123.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 3, "Expiry", {"X"}), std::nullopt) << "column 3 keeps its width";
    // Header estimates: m = F-3 for columns 0-3 with short names, F-6 for long names, else F-5.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 0, "Symbol", {}), 6 * 10);
    // "Bid Prc" sits in column 5, outside 0-3, so each of its 7 characters gets F-5 = 8 pixels.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 5, "Bid Prc", {}), 7 * 8);
    // "Last Traded" counts as a long name: 11 characters at F-6 = 7 pixels.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 5, "Last Traded", {}), 11 * 7);
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-3, 5, "Bid Prc", {}), 0) << "a negative estimate is 0";
    // Row texts: column 0 at 15/16 characters, columns 4+ at 5/6 and 10/11.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 0, "S", {QString(15, 'x')}), 15 * 9);
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 0, "S", {QString(16, 'x')}), 16 * 8);
    // Column 6 takes 10 pixels a character at 5 characters, 8 from 6 through 10, and 7 at 11.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 6, "Q", {QString(5, '9')}), 5 * 10);
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 6, "Q", {QString(6, '9')}), 6 * 8);
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 6, "Q", {QString(10, '9')}), 10 * 8);
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 6, "Q", {QString(11, '9')}), 11 * 7);
    // Only the longest text counts: 11 characters at 7 pixels give 77, whatever the shorter rows
    // hold.
    EXPECT_EQ(CMyGridCtrl::ScaledColumnWidth(-12, 6, "Q", {"1", QString(11, '9'), "22"}), 77) << "the widest row";

    // The live grid takes its font height from the settings. TearDown restores them afterwards.
    g_AppSettings.grid_font.height = -12;
    CMyGridCtrl grid;
    grid.model().setColumns(tenColumns());
    // Set by hand before the rule is turned on, to show that column 3 keeps it.
    grid.setColumnWidth(3, 123);
    const int r = grid.model().addRow();
    grid.model().setText(r, 1, QStringLiteral("ABCDEF"));
    grid.SetFontScaledColumnWidths(true);
    EXPECT_EQ(grid.columnWidth(1), 66);
    // The rule's 23 pixels would cut the header's text: the column takes the header's width.
    EXPECT_GT(grid.headerTextWidth(2), 23);
    EXPECT_EQ(grid.columnWidth(2), grid.headerTextWidth(2));
    EXPECT_EQ(grid.columnWidth(3), 123);
}

TEST_F(GridRulesTest, FrozenColumnsCannotBeHiddenOrMoved)
{
    CMyGridCtrl grid;
    grid.model().setColumns(tenColumns());
    // Columns 0 and 1 are frozen.
    grid.setFrozenColumns(2);
    EXPECT_FALSE(grid.CanHideColumn(1));
    // The refusal comes back as the return value, and the column stays shown.
    EXPECT_FALSE(grid.setColumnHidden(1, true));
    EXPECT_FALSE(grid.isColumnHidden(1));
    EXPECT_TRUE(grid.setColumnHidden(5, true));
    EXPECT_FALSE(grid.moveColumn(0, 4)) << "a frozen column stays in front";
    EXPECT_EQ(grid.visualIndex(0), 0);
    EXPECT_FALSE(grid.moveColumn(6, 1)) << "nothing moves in front of a frozen column";
    EXPECT_EQ(grid.visualIndex(6), 6);
    // Position 2 is the first slot after the two frozen columns, so this move is allowed.
    EXPECT_TRUE(grid.moveColumn(6, 2));

    // The column chooser offers frozen columns disabled.
    prompter.queueMenuCommand(1);
    QMetaObject::invokeMethod(grid.tree()->header(), "customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1)));
    ASSERT_EQ(prompter.menus().size(), 1u);
    EXPECT_FALSE(prompter.menus()[0].items[0].enabled);
    EXPECT_FALSE(grid.isColumnHidden(0));
    // Command 5 here hides column 4, which is not frozen.
    prompter.queueMenuCommand(5);
    QMetaObject::invokeMethod(grid.tree()->header(), "customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1)));
    EXPECT_TRUE(grid.isColumnHidden(4));
}

// Frozen columns stay in view while the others scroll (the limits'
// descriptions, the positions' securities): scrolled to the far right, the
// frozen column is drawn where it stands, over the columns passing under it;
// a click there is its row's frozen cell, and a click on its header there
// sorts by it.
TEST_F(GridRulesTest, FrozenColumnsStayInViewWhileTheOthersScroll)
{
    // The caption items and the grid share one layout with no margins or spacing, so the items' x
    // positions can be compared with the grid's viewport.
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* gridOwned = new CMyGridCtrl;
    CMyGridCtrl& grid = *gridOwned;
    auto* items = new ui::GridHeaderItems(grid, 1, &view);
    layout->addWidget(items);
    layout->addWidget(gridOwned);
    grid.model().setColumns(tenColumns());
    // Two caption items: the first over the frozen column, the second over the figure columns, as
    // the position checks below expect.
    ASSERT_TRUE(items->AddHeaderItem(0, 0, 0, QStringLiteral("Names")));
    ASSERT_TRUE(items->AddHeaderItem(0, 1, 9, QStringLiteral("Figures")));
    // Three rows, with the name column given a background colour that the pixel check below looks
    // for.
    fillFrozen(grid, 3, ui::rgbOf(0x0000FF));
    view.resize(500, 260);
    view.show();
    QCoreApplication::processEvents();
    QTreeView* tree = grid.tree();
    QScrollBar* bar = tree->horizontalScrollBar();
    // 1500 pixels of columns in a view of at most 500 leave more than 600 pixels to scroll.
    ASSERT_GT(bar->maximum(), 600) << "the columns are wider than the view";
    // Scrolled fully right, an ordinary column 0 would lie far to the left of the viewport.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();

    const QModelIndex first = tree->model()->index(1, 0);
    const QRect cell = tree->visualRect(first);
    EXPECT_GE(cell.left(), 0);
    // Its rectangle starts at or near the viewport's left edge, not at its scrolled-away place.
    EXPECT_LT(cell.left(), 40) << "the frozen cell scrolled away";
    const QImage shot = tree->viewport()->grab().toImage();
    // Sixty pixels into the 150-pixel cell, well inside it, the pixel must be the name colour and
    // not a figure column drawn over it.
    EXPECT_EQ(QColor(shot.pixel(cell.left() + 60, cell.center().y())), QColor(255, 0, 0))
        << "the frozen column is not drawn where it stands";
    // Its caption over the header stays with it; the others' pass under it.
    const int rowsLeft = items->mapFromGlobal(tree->viewport()->mapToGlobal(QPoint(0, 0))).x();
    EXPECT_EQ(items->itemRect(0).left(), rowsLeft);
    EXPECT_GE(items->itemRect(1).left(), rowsLeft + 150);
    // The same point, clicked, must select row 1's frozen cell and not the figure column passing
    // under it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 60, cell.center().y()));
    EXPECT_EQ(tree->currentIndex().row(), 1);
    EXPECT_EQ(tree->currentIndex().column(), 0);
    QHeaderView* header = tree->header();
    // While scrolled, x = 60 in the header lands on the frozen column's header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(60, header->height() / 2));
    EXPECT_EQ(grid.sortColumn(), 0);
    // A column after the frozen ones, scrolled back, is clicked where it is.
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Scrolled back, x = 210 is 60 pixels into column 1, which starts after column 0's 150 pixels.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(150 + 60, header->height() / 2));
    EXPECT_EQ(grid.sortColumn(), 1);
}

// A cell of a frozen column is always in view: picking a row by its name in
// a grid scrolled to the right (a click, a right click, Home) keeps the
// columns where the trader scrolled them; a cell scrolled under the frozen
// columns is brought out from under them; a frozen column is resized by its
// edge where it stands, scrolled or not.
TEST_F(GridRulesTest, AFrozenCellPickedInAScrolledGridKeepsTheScrollAndResizesWhereItStands)
{
    CMyGridCtrl grid;
    grid.model().setColumns(tenColumns());
    fillFrozen(grid, 5);
    grid.resize(500, 260);
    grid.show();
    QCoreApplication::processEvents();
    QTreeView* tree = grid.tree();
    QScrollBar* bar = tree->horizontalScrollBar();
    // Half the range, more than 300 pixels, so any jump back to the left edge shows plainly in
    // bar->value().
    const int scrolled = bar->maximum() / 2;
    ASSERT_GT(scrolled, 300);
    const auto scrollRight = [&] {
        bar->setValue(scrolled);
        QCoreApplication::processEvents();
    };
    // The centre of a row's frozen cell in viewport coordinates, taken after scrolling.
    const auto frozenCell = [&](int row) { return tree->visualRect(tree->model()->index(row, 0)).center(); };

    const struct {
        const char* how;
        std::function<void()> pick;
    } picks[] = {
        {"click", [&] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, frozenCell(2)); }},
        {"right click", [&] { QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, frozenCell(3)); }},
        {"Home", [&] { QTest::keyClick(tree, Qt::Key_Home); }},
        {"Down", [&] { QTest::keyClick(tree, Qt::Key_Down); }},
    };
    // Each pick starts from the same scroll position, so a pick that moves the scroll is caught
    // even if an earlier one did not.
    for (const auto& p : picks) {
        SCOPED_TRACE(p.how);
        scrollRight();
        p.pick();
        QCoreApplication::processEvents();
        EXPECT_EQ(tree->currentIndex().column(), 0);
        EXPECT_EQ(bar->value(), scrolled) << "the grid went back to its left edge";
    }

    // A figure under the frozen column is scrolled back until it clears it.
    scrollRight();
    // The header column at x = 60 while scrolled is a figure column lying behind the frozen one.
    // ASSERT_GT rules out finding the frozen column itself there.
    const int under = tree->header()->logicalIndexAt(QPoint(60, 5));
    ASSERT_GT(under, 0);
    // Making that cell current must scroll until its left edge is at or past the frozen column's
    // width of 150.
    tree->setCurrentIndex(tree->model()->index(1, under));
    QCoreApplication::processEvents();
    EXPECT_GE(tree->header()->sectionViewportPosition(under), 150) << "the cell stays under the frozen column";

    // The frozen column's edge, where it stands, resizes it: scrolled and not.
    QHeaderView* header = tree->header();
    // The resize is tried once scrolled and once at the left edge. The frozen column stands at x =
    // 0 both times, so its edge is at before-1.
    for (const int at : {scrolled, 0}) {
        SCOPED_TRACE(at);
        bar->setValue(at);
        QCoreApplication::processEvents();
        const int before = header->sectionSize(0);
        const int edge = before - 1;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, header->height() / 2));
        // The move is built by hand with the left button in its buttons field, so the header
        // treats it as a drag rather than a hover.
        QMouseEvent drag(QEvent::MouseMove, QPointF(edge + 40, header->height() / 2),
                         header->viewport()->mapToGlobal(QPointF(edge + 40, header->height() / 2)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &drag);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, header->height() / 2));
        EXPECT_EQ(header->sectionSize(0), before + 40);
        // Back to 150, so the second pass starts from the same width and again expects 190.
        header->resizeSection(0, 150);
    }
}

TEST_F(GridRulesTest, NewsReportHidesTheColumnItGroupsBy)
{
    CAnnouNewsReportCtrl report;
    report.model().setColumns({"Date", "Exchange", "Subject"});
    // Grouping by a column hides it. Regrouping by another column shows the old one again and
    // hides the new one, and -1 groups by none and shows the last grouped column.
    report.SetGroupColumn(1);
    EXPECT_TRUE(report.isColumnHidden(1));
    report.SetGroupColumn(0);
    EXPECT_FALSE(report.isColumnHidden(1));
    EXPECT_TRUE(report.isColumnHidden(0));
    report.SetGroupColumn(-1);
    EXPECT_FALSE(report.isColumnHidden(0));
}

} // namespace

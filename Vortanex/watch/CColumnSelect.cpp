/*
 * A modal dialog for choosing which columns one watchlist shows and in what order. SetMessage
 * fills the disabled watchlist combo with the list being edited, the available list with every
 * column kind's caption, and the selected list with the captions passed in. Add, Remove, Move Up
 * and Move Down each copy the selected captions, edit the copy and write it back with a new
 * current row. Save writes the chosen kinds to that one list's record and its saved columns; Set
 * As Default writes them to every record and the default layout and forgets per-list choices.
 * m_result tells the caller which of the two closed the dialog: 1 for Save, 2 for default.
 */
#include "watch/CColumnSelect.h"

#include "server/WatchColumns.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "watch/base/WatchlistTable.h"

#include <algorithm>

namespace column_select_detail {
namespace {

// Labels take id -1 because nothing addresses them. The two column lists are List controls, yet
// the code below fills and reads them through the combo setters.
ui::FormSpec columnSelectSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CColumnSelect::kTemplateId;
    spec.name = "CColumnSelect";
    spec.caption = "Watchlist - Column Selection";
    spec.width = 300;
    spec.height = 200;
    spec.controls = {
        {-1, ControlKind::Label, "Watchlists :", {8, 10, 50, 8}},
        {CColumnSelect::kWatchlists, ControlKind::Combo, "", {60, 8, 120, 80}},
        {-1, ControlKind::Label, "Available Columns", {8, 28, 100, 8}},
        {CColumnSelect::kAvailable, ControlKind::List, "", {8, 38, 110, 130}},
        {CColumnSelect::kAdd, ControlKind::Button, "Add >", {124, 60, 52, 14}},
        {CColumnSelect::kRemove, ControlKind::Button, "< Remove", {124, 80, 52, 14}},
        {-1, ControlKind::Label, "Selected Columns", {182, 28, 100, 8}},
        {CColumnSelect::kSelected, ControlKind::List, "", {182, 38, 110, 130}},
        {CColumnSelect::kMoveUp, ControlKind::Button, "Move Up", {124, 110, 52, 14}},
        {CColumnSelect::kMoveDown, ControlKind::Button, "Move Down", {124, 130, 52, 14}},
        {CColumnSelect::kSave, ControlKind::Button, "Save", {128, 178, 50, 14}},
        {CColumnSelect::kSetDefault, ControlKind::Button, "Set As Default", {182, 178, 58, 14}},
        {2, ControlKind::Button, "Cancel", {244, 178, 48, 14}},
    };
    return spec;
}

// Scans the kinds in id order and returns the first whose caption matches exactly; -1 when none
// does, such as a caption handed in that no kind shows.
int kindOfCaption(const std::string& caption)
{
    for (int k = 0; k < kColumnKinds; ++k)
        if (caption == ColumnKindCaption(k))
            return k;
    return -1;
}

// Shown when a button needs a current row and there is none; `which` is "Available" or "Selected".
void pleaseSelect(const char* which)
{
    MsgBoxOk(std::string("Please select the column from ") + which + " columns");
}

} // namespace
} // namespace column_select_detail

// m_chosen holds the captions first shown as selected; selectedKinds rewrites it later. The
// controls are filled in onInit, not here.
CColumnSelect::CColumnSelect(int watchIndex, std::vector<std::string> chosen, QWidget* parent)
    : ui::Form(column_select_detail::columnSelectSpec(), parent), m_watchIndex(watchIndex), m_chosen(std::move(chosen))
{
    onClick(kAdd, [this] { OnAdd(); });
    onClick(kRemove, [this] { OnRemove(); });
    onClick(kMoveUp, [this] { OnMoveUp(); });
    onClick(kMoveDown, [this] { OnMoveDown(); });
    onClick(kSave, [this] { OnSave(); });
    onClick(kSetDefault, [this] { OnSetDefault(); });
}

// Any exception is only logged, and the dialog stays open with whatever was filled before it.
void CColumnSelect::onInit()
{
    try {
        SetAccessTime();
        SetMessage();
    } catch (...) {
        WriteLog(0, "Exception in OnInitDialog (CCS)");
    }
}

void CColumnSelect::SetMessage()
{
    WriteLog(3, "Entry in CColumnSelect::SetMessage()");
    try {
        WatchlistTable& table = WatchlistTable::instance();
        std::vector<std::string> lists;
        // shown is a position in the combo, not a table index, because unused records are skipped:
        // with records 0 and 2 in use and m_watchIndex 2, shown is 1. If the edited record is not
        // in use, shown stays -1 and no item is current.
        int shown = -1;
        for (int i = 0; i < table.count(); ++i) {
            const WatchlistRecord r = table.record(i);
            if (!r.inUse)
                continue;
            if (i == m_watchIndex)
                shown = static_cast<int>(lists.size());
            lists.emplace_back(r.name);
        }
        setComboItems(kWatchlists, lists);
        setComboIndex(kWatchlists, shown);
        // The combo only names the list being edited; it cannot be switched here.
        enable(kWatchlists, false);
        std::vector<std::string> captions;
        // Every kind in id order, so a row of the available list equals its kind id, which OnAdd
        // relies on.
        for (int k = 0; k < kColumnKinds; ++k)
            captions.emplace_back(ColumnKindCaption(k));
        setComboItems(kAvailable, captions);
        // Shown as given, unknown or repeated captions included; selectedKinds drops them when
        // saving.
        setComboItems(kSelected, m_chosen);
    } catch (...) {
        WriteLog(0, "Exception in SetMessage");
    }
}

std::vector<std::string> CColumnSelect::selectedCaptions() const
{
    return comboItems(kSelected);
}

// Replaces the whole list; a current row of -1 leaves no row current.
void CColumnSelect::setSelected(const std::vector<std::string>& captions, int current)
{
    setComboItems(kSelected, captions);
    setComboIndex(kSelected, current);
}

void CColumnSelect::OnAdd()
{
    try {
        const int row = comboIndex(kAvailable);
        if (row < 0) {
            column_select_detail::pleaseSelect("Available");
            return;
        }
        std::vector<std::string> selected = selectedCaptions();
        // The row is the kind id because SetMessage filled this list in id order.
        const std::string caption = ColumnKindCaption(row);
        // A caption already selected is not added twice, and the current row stays where it was.
        if (std::find(selected.begin(), selected.end(), caption) != selected.end())
            return;
        selected.push_back(caption);
        // The new caption goes last and becomes current.
        setSelected(selected, static_cast<int>(selected.size()) - 1);
    } catch (...) {
        WriteLog(0, "Exception in OnAdd");
    }
}

void CColumnSelect::OnRemove()
{
    WriteLog(3, "Entry in CColumnSelect::OnRemove()");
    try {
        const int row = comboIndex(kSelected);
        if (row < 0) {
            column_select_detail::pleaseSelect("Selected");
            return;
        }
        std::vector<std::string> selected = selectedCaptions();
        selected.erase(selected.begin() + row);
        // No row is current afterwards, so a second Remove asks for a selection first.
        setSelected(selected, -1);
    } catch (...) {
        WriteLog(0, "Exception in OnRemove");
    }
}

void CColumnSelect::OnMoveUp()
{
    try {
        const int row = comboIndex(kSelected);
        if (row < 0) {
            column_select_detail::pleaseSelect("Selected");
            return;
        }
        // The first row cannot move up; nothing changes and no message is shown.
        if (row == 0)
            return;
        std::vector<std::string> selected = selectedCaptions();
        std::swap(selected[size_t(row)], selected[size_t(row - 1)]);
        // The current row follows the moved caption, so repeated clicks keep moving it.
        setSelected(selected, row - 1);
    } catch (...) {
        WriteLog(0, "Exception in OnMoveUp");
    }
}

void CColumnSelect::OnMoveDown()
{
    try {
        const int row = comboIndex(kSelected);
        if (row < 0) {
            column_select_detail::pleaseSelect("Selected");
            return;
        }
        std::vector<std::string> selected = selectedCaptions();
        // The last row cannot move down; nothing changes.
        if (row + 1 >= static_cast<int>(selected.size()))
            return;
        std::swap(selected[size_t(row)], selected[size_t(row + 1)]);
        setSelected(selected, row + 1);
    } catch (...) {
        WriteLog(0, "Exception in OnMoveDown");
    }
}

// Also rewrites m_chosen to the captions kept, in the same order. Unknown captions and repeats are
// dropped: captions A, B, A and an unknown X give kinds [kind of A, kind of B] and m_chosen [A,
// B].
std::vector<int> CColumnSelect::selectedKinds()
{
    m_chosen.clear();
    std::vector<int> kinds;
    for (const std::string& caption : selectedCaptions()) {
        const int kind = column_select_detail::kindOfCaption(caption);
        if (kind < 0 || std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
            continue;
        m_chosen.push_back(caption);
        kinds.push_back(kind);
    }
    return kinds;
}

// The chosen kinds first, then the other kinds in id order: the list keeps
// all 23 kinds, so a later choice can never find a stale or doubled kind.
static std::array<int32_t, kColumnKinds> kindsWithChosenFirst(const std::vector<int>& chosen)
{
    // Zero-filled, then every slot is written: the chosen kinds are distinct and in range, and the
    // second loop adds each remaining kind once.
    std::array<int32_t, kColumnKinds> kinds{};
    size_t n = 0;
    for (int k : chosen)
        kinds[n++] = k;
    // With 23 kinds and chosen {5, 2} the result is 5, 2, 0, 1, 3, 4, 6 and so on up to 22; n
    // stops the loop once every slot is full.
    for (int k = 0; k < kColumnKinds && n < kinds.size(); ++k)
        if (std::find(chosen.begin(), chosen.end(), k) == chosen.end())
            kinds[n++] = k;
    return kinds;
}

void CColumnSelect::OnSave()
{
    try {
        const std::vector<int> kinds = selectedKinds();
        WriteLog(0, formatText("OnSave : Selected Columns [%d]", static_cast<int>(kinds.size())));
        // Only the 23 kinds and the count change: nothing after the kinds
        // (row count, capacity, in-use, group) is touched.
        WatchColumnLayout layout;
        layout.kinds = kindsWithChosenFirst(kinds);
        // count covers only the chosen kinds; the fixed columns are added when the record is
        // written.
        layout.count = static_cast<int>(kinds.size());
        WatchlistTable::instance().update(m_watchIndex, [&](WatchlistRecord& r) {
            r.kinds = layout.kinds;
            // The record's column count includes the fixed columns: 4 chosen kinds give 4 +
            // kFixedWatchColumns.
            r.columnCount = layout.count + kFixedWatchColumns;
        });
        // The choice is the list's until the next "Set As Default", also
        // after a restart.
        if (m_watchIndex >= 0 && m_watchIndex < WatchlistTable::instance().count())
            SaveListColumns(ProgramPaths(), FixedTextView(pv_user_info.user_id),
                            WatchlistTable::instance().record(m_watchIndex).name, layout);
        // Set only after both writes succeed; an exception leaves m_result unchanged and the
        // dialog open.
        m_result = 1;
        finish(1);
    } catch (...) {
        WriteLog(0, "Exception in OnSave");
    }
}

void CColumnSelect::OnSetDefault()
{
    try {
        const std::vector<int> chosen = selectedKinds();
        WriteLog(0, formatText("OnSetDefault : Selected Columns [%d]", static_cast<int>(chosen.size())));
        const auto kinds = kindsWithChosenFirst(chosen);
        const int count = static_cast<int>(chosen.size());
        WatchlistTable& table = WatchlistTable::instance();
        // Every record in the table, including those not in use, gets the same kinds and count.
        for (int i = 0; i < table.count(); ++i)
            table.update(i, [&](WatchlistRecord& r) {
                r.kinds = kinds;
                r.columnCount = count + kFixedWatchColumns;
            });
        table.setDefaultLayout(count, kinds);
        WatchColumnLayout layout;
        layout.count = count;
        layout.kinds = kinds;
        SaveWatchColumns(ProgramPaths(), FixedTextView(pv_user_info.user_id), layout);
        // Per-list choices are dropped so the new default applies to every list, after a restart
        // as well.
        ForgetListColumns(ProgramPaths(), FixedTextView(pv_user_info.user_id));
        // The views rebuild their grids on the UI thread after this returns;
        // ticks are drained there too, so no window is paused by freeing its
        // open-window slot.
        m_result = 2;
        finish(1);
    } catch (...) {
        WriteLog(0, "Exception in OnSetDefault");
    }
}

// The feed header comes before any Qt header: a member of the feed tables is
// named like one of Qt's keyword macros.
#include "watch/WatchFeed.h"

#include "watch/CWatch.h"

#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "watch/CVortanexView.h"
#include "watch/WatchCommands.h"
#include "watch/WatchExchange.h"
#include "watch/WatchTextRules.h"
#include "watch/WatchlistServer.h"
#include "watch/base/WatchlistTable.h"

#include "ui/modal_host.h"
#include "server/InternetErrors.h"
#include "server/WatchColumns.h"

#include <algorithm>
#include <cstring>

namespace watch_detail {
namespace {

// Layout shared by both constructors. kList and kName occupy the same rectangle on the second row,
// so onInit or SetMessage must hide one of them.
ui::FormSpec watchSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CWatch::kTemplateId;
    spec.name = "CWatch";
    spec.caption = "WatchList";
    spec.width = 200;
    spec.height = 86;
    spec.controls = {
        {CWatch::kSelectLabel, ControlKind::Label, "Select WatchList :", {8, 10, 70, 8}},
        {CWatch::kCategory, ControlKind::Combo, "", {82, 8, 110, 80}},
        {CWatch::kNameLabel, ControlKind::Label, "WatchList Name:", {8, 30, 70, 8}},
        {CWatch::kList, ControlKind::Combo, "", {82, 28, 110, 80}},
        {CWatch::kName, ControlKind::Edit, "", {82, 28, 110, 12}},
        {1, ControlKind::DefaultButton, "OK", {88, 64, 50, 14}},
        {2, ControlKind::Button, "Cancel", {142, 64, 50, 14}},
    };
    return spec;
}

// Looks up a segment by id in the logged-in user's segment table. The scan stops at segment_count
// or at the end of the vector, whichever comes first. Returns an empty string when no segment has
// the id.
std::string segmentName(int id)
{
    for (int i = 0; i < pv_user_info.segment_count && i < static_cast<int>(pv_user_info.segments.size()); ++i)
        if (pv_user_info.segments[static_cast<size_t>(i)].id == id) {
            const ExchangeSegment& s = pv_user_info.segments[static_cast<size_t>(i)];
            // strnlen bounds the copy, so a name that fills the whole field without a terminator
            // is still read correctly.
            return std::string(s.name, strnlen(s.name, sizeof s.name));
        }
    return {};
}

// "MIS Options" is the leveraged options list while segment 12 exists.
bool isMisOptions(const std::string& name)
{
    // Both tests are needed: without segment 12, a list named "MIS Options" is an ordinary list
    // that can be renamed or removed.
    return name == "MIS Options" && !segmentName(12).empty();
}

// The first in-use record of a name; -1 when none.
int recordOfName(const std::string& name)
{
    WatchlistTable& table = WatchlistTable::instance();
    // Records are scanned in index order, so when several in-use records share a name (in
    // different groups), the lowest index wins.
    for (int i = 0; i < table.count(); ++i) {
        const WatchlistRecord r = table.record(i);
        if (r.inUse && name == r.name)
            return i;
    }
    return -1;
}

// A list in use holding the name. A list deleted in this session keeps its
// record (so no other list's index moves) but not its name: the name can be
// given again.
bool nameTaken(const std::string& name)
{
    // Renaming a list to its own name also counts as taken, because the list being renamed is
    // itself in use.
    return recordOfName(name) >= 0;
}

// The name leaves every record not in use before a list takes it, so a
// look-up by name never finds the deleted list instead of the new one.
void releaseName(const std::string& name)
{
    // Only records no longer in use are touched; a name held by a live list is left alone.
    WatchlistTable& table = WatchlistTable::instance();
    for (int i = 0; i < table.count(); ++i) {
        const WatchlistRecord r = table.record(i);
        if (!r.inUse && name == r.name)
            table.update(i, [](WatchlistRecord& rec) { rec.name[0] = '\0'; });
    }
}

// Validation failures use this "Input Error" box, while a Forbidden name gets a plain OK box
// instead.
void inputError(const std::string& text) { MsgBoxInfoCaption(text, "Input Error"); }

} // namespace
} // namespace watch_detail

// Action selects the mode used by SetMessage and OnOK: 1 adds a list, 2 renames one, 3 removes
// one, and 4 and 5 pick a list by category. With 4 and a view, the picked list is also opened. For
// actions 4 and 5, each change of category refills the list combo.
CWatch::CWatch(CVortanexView* view, int action, int windowSlot, QWidget* parent)
    : ui::Form(watch_detail::watchSpec(), parent), m_view(view), m_action(action), m_windowSlot(windowSlot)
{
    onClick(1, [this] { OnOK(); });
    onClick(2, [this] { OnCancel(); });
    onChanged(kCategory, [this] {
        if (m_action == 4 || m_action == 5)
            fillCategoryLists();
    });
}

// Chart-study mode: the dialog only asks for a name. m_studyName holds the initial text and, after
// OK, the checked name.
CWatch::CWatch(std::string caption, std::string studyName, QWidget* parent)
    : ui::Form(watch_detail::watchSpec(), parent), m_chartStudy(true), m_studyName(std::move(studyName)),
      m_caption(std::move(caption))
{
    onClick(1, [this] { OnOK(); });
    onClick(2, [this] { OnCancel(); });
}

void CWatch::onInit()
{
    try {
        if (m_chartStudy) {
            setWindowTitle(QString::fromStdString(m_caption));
            // The name takes the place of the category combo.
            if (QWidget* name = control(kName); name && control(kCategory))
                name->setGeometry(control(kCategory)->geometry());
            setText(kName, m_studyName);
            setText(kSelectLabel, "Chart Study Name :");
            setText(kNameLabel, "");
            showControl(kCategory, false);
            showControl(kList, false);
        } else {
            WatchlistTable& table = WatchlistTable::instance();
            std::vector<std::string> names;
            // Every record is listed, including unused ones, so combo positions equal table
            // indexes and the view's watchIndex can be preselected directly.
            for (int i = 0; i < table.count(); ++i)
                names.emplace_back(table.record(i).name);
            setComboItems(kCategory, names);
            if (m_view && m_view->watchIndex() >= 0 && m_view->watchIndex() < static_cast<int>(names.size()))
                setComboIndex(kCategory, m_view->watchIndex());
            // For actions above zero, SetMessage replaces this full list with the entries that
            // mode needs.
            if (m_action > 0)
                SetMessage();
        }
        WriteLog(3, "Exit :CWatch::OnInitDialog");
    } catch (...) {
        // Any exception is logged and swallowed, leaving the dialog open in whatever state it
        // reached.
        WriteLog(0, "Exception in watch");
    }
}

void CWatch::SetMessage()
{
    WriteLog(3, "Entry : CWatch::SetMessage");
    WatchlistTable& table = WatchlistTable::instance();
    // Both combos are cleared first, so each mode starts from empty. For action 1, kCategory stays
    // empty and hidden.
    setComboItems(kCategory, {});
    setComboItems(kList, {});
    showControl(kList, false);
    // In picking modes kCategory holds group names and kList holds the lists of the chosen group.
    // Otherwise kCategory holds list names directly.
    if (m_action == 4 || m_action == 5) {
        setComboItems(kCategory, table.groupNames());
        setComboIndex(kCategory, 0);
        fillCategoryLists();
    } else if (m_action != 1) {
        std::vector<std::string> names;
        int selected = 0;
        for (int i = 0; i < table.count(); ++i) {
            const WatchlistRecord r = table.record(i);
            // Rename and remove offer only in-use lists with a non-negative id and a type other
            // than 8, each name once.
            if (!r.inUse || r.id < 0 || r.type == 8 || std::find(names.begin(), names.end(), r.name) != names.end())
                continue;
            // Maps the view's table index to its combo position. For example, if records 0 and 3
            // qualify and the view shows record 3, selected becomes 1.
            if (m_view && i == m_view->watchIndex())
                selected = static_cast<int>(names.size());
            names.emplace_back(r.name);
        }
        setComboItems(kCategory, names);
        // -1 leaves nothing selected, so renameList and removeList report "Please Select a
        // Watchlist".
        setComboIndex(kCategory, names.empty() ? -1 : selected);
    }
    switch (m_action) {
    case 1:
        showControl(kSelectLabel, false);
        showControl(kCategory, false);
        setWindowTitle(QStringLiteral("Add Watchlist"));
        break;
    case 2:
        setWindowTitle(QStringLiteral("Rename Watchlist"));
        break;
    case 3:
        showControl(kName, false);
        showControl(kNameLabel, false);
        setWindowTitle(QStringLiteral("Remove Watchlist"));
        break;
    // Reached for actions 4 and 5 and for any other value not handled above.
    default:
        showControl(kName, false);
        setText(kNameLabel, "Select Watchlist");
        showControl(kList, true);
        setText(kSelectLabel, "Select Category :");
        break;
    }
    WriteLog(3, "Exit : CWatch::SetMessage");
}

void CWatch::fillCategoryLists()
{
    WatchlistTable& table = WatchlistTable::instance();
    // The combo position is used as the group number: it is compared directly with each record's
    // group field.
    const int group = comboIndex(kCategory);
    const std::vector<std::string> groups = table.groupNames();
    const std::string groupName = group >= 0 && group < static_cast<int>(groups.size()) ? groups[size_t(group)] : "";
    const std::string segment8 = watch_detail::segmentName(8);
    std::vector<std::string> names;
    for (int i = 0; i < table.count(); ++i) {
        const WatchlistRecord r = table.record(i);
        if (!r.inUse || r.group != group || std::find(names.begin(), names.end(), r.name) != names.end())
            continue;
        // An "All <segment 8 name>" list appears only when the selected category carries that same
        // segment name. For example, with segment 8 named X, "All X" is listed only under category
        // X.
        if (!segment8.empty() && std::string(r.name) == "All " + segment8 && groupName != segment8)
            continue;
        names.emplace_back(r.name);
    }
    setComboItems(kList, names);
    setComboIndex(kList, names.empty() ? -1 : 0);
}

void CWatch::OnOK()
{
    // Activity is stamped before any branch, so even a rejected entry counts as use.
    SetAccessTime();
    try {
        if (m_chartStudy) {
            std::string name;
            // ChartStudyNameOk writes the accepted name into name. On failure the dialog stays
            // open with focus on the edit.
            if (!ChartStudyNameOk(text(kName), &name)) {
                MsgBoxOk("Please enter proper Chart study name, special characters not allowed and chart name "
                         "cannot be blank");
                focus(kName);
                return;
            }
            m_studyName = name;
            finish(1);
            return;
        }
        switch (m_action) {
        case 1: addList(); return;
        case 2: renameList(); return;
        case 3: removeList(); return;
        case 4:
        case 5: viewList(); return;
        // Any other action simply closes the dialog with result 1.
        default: finish(1); return;
        }
    } catch (...) {
        // Exceptions are logged and the dialog stays open.
        WriteLog(0, "Exception in CWatch::OnOK() ");
    }
}

void CWatch::OnCancel()
{
    // ChooseWatchlist treats any result other than 1 as no choice.
    finish(2);
}

void CWatch::addList()
{
    std::string name;
    // CheckWatchlistName returns the cleaned name through name, and that cleaned value is what the
    // rest of the method uses.
    const NameProblem problem = CheckWatchlistName(text(kName), &name);
    if (problem == NameProblem::Forbidden) {
        MsgBoxOk(NameProblemText(problem));
        focus(kName);
        return;
    }
    if (problem != NameProblem::None) {
        watch_detail::inputError(NameProblemText(problem));
        focus(kName);
        return;
    }
    if (watch_detail::nameTaken(name)) {
        watch_detail::inputError("Watchlist Name already exists.");
        focus(kName);
        return;
    }
    // Without a view nothing is added, yet the dialog still closes with result 1.
    if (m_view) {
        int id = 0;
        const std::string user(FixedTextView(pv_user_info.user_id));
        // id is passed by reference and receives the server's id for the new list. On any failure
        // Update_Watchlist has already shown a message, and the dialog closes with no local
        // change.
        if (Update_Watchlist(1, id, user, name, {}, this) == 0) {
            watch_detail::releaseName(name);
            // The local record is appended only after the server has accepted the new list.
            const int index = AppendNewWatchlist(id, name);
            WatchlistTable::instance().raiseNewListCounter();
            WatchCommands::UpdateWatchlist(2, index);
            finish(1);
            if (m_view)
                m_view->SelectWatchlist(index, 1);
            return;
        }
    }
    finish(1);
}

void CWatch::renameList()
{
    std::string name;
    const NameProblem problem = CheckWatchlistName(text(kName), &name);
    if (problem == NameProblem::Forbidden) {
        MsgBoxOk(NameProblemText(problem));
        focus(kName);
        return;
    }
    if (problem != NameProblem::None) {
        watch_detail::inputError(NameProblemText(problem));
        focus(kName);
        return;
    }
    if (!m_view) {
        finish(1);
        return;
    }
    // A position of -1 means no list was picked, so any text typed in the combo is ignored.
    const std::string old = comboIndex(kCategory) >= 0 ? text(kCategory) : std::string();
    if (old.empty()) {
        watch_detail::inputError("Please Select a Watchlist");
        return;
    }
    WriteLog(0, "Rename Selected Watchlist :" + old);
    if (watch_detail::nameTaken(name)) {
        watch_detail::inputError("Watchlist Name already exists.");
        return;
    }
    const int index = watch_detail::recordOfName(old);
    if (index < 0) {
        finish(1);
        return;
    }
    WatchlistTable& table = WatchlistTable::instance();
    const WatchlistRecord r = table.record(index);
    // A negative id marks a default list. "MIS Options" is protected in the same way while segment
    // 12 exists.
    if (r.id < 0 || watch_detail::isMisOptions(old)) {
        watch_detail::inputError("You cannot rename Default Watchlist");
        return;
    }
    // A record with id 0 is renamed locally without any server request.
    if (r.id != 0) {
        int id = r.id;
        const std::string user(FixedTextView(pv_user_info.user_id));
        if (Update_Watchlist(2, id, user, old, name, this) != 0) {
            finish(1);
            return;
        }
    }
    watch_detail::releaseName(name);
    table.update(index, [&](WatchlistRecord& rec) { CopyFixedText(rec.name, name); });
    // Column settings stored under the old name are moved to the new name.
    MoveListColumns(ProgramPaths(), FixedTextView(pv_user_info.user_id), old, name);
    WatchCommands::UpdateWatchlist(3, index);
    // Every open view showing this table index is told about the rename.
    for (CVortanexView* v : CVortanexView::openViews())
        if (v->watchIndex() == index)
            v->ListRenamed();
    finish(1);
}

void CWatch::removeList()
{
    const std::string name = comboIndex(kCategory) >= 0 ? text(kCategory) : std::string();
    if (name.empty()) {
        watch_detail::inputError("Please Select a Watchlist");
        return;
    }
    WriteLog(0, "Removing Selected Watchlist :" + name);
    // The first in-use record with the selected name is the one removed.
    const int index = watch_detail::recordOfName(name);
    if (index < 0) {
        finish(1);
        return;
    }
    WatchlistTable& table = WatchlistTable::instance();
    const WatchlistRecord r = table.record(index);
    if (r.id < 0 || watch_detail::isMisOptions(name)) {
        watch_detail::inputError("You cannot remove Default Watchlist");
        return;
    }
    // Only records with a server id need a server request; a failed request ends the dialog with
    // the list kept.
    if (r.id > 0) {
        int id = r.id;
        const std::string user(FixedTextView(pv_user_info.user_id));
        if (Update_Watchlist(3, id, user, name, {}, this) != 0) {
            finish(1);
            return;
        }
    }
    MoveListColumns(ProgramPaths(), FixedTextView(pv_user_info.user_id), name, {});
    // Runs while the record still reads as in use, before the flag below is cleared.
    WatchCommands::UpdateWatchlist(4, index);
    // The record stays (unused), so no other list's index moves.
    table.update(index, [](WatchlistRecord& rec) { rec.inUse = 0; });
    // Every window showing the removed list is closed.
    for (CVortanexView* v : CVortanexView::openViews())
        if (v->watchIndex() == index) {
            WriteLog(0, "Removing Watchlist window");
            v->Close_Window();
        }
    finish(1);
}

void CWatch::viewList()
{
    WatchlistTable& table = WatchlistTable::instance();
    const int group = comboIndex(kCategory);
    const std::vector<std::string> groups = table.groupNames();
    const std::string category = group >= 0 && group < static_cast<int>(groups.size()) ? groups[size_t(group)] : "";
    const std::string name = comboIndex(kList) >= 0 ? text(kList) : std::string();
    // Only one Future Stock chain may be open. The check runs before the name check, so it applies
    // even when no list is picked.
    if (category == "Future Stock")
        for (CVortanexView* v : CVortanexView::openViews())
            if (v->listSource() == 3 && v->list().group == group) {
                MsgBoxOk("You are allowed to open only one Future Stock Chain");
                return;
            }
    if (name.empty()) {
        watch_detail::inputError("Please Select a Watchlist");
        return;
    }
    WriteLog(0, "Selected Watchlist :" + name);
    const bool mis = watch_detail::isMisOptions(name);
    // Only one MIS Options watchlist may be open: any open watch window of type 8 blocks another.
    if (category == "MIS Watchlist" && mis)
        for (const auto& w : WatchFeedLink::openWatchWindows())
            if (w.type == 8) {
                MsgBoxInfo("You are allowed to open only one MIS Options Watchlist");
                return;
            }
    m_chosen = -1;
    // m_chosen is the first in-use record in the chosen group with the chosen name, and it is what
    // ChooseWatchlist returns.
    for (int i = 0; i < table.count() && m_chosen < 0; ++i) {
        const WatchlistRecord r = table.record(i);
        if (r.inUse && r.group == group && name == r.name)
            m_chosen = i;
    }
    if (m_chosen < 0) {
        watch_detail::inputError("Please Select a Watchlist");
        return;
    }
    if (name == "MIS Options")
        table.update(m_chosen, [](WatchlistRecord& r) { r.type = 8; });
    finish(1);
    // Action 5, or a call without a view, only records the choice. Action 4 activates a view
    // already showing the list instead of opening a second one.
    if (m_action == 4 && m_view) {
        for (CVortanexView* v : CVortanexView::openViews())
            if (v->watchIndex() == m_chosen) {
                WatchCommands::Activate(v);
                return;
            }
        m_view->SelectWatchlist(m_chosen, mis ? 0 : 1);
    }
}

// Builds a new list record with default columns, group 0 and room for 10 rows, appends it to the
// table, and returns its index.
int AppendNewWatchlist(int listId, const std::string& name)
{
    WatchlistTable& table = WatchlistTable::instance();
    WatchlistRecord r;
    r.id = listId;
    CopyFixedText(r.name, name);
    // Space for the default columns plus the fixed watch columns.
    r.columnCount = table.defaultColumnCount() + kFixedWatchColumns;
    r.kinds = table.defaultKinds();
    r.type = 0;
    r.inUse = 1;
    r.group = 0;
    r.rowCapacity = 10;
    r.chainKind = -1;
    r.chainSecurity = -1;
    // When the table is full, capacity grows in steps of 10 before the append.
    if (table.count() >= table.capacity())
        table.setCapacity(table.capacity() + 10);
    return table.append(r);
}

// Sends an add (1), rename (2) or remove request to the server. Returns 0 on success, the server's
// nonzero result when it refuses, and -1 on any other failure. For an add, listId receives the new
// id.
int Update_Watchlist(int action, int& listId, const std::string& userId, const std::string& name,
                     const std::string& secondName, QWidget* busy)
{
    WriteLog(0, "Entry Update_Watchlist");
    int result = -1;
    try {
        WatchSession session = CurrentWatchSession();
        session.userId = userId;
        const std::string text = WatchlistRequestText(session, action, listId, name, secondName);
        // An empty request text ends the call with -1 without contacting the server.
        if (text.empty())
            return -1;
        WriteLog(3, text);
        WatchReply reply;
        ServerAccess& server = WatchServerAccess();
        const OffUiKind kind = action == 1 ? OffUiKind::ListAdd : action == 2 ? OffUiKind::ListRename : OffUiKind::ListRemove;
        // The exchange runs through RunWatchExchange with the busy widget and a cancel handle, and
        // its reply is captured by reference.
        RunWatchExchange(busy, kind, [&](ExchangeCancel& cancel) {
            reply = ExchangeWatchText(server, session.encrypt, WatchlistTransCode(action), text, &cancel);
        });
        // Status 407 gets its own proxy message; any other non-200 status is described by
        // InternetErrorText.
        if (reply.status == 407) {
            MsgBoxInfoCaption("Proxy Authentication Failed", "Internet Error");
        } else if (reply.status != 200) {
            MsgBoxInfoCaption(InternetErrorText(reply.status, reply.reason), "Internet Error");
        } else {
            // The server's message is cut to 150 characters, and the whole line is capped at 511.
            WatchUserMessage(formatTextCapped(511, "%s - %s", name.c_str(), reply.message.substr(0, 150).c_str()));
            if (!reply.hasResult) {
                WriteLog(0, "Update_Watchlist : the reply has no result field");
                MsgBoxOk("The server's reply could not be read. The watch list was not changed.");
            } else if (reply.result != 0) {
                MsgBoxOk(reply.message);
                // The server's nonzero result is returned, so callers leave their local tables
                // unchanged.
                result = reply.result;
            } else if (action == 1 && !reply.hasId) {
                // Without its id the new list could never be saved or removed.
                WriteLog(0, "Update_Watchlist : the reply carries no list id");
                MsgBoxOk("The server's reply carries no id for the new watch list. The watch list was not added.");
            } else {
                // Only an add writes back an id; rename and remove leave listId as it was.
                if (action == 1)
                    listId = reply.id;
                result = 0;
            }
        }
    } catch (...) {
        WriteLog(0, "Exception in Update_Watchlist");
    }
    WriteLog(0, "Exit Update_Watchlist");
    return result;
}

int ChooseWatchlist(int action)
{
    // No view is passed, so action 4 only records the chosen index and never opens a window.
    CWatch dialog(nullptr, action, -1);
    if (ui::modalHost().run(dialog) != 1)
        return -1;
    return dialog.chosenIndex();
}

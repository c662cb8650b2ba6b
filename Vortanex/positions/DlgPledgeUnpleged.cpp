/*
 * Shows up to kItems securities held by a client, each with a tick box and an editable quantity,
 * and sends the ticked ones as one pledge or delivery-marking request. onInit fills the rows from
 * the members items, kind and client_code. OnOK checks each quantity, builds the text with
 * PledgeRequestText and starts a worker through StartOffUiExchange. The worker calls the injected
 * exchange function, parses the reply with ParsePledgeReply and posts a PledgeResult note. onNote
 * clears m_sending and re-enables OK. While a request is out, m_sending and the disabled OK button
 * stop a second request from starting.
 */
#include "positions/DlgPledgeUnpleged.h"

#include "app/base/ActivityStamp.h"
#include "app/base/ExchangeNames.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/BoxNumber.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "server/OffUiExchange.h"

#include "pf/threads.h"
#include "server/SecurityTable.h"


#include <climits>
#include <cstdlib>

namespace {

// Lays out the buttons, the client edit and the column headings, then one row per item. Row k sits
// at y = 40 + 16·k, and each column's control id is its base plus k, so row 2's tick box is 1511
// and its quantity edit is 1526. onInit and OnOK address row k the same way, as a column base plus
// k.
ui::FormSpec pledgeSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = 334;
    spec.name = "DlgPledgeUnpleged";
    spec.caption = "Margin Funding Pledge/Unpledge";
    spec.width = 330;
    spec.height = 150;
    spec.controls = {
        {1, ControlKind::DefaultButton, "Mark to Margin Funding", {150, 128, 100, 14}},
        {2, ControlKind::Button, "Cancel", {256, 128, 60, 14}},
        {0, ControlKind::Label, "Client", {8, 10, 30, 10}},
        {1017, ControlKind::Edit, "", {40, 8, 60, 12}, ui::EditRules{false, 10, {}, true}},
        {0, ControlKind::Label, "Select", {8, 26, 30, 10}},
        {0, ControlKind::Label, "Security", {40, 26, 120, 10}},
        {0, ControlKind::Label, "Exch.", {164, 26, 40, 10}},
        {0, ControlKind::Label, "Delivery Mark", {208, 26, 60, 10}},
        {0, ControlKind::Label, "Qty/Lot", {272, 26, 50, 10}},
    };
    for (int k = 0; k < DlgPledgeUnpleged::kItems; ++k) {
        const int y = 40 + 16 * k;
        spec.controls.push_back({1509 + k, ControlKind::Check, "", {12, y, 12, 12}});
        spec.controls.push_back({1504 + k, ControlKind::Edit, "", {40, y, 120, 12}, ui::EditRules{false, 0, {}, true}});
        spec.controls.push_back({1514 + k, ControlKind::Edit, "", {164, y, 40, 12}, ui::EditRules{false, 0, {}, true}});
        spec.controls.push_back({1519 + k, ControlKind::Edit, "", {208, y, 60, 12}, ui::EditRules{false, 0, {}, true}});
        spec.controls.push_back({1524 + k, ControlKind::Edit, "", {272, y, 50, 12}, ui::EditRules{false, 9, {}, false}});
    }
    return spec;
}

// Looks only as far as both segment_count and the vector's size allow. It returns the name of the
// first segment whose id is 4, cut to 100 characters, or an empty string when there is none.
std::string fundingName()
{
    for (int i = 0; i < pv_user_info.segment_count && i < static_cast<int>(pv_user_info.segments.size()); ++i)
        if (pv_user_info.segments[static_cast<size_t>(i)].id == 4)
            return std::string(FixedTextView(pv_user_info.segments[static_cast<size_t>(i)].name)).substr(0, 100);
    return {};
}

// Returns an empty string when no security table is loaded or the index is not a valid row of it.
std::string pledgeDisplayKey(int index)
{
    const auto table = SecurityTable::current();
    return table && table->valid(index) ? std::string(table->row(index).displayKey().view()) : std::string();
}

const char* exchangeText(const std::string& code) { return ExchangeDisplayName(code, {"NN", "BN", "CN", "CB"}); }

} // namespace

// A null exchange function is replaced by DefaultRiskExchange(), so the worker in OnOK has one to
// call even when the caller passes none.
DlgPledgeUnpleged::DlgPledgeUnpleged(QWidget* parent, RiskExchange exchange)
    : ui::Form(pledgeSpec(), parent), m_exchange(exchange ? std::move(exchange) : DefaultRiskExchange())
{
    onClick(kOk, [this] { OnOK(); });
    onClick(kCancel, [this] { OnCancel(); });
}

DlgPledgeUnpleged::~DlgPledgeUnpleged()
{
    detachNotes();
}

void DlgPledgeUnpleged::onInit()
{
    setText(kClient, client_code);
    // Kind 1 gives "Mark to Delivery". Any other kind gives "Mark to <funding name>", or an empty
    // title when no segment has id 4. The same text labels the OK button.
    const std::string title = kind == 1 ? std::string("Mark to Delivery")
        : fundingName().empty()          ? std::string()
                                         : formatText("Mark to %s", fundingName().c_str());
    setWindowTitle(QString::fromStdString(title));
    setText(kOk, title);
    std::vector<std::string> segments;
    for (int k = 0; k < kItems; ++k) {
        const PledgeItem& it = items[k];
        // A negative sec_index marks an unused slot, and its row is left blank.
        if (it.sec_index < 0)
            continue;
        setText(kSecurity + k, pledgeDisplayKey(it.sec_index));
        // A marking_index outside the user's segments leaves the delivery-mark column empty.
        const int m = it.marking_index;
        setText(kMark + k, m >= 0 && m < static_cast<int>(pv_user_info.segments.size())
                               ? std::string(FixedTextView(pv_user_info.segments[static_cast<size_t>(m)].name))
                               : std::string());
        setText(kExchange + k, exchangeText(it.exchange));
        setText(kQuantity + k, std::to_string(it.stock_balance));
        // Every filled row starts ticked, so OK sends all of them unless the user clears some.
        setChecked(kCheck + k, true);
    }
}

void DlgPledgeUnpleged::OnOK()
{
    // Both are reset first, so an attempt that is refused below leaves item_text empty and count
    // 0.
    item_text.clear();
    count = 0;
    const std::string funding = fundingName();
    if (IsTerminalLocked()) {
        MsgBoxOk(formatText("Terminal is Locked. Pls Unlock for Mark to %s / Delivery.", funding.c_str()));
        return;
    }
    // A click while a request is in flight does nothing.
    if (m_sending)
        return;
    std::vector<PledgeLine> lines;
    for (int k = 0; k < kItems; ++k) {
        const PledgeItem& it = items[k];
        if (it.sec_index < 0 || !checked(kCheck + k))
            continue;
        // Read whole; anything else (letters, a sign, a fraction) is no
        // quantity, refused as 0 is.
        const long qty = static_cast<long>(BoxWholeNumber(text(kQuantity + k)).value_or(0));
        // With stock_balance 50, the entries "0", "51" and "abc" are refused and "50" is accepted.
        // The first bad ticked row stops the whole request, and nothing is sent.
        if (qty < 1 || qty > it.stock_balance) {
            MsgBoxOk(BoxRefusal("Qty Must be greater than Zero and less than or Equal to Stock Balance",
                                BoxNumberText(text(kQuantity + k)), BoxKind::Whole, it.stock_balance));
            return;
        }
        lines.push_back({it.token, it.exchange, qty});
    }
    if (lines.empty()) {
        MsgBoxOk(formatText("Please Select at Least One Security for Mark to %s / Delivery Request.", funding.c_str()));
        return;
    }
    count = static_cast<int>(lines.size());
    RiskClient client;
    ClientInfo* active = ActiveClientEntry();
    // A user of type 'D' or 'A' with client_index 0 sends the code typed in the client edit, with
    // the session id as the client id. Otherwise the active client's code and id are used. With
    // neither, client stays empty.
    const bool dealer = pv_user_info.client_index == 0
        && (pv_user_info.user_type == 'D' || pv_user_info.user_type == 'A');
    if (dealer) {
        client.code = text(kClient);
        client.id = std::string(FixedTextView(pv_user_info.session_id));
    } else if (active) {
        client.code = std::string(FixedTextView(active->client_code));
        client.id = ClientIdOf(*active);
    }
    request = PledgeRequestText(client, std::string(FixedTextView(pv_user_info.user_id)), kind, lines);
    // PledgeRequestText puts a '~' after the header, so item_text is the item list that follows
    // it.
    item_text = request.substr(request.find('~') + 1);
    WriteLog(0, item_text);
    enable(kOk, false);
    m_sending = true;
    // The worker owns copies; it reaches the dialog only by a note.
    std::vector<std::pair<int, std::string>> names;
    for (const PledgeItem& it : items)
        if (it.sec_index >= 0)
            names.emplace_back(it.token, pledgeDisplayKey(it.sec_index));
    // The lambda captures copies of the request text, the token/name pairs, the exchange function
    // and the encrypt flag, plus ref() to the window instead of this. Any exception from the
    // exchange or from parsing becomes note -1 with a fixed text. The result always goes back
    // through the mailbox.
    const bool started = StartOffUiExchange(
        OffUiKind::Pledge, "PledgeUnpledgeThread",
        [window = ref(), text = request, names = std::move(names), exchange = m_exchange,
         encrypt = pv_user_info.encrypt] {
            WriteLog(0, "Entry Place_Pledge_Unpledge_Req");
            PledgeResult result;
            try {
                std::string reply;
                const int status = exchange(encrypt, kRiskPledge, text, reply);
                result = ParsePledgeReply(status, reply, names);
            } catch (...) {
                WriteLog(0, "Error in catch at Place_Pledge_Unpledge_Req()");
                result = {-1, "Invalid Response Received For Pledge/Unpledge"};
            }
            ui::mailbox::post(window, ui::Note{ui::NoteId::PledgeResult, result.note, 0, result.text});
            WriteLog(0, "Exit Place_Pledge_Unpledge_Req");
        });
    // If the worker could not start, the in-flight state is undone so the user can try again.
    if (!started) {
        m_sending = false;
        enable(kOk, true);
    }
}

void DlgPledgeUnpleged::OnCancel()
{
    finish(ui::Cancel);
}

void DlgPledgeUnpleged::onNote(const ui::Note& note)
{
    if (note.id != ui::NoteId::PledgeResult)
        return;
    // Cleared before the early return below, so a later OK is not blocked by a request that has
    // already ended.
    m_sending = false;
    // Cut short by the program's end: no failure to show, and the end has
    // named it as of unknown outcome.
    if (ExchangeEndedByTheProgram())
        return;
    // ParsePledgeReply gives 0 with the numbered list or -1 with an error text, and the worker's
    // catch gives -1, so both outcomes are shown in a box.
    if (note.w == 0 || note.w == -1)
        MsgBoxInfo(note.text);
    enable(kOk, true);
}

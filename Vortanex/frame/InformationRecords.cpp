/*
 * Holds the records and parsers behind the information displays: splitting feed text into fields,
 * a fixed-slot table of day events, a fixed-slot table of advisory calls, and parsers for accept
 * replies, options advice and reference-rate payloads. Feed text is split on '|' and its fields
 * are read by position. Each table keeps a count beside its slots and finds entries by id or
 * command id with a linear scan; a slot's command id comes from its index, so a ribbon command
 * maps back to one slot. ProcessMorrowpickCalls decides, per call, whether to add, update, remove
 * or clear, and reports what changed so the UI can redraw.
 */
#include "frame/InformationRecords.h"

#include "app/base/LogWriter.h"
#include "app/base/TextFormat.h"
#include "server/SecurityReload.h"
#include "server/InternetErrors.h"

#include <climits>
#include <cstdlib>

namespace {

const std::string& fieldAt(const std::vector<std::string>& fields, size_t i)
{
    // A static empty string, so the returned reference stays valid for a missing position.
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
}

int infoInt(const std::string& text)
{
    // Text with no leading number gives 0.
    return std::atoi(text.c_str());
}

} // namespace

// Always returns at least one field: "" gives one empty field, and "a||b|" gives "a", "", "b", "".
std::vector<std::string> SplitInformationFields(std::string_view text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// ---------------------------------------------------------------- day events

int CDaysProductEvents::SetData(const std::vector<std::string>& fields)
{
    WriteLog(3, "Entry : CDaysProductEvents::SetData");
    // Returns 0 when the table changed and -1 otherwise.
    int result = -1;
    // An empty count wipes any leftover slot contents before the new data is placed.
    if (m_count == 0)
        Clear();
    // Field 12 is the last one read, so 12 or fewer fields change nothing.
    if (fields.size() > 12) {
        WriteLog(3, fields[2]);
        const int productId = infoInt(fields[2]);
        const short state = static_cast<short>(infoInt(fields[1]));
        if (productId >= 0) {
            const int slot = SearchEvent(productId);
            WriteLog(3, formatText("SearchEvent ret %d, ProdId: %d, State: %d", slot, productId, int(state)));
            // State 2 removes a held product; a state-2 message for a product not held is ignored.
            if (slot < 0 && state != 2) {
                for (int i = 0; i < kDayEventSlots; ++i) {
                    DayProductEvent& e = m_slots[size_t(i)];
                    if (e.inUse)
                        continue;
                    e.inUse = 1;
                    e.productId = productId;
                    e.state = state;
                    // The name and link keep their fixed fields' lengths.
                    e.name = fields[8].substr(0, kDayEventNameChars);
                    e.text = fields[9];
                    e.show = fields[10].empty() ? 0 : fields[10][0];
                    e.termsLink = fields[11].substr(0, kDayEventLinkChars);
                    e.accept = fields[12].empty() ? 0 : fields[12][0];
                    e.commandId = kDayEventFirstCommand + i;
                    ++m_count;
                    result = 0;
                    break;
                }
                if (result != 0)
                    WriteLog(0,
                             formatText("Day event %d not kept: all %d slots are in use", productId, kDayEventSlots));
            } else if (slot >= 0 && state == 2) {
                // The freed slot can take a new event, so command ids may be reused.
                RemoveEvent(slot);
                result = 0;
            } else if (slot >= 0) {
                // An update keeps the slot's product id, name and command id.
                DayProductEvent& e = m_slots[size_t(slot)];
                e.state = state;
                e.text = fields[9];
                e.show = fields[10].empty() ? 0 : fields[10][0];
                e.termsLink = fields[11].substr(0, kDayEventLinkChars);
                e.accept = fields[12].empty() ? 0 : fields[12][0];
                result = 0;
            }
        }
    }
    WriteLog(3, "Exit : CDaysProductEvents::SetData");
    return result;
}

int CDaysProductEvents::SearchEvent(int productId) const
{
    // Returns the first in-use slot holding the product, or -1.
    for (int i = 0; i < kDayEventSlots; ++i)
        if (m_slots[size_t(i)].inUse && m_slots[size_t(i)].productId == productId)
            return i;
    return -1;
}

void CDaysProductEvents::RemoveEvent(int slot)
{
    // An index out of range or a free slot is ignored, so a repeated remove does not lower the
    // count twice.
    if (slot < 0 || slot >= kDayEventSlots || !m_slots[size_t(slot)].inUse)
        return;
    m_slots[size_t(slot)] = DayProductEvent{};
    if (m_count > 0)
        --m_count;
}

void CDaysProductEvents::Clear()
{
    m_slots.fill(DayProductEvent{});
    m_count = 0;
}

int CDaysProductEvents::SlotOfCommand(int commandId) const
{
    for (int i = 0; i < kDayEventSlots; ++i)
        if (m_slots[size_t(i)].inUse && m_slots[size_t(i)].commandId == commandId)
            return i;
    return -1;
}

std::string DayEventsCaption(int count)
{
    // A count of 3 gives "Days Events (3)".
    return formatText("Days Events (%d)", count);
}

std::string AcceptDaysEventRequest(std::string_view sessionId, std::string_view userId, std::string_view clientCode,
                                   std::string_view localAddress, int offerOrProductId, int lastField)
{
    // The ids and addresses are inserted exactly as given, between the fixed values 1 and 4 and
    // before the id and lastField.
    return formatText("LoginData=1013|%s|%s|%s|%d|%d|%s|%d|%d", std::string(sessionId).c_str(),
                      std::string(userId).c_str(), std::string(clientCode).c_str(), 1, 4,
                      std::string(localAddress).c_str(), offerOrProductId, lastField);
}

AcceptReply ReadAcceptReply(int httpStatus, std::string_view body)
{
    AcceptReply r;
    r.status = httpStatus;
    // Any status other than 200 is a transport failure, described by its internet error text.
    if (httpStatus != 200) {
        r.kind = AcceptReply::Transport;
        r.text = InternetErrorText(httpStatus);
        return r;
    }
    const std::vector<std::string> f = SplitInformationFields(body, '|');
    // The empty-body check is needed because splitting "" still gives one field; fewer than three
    // fields is a blank reply.
    if (body.empty() || f.size() < 3) {
        r.kind = AcceptReply::Blank;
        r.text = "Unable to authenticate blank response please try again";
        return r;
    }
    // Field 1 decides: "x|0|Done" is Accepted with "Done", and "x|5|No" is Refused with "No"; a
    // non-numeric field 1 reads as 0 and counts as accepted.
    r.kind = infoInt(f[1]) != 0 ? AcceptReply::Refused : AcceptReply::Accepted;
    r.text = f[2];
    return r;
}

// ---------------------------------------------------------------- advisory
// calls

void CEventData::FormatText(const std::string& displayKey)
{
    // Field 4 "BUY" with key "ABC" gives "BUY : ABC"; the tool tip adds field 26 as the stop-loss
    // and field 25 as the target.
    buttonText = fieldAt(fields, 4) + " : " + displayKey;
    toolTip = buttonText + ". Stoploss Price : " + fieldAt(fields, 26) + ", Target Price : " + fieldAt(fields, 25);
}

// Returns the slot taken, or -1 when the call is refused or all slots are full.
int CMyRibbonCtrl::FillDataArray(const AdvisoryCall& call)
{
    WriteLog(3, fieldAt(call.fields, 13));
    if (displayType == 2 && call.fields.size() < kAdvisoryMinFields) {
        WriteLog(0, formatText("Advisory call of %d fields not kept: %d are needed", int(call.fields.size()),
                               int(kAdvisoryMinFields)));
        return -1;
    }
    // A call is changed and closed by its id: one without an id a slot can
    // hold would stay on the ribbon for good.
    if (displayType == 2 && (call.callId <= 0 || call.callId > INT_MAX)) {
        WriteLog(0, formatText("Advisory call with id %ld not kept", call.callId));
        return -1;
    }
    for (int i = 0; i < kAdvisorySlots; ++i) {
        CEventData& d = m_slots[size_t(i)];
        if (d.inUse)
            continue;
        d.Reset();
        d.inUse = 1;
        d.displayType = displayType;
        d.fields = call.fields;
        d.field1 = fieldAt(call.fields, 1).substr(0, 10);
        switch (displayType) {
        case 1:
        case 3:
            // Types 1 and 3 take their id from field 3 and use fixed command ids, with no
            // security.
            d.callId = infoInt(fieldAt(call.fields, 3));
            d.security = -1;
            d.commandId = displayType == 1 ? 33322 : 33323;
            break;
        case 2: {
            d.callId = static_cast<int>(call.callId);
            WriteLog(3, fieldAt(call.fields, 12) + " " + fieldAt(call.fields, 2) + " " + fieldAt(call.fields, 19));
            d.security = call.security;
            d.FormatText(call.displayKey);
            const std::string& n = fieldAt(call.fields, 28);
            // An empty field 28 defaults the number to 2.
            d.number = static_cast<short>(n.empty() ? 2 : infoInt(n));
            d.commandId = kAdvisoryFirstCommand + i;
            break;
        }
        default:
            d.callId = 0;
            d.commandId = 0;
            break;
        }
        // Only a kept call is counted, so the count equals the number of in-use slots.
        ++m_count;
        return i;
    }
    WriteLog(0, "Advisory call " + fieldAt(call.fields, 13) + " not kept: no free slot");
    return -1;
}

void CMyRibbonCtrl::UpdateData(long callId, const AdvisoryCall& call)
{
    // An update is held to the rule of a new call: the call keeps the
    // fields its tool tip and order form read.
    if (displayType == 2 && call.fields.size() < kAdvisoryMinFields) {
        WriteLog(0, formatText("Advisory call update of %d fields not taken: %d are needed", int(call.fields.size()),
                               int(kAdvisoryMinFields)));
        return;
    }
    // Every slot holding the id is updated; the text built by FormatText and the command id stay
    // as they were.
    for (CEventData& d : m_slots) {
        if (!d.inUse || d.callId != callId)
            continue;
        d.displayType = displayType;
        d.fields = call.fields;
        d.field1 = fieldAt(call.fields, 1).substr(0, 10);
        d.security = displayType == 2 ? call.security : -1;
    }
}

int CMyRibbonCtrl::RemoveData(long callId)
{
    // Ids of 0 or less are never held, so the count is returned unchanged.
    if (callId <= 0)
        return m_count;
    const int slot = SlotOfCall(callId);
    if (slot >= 0) {
        m_slots[size_t(slot)].Reset();
        if (m_count > 0)
            --m_count;
    }
    // A return of 0 tells the caller that the table is now empty.
    return m_count;
}

int CMyRibbonCtrl::GetSecurityIndex(long callId) const
{
    const int slot = SlotOfCall(callId);
    // Gives -1 both for an unknown id and for a call held without a security.
    return slot < 0 ? -1 : m_slots[size_t(slot)].security;
}

int CMyRibbonCtrl::SlotOfCall(long callId) const
{
    for (int i = 0; i < kAdvisorySlots; ++i)
        if (m_slots[size_t(i)].inUse && m_slots[size_t(i)].callId == callId)
            return i;
    return -1;
}

int CMyRibbonCtrl::SlotOfCommand(int commandId) const
{
    for (int i = 0; i < kAdvisorySlots; ++i)
        if (m_slots[size_t(i)].inUse && m_slots[size_t(i)].commandId == commandId)
            return i;
    return -1;
}

void CMyRibbonCtrl::Clear()
{
    for (CEventData& d : m_slots)
        d.Reset();
    m_count = 0;
    // displayType returns to 0, so the next open call restarts the panel in
    // ProcessMorrowpickCalls.
    displayType = 0;
}

std::vector<int> CMyRibbonCtrl::Securities() const
{
    std::vector<int> out;
    // Securities come in slot order, and only from slots that have one.
    for (const CEventData& d : m_slots)
        if (d.inUse && d.security >= 0)
            out.push_back(d.security);
    return out;
}

void CMyRibbonCtrl::Reresolve(const SecurityTable& before, const SecurityTable& after)
{
    for (CEventData& d : m_slots)
        if (d.inUse && d.security >= 0)
            d.security = ReresolveSecurity(before, after, d.security);
}

MorrowpickChange ProcessMorrowpickCalls(CMyRibbonCtrl& calls, const AdvisoryCall& call)
{
    MorrowpickChange change;
    // With nothing shown, a closed call is ignored and the first open call sets display type 2.
    if (calls.displayType == 0) {
        if (call.closed)
            return change;
        calls.displayType = 2;
        change.filledSlot = calls.FillDataArray(call);
        // A call that was not kept leaves nothing shown, so the next one
        // starts the panel afresh.
        if (change.filledSlot < 0 && calls.Count() == 0)
            calls.displayType = 0;
        return change;
    }
    // For a held id, an open call updates it and a closed one removes it, clearing the whole table
    // when it was the last; an unknown id is added only if the call is open.
    const int slot = calls.SlotOfCall(call.callId);
    if (slot >= 0) {
        if (!call.closed) {
            calls.UpdateData(call.callId, call);
            change.updated = true;
        } else {
            change.removed = true;
            if (calls.RemoveData(call.callId) == 0) {
                change.destroyed = true;
                calls.Clear();
            }
        }
    } else if (!call.closed) {
        change.filledSlot = calls.FillDataArray(call);
    }
    return change;
}

// ---------------------------------------------------------------- options
// advisory

DerivaneAdvice ParseDerivaneMsg(std::string_view payload)
{
    DerivaneAdvice a;
    const std::vector<std::string> f = SplitInformationFields(payload, '|');
    // Five fields at least are needed; field 0 being non-empty marks the advice for a user
    // message.
    if (f.size() <= 4)
        return a;
    a.valid = true;
    a.report = !f[0].empty();
    a.text = f[1];
    a.status = static_cast<short>(infoInt(f[2]));
    a.token = infoInt(f[3]);
    a.exchange = f[4];
    return a;
}

// ---------------------------------------------------------------- reference
// rates

std::string NormaliseRbiRefRatePayload(std::string_view payload)
{
    // Commas become '^'; text with no comma gets one '^' appended: "a,b" gives "a^b", and "a"
    // gives "a^".
    std::string text(payload);
    if (text.find(',') != std::string::npos) {
        for (char& c : text)
            if (c == ',')
                c = '^';
    } else {
        text += '^';
    }
    return text;
}

RbiRefRateUpdate ParseRbiRefRatePayload(std::string_view payload)
{
    RbiRefRateUpdate u;
    const std::string text = NormaliseRbiRefRatePayload(payload);
    const std::vector<std::string> parts = SplitInformationFields(text, '~');
    // Exactly one '~' is required. "H|3~r1,r2" becomes "H|3~r1^r2", giving count 3 and records
    // "r1^r2".
    if (parts.size() != 2)
        return u;
    const std::vector<std::string> header = SplitInformationFields(parts[0], '|');
    // The header needs at least two '|' fields, since the count is read from the second.
    if (header.size() < 2)
        return u;
    u.valid = true;
    u.count = infoInt(header[1]);
    u.records = parts[1];
    return u;
}

/*
 * Keeps the downloaded trailing-order books per client code, turns the report service's text into
 * book records, and decides which rows can be modified or cancelled and which record a form opens
 * on. Books are immutable shared vectors that are replaced whole. SetTsloBook, ClearTsloBooks and
 * FollowTsloBooks each swap in new books and then call booksChanged. booksChanged recomputes the
 * sorted set of the books' securities under a mutex and, only when that set differs, re-registers
 * the extra subscription source and rebuilds the feed tokens. TsloBookSecurities is the one reader
 * of that set meant for other threads; the books map itself is used without a lock.
 */
#include "orders/TsloOrderBook.h"

#include "app/base/ExchangeNames.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/TextFormat.h"
#include "orders/TsloOrder.h"
#include "server/ExtraSubscriptions.h"
#include "server/FeedSubscriptions.h"
#include "server/SecurityReload.h"
#include "watch/base/TextSplit.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace tslo_order_book_detail {
namespace {

// Maps a client code to that client's book. A book is never edited in place: each change stores a
// new shared vector, so a holder of an earlier pointer keeps a consistent copy of the rows.
std::map<std::string, std::shared_ptr<const TsloBook>> g_books;

// The securities of every stored book, for the feed's rebuild, which may run
// on any thread (the books themselves are the UI thread's).
std::mutex g_securitiesMutex;
std::vector<int> g_securities; // guarded by g_securitiesMutex; sorted, unique

// Recomputes the securities after a change of the books; when they changed,
// the feed's lists are rebuilt so the orders' prices keep coming with no
// window showing them.
void booksChanged()
{
    // Rows with a negative sec_index have no security, for example after a reload lost it, and add
    // nothing to the list.
    std::vector<int> now;
    for (const auto& [client, book] : g_books)
        for (const TsloOrderInfo& r : *book)
            if (r.sec_index >= 0)
                now.push_back(r.sec_index);
    // Sorting and removing duplicates makes the comparison below independent of row order. The
    // same securities listed in another order, or repeated across clients, count as no change.
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    {
        std::lock_guard lock(g_securitiesMutex);
        // An equal list returns before the feed is touched, so a download that changes only prices
        // or statuses costs no subscription rebuild.
        if (now == g_securities)
            return;
        g_securities = std::move(now);
    }
    // Both calls come after the lock is released. The source's callback reads through
    // TsloBookSecurities, which takes g_securitiesMutex itself, and std::mutex is not recursive.
    ExtraSubscriptions::instance().setSource(kTsloSubscriptionSource, [] { return TsloBookSecurities(); });
    FeedSubscriptions::instance().Update_Feeds_Token();
}

// Returns field i, or a shared empty string when the row is short. A truncated record therefore
// reads as zeros and empty texts instead of indexing past the vector.
const std::string& at(const std::vector<std::string>& f, size_t i)
{
    static const std::string empty;
    return i < f.size() ? f[i] : empty;
}
// Parses base 10, so a field that is not a number reads as 0.
int toInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }
double toDouble(const std::string& s) { return pf::c_strtod(s.c_str(), nullptr); }

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> list)
{
    for (std::string_view x : list)
        if (s == x)
            return true;
    return false;
}

// ACTIVE is in both the trailing and the open group. For a kind 3 to 5 leg 1 row it therefore
// passes the open test before its leg 2 is ever looked at.
bool trails(std::string_view status) { return isOneOf(status, {"TRL", "WTRL", "ACTIVE"}); }
bool open(std::string_view status) { return isOneOf(status, {"OPN", "OPF", "ACTIVE"}); }
bool finished(std::string_view status) { return isOneOf(status, {"TRAD", "CAN", "CANS"}); }

// Leg 2 of the order whose leg 1 is at `index`; null when the book has none.
const TsloOrderInfo* secondLeg(const TsloBook& book, int index)
{
    // Leg 2 must sit directly after leg 1 and share its special order number. For rows {no 41 leg
    // 1, no 41 leg 2}, index 0 gives &book[1]; if the next row is order 42 or is another leg 1,
    // the result is null.
    const size_t next = static_cast<size_t>(index) + 1;
    if (next < book.size() && book[next].leg == 2 && book[next].special_order_no == book[index].special_order_no)
        return &book[next];
    return nullptr;
}

bool valid(const TsloBook& book, int index) { return index >= 0 && static_cast<size_t>(index) < book.size(); }

std::string price(double v, bool four)
{
    // -1 marks a value that does not apply and shows as "-". The exact comparison matches only a
    // stored -1, not a value that merely rounds to it.
    if (v == -1)
        return "-";
    return formatText(four ? "%0.4lf" : "%0.2lf", v);
}

} // namespace
} // namespace tslo_order_book_detail

std::string BuildTsloReportRequest(const std::string& clientId, const std::string& userId,
                                   const std::string& clientCode)
{
    // The request is pipe-joined as 640, client id, user id, 4, client code and a final 0. For
    // example, "C1", "U1" and "AB" give "ReportData=640|C1|U1|4|AB|0".
    return formatText("ReportData=%d|%s|%s|%d|%s|0", 640, clientId.c_str(), userId.c_str(), 4, clientCode.c_str());
}

TsloOrderInfo ReadTsloRow(const std::vector<std::string>& f, int rowNumber)
{
    using tslo_order_book_detail::at;
    // Fields are read by position; field 28 is never read. Missing numeric fields read 0, and
    // missing texts are copied as empty into the record's fixed buffers.
    TsloOrderInfo r;
    CopyFixedText(r.client_code, at(f, 8));
    CopyFixedText(r.user_id, at(f, 9));
    r.special_order_no = tslo_order_book_detail::toInt(at(f, 0));
    r.field1 = tslo_order_book_detail::toInt(at(f, 1));
    r.token = tslo_order_book_detail::toInt(at(f, 2));
    CopyFixedText(r.segment, at(f, 3));
    CopyFixedText(r.exchange, at(f, 4));
    CopyFixedText(r.field5, at(f, 5));
    CopyFixedText(r.field6, at(f, 6));
    r.field7 = tslo_order_book_detail::toDouble(at(f, 7));
    r.exch_order_no = tslo_order_book_detail::toDouble(at(f, 10));
    CopyFixedText(r.field11, at(f, 11));
    CopyFixedText(r.buy_sell, at(f, 12));
    r.order_qty = tslo_order_book_detail::toInt(at(f, 13));
    r.price = tslo_order_book_detail::toDouble(at(f, 14));
    r.trailing_when = tslo_order_book_detail::toDouble(at(f, 15));
    r.spread = tslo_order_book_detail::toDouble(at(f, 16));
    r.trigger = tslo_order_book_detail::toDouble(at(f, 17));
    // An empty field 18 stores -1, which TsloRowTexts shows as "-". Every other numeric field
    // reads an empty value as 0.
    r.disclosed = at(f, 18).empty() ? -1 : tslo_order_book_detail::toInt(at(f, 18));
    r.traded_qty = tslo_order_book_detail::toInt(at(f, 19));
    CopyFixedText(r.status, at(f, 20));
    CopyFixedText(r.remark, at(f, 21));
    r.leg = tslo_order_book_detail::toInt(at(f, 22));
    r.kind = tslo_order_book_detail::toInt(at(f, 23));
    r.field24 = tslo_order_book_detail::toInt(at(f, 24));
    CopyFixedText(r.activity_time, at(f, 25));
    CopyFixedText(r.field26, at(f, 26));
    r.auto_square_off = static_cast<short>(tslo_order_book_detail::toInt(at(f, 27)));
    r.slo_price = tslo_order_book_detail::toDouble(at(f, 29));
    // row_number is the record's position in this download, as supplied by the caller.
    r.row_number = rowNumber;
    return r;
}

TsloReport ReadTsloReport(std::string_view body, const std::string& clientCode)
{
    TsloReport out;
    // An empty body counts as a server failure: ok stays false, and both a bar text and a box text
    // are set.
    if (body.empty()) {
        out.barText = "Unable to download TSLO Order Report 2";
        out.boxText = "Server Error. Please Try Again...";
        return out;
    }
    std::vector<std::string> records;
    SplitString(body, '~', records);
    // A body that begins with '~' has an empty first record and is treated like a body with no
    // records. The log keeps at most 200 characters of the body.
    if (records.empty() || records[0].empty()) {
        out.boxText = "Unidentified response received from server";
        out.logLine = formatText("Unidentified Response Len <%ld> data : [%.200s]", static_cast<long>(body.size()),
                                 std::string(body).c_str());
        return out;
    }
    std::vector<std::string> header;
    SplitString(records[0], '|', header);
    const std::string& result = tslo_order_book_detail::at(header, 1);
    // The header's field 1 holds the result code, field 2 the message and field 4 the announced
    // row count.
    if (result.empty()) {
        out.boxText = "No response received from server";
        return out;
    }
    const int code = tslo_order_book_detail::toInt(result);
    // A non-zero code leaves ok false and shows header field 2 in a box. The one exception is
    // 1205, which gives ok true with no records and no text.
    if (code != 0) {
        // 1205: the service has no book for the client; said by nothing.
        if (code == 1205)
            out.ok = true;
        else
            out.boxText = tslo_order_book_detail::at(header, 2);
        return out;
    }
    out.ok = true;
    const int announced = tslo_order_book_detail::toInt(tslo_order_book_detail::at(header, 4));
    // The count is widened to long long before 100 is added, so an announced value near INT_MAX
    // cannot overflow in the log line.
    out.logLine = formatText("TSLO Orders Ctr <%lld>", static_cast<long long>(announced) + 100);
    // A zero or negative count is a successful download with no rows.
    if (announced < 1) {
        out.barText = "No TSLO Orders to be downloaded";
        return out;
    }
    std::vector<std::string> rows;
    SplitString(tslo_order_book_detail::at(records, 1), '^', rows);
    for (const std::string& row : rows) {
        // Reading stops at the announced count or at the first empty row, whichever comes first.
        // With announced 2 and rows "a^b^c" there are 2 records; with "a^^b" there is 1.
        if (static_cast<int>(out.records.size()) >= announced || row.empty())
            break;
        std::vector<std::string> f;
        SplitString(row, '|', f);
        // The row number is the record's index in out.records, so the rows are numbered 0, 1, 2
        // and so on.
        out.records.push_back(ReadTsloRow(f, static_cast<int>(out.records.size())));
    }
    out.barText = formatText("TSLO Order Report Downloaded Successfully for Client :%s, Total Orders :%d",
                             clientCode.c_str(), static_cast<int>(out.records.size()));
    return out;
}

bool TsloCanModify(const TsloBook& book, int index)
{
    if (!tslo_order_book_detail::valid(book, index))
        return false;
    const TsloOrderInfo& r = book[index];
    // Kinds 1 and 2 are modified only through leg 1, and only while it trails.
    if (r.kind == 1 || r.kind == 2)
        return r.leg == 1 && tslo_order_book_detail::trails(r.status);
    if (r.kind < 3 || r.kind > 5)
        return false;
    // For kinds 3 to 5, leg 2 can be modified while it trails. Leg 1 can be modified while it is
    // open, or once it is traded if its leg 2 (the next row) trails.
    if (r.leg == 2)
        return tslo_order_book_detail::trails(r.status);
    if (tslo_order_book_detail::open(r.status))
        return true;
    const TsloOrderInfo* leg2 = tslo_order_book_detail::secondLeg(book, index);
    // A traded leg 1 that is the book's last row has no leg 2, so the result is false.
    return std::string_view(r.status) == "TRAD" && leg2 && tslo_order_book_detail::trails(leg2->status);
}

bool TsloCanCancel(const TsloBook& book, int index)
{
    if (!tslo_order_book_detail::valid(book, index))
        return false;
    const TsloOrderInfo& r = book[index];
    // This has the same shape as TsloCanModify, with "not finished" in place of "trails". A kind 1
    // leg 1 with status "OPN" can therefore be cancelled but not modified.
    if (r.kind == 1 || r.kind == 2)
        return r.leg == 1 && !tslo_order_book_detail::finished(r.status);
    if (r.kind < 3 || r.kind > 5)
        return false;
    if (r.leg == 2)
        return !tslo_order_book_detail::finished(r.status);
    if (tslo_order_book_detail::open(r.status))
        return true;
    const TsloOrderInfo* leg2 = tslo_order_book_detail::secondLeg(book, index);
    // A traded leg 1 whose leg 2 is missing or finished cannot be cancelled from this row.
    return std::string_view(r.status) == "TRAD" && leg2 && !tslo_order_book_detail::finished(leg2->status);
}

int TsloFormRecord(const TsloBook& book, int index, int action)
{
    if (!tslo_order_book_detail::valid(book, index))
        return -1;
    const TsloOrderInfo& r = book[index];
    // For actions 2 and 3 on leg 2 of kind 3 or 4, the form opens on the order's leg 1. Kind 5
    // rows and all other actions open on the row itself. For rows {no 7 leg 1, no 7 leg 2}, index
    // 1 with action 3 gives 0.
    if ((action == 2 || action == 3) && (r.kind == 3 || r.kind == 4) && r.leg == 2) {
        // Leg 1 is the record before; a leg 2 first in the book has none.
        if (index == 0 || book[index - 1].special_order_no != r.special_order_no)
            return -1;
        return index - 1;
    }
    return index;
}

std::string TsloExchangeName(std::string_view code) { return ExchangeDisplayName(code); }

const std::vector<std::string>& TsloColumnHeaders()
{
    // The headers match TsloRowTexts' 19 texts one for one. "Trailing Qty / Lot" is the order
    // quantity minus the traded quantity.
    static const std::vector<std::string> headers = {
        "Special Order No.", "Security",      "ME",         "TWXS Order No", "Buy / Sell",
        "Order Qty / Lot",   "Price",         "Trailing When", "Spread",     "Trigger Price",
        "Traded Qty",        "Trailing Qty / Lot", "Status", "Remark",        "Order Leg",
        "Activity Time",     "Disc. Qty",     "User ID",    "SLO Price"};
    return headers;
}

std::vector<std::string> TsloRowTexts(const TsloOrderInfo& r, const std::string& securityName, bool fourDecimals)
{
    return {std::to_string(r.special_order_no),
            securityName,
            TsloExchangeName(FixedTextView(r.exchange)),
            formatText("%0.lf", r.exch_order_no),
            std::string(FixedTextView(r.buy_sell)),
            std::to_string(r.order_qty),
            tslo_order_book_detail::price(r.price, fourDecimals),
            tslo_order_book_detail::price(r.trailing_when, fourDecimals),
            tslo_order_book_detail::price(r.spread, fourDecimals),
            tslo_order_book_detail::price(r.trigger, fourDecimals),
            std::to_string(r.traded_qty),
            // Both come from the server: their difference may not fit an int.
            std::to_string(static_cast<long long>(r.order_qty) - r.traded_qty),
            std::string(FixedTextView(r.status)),
            std::string(FixedTextView(r.remark)),
            std::to_string(r.leg),
            std::string(FixedTextView(r.activity_time)),
            r.disclosed == -1 ? std::string("-") : std::to_string(r.disclosed),
            std::string(FixedTextView(r.user_id)),
            tslo_order_book_detail::price(r.slo_price, fourDecimals)};
}

// Each field passes through CsvField and the fields are joined by commas, with one line feed at
// the end. An empty vector gives just "\n".
std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += CsvField(fields[i]);
    }
    return line + '\n';
}

std::shared_ptr<const TsloBook> TsloBookOf(const std::string& clientCode)
{
    const auto it = tslo_order_book_detail::g_books.find(clientCode);
    // An unknown client gets a fresh empty book rather than null, so callers can iterate without a
    // check. That empty book is not stored.
    return it == tslo_order_book_detail::g_books.end() ? std::make_shared<const TsloBook>() : it->second;
}

// After a re-download every stored order finds its security again; one whose
// security is gone keeps its row without a security (logged).
void FollowTsloBooks(const SecurityTable& before, const SecurityTable& after)
{
    for (auto& [client, book] : tslo_order_book_detail::g_books) {
        // Each book is copied and the copy is re-resolved, so a holder of the old pointer still
        // sees the old security indexes.
        auto moved = std::make_shared<TsloBook>(*book);
        for (TsloOrderInfo& r : *moved) {
            if (r.sec_index < 0)
                continue;
            r.sec_index = ReresolveSecurity(before, after, r.sec_index);
            if (r.sec_index < 0)
                WriteLog(0, formatText("Trailing order %d: its security is no longer in the security file",
                                       r.special_order_no));
        }
        // Every client's book is replaced before booksChanged runs, so the feed is rebuilt at most
        // once per reload.
        book = std::move(moved);
    }
    tslo_order_book_detail::booksChanged();
}

void SetTsloBook(const std::string& clientCode, std::shared_ptr<const TsloBook> book)
{
    // As a static local, the reload callback is registered once, on the first SetTsloBook, and
    // stays registered to program end. Before any book is stored there is nothing to follow.
    static const SecurityReload::Registration reload =
        SecurityReload::instance().add("trailing book", [](const SecurityTable& before, SecurityTable& after) {
            FollowTsloBooks(before, after);
            return SecurityReload::Outcome{};
        });
    // A null book is stored as an empty one, so g_books never holds null and both booksChanged and
    // TsloBookOf can dereference every entry.
    tslo_order_book_detail::g_books[clientCode] = book ? std::move(book) : std::make_shared<const TsloBook>();
    tslo_order_book_detail::booksChanged();
}

void ClearTsloBooks()
{
    tslo_order_book_detail::g_books.clear();
    tslo_order_book_detail::booksChanged();
}

std::vector<int> TsloBookSecurities()
{
    std::lock_guard lock(tslo_order_book_detail::g_securitiesMutex);
    // The caller gets a copy taken under the lock, never a reference to the shared list.
    return tslo_order_book_detail::g_securities;
}

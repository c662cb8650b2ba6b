/*
 * Keeps a watch list's row rules and the process-wide table of list records behind one mutex. The
 * free functions judge a record copy: a row counts when it holds a token and is not removed, and
 * unsaved work means added or removed rows in one of the user's own lists. The table hands out
 * copies through record(), changes records in place through update() and replaceRows(), and holds
 * the naming counter, the group names and the default layout that appendNewList() gives each new
 * list.
 */
#include "watch/base/WatchlistTable.h"

#include "app/base/ExchangeNames.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

bool WatchRowCounts(const WatchRowEntry& row)
{
    // Stored (0) and added (1) rows count; removed (-1) rows and free entries (token 0) do not.
    return row.token > 0 && row.state >= 0;
}

bool WatchlistHasUnsavedWork(const WatchlistRecord& list)
{
    // Special lists (type 2 and up), lists with a negative id and unused records never report
    // unsaved work.
    if (!list.inUse || list.id < 0 || (list.type != 0 && list.type != 1))
        return false;
    // A row removed that the server never held has no token left: nothing of
    // it is lost.
    for (const WatchRowEntry& r : list.rows)
        if (r.token > 0 && r.state != 0)
            return true;
    return false;
}

int CountWatchRows(const WatchlistRecord& list)
{
    int n = 0;
    for (const WatchRowEntry& r : list.rows)
        n += WatchRowCounts(r) ? 1 : 0;
    return n;
}

int FindWatchRowSlot(const WatchlistRecord& list, int token)
{
    // Stops at the first hit in row order, so an earlier free entry wins over a later one holding
    // the token: tokens [5, 0, 7] with token 7 give 1.
    for (size_t i = 0; i < list.rows.size(); ++i)
        if (list.rows[i].token == 0 || list.rows[i].token == token)
            return static_cast<int>(i);
    return -1;
}

const char* ColumnKindCaption(int kind)
{
    // Indexed by ColumnKind, so the order of these captions must follow the enum.
    static const char* const kCaptions[kColumnKinds] = {
        "Bid Prc",   "Bid Qty",  "Ask Prc",     "Ask Qty",      "Last Prc",      "High Prc",
        "Low Prc",   "Wt. Avg",  "Close",       "Open",         "% Change",      "Tot Sell",
        "Tot Buy",   "TTQ",      "Opn Int.",    "Tot Trd Val",  "Last Trd Qty",  "Last Trd Time",
        "Net Chg",   "52Week High", "52Week Low", "High Prc Range", "Low Prc Range",
    };
    return kind >= 0 && kind < kColumnKinds ? kCaptions[kind] : "";
}

const char* WatchExchangeName(std::string_view code) { return ExchangeDisplayName(code); }

WatchlistTable& WatchlistTable::instance()
{
    static WatchlistTable table;
    return table;
}

void WatchlistTable::reset()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_capacity = 0;
    m_ownLists = 0;
    m_newListCounter = 1;
    // Restores every build value except the default column layout, which stays as the last
    // setDefaultLayout() left it.
    m_groupNames = {"My Watchlist"};
}

int WatchlistTable::appendNewList(int type)
{
    std::lock_guard lock(m_mutex);
    WatchlistRecord r;
    r.type = type;
    // With the default of 11 value columns, a new list gets 15 columns.
    r.columnCount = m_defaultCount + kFixedWatchColumns;
    r.kinds = m_defaultKinds;
    r.rowCount = 0;
    r.rowCapacity = 10;
    r.inUse = 1;
    r.chainKind = -1;
    r.chainSecurity = -1;
    const int n = static_cast<int>(m_records.size());
    // Grows by 5 only when the new index reaches the capacity: 5 records with capacity 5 give
    // capacity 10 before the sixth is added.
    if (n >= m_capacity)
        m_capacity = n + 5;
    m_records.push_back(std::move(r));
    return n;
}

int WatchlistTable::newListCounter() const
{
    std::lock_guard lock(m_mutex);
    return m_newListCounter;
}

void WatchlistTable::raiseNewListCounter()
{
    std::lock_guard lock(m_mutex);
    ++m_newListCounter;
}

std::string WatchlistTable::takeFreeListName()
{
    std::lock_guard lock(m_mutex);
    char name[32];
    for (;;) {
        std::snprintf(name, sizeof name, "Watchlist%d", m_newListCounter);
        bool used = false;
        // Compares at most the 75 bytes of the record's name, ignoring case, so a list named
        // "watchlist1" blocks "Watchlist1".
        for (const WatchlistRecord& r : m_records)
            if (strncasecmp(r.name, name, sizeof r.name) == 0) {
                used = true;
                break;
            }
        if (!used)
            break;
        ++m_newListCounter;
    }
    // Moves past the name returned: counter 1 with "Watchlist1" taken returns "Watchlist2" and
    // leaves the counter at 3.
    ++m_newListCounter;
    return name;
}

int WatchlistTable::append(const WatchlistRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
    const int n = static_cast<int>(m_records.size());
    // Here the capacity only rises to the record count; it never falls.
    if (m_capacity < n)
        m_capacity = n;
    return n - 1;
}

int WatchlistTable::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_records.size());
}

int WatchlistTable::capacity() const
{
    std::lock_guard lock(m_mutex);
    return m_capacity;
}

void WatchlistTable::setCapacity(int capacity)
{
    std::lock_guard lock(m_mutex);
    m_capacity = capacity;
}

int WatchlistTable::ownLists() const
{
    std::lock_guard lock(m_mutex);
    return m_ownLists;
}

void WatchlistTable::setOwnLists(int count)
{
    std::lock_guard lock(m_mutex);
    m_ownLists = count;
}

WatchlistRecord WatchlistTable::record(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return {};
    // A copy: changes made to it reach the table only through update() or replaceRows().
    return m_records[static_cast<size_t>(index)];
}

bool WatchlistTable::replaceRows(int index, std::vector<WatchRowEntry> rows, int capacity)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return false;
    WatchlistRecord& r = m_records[static_cast<size_t>(index)];
    // The old rows leave in the parameter; their gridRow pointers are not freed here, since the
    // view owns them.
    r.rows.swap(rows);
    r.rowCount = static_cast<int>(r.rows.size());
    r.rowCapacity = capacity;
    return true;
}

std::vector<std::string> WatchlistTable::groupNames() const
{
    std::lock_guard lock(m_mutex);
    return m_groupNames;
}

int WatchlistTable::groupCount() const
{
    std::lock_guard lock(m_mutex);
    // The names always hold at least "My Watchlist" (reset, setGroups and the initial value all
    // ensure it), so this is never below 0.
    return static_cast<int>(m_groupNames.size()) - 1;
}

void WatchlistTable::setGroups(std::vector<std::string> names)
{
    std::lock_guard lock(m_mutex);
    if (names.empty())
        names.push_back("My Watchlist");
    m_groupNames = std::move(names);
}

void WatchlistTable::setDefaultLayout(int count, const std::array<int32_t, kColumnKinds>& kinds)
{
    std::lock_guard lock(m_mutex);
    m_defaultCount = count;
    m_defaultKinds = kinds;
}

int WatchlistTable::defaultColumnCount() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultCount;
}

std::array<int32_t, kColumnKinds> WatchlistTable::defaultKinds() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultKinds;
}

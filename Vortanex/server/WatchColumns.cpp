/*
 * Stores market-watch column layouts for each user in two files: the default layout as 24
 * little-endian 32-bit integers, and per-list layouts as text lines of numbers, a tab and the list
 * name. The binary file is read whole and rejected unless it is exactly kWatchColumnFileSize bytes
 * with the count and every kind in range; LoadWatchColumns then writes the default, so the next
 * start reads that. Every list operation reads the whole text file into a map, changes the map and
 * rewrites the file whole through writeAtomic, so lines that failed to read are dropped at the
 * next write.
 */
#include "server/WatchColumns.h"

#include "app/base/LogWriter.h"

#include "pf/files.h"

#include <cstdio>
#include <sstream>

// File-local helpers.
namespace {
namespace watch_columns_detail {

void putLe32(std::string& out, int32_t v)
{
    // Least significant byte first: 258 is written as 02 01 00 00, and -1 as four FF bytes through
    // the unsigned cast.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFFu));
}

int32_t getLe32(const std::string& in, size_t at)
{
    // Needs four bytes starting at `at`. ReadWatchColumns checks the size first, so its last read,
    // at offset 92, ends at byte 96.
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + static_cast<size_t>(i)])) << (8 * i);
    return static_cast<int32_t>(u);
}

} // namespace watch_columns_detail
} // namespace

WatchColumnLayout DefaultWatchColumns()
{
    WatchColumnLayout l;
    l.count = 11;
    // The eleven shown kinds come first, then kinds 11 through 22, which fills all 23 places with
    // each kind once.
    const int32_t first[] = {0, 1, 2, 3, 4, 10, 7, 5, 6, 8, 9};
    size_t n = 0;
    for (int32_t k : first)
        l.kinds[n++] = k;
    for (int32_t k = 11; k <= 22; ++k)
        l.kinds[n++] = k;
    return l;
}

std::filesystem::path WatchColumnsFile(const pf::Paths& paths, std::string_view userId)
{
    return paths.data() / ("watch_" + std::string(userId) + ".dat");
}

void SaveWatchColumns(const pf::Paths& paths, std::string_view userId, const WatchColumnLayout& layout)
{
    std::string line = "Default columns ";
    char buf[32];
    // The log line reads like "Default columns -[11]-[0]-[1]..."; 32 bytes hold any long.
    std::snprintf(buf, sizeof buf, "-[%ld]", static_cast<long>(layout.count));
    line += buf;
    for (int32_t k : layout.kinds) {
        std::snprintf(buf, sizeof buf, "-[%ld]", static_cast<long>(k));
        line += buf;
    }
    WriteLog(0, line);

    std::string bytes;
    // 4 bytes of count plus 23 kinds of 4 bytes each make the 96 bytes ReadWatchColumns demands.
    bytes.reserve(kWatchColumnFileSize);
    watch_columns_detail::putLe32(bytes, layout.count);
    for (int32_t k : layout.kinds)
        watch_columns_detail::putLe32(bytes, k);
    // A failed write returns without the saved log line.
    if (!pf::files::writeAtomic(WatchColumnsFile(paths, userId), bytes))
        return;
    WriteLog(0, "Watch data saved to dat file");
}

std::optional<WatchColumnLayout> ReadWatchColumns(const pf::Paths& paths, std::string_view userId)
{
    auto bytes = pf::files::readAll(WatchColumnsFile(paths, userId));
    if (!bytes || bytes->size() != kWatchColumnFileSize)
        return std::nullopt;
    WatchColumnLayout l;
    l.count = watch_columns_detail::getLe32(*bytes, 0);
    // The count must be 0..23 and each kind 0..22; any other value rejects the whole file.
    if (l.count < 0 || l.count > 23)
        return std::nullopt;
    for (size_t i = 0; i < l.kinds.size(); ++i) {
        l.kinds[i] = watch_columns_detail::getLe32(*bytes, 4 * (i + 1));
        if (l.kinds[i] < 0 || l.kinds[i] > 22)
            return std::nullopt;
    }
    return l;
}

WatchColumnLayout LoadWatchColumns(const pf::Paths& paths, std::string_view userId)
{
    // A missing or rejected file is replaced on disk by the default layout.
    if (auto stored = ReadWatchColumns(paths, userId))
        return *stored;
    WatchColumnLayout l = DefaultWatchColumns();
    SaveWatchColumns(paths, userId, l);
    return l;
}

std::filesystem::path ListColumnsFile(const pf::Paths& paths, std::string_view userId)
{
    return paths.data() / ("watchcols_" + std::string(userId) + ".txt");
}

std::map<std::string, WatchColumnLayout> ReadListColumns(const pf::Paths& paths, std::string_view userId)
{
    std::map<std::string, WatchColumnLayout> out;
    const auto text = pf::files::readAll(ListColumnsFile(paths, userId));
    if (!text)
        return out;
    std::istringstream lines(*text);
    std::string line;
    // Example: the line "11 0 1 2 3 4 10 7 5 6 8 9 11 12 ... 22<tab>My list" stores that layout
    // under "My list". A line with no tab, or with nothing after the tab, is skipped, and a later
    // line with the same name replaces an earlier one.
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab + 1 >= line.size())
            continue;
        std::istringstream numbers(line.substr(0, tab));
        WatchColumnLayout l;
        bool ok = static_cast<bool>(numbers >> l.count) && l.count >= 0 && l.count <= 23;
        std::array<bool, 23> seen{};
        for (size_t i = 0; ok && i < l.kinds.size(); ++i) {
            ok = static_cast<bool>(numbers >> l.kinds[i]) && l.kinds[i] >= 0 && l.kinds[i] <= 22;
            // A kind shown twice would be two columns of one value.
            if (ok && static_cast<int>(i) < l.count) {
                // Repeats are checked only among the first `count` kinds, the shown ones; hidden
                // kinds may repeat.
                ok = !seen[static_cast<size_t>(l.kinds[i])];
                seen[static_cast<size_t>(l.kinds[i])] = true;
            }
        }
        if (ok)
            out[line.substr(tab + 1)] = l;
    }
    return out;
}

namespace {
namespace watch_columns_detail {

bool writeListColumns(const pf::Paths& paths, std::string_view userId,
                      const std::map<std::string, WatchColumnLayout>& lists)
{
    std::string text;
    // The map iterates by name, so the file is written in name order.
    for (const auto& [name, l] : lists) {
        text += std::to_string(l.count);
        for (int32_t k : l.kinds)
            text += " " + std::to_string(k);
        text += "\t" + name + "\n";
    }
    return pf::files::writeAtomic(ListColumnsFile(paths, userId), text);
}

} // namespace watch_columns_detail
} // namespace

bool SaveListColumns(const pf::Paths& paths, std::string_view userId, std::string_view listName,
                     const WatchColumnLayout& layout)
{
    // A tab would split the name from its numbers on reading and a line break would end the line,
    // so such names are refused.
    if (listName.empty() || listName.find_first_of("\t\r\n") != std::string_view::npos)
        return false;
    // Read, change, write: every other list's line is kept, and unreadable lines are dropped.
    std::map<std::string, WatchColumnLayout> lists = ReadListColumns(paths, userId);
    lists[std::string(listName)] = layout;
    if (!watch_columns_detail::writeListColumns(paths, userId, lists)) {
        WriteLog(0, "Watch columns of " + std::string(listName) + " not saved");
        return false;
    }
    return true;
}

void MoveListColumns(const pf::Paths& paths, std::string_view userId, std::string_view from, std::string_view to)
{
    std::map<std::string, WatchColumnLayout> lists = ReadListColumns(paths, userId);
    const auto it = lists.find(std::string(from));
    if (it == lists.end())
        return;
    const WatchColumnLayout layout = it->second;
    lists.erase(it);
    // A `to` that is empty or holds a tab or line break only drops the old entry.
    if (!to.empty() && to.find_first_of("\t\r\n") == std::string_view::npos)
        lists[std::string(to)] = layout;
    if (!watch_columns_detail::writeListColumns(paths, userId, lists))
        WriteLog(0, "Watch columns of " + std::string(from) + " not moved");
}

void ForgetListColumns(const pf::Paths& paths, std::string_view userId)
{
    std::error_code ec;
    // The error_code form makes a missing file or a failed removal end quietly instead of
    // throwing.
    std::filesystem::remove(ListColumnsFile(paths, userId), ec);
}

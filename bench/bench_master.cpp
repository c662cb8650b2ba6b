// Loading a 200,000-security master (unpack, parsed as it unpacks, build the
// letter index and token maps): the first load of a fresh process, repeated
// loads, the first login's path (unpack and parse, build from memory, write
// the plain file) and the load from disk, each in wall and CPU time beside a
// limit timed in the same run that does the same work bare, the fastest way
// this code base knows, on the same threads: the project's own unpacker (the
// one the load runs) into fresh memory, its records split as it unpacks on
// the threads the load parses them on (a bare read and a bare split on the
// parser's threads for the load from disk). The first load and its limits
// are each timed in fresh processes of their own, its CPU time against the
// tightest single-thread parse that stores the same values (the goal), its
// wall time against the bare split. The first login's wall time is also
// printed beside the tight parse following the unpack on the same threads,
// which its goal's bare split leaves out, and stage by stage (the unpack with
// its parse beside the tight parse following the unpack; the build of the
// index and maps, which no limit does, alone). The tight parse finds every
// separator sixty-four bytes at a time (the program's parser scans for its
// commas sixteen at a time) and is checked to store what the program's
// parse stores, on one thread and following the unpack.
// Prints every goal with its limit and verdict; exits non-zero on a miss.
#include "server/SecurityFile.h"
#include "server/SecurityMaster.h"
#include "server/SecurityTable.h"

#include "Universe.h"

#include "pf/files.h"
#include "pf/large_memory.h"
#include "pf/lzo.h"
#include "pf/threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_split.h"
#include "bench_timing.h"
#include "bench_verdict.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using benchsplit::splitOnThreads;

namespace {

constexpr int kSecurities = 200'000;

// A master in the extended layout, grouped by first letter as the server
// writes it: equities on both exchanges, stock and index futures and options,
// currency contracts and commodity futures; a few carry the long texts.
std::string generateMaster(int n)
{
    static const char* kMonths[] = {"30DEC26", "28JAN27", "25FEB27"};
    std::string out = "09122026-0-" + std::to_string(n) + "~";
    out.reserve(static_cast<size_t>(n) * 90);
    char buf[512];
    int token = 1;
    for (int i = 0; i < n; ++i) {
        const char letter = static_cast<char>('A' + (i * 26) / n);
        char sym[16];
        std::snprintf(sym, sizeof sym, "%c%05dX", letter, i / 40);
        const int kind = i % 40;
        const char* month = kMonths[i % 3];
        if (kind < 8) {
            std::snprintf(buf, sizeof buf, "%d,NN,%s|EQ,%d,1,5,ACT,1,%.2f,%.2f,0~", token, sym, 500000 + i,
                          1000.0 + i % 977, 500.0 + i % 311);
        } else if (kind < 14) {
            std::snprintf(buf, sizeof buf, "%d,BN,%s|A,%d,1,5,ACT,1,%.2f,%.2f,0~", token, sym, 500000 + i,
                          1000.0 + i % 977, 500.0 + i % 311);
        } else if (kind < 18) {
            std::snprintf(buf, sizeof buf, "%d,NN,%s|FS|%s,0,400,10,ACT,1,0.00,0.00,0~", token, sym, month);
        } else if (kind < 34) {
            std::snprintf(buf, sizeof buf, "%d,NN,%s|%s|%s|%d|%s,0,50,5,ACT,1,0.00,0.00,0~", token, sym,
                          kind < 30 ? "OS" : "OI", month, 100 + 10 * (kind % 16), kind % 2 ? "CE" : "PE");
        } else if (kind < 37) {
            std::snprintf(buf, sizeof buf, "%d,CN,%s|%s|%s|%.4f|CE,0,1,25,ACT,1000,0.00,0.00,0~", token, sym,
                          kind == 34 ? "FC" : "OC", month, 83.25 + kind);
        } else {
            std::snprintf(buf, sizeof buf,
                          "%d,MC,%s|CF|%s,0,100,100,ACT,10,0.00,0.00,0,Rs,1 KG,1,KG,0,0,%s,Gold mini contract,x~",
                          token, sym, month, kind == 39 ? "Delivery at the exchange's vaults" : "");
        }
        out += buf;
        token += 1 + i % 3;
    }
    return out;
}

struct Packed {
    std::string text;
    std::vector<unsigned char> lzo;
};

const Packed& packed()
{
    static const Packed p = [] {
        Packed x;
        x.text = generateMaster(kSecurities);
        x.lzo = pf::lzo::compress(reinterpret_cast<const unsigned char*>(x.text.data()), x.text.size());
        return x;
    }();
    return p;
}

void unpack(pf::lzo::Bytes& out)
{
    const Packed& p = packed();
    if (!pf::lzo::inflate(p.lzo.data(), p.lzo.size(), out, p.lzo.size() * 20))
        std::abort();
}

// As the program unpacks a full master: parsed as it unpacks.
UnpackedSecurityText unpackAndParse()
{
    const Packed& p = packed();
    UnpackedSecurityText u = UnpackSecurityText(p.lzo.data(), p.lzo.size(), p.lzo.size() * 20);
    if (!u.unpacked)
        std::abort();
    return u;
}

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> records;
    records.reserve(kSecurities + 16);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('~', pos);
        records.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return records;
}

// What one timed piece of work cost: wall time and the whole process's CPU
// time (every thread it used), seconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost& operator+=(const Cost& o)
    {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

template <typename F>
Cost timed(F&& f)
{
    const long long w0 = benchtiming::nowNs();
    const long long c0 = benchtiming::processCpuNs();
    f();
    return Cost{double(benchtiming::nowNs() - w0) / 1e9, double(benchtiming::processCpuNs() - c0) / 1e9};
}

// The project's own unpacker (the one the program's load runs) into fresh
// memory of the known size, nothing else on the way: the limits' and the
// tight parse's unpack.
pf::lzo::Bytes unpackBare()
{
    const Packed& p = packed();
    pf::lzo::Bytes out;
    if (!pf::lzo::inflateInSteps(p.lzo.data(), p.lzo.size(), out, p.text.size(), SIZE_MAX, nullptr) ||
        out.size() != p.text.size())
        std::abort();
    return out;
}

std::string_view textOf(const pf::lzo::Bytes& b)
{
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// The machine's limit for a load from the archive, timed in the same run as
// what it bounds and doing the same work on the same threads: the project's
// own unpacker into fresh memory of the known size (as the program's: not
// zero-filled, on large pages, its pages first touched by the unpacker), its
// records split as it unpacks on the threads the program's load parses them
// on (benchsplit::unpackAndSplit).
Cost limitCost(pf::lzo::Bytes* keep = nullptr)
{
    const Packed& p = packed();
    benchsplit::FollowedSplit split;
    const Cost c = timed([&] {
        split = benchsplit::unpackAndSplit(p.lzo.data(), p.lzo.size(), p.text.size());
        // Where the load's own text outlives its timing (the first login's
        // write holds it), so does this one; elsewhere both go inside it.
        // The records' places, like the load's table, outlive it.
        if (!keep)
            pf::lzo::Bytes().swap(split.text);
    });
    if (split.count() != kSecurities)
        std::abort();
    if (keep)
        *keep = std::move(split.text);
    return c;
}

// The tightest plain loop that does a load's work on one thread: the
// project's unpacker into fresh memory of the known size, then one pass over the
// text that finds every separator ('~' between records, ',' between fields,
// '|' between the parts of field 2) sixty-four bytes at a time as bit masks,
// as the shipped parser finds its commas sixteen at a time, and cuts each
// record from them without reading a byte twice; each value is stored once
// into a fresh row (on large pages, as the program's) as the table keeps it:
// integers as integers, prices and strikes as doubles, texts cut to their
// widths, the symbol once for each run of records that share it (a master
// comes grouped by symbol), the display key only where the parts joined by
// '~' do not make it again (as the program keeps it), and the long texts of
// the few records that carry them in strings of their own. No index and no
// look-up maps: those are the program's own work, and the goal leaves room
// for them.
struct TightRow {
    int token, scripCode, lot, tick, multiplier, wtoken;
    double strike, yearHigh, yearLow;
    uint32_t symbol; // its place in the table's symbols
    char exchange[3], instType[3], optionType[3], status[5], expiry[10];
    bool keyOfParts; // else the key is in the table's keys
};
struct TightExtras {
    size_t row;
    std::string priceUnit, priceQuantity, delvuni, description, text1, text2;
    int denominator, aux1, aux2;
};

int tightInt(const char* p, const char* e)
{
    bool neg = p < e && *p == '-';
    p += neg;
    int v = 0;
    for (; p < e && unsigned(*p - '0') < 10; ++p)
        v = v * 10 + (*p - '0');
    return neg ? -v : v;
}

double tightReal(const char* p, const char* e)
{
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    int64_t mant = 0;
    int frac = -1;
    const char* q = p;
    for (; q < e; ++q) {
        if (unsigned(*q - '0') < 10) {
            mant = mant * 10 + (*q - '0');
            frac += frac >= 0;
        } else if (*q == '.' && frac < 0) {
            frac = 0;
        } else {
            break;
        }
    }
    if (q == e && q - p <= 15 && frac <= 8)
        return frac > 0 ? double(mant) / kPow10[frac] : double(mant);
    double v = 0;
    std::from_chars(p, e, v);
    return v;
}

template <size_t N>
void tightText(char (&to)[N], const char* p, const char* e)
{
    const size_t n = std::min(size_t(e - p), N - 1);
    std::memcpy(to, p, n);
    to[n] = 0;
}

// The rows' memory as the program's: a large block on large pages.
struct TightRowsFree {
    size_t count = 0;
    void operator()(TightRow* p) const noexcept { pf::memory::LargeAllocator<TightRow>().deallocate(p, count); }
};

struct TightTable {
    std::unique_ptr<TightRow[], TightRowsFree> rows;
    std::vector<TightExtras> extras;
    std::string symbols;                          // each run's symbol, NUL after each
    std::vector<std::pair<size_t, std::string>> keys; // the rows whose key is its own text
    size_t count = 0;
};

// Where one record's separators are, as the scan finds them.
struct TightCuts {
    const char* from[20];
    const char* to[20];
    int n = 0;                // fields closed
    const char* part[5];      // field 2's parts
    const char* partEnd[5];
    int parts = 0;            // parts closed
    const char* lastSymbol = nullptr; // the previous row's symbol in the text
    size_t lastSymbolLength = 0;
    uint32_t lastSymbolAt = 0;

    void begin(const char* p)
    {
        n = 0;
        parts = 0;
        from[0] = p;
    }
};

// Stores the record whose last field ends at e.
void tightRecord(TightCuts& c, const char* e, TightTable& t)
{
    c.to[c.n++] = e;
    for (int k = c.n; k < 20; ++k)
        c.from[k] = c.to[k] = e;
    const char* const f2 = c.from[2];
    const char* const f2End = c.to[2];
    if (c.n <= 2) // the record ended before field 2: it has no parts
        c.part[0] = f2;
    c.partEnd[c.parts] = f2End;
    for (int k = c.parts + 1; k < 5; ++k)
        c.part[k] = c.partEnd[k] = f2End;
    TightRow& r = t.rows[t.count];
    r.token = tightInt(c.from[0], c.to[0]);
    tightText(r.exchange, c.from[1], c.to[1]);
    // Field 2: symbol|type|expiry|strike|option. The symbol is kept once
    // for each run of records that share it.
    const size_t symbolLength = std::min<size_t>(size_t(c.partEnd[0] - c.part[0]), 31);
    if (!c.lastSymbol || symbolLength != c.lastSymbolLength || std::memcmp(c.part[0], c.lastSymbol, symbolLength) != 0) {
        c.lastSymbolAt = uint32_t(t.symbols.size());
        t.symbols.append(c.part[0], symbolLength);
        t.symbols.push_back('\0');
        c.lastSymbol = c.part[0];
        c.lastSymbolLength = symbolLength;
    }
    r.symbol = c.lastSymbolAt;
    tightText(r.instType, c.part[1], c.partEnd[1]);
    tightText(r.expiry, c.part[2], c.partEnd[2]);
    r.strike = c.part[3] < c.partEnd[3] ? tightReal(c.part[3], c.partEnd[3]) : 0;
    tightText(r.optionType, c.part[4], c.partEnd[4]);
    // The display key is field 2 with '~' for '|': the parts joined, unless
    // a part is empty, there are more than five or the text is cut.
    bool ofParts = c.parts < 5 && f2End - f2 <= 49 && c.partEnd[c.parts] > c.part[c.parts];
    for (int k = 0; k < c.parts; ++k)
        ofParts = ofParts && c.partEnd[k] > c.part[k];
    r.keyOfParts = ofParts;
    if (!ofParts) {
        std::string key(f2, std::min<size_t>(size_t(f2End - f2), 49));
        std::replace(key.begin(), key.end(), '|', '~');
        t.keys.emplace_back(t.count, std::move(key));
    }
    const char* const* from = c.from;
    const char* const* to = c.to;
    r.scripCode = tightInt(from[3], to[3]);
    r.lot = tightInt(from[4], to[4]);
    r.tick = tightInt(from[5], to[5]);
    tightText(r.status, from[6], to[6]);
    r.multiplier = tightInt(from[7], to[7]);
    r.yearHigh = tightReal(from[8], to[8]);
    r.yearLow = tightReal(from[9], to[9]);
    r.wtoken = tightInt(from[10], to[10]);
    if (c.n > 11 && (to[11] > from[11] || to[17] > from[17])) {
        TightExtras& x = t.extras.emplace_back();
        x.row = t.count;
        x.priceUnit.assign(from[11], to[11]);
        x.priceQuantity.assign(from[12], to[12]);
        x.denominator = tightInt(from[13], to[13]);
        x.delvuni.assign(from[14], to[14]);
        x.aux1 = tightInt(from[15], to[15]);
        x.aux2 = tightInt(from[16], to[16]);
        x.description.assign(from[17], to[17]);
        x.text1.assign(from[18], to[18]);
        x.text2.assign(from[19], to[19]);
    }
    ++t.count;
}

// The separators of 64 bytes at q as bits, the first byte's lowest.
inline uint64_t tightSeparators(const char* q)
{
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(','), bar = _mm_set1_epi8('|'), tilde = _mm_set1_epi8('~');
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, comma), _mm_cmpeq_epi8(b, bar)), _mm_cmpeq_epi8(b, tilde));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t(q[k] == ',' || q[k] == '|' || q[k] == '~') << k;
    return mask;
#endif
}

// Parses the records that begin in [p, stop] (up to end) into t's rows,
// after those it holds.
void tightParseRecords(const char* p, const char* stop, const char* const end, TightTable& t, size_t capacity)
{
    if (p >= end || p > stop || t.count >= capacity)
        return;
    TightCuts c;
    c.begin(p);
    const char* record = p;
    // One separator; false when the parse is over.
    auto separator = [&](const char* q) {
        const char ch = *q;
        if (ch == ',') {
            if (c.n < 19) {
                c.to[c.n++] = q;
                c.from[c.n] = q + 1;
                if (c.n == 2)
                    c.part[0] = q + 1;
            }
            return true;
        }
        if (ch == '|') {
            if (c.n == 2 && c.parts < 4) {
                c.partEnd[c.parts++] = q;
                c.part[c.parts] = q + 1;
            }
            return true;
        }
        if (q == record) // an empty record ends the text
            return false;
        tightRecord(c, q, t);
        record = q + 1;
        c.begin(record);
        return record < end && record <= stop && t.count < capacity;
    };
    const char* q = p;
    for (; end - q >= 64; q += 64)
        for (uint64_t mask = tightSeparators(q); mask != 0; mask &= mask - 1)
            if (!separator(q + __builtin_ctzll(mask)))
                return;
    for (; q < end; ++q)
        if ((*q == ',' || *q == '|' || *q == '~') && !separator(q))
            return;
    if (record < end)
        tightRecord(c, end, t);
}

// Fresh rows for a tight table, not zero-filled: each field is written once.
void tightRoom(TightTable& t, size_t capacity)
{
    t.rows = std::unique_ptr<TightRow[], TightRowsFree>(pf::memory::LargeAllocator<TightRow>().allocate(capacity),
                                                        TightRowsFree{capacity});
}

TightTable tightParse(std::string_view text)
{
    TightTable t;
    const char* const end = text.data() + text.size();
    const char* head = static_cast<const char*>(std::memchr(text.data(), '~', text.size()));
    if (!head)
        return t;
    const size_t capacity = kSecurities + 16;
    tightRoom(t, capacity);
    tightParseRecords(head + 1, end, end, t, capacity);
    return t;
}

// The tight parse of a downloaded master as it unpacks, on the threads the
// program's load parses it on (benchsplit::unpackFollowed): each worker
// parses the pieces it takes into rows of its own, with nothing to join: the
// least a parse that follows the unpack on those threads can cost. The text
// and the tables are the caller's, to be let go of outside the timing.
pf::lzo::Bytes tightParseFollowing(std::vector<TightTable>& tables)
{
    const Packed& p = packed();
    const unsigned helpers = benchsplit::followingHelpers();
    tables = std::vector<TightTable>(helpers + 1);
    // Any worker may take every piece; a worker's rows' pages are touched
    // only as it fills them.
    const size_t capacity = kSecurities + 16;
    for (TightTable& t : tables)
        tightRoom(t, capacity);
    return benchsplit::unpackFollowed(p.lzo.data(), p.lzo.size(), p.text.size(), helpers,
                                      [&](size_t worker, const char* from, const char* to) {
                                          tightParseRecords(from, to - 1, to, tables[worker], capacity);
                                      });
}

// Whether the tight row i of t stores what the program's parse stored in s,
// the display key included where the program keeps field 2's own text (an
// option's key is made with its strike formatted).
bool tightRowMatches(const TightTable& t, size_t i, const SecurityRecord& s)
{
    const TightRow& r = t.rows[i];
    const bool option = s.option_type.view().size() > 0;
    std::string key;
    if (!r.keyOfParts) {
        for (const auto& [row, k] : t.keys)
            if (row == i)
                key = k;
    }
    const bool same = r.token == s.token && s.market_exchange == r.exchange &&
                      s.symbol.view() == std::string_view(t.symbols.data() + r.symbol) && s.inst_type == r.instType &&
                      s.expiry == r.expiry && s.option_type == r.optionType && r.strike == s.strike &&
                      r.scripCode == s.scrip_code && r.lot == s.market_lot && r.tick == s.tick_size &&
                      s.status == r.status && r.yearHigh == s.year_high && r.yearLow == s.year_low &&
                      r.wtoken == s.wtoken && (s.multiplier == 0 || s.multiplier == r.multiplier);
    std::string tightKey = key;
    if (r.keyOfParts) {
        tightKey = std::string(t.symbols.data() + r.symbol);
        for (const char* part : {r.instType, r.expiry})
            if (*part)
                tightKey += "~" + std::string(part);
    }
    return same && (option || s.displayKey().view() == (r.keyOfParts ? tightKey : key));
}

// The tight parse stores what the program's parse stores, on one thread and
// as it follows the unpack: every row's values compared (the following
// parse's rows found by their tokens, which the master gives once each). A
// limit that skipped work would be no limit.
bool tightParseMatches(std::string& detail)
{
    const std::string& text = packed().text;
    const TightTable t = tightParse(text);
    std::vector<TightTable> following;
    const pf::lzo::Bytes followed = tightParseFollowing(following);
    size_t onThreads = 0, followingExtras = 0;
    for (const TightTable& f : following) {
        onThreads += f.count;
        followingExtras += f.extras.size();
    }
    const SecurityFileContent c = ParseSecurityText(text, SecurityReading::Full);
    if (t.count != c.rows.size() || onThreads != c.rows.size()) {
        detail = "rows: tight " + std::to_string(t.count) + ", following the unpack " + std::to_string(onThreads) +
                 ", the program's " + std::to_string(c.rows.size());
        return false;
    }
    size_t keys = 0;
    std::vector<size_t> rowOfToken;
    for (size_t i = 0; i < t.count; ++i) {
        const SecurityRecord& s = c.rows[i];
        keys += s.option_type.view().empty();
        if (!tightRowMatches(t, i, s)) {
            detail = "row " + std::to_string(i) + " differs (token " + std::to_string(s.token) + ", key " +
                     std::string(s.displayKey().view()) + ")";
            return false;
        }
        if (s.token >= 0) {
            if (size_t(s.token) >= rowOfToken.size())
                rowOfToken.resize(size_t(s.token) + 1, SIZE_MAX);
            rowOfToken[size_t(s.token)] = i;
        }
    }
    for (const TightTable& f : following)
        for (size_t i = 0; i < f.count; ++i) {
            const int token = f.rows[i].token;
            const size_t row = token >= 0 && size_t(token) < rowOfToken.size() ? rowOfToken[size_t(token)] : SIZE_MAX;
            if (row == SIZE_MAX || !tightRowMatches(f, i, c.rows[row])) {
                detail = "the following parse's row of token " + std::to_string(token) + " differs";
                return false;
            }
        }
    size_t extras = 0;
    for (const SecurityRecord& s : c.rows)
        extras += s.extras != nullptr;
    if (extras != t.extras.size() || extras != followingExtras) {
        detail = "extras: tight " + std::to_string(t.extras.size()) + ", following the unpack " +
                 std::to_string(followingExtras) + ", the program's " + std::to_string(extras);
        return false;
    }
    detail = std::to_string(t.count) + " rows, " + std::to_string(keys) + " display keys and " +
             std::to_string(extras) + " extras as the program stores them, on one thread and following the unpack";
    return true;
}

// The tight parse's cost from the archive on one thread: the project's own
// unpacker, then the parse.
Cost tightCost()
{
    TightTable table;
    const Cost c = timed([&] {
        const pf::lzo::Bytes out = unpackBare();
        table = tightParse(textOf(out));
    });
    if (table.count != kSecurities || table.rows[0].token != 1 || table.extras.empty())
        std::abort();
    return c;
}

// Unpack (as the program does: a buffer grown to fit, never zero-filled) and
// split, the old "bare" figure.
void BM_DecompressAndSplit(benchmark::State& state)
{
    for (auto _ : state) {
        pf::lzo::Bytes out;
        unpack(out);
        const auto records = split(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.counters["securities"] = kSecurities;
    state.counters["packed_bytes"] = static_cast<double>(packed().lzo.size());
    state.counters["text_bytes"] = static_cast<double>(packed().text.size());
}
BENCHMARK(BM_DecompressAndSplit)->Unit(benchmark::kMillisecond);

std::unique_ptr<SecurityTable> build(SecurityFileContent c)
{
    auto table = std::make_unique<SecurityTable>();
    table->build(std::move(c.rows), SecurityTable::Build::Full, c.extended);
    return table;
}

std::unique_ptr<SecurityTable> load()
{
    return build(unpackAndParse().content);
}

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

// Memory the loaded table keeps, measured once in a fresh process (resident
// set growth, the unpacked text already released), without quotes and after
// every security got one.
double g_bytesPerSecurity = 0;
double g_bytesPerQuotedSecurity = 0;

benchverdict::Verdict g_verdict("bench_master");

// Prints the figure and its limit, wall and CPU, per load, and records the
// goal (a ratio of wall times; 0 for none). The CPU time is printed beside
// it: the load spreads over idle processors, so its CPU share is a figure to
// watch, not a goal.
void report(benchmark::State& state, const char* what, const Cost& total, const Cost& limit, double goal,
            const char* limitIs)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = total.wall / n * 1000;
    state.counters["cpu_ms"] = total.cpu / n * 1000;
    state.counters["limit_wall_ms"] = limit.wall / n * 1000;
    state.counters["limit_cpu_ms"] = limit.cpu / n * 1000;
    state.counters["wall_x_limit"] = total.wall / limit.wall;
    state.counters["cpu_x_limit"] = total.cpu / limit.cpu;
    if (goal > 0)
        g_verdict.ratioAtMost(std::string(what) + ", wall", total.wall / n * 1000, limit.wall / n * 1000, goal, "ms",
                              limitIs);
    else
        g_verdict.figure(std::string(what) + ", wall", total.wall / n * 1000, limit.wall / n * 1000, "ms", limitIs);
    g_verdict.figure(std::string(what) + ", CPU", total.cpu / n * 1000, limit.cpu / n * 1000, "ms", limitIs);
}

// Times one load that yields a table, checks the table (after the timing)
// and frees it.
template <typename Load>
Cost timeLoad(benchmark::State& state, Load&& load)
{
    decltype(load()) table;
    const Cost c = timed([&] { table = load(); });
    state.SetIterationTime(c.wall);
    if (!table || table->count() != kSecurities || table->searchToken(1, "NN") != 0)
        std::abort();
    return c;
}

// A full load from the archive in memory, beside the limit, repeated in one
// process (its memory reused).
void BM_FullLoad(benchmark::State& state)
{
    Cost total, limit;
    for (auto _ : state) {
        total += timeLoad(state, load);
        limit += limitCost();
    }
    // Repeated loads reuse what the first one mapped: a figure beside the
    // goal, which is held on the first load of a fresh process.
    report(state, "full load, repeated", total, limit, 0,
           "the project's unpacker, the split following it on the same threads");
    state.counters["securities"] = kSecurities;
    state.counters["bytes_per_security"] = g_bytesPerSecurity;
    state.counters["bytes_per_quoted_security"] = g_bytesPerQuotedSecurity;
    state.counters["sizeof_record"] = sizeof(SecurityRecord);
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

// The disk's part of the first login's limit: the same bytes written to a
// fresh file, flushed, renamed into place and the folder flushed.
void bareWrite(const std::filesystem::path& dir)
{
    const std::string& text = packed().text;
    const auto tmp = dir / "bare.tmp";
    const auto to = dir / "bare.txt";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    for (size_t at = 0; at < text.size();) {
        const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
        if (w <= 0)
            std::abort();
        at += static_cast<size_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), to.c_str()) != 0)
        std::abort();
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// The first login as the program runs it: the downloaded archive unpacked
// (with the program's cap) and parsed as it unpacks, then the program's own
// load of a downloaded master: the table built while the plain file is written
// atomically (flushed, renamed into place) on a thread of its own, timed to
// the table ready for use (the write may go on: the next start needs the
// file, this one does not). Its limit does the same on the same threads: the
// bare write on a thread of its own beside the processor's limit, timed to
// the end of the split. Beside them, not a goal: each write's end, from the
// same start.
void BM_FirstLogin(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("bench_master_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "security.txt";
    Cost total, limit, tight;
    double writtenMs = 0, bareWrittenMs = 0;
    struct {
        double unpack = 0, build = 0, unpacker = 0, tight = 0, split = 0;
    } stages; // seconds
    for (auto _ : state) {
        std::future<bool> written;
        const long long start = benchtiming::nowNs();
        total += timeLoad(state, [&] {
            auto out = std::make_shared<UnpackedSecurityText>(unpackAndParse());
            const std::string_view text = textOf(out->text);
            DownloadedMaster loaded = LoadDownloadedMaster(text, out, file, std::move(out->content));
            written = std::move(loaded.written);
            return std::move(loaded.table);
        });
        if (!written.get())
            std::abort();
        writtenMs += double(benchtiming::nowNs() - start) / 1e6;
        // Each timed piece's text and tables are let go of after its clock
        // stops, as the program's table outlives its timing, and before the
        // next piece starts: each starts as the load does, just after the
        // memory of the piece before it was let go of (fresh large pages
        // come far sooner then: a limit timed while the load's table and
        // text were still held took half as long again).
        std::thread writer;
        long long bareStart = 0, bareEnd = 0;
        {
            pf::lzo::Bytes limitText;
            limit += timed([&] {
                bareStart = benchtiming::nowNs();
                writer = std::thread([&] {
                    bareWrite(dir);
                    bareEnd = benchtiming::nowNs();
                });
                limitCost(&limitText);
            });
            writer.join();
        }
        bareWrittenMs += double(bareEnd - bareStart) / 1e6;
        {
            pf::lzo::Bytes tightText;
            std::vector<TightTable> tightTables;
            tight += timed([&] {
                writer = std::thread([&] { bareWrite(dir); });
                tightText = tightParseFollowing(tightTables);
            });
            writer.join();
        }
        // The same work stage by stage, each alone, beside its tight
        // counterpart: what the table-ready time holds beyond its limit.
        {
            UnpackedSecurityText u;
            stages.unpack += timed([&] { u = unpackAndParse(); }).wall;
            std::unique_ptr<SecurityTable> table;
            stages.build += timed([&] { table = build(std::move(u.content)); }).wall;
        }
        {
            std::vector<TightTable> tables;
            pf::lzo::Bytes followed;
            stages.tight += timed([&] { followed = tightParseFollowing(tables); }).wall;
        }
        {
            benchsplit::FollowedSplit split;
            stages.split += timed([&] {
                                split = benchsplit::unpackAndSplit(packed().lzo.data(), packed().lzo.size(),
                                                                   packed().text.size());
                            }).wall;
        }
        {
            pf::lzo::Bytes bare;
            stages.unpacker += timed([&] { bare = unpackBare(); }).wall;
        }
    }
    std::filesystem::remove_all(dir);
    report(state, "first login, table ready", total, limit, 3.0,
           "the load's limit beside a bare write and flush, to its split's end");
    const double n = static_cast<double>(state.iterations());
    g_verdict.figure("first login, file written", writtenMs / n, bareWrittenMs / n, "ms",
                     "a bare write and flush beside the load's limit");
    // What the goal's limit leaves out, for reading beside it: the tight
    // parse of the same records on the same threads, beside the same write.
    g_verdict.figure("first login, table ready, wall, beside the tight parse", total.wall / n * 1000,
                     tight.wall / n * 1000, "ms",
                     "the project's unpacker, the tight parse following it on the same threads, beside a bare "
                     "write and flush, to the parse's end");
    // Its stages, each alone: the unpack with the parse that follows it
    // beside the tightest way to do the same (the project's unpacker, the
    // tight parse following it on the same threads), the build of the letter
    // index and the token maps (the program's own work, which no limit does)
    // by itself.
    const double ms = 1000 / n;
    g_verdict.figure("first login, stage alone: unpack, parsed as it unpacks", stages.unpack * ms,
                     stages.tight * ms, "ms",
                     "the project's unpacker into fresh memory, the tight parse following it on the same threads");
    char text[400];
    std::snprintf(text, sizeof text,
                  "%.2f ms (letter index and token maps: the program's own work, in no limit); the two stages "
                  "alone %.2f ms, table ready %.2f ms; the goal's limit alone (the unpacker, the split following "
                  "it) %.2f ms; the project's unpacker alone %.2f ms",
                  stages.build * ms, (stages.unpack + stages.build) * ms, total.wall * ms, stages.split * ms,
                  stages.unpacker * ms);
    g_verdict.note("first login, stage alone: build", text);
}
BENCHMARK(BM_FirstLogin)->Unit(benchmark::kMillisecond)->UseManualTime();

// The load of every later login: the plain file read from disk (the page
// cache, as the program's file usually is), parsed and indexed. Its limit
// does the same reading on the same threads: a bare read of the file into
// fresh memory and a bare split on the parser's threads (no decompress: the
// load does none).
void BM_LoadFromDisk(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("bench_master_disk_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "security.lst";
    if (!pf::files::writeAtomic(file, packed().text))
        std::abort();
    const size_t size = packed().text.size();
    Cost total, limit;
    for (auto _ : state) {
        total += timeLoad(state, [&] { return build(LoadSecurity(file.string(), SecurityReading::Full)); });
        limit += timed([&] {
            pf::lzo::Bytes bare(size);
            const int fd = ::open(file.c_str(), O_RDONLY);
            size_t got = 0;
            for (ssize_t r; fd >= 0 && got < size && (r = ::read(fd, bare.data() + got, size - got)) > 0;)
                got += static_cast<size_t>(r);
            if (fd >= 0)
                ::close(fd);
            if (got != size)
                std::abort();
            benchmark::DoNotOptimize(splitOnThreads(std::string_view(reinterpret_cast<const char*>(bare.data()), size)));
        });
    }
    std::filesystem::remove_all(dir);
    report(state, "load from disk", total, limit, 0, "bare read + split on the same threads");
}
BENCHMARK(BM_LoadFromDisk)->Unit(benchmark::kMillisecond)->UseManualTime();

// A fresh process's first load (the one a user waits for: the program loads
// its master once per run, into memory no earlier load has touched) and,
// in another fresh process, the first limit: each child prints its wall and
// CPU seconds.
int freshChild(const std::string& what)
{
    packed(); // generated and packed before the clock starts
    Cost c;
    if (what == "load") {
        std::unique_ptr<SecurityTable> table;
        c = timed([&] { table = load(); });
        if (!table || table->count() != kSecurities)
            return 1;
    } else if (what == "tight") {
        c = tightCost();
    } else {
        c = limitCost();
    }
    std::printf("%.9f %.9f\n", c.wall, c.cpu);
    return 0;
}

Cost runFresh(const std::string& what)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        std::abort();
    self[n] = 0;
    const std::string command = "'" + std::string(self) + "' --fresh=" + what;
    FILE* child = ::popen(command.c_str(), "r");
    Cost c;
    if (!child || std::fscanf(child, "%lf %lf", &c.wall, &c.cpu) != 2)
        std::abort();
    if (::pclose(child) != 0)
        std::abort();
    return c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Fresh processes, in turn a load, its wall limit and the tight parse,
// medians. The wall figure is held against the bare work on the load's
// threads; the CPU figure (every thread's, the helpers that map the rows
// ahead included) against the tight parse on one thread, so that work spread
// over idle processors cannot hide in a short wall time.
void freshLoads(int runs)
{
    std::vector<double> wall, cpu, limitWall, limitCpu, tightWall, tightCpu;
    for (int i = 0; i < runs; ++i) {
        const Cost l = runFresh("load");
        const Cost b = runFresh("limit");
        const Cost t = runFresh("tight");
        wall.push_back(l.wall * 1000);
        cpu.push_back(l.cpu * 1000);
        limitWall.push_back(b.wall * 1000);
        limitCpu.push_back(b.cpu * 1000);
        tightWall.push_back(t.wall * 1000);
        tightCpu.push_back(t.cpu * 1000);
    }
    std::printf("first load of a fresh process (median of %d, parsed as it unpacks, on %u usable processors; "
                "the limit's split following the unpack on %u threads, as the load's parse): wall "
                "%.1f ms, CPU %.1f ms; its limit in a fresh process: wall %.1f ms, CPU %.1f ms; the tight "
                "single-thread parse in a fresh process: wall %.1f ms, CPU %.1f ms\n",
                runs, pf::usableCpus(), benchsplit::followingHelpers() + 1, median(wall), median(cpu),
                median(limitWall), median(limitCpu), median(tightWall), median(tightCpu));
    g_verdict.ratioAtMost("first load of a fresh process, wall", median(wall), median(limitWall), 2.0, "ms",
                          "the project's unpacker, the split following it on the same threads, in a fresh process");
    g_verdict.ratioAtMost("first load of a fresh process, CPU", median(cpu), median(tightCpu), 2.0, "ms",
                          "the project's unpacker, then the tight parse, on one thread, in a fresh process");
}

// The token maps' memory for the test broker's demo universe (its tokens lie
// in a few dense runs far apart, as a real master's do), beside one 4-byte
// slot per token each map holds.
void tokenMapMemory()
{
    constexpr int kDemoSecurities = 200'000;
    const tb::Universe universe(1, kDemoSecurities, 2026, 12, 11);
    SecurityFileContent c = ParseSecurityText(universe.masterText(), SecurityReading::Full);
    const auto table = build(std::move(c));
    if (table->count() != kDemoSecurities)
        std::abort();
    size_t tokens = 0;
    for (const SecurityRecord& r : table->rows()) {
        const bool mapped = std::any_of(std::begin(SecurityTable::kMapExchanges), std::end(SecurityTable::kMapExchanges),
                                        [&](const char* x) { return r.market_exchange == x; });
        tokens += (mapped && r.token >= 0 && r.token < SecurityTable::kMaxArrayToken) + (r.wtoken > 0);
    }
    constexpr double kMiB = 1 << 20;
    g_verdict.figure("token maps, demo universe of 200,000 securities", table->tokenMapBytes() / kMiB,
                     tokens * sizeof(int) / kMiB, "MiB", "one 4-byte slot per token of each map");
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--fresh=", 8) == 0)
            return freshChild(argv[i] + 8);
    packed(); // generate and pack outside the timed loops
    {
        const long before = residentBytes();
        auto table = load();
        g_bytesPerSecurity = static_cast<double>(residentBytes() - before) / table->count();
        QuoteData q;
        q.quote[0] = 1;
        for (int i = 0; i < table->count(); ++i)
            table->row(i).storeQuote(q);
        g_bytesPerQuotedSecurity = static_cast<double>(residentBytes() - before) / table->count();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    freshLoads(5);
    tokenMapMemory();
    {
        std::string detail;
        const bool same = tightParseMatches(detail);
        g_verdict.require("the tight parse stores what the program's parse stores", same, detail);
    }
    g_verdict.atMost("memory per security without a quote", g_bytesPerSecurity, 400, "B", true);
    g_verdict.atMost("memory per security with a quote", g_bytesPerQuotedSecurity, 700, "B", true);
    return g_verdict.finish();
}

#pragma once
// The master's text cut into records as the program's parser cuts it, for
// the limits of the benchmarks that load a master: the same threads, each
// taking the records that begin in its share of the text; and a downloaded
// master's text cut as it unpacks, as the program's load parses it.
#include "server/SecurityFile.h"

#include "pf/lzo.h"
#include "pf/threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace benchsplit {

inline size_t partsFor(size_t bytes)
{
    return SecurityParseThreads(bytes);
}

// Runs share(k, from, stop) for each of `parts` shares of the text, share k
// on a thread of its own (the first on the caller's): a share holds the
// records that begin in [from, stop], and `from` is where its first begins.
template <typename Share>
void onShares(std::string_view text, size_t parts, Share&& share)
{
    const char* const end = text.data() + text.size();
    auto run = [&](size_t k) {
        const char* p = text.data() + text.size() * k / parts;
        if (k > 0) {
            const char* t = static_cast<const char*>(std::memchr(p, '~', static_cast<size_t>(end - p)));
            p = t ? t + 1 : end;
        }
        share(k, p, text.data() + text.size() * (k + 1) / parts);
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k < parts; ++k)
        threads.emplace_back(run, k);
    run(0);
    for (auto& t : threads)
        t.join();
}

// A bare split: every record's place and length stored, on the parser's
// threads. Returns the records.
inline size_t splitOnThreads(std::string_view text)
{
    const size_t parts = partsFor(text.size());
    std::vector<size_t> counts(parts);
    const char* const end = text.data() + text.size();
    onShares(text, parts, [&](size_t k, const char* p, const char* stop) {
        std::vector<std::string_view> records;
        records.reserve(text.size() / 60 / parts + 16);
        while (p < end && p <= stop) {
            const char* t = static_cast<const char*>(std::memchr(p, '~', static_cast<size_t>(end - p)));
            records.emplace_back(p, static_cast<size_t>((t ? t : end) - p));
            if (!t)
                break;
            p = t + 1;
        }
        // The stored places must not be optimised away.
        asm volatile("" : : "r"(records.data()) : "memory");
        counts[k] = records.size();
    });
    size_t n = 0;
    for (size_t c : counts)
        n += c;
    return n;
}

// The helper threads that parse a downloaded master as it unpacks, as the
// program's load starts them (UnpackSecurityText: up to three beside the
// unpacking thread, which joins them once the text is whole).
inline unsigned followingHelpers()
{
    return std::min(pf::usableCpus() - 1, kFollowingParsers);
}

// A downloaded master unpacked by the project's own unpacker on the calling
// thread into fresh memory of the text's known size (on large pages, not
// zero-filled, as the program's), its records handed on while it unpacks,
// as the program's load parses them: each time the unpacker tells of more
// final text, the records since the last piece become a piece once they
// fill some 256 KiB (the unpacking thread looks only for the last '~'), and
// the first of `helpers` threads to be free takes it; the calling thread
// joins them once the text is whole. piece(worker, from, to) is given the
// records in [from, to), `to` just after a '~' or at the text's end;
// worker 0 is the calling thread, 1..helpers the helpers. The header record
// is in no piece. Returns the text; aborts where it does not unpack whole.
template <typename Piece>
pf::lzo::Bytes unpackFollowed(const unsigned char* packed, size_t n, size_t size, unsigned helpers, Piece&& piece)
{
    constexpr size_t kPieceBytes = kFollowingPieceBytes;
    constexpr size_t kStepBytes = kFollowingStepBytes;
    constexpr size_t kClosed = ~(~size_t{0} >> 1);
    std::vector<std::pair<const char*, const char*>> pieces(size / kPieceBytes + 2);
    std::atomic<size_t> state{0}; // pieces published, kClosed once no more come
    std::atomic<size_t> next{0};
    auto work = [&](size_t worker) {
        for (;;) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            size_t s = state.load(std::memory_order_acquire);
            while ((s & ~kClosed) <= k) {
                if (s & kClosed)
                    return;
                state.wait(s, std::memory_order_acquire);
                s = state.load(std::memory_order_acquire);
            }
            piece(worker, pieces[k].first, pieces[k].second);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w <= helpers; ++w)
        threads.emplace_back(work, w);
    pf::lzo::Bytes out;
    const char* begin = nullptr; // the next piece's first record
    size_t published = 0;
    auto publish = [&](const char* to) {
        pieces[published++] = {begin, to};
        begin = to;
        state.store(published, std::memory_order_release);
        state.notify_all();
    };
    const bool whole = pf::lzo::inflateInSteps(packed, n, out, size, kStepBytes, [&](size_t made) {
        const char* const base = reinterpret_cast<const char*>(out.data());
        if (!begin) {
            const char* head = static_cast<const char*>(std::memchr(base, '~', made));
            if (!head)
                return;
            begin = head + 1;
        }
        const char* const final = base + made;
        if (final - begin < static_cast<ptrdiff_t>(kPieceBytes))
            return;
        const char* last = static_cast<const char*>(::memrchr(begin, '~', static_cast<size_t>(final - begin)));
        if (last && last + 1 - begin >= static_cast<ptrdiff_t>(kPieceBytes))
            publish(last + 1);
    });
    if (!whole || out.size() != size || !begin)
        std::abort();
    const char* const end = reinterpret_cast<const char*>(out.data()) + out.size();
    if (begin < end)
        publish(end);
    state.store(published | kClosed, std::memory_order_release);
    state.notify_all();
    work(0);
    for (auto& t : threads)
        t.join();
    return out;
}

// The bare split of a downloaded master as it unpacks (unpackFollowed):
// every record's place and length stored, each worker's in memory of its
// own. The text and the places are the caller's, to let go of when it
// chooses (as a load's table outlives its timing).
struct FollowedSplit {
    pf::lzo::Bytes text;
    std::vector<std::vector<std::string_view>> records; // each worker's
    // The records after the header.
    size_t count() const
    {
        size_t n = 0;
        for (const auto& r : records)
            n += r.size();
        return n;
    }
};

inline FollowedSplit unpackAndSplit(const unsigned char* packed, size_t n, size_t size)
{
    const unsigned helpers = followingHelpers();
    FollowedSplit s;
    s.records.resize(helpers + 1);
    // Any worker may take every piece.
    for (auto& r : s.records)
        r.reserve(size / 60 + 16);
    s.text = unpackFollowed(packed, n, size, helpers, [&](size_t worker, const char* p, const char* end) {
        std::vector<std::string_view>& mine = s.records[worker];
        while (p < end) {
            const char* t = static_cast<const char*>(std::memchr(p, '~', static_cast<size_t>(end - p)));
            mine.emplace_back(p, static_cast<size_t>((t ? t : end) - p));
            if (!t)
                break;
            p = t + 1;
        }
    });
    return s;
}

} // namespace benchsplit

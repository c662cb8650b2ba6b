/*
 * Checks pf::lzo's compress, inflate and inflateInSteps, and holds the stepped unpacker to the
 * LZO1X library itself. Helpers build the data sets: a long, repetitive text list, seeded random
 * bytes, and random data with stretches repeated from far back. They pack that data with the
 * library's fast or thorough packer and unpack it with lzo1x_decompress_safe, which gives the
 * reference bytes and result code. The tests cover round trips, the caller's output bound, damaged
 * or cut input, and stepped unpacking. In each of these a failure must leave the output vector
 * empty, and a success must match the library byte for byte and code for code.
 */
#include "pf/lzo.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace {

// Copies the characters of a string into a byte vector.
std::vector<unsigned char> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Seeded, so every run and every failure sees the same bytes. Each byte keeps the low eight bits
// of one generator output.
std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> out(n);
    for (auto& b : out)
        b = static_cast<unsigned char>(gen());
    return out;
}

// About 5000 short records separated by '~'. Only the index changes much between them, so the data
// compresses well and unpacks as many short instructions.
std::vector<unsigned char> masterList()
{
    std::string s = "20240101-1-5000~";
    for (int i = 0; i < 5000; ++i)
        s += std::to_string(i) + ",RELIANCE" + std::to_string(i % 37) + ",NSE,EQ,1,0.05~";
    return bytes(s);
}

TEST(Lzo, RoundTrips)
{
    ASSERT_TRUE(pf::lzo::init());
    // A second init must also succeed.
    ASSERT_TRUE(pf::lzo::init()); // once is enough, more is harmless
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"master list", masterList()},
        {"incompressible", randomBytes(70000, 1)},
    };
    for (const auto& c : cases) {
        // Even empty input is expected to pack to a non-empty archive.
        const auto packed = pf::lzo::compress(c.data.data(), c.data.size());
        ASSERT_FALSE(packed.empty()) << c.name;
        // Starts with stale bytes, to show that inflate replaces the vector's contents rather than
        // appending to them.
        std::vector<unsigned char> out{1, 2, 3};
        ASSERT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, c.data.size())) << c.name;
        EXPECT_EQ(out, c.data) << c.name;
    }
}

TEST(Lzo, OutputRoomIsABound)
{
    const auto data = masterList();
    const auto packed = pf::lzo::compress(data.data(), data.size());
    std::vector<unsigned char> out;
    int code = 0;
    // One byte less room than the data needs must fail, leave out empty, and report the overrun
    // code.
    EXPECT_FALSE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size() - 1, &code));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(code, -5); // the library's output-overrun code, as callers log it
    EXPECT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size()));
    EXPECT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size() + 1));
    // Room one byte larger than needed still gives exactly the original size, not the room.
    EXPECT_EQ(out.size(), data.size());
    // The archives' rule: room for 20 times the packed size.
    EXPECT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, packed.size() * 20));
}

// Data that packs far better than the first guess: the unzeroed buffer grows
// until it fits, and the caller's bound still holds on every try.
TEST(Lzo, HighlyPackedDataGrowsTheUnzeroedBufferWithinTheBound)
{
    // Three million 'x' bytes with a letter every 4099 bytes, which packs far smaller than the
    // data.
    std::vector<unsigned char> data(3'000'000, 'x');
    for (size_t i = 0; i < data.size(); i += 4099)
        data[i] = static_cast<unsigned char>('a' + i % 26);
    const auto packed = pf::lzo::compress(data.data(), data.size());
    // Eight times the packed size plus 4096 must still be under half the data. The test relies on
    // this to force several growth steps.
    ASSERT_LT(packed.size() * 8 + 4096, data.size() / 2); // several doublings are needed
    pf::lzo::Bytes out;
    // The bound is twice the data, so growth may stop at the real size, and the bytes must then
    // match exactly.
    ASSERT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size() * 2));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin(), data.end()));
    int code = 0;
    // The same bound rule holds on this growing path: one byte short fails with the overrun code
    // and an empty vector.
    EXPECT_FALSE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size() - 1, &code));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(code, -5);
    EXPECT_TRUE(pf::lzo::inflate(packed.data(), packed.size(), out, data.size()));
    EXPECT_EQ(out.size(), data.size());
}

TEST(Lzo, CorruptInputIsRefused)
{
    const auto data = masterList();
    const auto packed = pf::lzo::compress(data.data(), data.size());
    ASSERT_GT(packed.size(), 100u);

    struct Case {
        const char* name;
        std::vector<unsigned char> input;
    };
    std::vector<Case> cases;
    // Every case below must fail and leave the output empty: half the archive, the last byte cut,
    // one extra byte, noise, and no input at all.
    cases.push_back({"truncated", {packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)}});
    cases.push_back({"end marker cut", {packed.begin(), packed.end() - 1}});
    auto trailing = packed;
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing});
    cases.push_back({"noise", randomBytes(4096, 2)});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) {
        std::vector<unsigned char> out;
        EXPECT_FALSE(pf::lzo::inflate(c.input.data(), c.input.size(), out, data.size() * 2)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }

    // Damage anywhere must never read or write out of bounds (the sanitizers
    // watch); a damaged copy may still decode to something.
    const size_t step = std::max<size_t>(1, packed.size() / 300);
    // Flips bits with 0x5A at about 300 evenly spaced positions (a step of at least 1). A copy
    // that still decodes must stay within the bound.
    for (size_t at = 0; at < packed.size(); at += step) {
        auto damaged = packed;
        damaged[at] ^= 0x5A;
        std::vector<unsigned char> out;
        if (pf::lzo::inflate(damaged.data(), damaged.size(), out, data.size())) {
            EXPECT_LE(out.size(), data.size());
        }
    }
}

// The library's own packers: the fast one, and the thorough one, which
// uses every kind of match, far ones included.
std::vector<unsigned char> libraryPacked(const std::vector<unsigned char>& data, bool thorough)
{
    // Room for input that does not compress, plus a margin.
    std::vector<unsigned char> out(data.size() + data.size() / 16 + 64 + 3);
    // Work memory sized by the library's constant for the packer chosen.
    std::vector<unsigned char> work(thorough ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
    // Goes in as the room available and comes back as the packed length, which the resize below
    // keeps.
    lzo_uint len = out.size();
    const int rc = thorough ? lzo1x_999_compress(data.data(), data.size(), out.data(), &len, work.data())
                            : lzo1x_1_compress(data.data(), data.size(), out.data(), &len, work.data());
    EXPECT_EQ(rc, LZO_E_OK);
    out.resize(len);
    return out;
}

// What the library's safe unpacker makes of an archive with room for
// maxOut bytes: its code and what it wrote (all of it on success, the
// bytes before the fault otherwise).
struct LibraryResult {
    int code = 0;
    std::vector<unsigned char> out;
};

LibraryResult libraryUnpacked(const std::vector<unsigned char>& archive, size_t maxOut)
{
    LibraryResult r;
    // The buffer is one byte larger than maxOut, but len tells the library that the room is
    // maxOut.
    r.out.resize(maxOut + 1);
    lzo_uint len = maxOut;
    r.code = lzo1x_decompress_safe(archive.data(), archive.size(), r.out.data(), &len, nullptr);
    // On return len holds the bytes written; it is clamped to maxOut before the vector is cut to
    // it.
    r.out.resize(std::min<size_t>(len, maxOut));
    return r;
}

// Unpacks in steps of `every` and checks each call as it comes: the sizes
// grow by `every` at least (the last call aside), and the bytes below each
// are already the library's. Returns inflateInSteps' result.
struct StepsResult {
    bool ok = false;
    // Starts at 1, which differs from LZO_E_OK (0), so a call that never sets the code cannot pass
    // as a success.
    int code = 1;
    pf::lzo::Bytes out;
    std::vector<size_t> steps;
};

StepsResult unpackedInSteps(const std::vector<unsigned char>& archive, size_t maxOut, size_t every,
                            const std::vector<unsigned char>& expected)
{
    StepsResult r;
    r.ok = pf::lzo::inflateInSteps(
        archive.data(), archive.size(), r.out, maxOut, every,
        [&](size_t made) {
            if (!r.steps.empty()) {
                EXPECT_GT(made, r.steps.back());
            }
            r.steps.push_back(made);
            EXPECT_LE(made, expected.size());
            EXPECT_TRUE(std::equal(r.out.data(), r.out.data() + std::min(made, expected.size()), expected.data()))
                << "bytes below " << made << " are not final";
        },
        &r.code);
    // Checks every gap except the last, which may be short. For example, with every = 1000, the
    // steps 1200, 2300, 2500 pass: the first step is at least 1000, the gap 2300 - 1200 = 1100 is
    // at least 1000, and the final gap of 200 is not checked.
    for (size_t i = 1; i + 1 < r.steps.size(); ++i) {
        EXPECT_GE(r.steps[i] - r.steps[i - 1], every);
    }
    if (r.steps.size() > 1) {
        EXPECT_GE(r.steps[0], every);
    }
    return r;
}

std::vector<unsigned char> withFarRepeats()
{
    // Stretches repeated from 16 to 48 KiB back, past the near matches'
    // reach, and short repeats close by.
    auto data = randomBytes(40000, 7);
    for (size_t back : {size_t{17000}, size_t{33000}, size_t{40000}, size_t{20000}, size_t{47000}}) {
        // Copies 3000 bytes from back bytes before the current end. The first pass copies from
        // 40000 - 17000 = 23000, and the second, at 43311 bytes, copies from 10311.
        const size_t from = data.size() - back;
        for (size_t i = 0; i < 3000; ++i)
            data.push_back(data[from + i]);
        // The 300 random bytes between copies are seeded by the distance, so each gap differs.
        const auto gap = randomBytes(300, static_cast<unsigned>(back));
        data.insert(data.end(), gap.begin(), gap.end());
        data.insert(data.end(), {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'c'});
    }
    return data;
}

TEST(Lzo, StepsUnpackAsTheLibrary)
{
    ASSERT_TRUE(pf::lzo::init());
    // 1000 '=' bytes, a short text, 70000 spaces, then "end": long runs that unpack as a few long
    // matches.
    const std::string longRepeats = std::string(1000, '=') + "BANKNIFTY24DEC52000CE" + std::string(70000, ' ') + "end";
    // Steps come between instructions: text is many short ones, while a
    // run of zeros or random bytes is a few long ones.
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
        bool manySteps = false;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"three bytes", {1, 2, 3}},
        {"master list", masterList(), true},
        {"random bytes", randomBytes(70000, 4)},
        {"zeros", std::vector<unsigned char>(200000, 0)},
        {"long repeats", bytes(longRepeats)},
        {"far repeats", withFarRepeats()},
    };
    for (const auto& c : cases) {
        for (bool thorough : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (thorough ? ", thorough packer" : ", fast packer"));
            const auto archive = libraryPacked(c.data, thorough);
            const LibraryResult library = libraryUnpacked(archive, c.data.size());
            // The library must unpack its own archive; that output is the reference for the step
            // checks.
            ASSERT_EQ(library.code, LZO_E_OK);
            // Steps of 0, of 1000, of about a third of the output, and of SIZE_MAX. The room
            // always exceeds the data by 5, so success never depends on the room being exact.
            for (size_t every : {size_t{0}, size_t{1000}, c.data.size() / 3 + 1, SIZE_MAX}) {
                const StepsResult r = unpackedInSteps(archive, c.data.size() + 5, every, library.out);
                ASSERT_TRUE(r.ok) << every;
                EXPECT_EQ(r.code, LZO_E_OK);
                EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), c.data.begin(), c.data.end())) << every;
                ASSERT_FALSE(r.steps.empty()) << every;
                // Even empty data gets at least one report, and the last report is always the full
                // size.
                EXPECT_EQ(r.steps.back(), c.data.size()) << every;
                if (every == 1000 && c.manySteps) {
                    // At least one report per 2000 bytes on average, which shows that reports do
                    // not wait until the end.
                    EXPECT_GT(r.steps.size(), c.data.size() / 2000) << "the output is told as it comes";
                }
            }
        }
    }
}

TEST(Lzo, StepsRefuseWhatTheLibraryRefuses)
{
    const auto data = withFarRepeats();
    // The corpus holds the two packed forms, then cuts of each at 0, 1 and 3 bytes, at a third, a
    // half, and 3 or 1 bytes short of the end. It adds 150 copies of each, seeded, with one to
    // three single-bit flips apiece, plus noise and a bare end marker.
    std::vector<std::vector<unsigned char>> archives;
    for (bool thorough : {false, true}) {
        const auto packed = libraryPacked(data, thorough);
        archives.push_back(packed);
        for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, packed.size() / 3, packed.size() / 2, packed.size() - 3,
                           packed.size() - 1})
            archives.emplace_back(packed.begin(), packed.begin() + static_cast<long>(cut));
        std::mt19937 gen(thorough ? 11 : 12);
        for (int i = 0; i < 150; ++i) {
            auto damaged = packed;
            for (int flips = 1 + i % 3; flips > 0; --flips)
                damaged[gen() % damaged.size()] ^= static_cast<unsigned char>(1u << (gen() % 8));
            archives.push_back(damaged);
        }
    }
    archives.push_back(randomBytes(3000, 13));
    archives.push_back({0x11, 0, 0}); // the end marker alone: an empty output

    std::set<int> codes;
    for (size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE("archive " + std::to_string(i));
        // Each archive is tried with exactly the data's size as room, and with 100 bytes more.
        for (size_t maxOut : {data.size(), data.size() + 100}) {
            const LibraryResult library = libraryUnpacked(archives[i], maxOut);
            codes.insert(library.code);
            const StepsResult r = unpackedInSteps(archives[i], maxOut, 4096, library.out);
            // Success and the code must match the library's: on success the same bytes and a final
            // report equal to their size, on failure an empty vector.
            ASSERT_EQ(r.ok, library.code == LZO_E_OK) << library.code;
            EXPECT_EQ(r.code, library.code);
            if (r.ok) {
                EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), library.out.begin(), library.out.end()));
                EXPECT_EQ(r.steps.back(), library.out.size());
            } else {
                EXPECT_TRUE(r.out.empty());
            }
        }
    }
    // The corpus must have produced a success and each of the three failure kinds, so every path
    // above was exercised.
    EXPECT_EQ(codes, (std::set<int>{LZO_E_OK, LZO_E_INPUT_OVERRUN, LZO_E_OUTPUT_OVERRUN, LZO_E_LOOKBEHIND_OVERRUN}));

    // Errors the library names.
    const auto packed = pf::lzo::compress(data.data(), data.size());
    auto trailing = packed;
    trailing.push_back(0);
    struct Case {
        const char* name;
        std::vector<unsigned char> archive;
        size_t maxOut;
        int code;
    } cases[] = {
        {"output over the room", packed, data.size() - 1, LZO_E_OUTPUT_OVERRUN},
        {"a byte after the end", trailing, data.size(), LZO_E_INPUT_NOT_CONSUMED},
        {"end marker cut", {packed.begin(), packed.end() - 1}, data.size(), LZO_E_INPUT_OVERRUN},
        {"match before the start", {17 + 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x40, 0xff, 0x11, 0, 0},
         100, LZO_E_LOOKBEHIND_OVERRUN},
        {"no room can be made", packed, SIZE_MAX, LZO_E_OUT_OF_MEMORY},
    };
    for (const auto& c : cases) {
        // Each case starts from stale bytes, which must be gone after the failure.
        pf::lzo::Bytes out{1, 2, 3};
        int code = 0;
        bool stepped = false;
        // Steps of 1 << 20 exceed every output here, and no callback may come before the error is
        // reported.
        EXPECT_FALSE(pf::lzo::inflateInSteps(c.archive.data(), c.archive.size(), out, c.maxOut, 1 << 20,
                                             [&](size_t) { stepped = true; }, &code))
            << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_FALSE(stepped) << c.name;
    }
}

} // namespace

#include "pf/lzo.h"

#include "pf/large_memory.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>

namespace pf::lzo {

bool init()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = lzo_init() == LZO_E_OK; });
    return ok;
}

bool inflate(const unsigned char* in, size_t n, Bytes& out, size_t maxOut, int* libraryCode)
{
    int unused = 0;
    int& code = libraryCode ? *libraryCode : unused;
    code = LZO_E_ERROR;
    out.clear();
    if (!init() || (n > 0 && !in))
        return false;
    // Text packs to a quarter or so: most data fits the first try.
    size_t room = std::min(maxOut, n > (SIZE_MAX - 4096) / 8 ? maxOut : n * 8 + 4096);
    for (;;) {
        try {
            out.resize(room);
        } catch (const std::bad_alloc&) {
            out.clear();
            out.shrink_to_fit();
            code = LZO_E_OUT_OF_MEMORY;
            return false;
        }
        lzo_uint outLen = room;
        int rc = LZO_E_ERROR;
        {
            // A large output is fresh memory that the kernel would map page
            // by page as the unpacker reaches it, costing more than the
            // unpacking: it is on large pages or, where pages are small,
            // helpers map ahead what text usually unpacks to.
            const memory::MapAhead ahead(out.data(), std::min(room, n * 4), memory::mapAheadThreads());
            rc = lzo1x_decompress_safe(in, n, out.data(), &outLen, nullptr);
        }
        code = rc;
        if (rc == LZO_E_OK) {
            out.resize(outLen);
            return true;
        }
        if (rc != LZO_E_OUTPUT_OVERRUN || room >= maxOut) {
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        room = room > maxOut / 2 ? maxOut : room * 2;
    }
}

bool inflate(const unsigned char* in, size_t n, std::vector<unsigned char>& out, size_t maxOut, int* libraryCode)
{
    Bytes unpacked;
    const bool ok = inflate(in, n, unpacked, maxOut, libraryCode);
    out.assign(unpacked.begin(), unpacked.end());
    return ok;
}

namespace {

// The decoder of inflateInSteps. LZO1X is a stream of instructions, each a
// copy of earlier output (a match: distance back, length) followed by 0..3
// literal bytes, or a longer literal run; the first byte may start with a
// literal run of its own, and a far match of distance 0 ends the stream.
// Every bound is checked before the bytes are read or written, in the order
// the library's safe unpacker checks them, so both give the same code for
// the same damage.
class StepDecoder {
public:
    StepDecoder(const unsigned char* in, size_t n, unsigned char* out, size_t room, size_t every,
                const std::function<void(size_t)>& step)
        : m_ipEnd(in + n), m_out(out), m_opEnd(out + room), m_every(every), m_next(every), m_step(step)
    {
    }

    // LZO_E_OK (made() is then the output's length) or the error.
    int run(const unsigned char* ip);
    size_t made() const { return m_made; }

private:
    // Called before a match is copied, after its bounds held: everything
    // below op is final. As every match adds bytes and the end marker is
    // none, the whole output's size told at the end is always a new one.
    void maybeStep(const unsigned char* op)
    {
        const size_t made = static_cast<size_t>(op - m_out);
        if (made < m_next)
            return;
        if (m_step)
            m_step(made);
        m_next = made > SIZE_MAX - m_every ? SIZE_MAX : made + m_every;
    }

    const unsigned char* const m_ipEnd;
    unsigned char* const m_out;
    unsigned char* const m_opEnd;
    const size_t m_every;
    size_t m_next;
    size_t m_made = 0;
    const std::function<void(size_t)>& m_step;
};

// Room for the copies that write a few bytes past their end (later bytes
// overwrite them): a fixed-size copy is one or two moves, a copy of a
// varying size a call.
constexpr size_t kLiteralChunk = 16;
constexpr size_t kMatchChunk = 8;

inline void copyLiterals(unsigned char* op, const unsigned char* ip, size_t count, size_t inLeft, size_t outLeft)
{
    if (count <= kLiteralChunk && inLeft >= kLiteralChunk && outLeft >= kLiteralChunk)
        std::memcpy(op, ip, kLiteralChunk);
    else
        std::memcpy(op, ip, count);
}

// Copies `len` bytes from `dist` back; the copy may overlap what it writes,
// and then repeats the bytes between (as a byte-by-byte copy would).
inline void copyMatch(unsigned char* op, size_t dist, size_t len, size_t outLeft)
{
    const unsigned char* from = op - dist;
    if (dist >= kMatchChunk && outLeft >= len + kMatchChunk) {
        // Each chunk reads bytes at least a chunk behind the one it writes,
        // all of them final by then.
        unsigned char* const end = op + len;
        do {
            std::memcpy(op, from, kMatchChunk);
            op += kMatchChunk;
            from += kMatchChunk;
        } while (op < end);
    } else if (dist == 1) {
        std::memset(op, *from, len);
    } else if (dist >= len) {
        std::memcpy(op, from, len);
    } else {
        for (size_t i = 0; i < len; ++i)
            op[i] = from[i];
    }
}

int StepDecoder::run(const unsigned char* ip)
{
    unsigned char* op = m_out;
    size_t t = 0;
    size_t dist = 0;
    size_t len = 0;
    const auto inLeft = [&] { return static_cast<size_t>(m_ipEnd - ip); };
    const auto outLeft = [&] { return static_cast<size_t>(m_opEnd - op); };
    // A long length: its zero bytes count 255 each, its last byte adds to
    // `base`. False when the input ends inside it.
    const auto addLongLength = [&](size_t base) {
        while (*ip == 0) {
            t += 255;
            ++ip;
            if (inLeft() < 1)
                return false;
        }
        t += base + *ip++;
        return true;
    };

    if (inLeft() < 1)
        return LZO_E_INPUT_OVERRUN;
    if (*ip > 17) {
        // The stream opens with a literal run (or 1..3 literals before a
        // near match).
        t = static_cast<size_t>(*ip++ - 17);
        if (t < 4)
            goto trailingLiterals;
        if (outLeft() < t)
            return LZO_E_OUTPUT_OVERRUN;
        if (inLeft() < t + 3)
            return LZO_E_INPUT_OVERRUN;
        copyLiterals(op, ip, t, inLeft(), outLeft());
        op += t;
        ip += t;
        goto afterLiteralRun;
    }

    for (;;) {
        // An instruction needs its byte and two more: the last instruction,
        // the end marker, is three bytes.
        if (inLeft() < 3)
            return LZO_E_INPUT_OVERRUN;
        t = *ip++;
        if (t >= 16)
            goto match;
        // A literal run of t + 3 bytes; 0 is a long run whose length follows
        // as zero bytes (255 each) and a last byte.
        if (t == 0 && !addLongLength(15))
            return LZO_E_INPUT_OVERRUN;
        if (outLeft() < t + 3)
            return LZO_E_OUTPUT_OVERRUN;
        if (inLeft() < t + 6)
            return LZO_E_INPUT_OVERRUN;
        copyLiterals(op, ip, t + 3, inLeft(), outLeft());
        op += t + 3;
        ip += t + 3;

    afterLiteralRun:
        t = *ip++;
        if (t >= 16)
            goto match;
        // Right after a literal run a short instruction is a three-byte
        // match from 2 KiB or more back.
        dist = 1 + 0x800 + (t >> 2) + (size_t{*ip++} << 2);
        len = 3;
        goto copy;

        for (;;) {
        match:
            if (t >= 64) {
                // Near: 3..8 bytes from up to 2 KiB back.
                dist = 1 + ((t >> 2) & 7) + (size_t{*ip++} << 3);
                len = (t >> 5) + 1;
            } else if (t >= 32) {
                // Up to 16 KiB back, any length.
                t &= 31;
                if (t == 0 && (!addLongLength(31) || inLeft() < 2))
                    return LZO_E_INPUT_OVERRUN;
                dist = 1 + ((ip[0] | size_t{ip[1]} << 8) >> 2);
                ip += 2;
                len = t + 2;
            } else if (t >= 16) {
                // 16 to 48 KiB back, any length; distance 0 ends the stream.
                size_t far = (t & 8) << 11;
                t &= 7;
                if (t == 0 && (!addLongLength(7) || inLeft() < 2))
                    return LZO_E_INPUT_OVERRUN;
                far += (ip[0] | size_t{ip[1]} << 8) >> 2;
                ip += 2;
                if (far == 0) {
                    m_made = static_cast<size_t>(op - m_out);
                    return ip == m_ipEnd ? LZO_E_OK : LZO_E_INPUT_NOT_CONSUMED;
                }
                dist = far + 0x4000;
                len = t + 2;
            } else {
                // After a match's literals: two bytes from up to 1 KiB back.
                dist = 1 + (t >> 2) + (size_t{*ip++} << 2);
                len = 2;
            }

        copy:
            if (dist > static_cast<size_t>(op - m_out))
                return LZO_E_LOOKBEHIND_OVERRUN;
            if (outLeft() < len)
                return LZO_E_OUTPUT_OVERRUN;
            maybeStep(op);
            copyMatch(op, dist, len, outLeft());
            op += len;

            // The low two bits of the instruction's second last byte: the
            // literals that follow the match (none: a new instruction).
            t = ip[-2] & 3u;
            if (t == 0)
                break;

        trailingLiterals:
            if (outLeft() < t)
                return LZO_E_OUTPUT_OVERRUN;
            if (inLeft() < t + 3)
                return LZO_E_INPUT_OVERRUN;
            // At least the next instruction's three bytes follow.
            std::memcpy(op, ip, 4 <= outLeft() ? 4 : t);
            op += t;
            ip += t;
            t = *ip++;
        }
    }
}

} // namespace

bool inflateInSteps(const unsigned char* in, size_t n, Bytes& out, size_t maxOut, size_t every,
                    const std::function<void(size_t made)>& step, int* libraryCode)
{
    int unused = 0;
    int& code = libraryCode ? *libraryCode : unused;
    code = LZO_E_ERROR;
    out.clear();
    if (n > 0 && !in) {
        out.shrink_to_fit();
        return false;
    }
    try {
        // Room made once: the readers of the bytes reported final hold on
        // to them while the rest unpacks. A smaller buffer is let go first
        // rather than copied into the new one.
        if (out.capacity() < maxOut)
            Bytes().swap(out);
        out.resize(maxOut);
    } catch (const std::bad_alloc&) {
        Bytes().swap(out);
        code = LZO_E_OUT_OF_MEMORY;
        return false;
    } catch (const std::length_error&) {
        Bytes().swap(out);
        code = LZO_E_OUT_OF_MEMORY;
        return false;
    }
    int rc = LZO_E_ERROR;
    size_t made = 0;
    try {
        StepDecoder decoder(in, n, out.data(), maxOut, every, step);
        rc = decoder.run(in);
        made = decoder.made();
    } catch (...) {
        out.clear(); // its room stays: see the declaration
        throw;
    }
    code = rc;
    if (rc != LZO_E_OK) {
        out.clear(); // its room stays: see the declaration
        return false;
    }
    out.resize(made);
    if (step)
        step(made);
    return true;
}

std::vector<unsigned char> compress(const unsigned char* in, size_t n)
{
    if (!init())
        return {};
    // The worst case of LZO1X-1 for incompressible input.
    std::vector<unsigned char> out(n + n / 16 + 64 + 3);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint outLen = out.size();
    if (lzo1x_1_compress(in, n, out.data(), &outLen, work.data()) != LZO_E_OK)
        return {};
    out.resize(outLen);
    return out;
}

} // namespace pf::lzo

// The text helpers the broker's request handlers share.
#include "BrokerText.h"

#include <pf/clock.h>
#include <pf/number_text.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace tb::detail {

// Keeps empty pieces: "a,,b" gives "a", "" and "b", a trailing separator adds an empty last piece,
// and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (true) {
        const size_t q = s.find(sep, p);
        out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos)
            return out;
        p = q + 1;
    }
}

// Reverses split for the same separator.
std::string join(const std::vector<std::string>& parts, char sep)
{
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            s += sep;
        s += parts[i];
    }
    return s;
}

// Only leading blanks are skipped. Tabs, a '+' sign, an empty text or a value outside int range
// give the fallback, while trailing text is ignored, so "12ab" reads as 12.
int toInt(const std::string& s, int fallback)
{
    int v = fallback;
    const char* b = s.data();
    while (b < s.data() + s.size() && *b == ' ')
        ++b;
    if (std::from_chars(b, s.data() + s.size(), v).ec != std::errc())
        return fallback;
    return v;
}

// Keeps positive values in first-seen order without repeats: "5,3,5,x,-1" gives 5 and 3.
std::vector<int> tokenList(const std::string& s)
{
    std::vector<int> out;
    for (const std::string& t : split(s, ',')) {
        const int v = toInt(t, -1);
        if (v > 0 && std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(v);
    }
    return out;
}

std::string field(const std::vector<std::string>& f, size_t i)
{
    return i < f.size() ? f[i] : std::string();
}

// Price step in paise: equity and currency ticks are in 1/10000 rupee,
// commodity ticks already in paise.
int64_t tickPaise(const Security* s)
{
    // No security, or an index, steps by 1 paise. Elsewhere the step is at least 1: outside MC a
    // tick of 500 gives 5 paise, and a tick of 50 gives 1.
    if (!s || s->isIndex())
        return 1;
    if (s->exchange == "MC")
        return std::max(1, s->tick);
    return std::max(1, s->tick / 100);
}

// The login switches: the limits columns (0, 1, 8, 10, 13, 52, 53) and
// "Additional Margin" (59) on, trading (12) left to the user type.
std::string defaultLoginFlags()
{
    std::string flags(128, '0');
    for (int i : {0, 1, 8, 10, 13, 52, 53, 59})
        flags[static_cast<size_t>(i)] = '1';
    return flags;
}

// A query's %XX escapes decoded ('+' stays: the terminal encodes blanks as %20).
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded: "a%20b" gives "a b", while "%zz" is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int priceDecimals(const std::string& exchange)
{
    // CN and CB prices show 4 decimals, every other exchange 2.
    return exchange == "CN" || exchange == "CB" ? 4 : 2;
}

namespace {

// A value that rounds to zero at the shown decimals has no sign.
std::string unsignedZero(std::string text)
{
    // "-0.00" becomes "0.00", while "-0.01" keeps its sign.
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

} // namespace

std::string rupeesText(double paise, const std::string& exchange)
{
    return unsignedZero(pf::c_fixed(paise / 100.0, priceDecimals(exchange)));
}

std::string paiseAmountText(double paise, const std::string& exchange)
{
    // The amount is already in paise, so it takes two decimals fewer than a price: two on CN and
    // CB, none elsewhere.
    return unsignedZero(pf::c_fixed(paise, priceDecimals(exchange) - 2));
}

std::string paiseText(int64_t paise)
{
    char buf[32];
    // The magnitude is taken in unsigned arithmetic so even the most negative value does not
    // overflow; -250 gives "-2.50".
    const unsigned long long a = paise < 0 ? 0ULL - static_cast<unsigned long long>(paise)
                                           : static_cast<unsigned long long>(paise);
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", paise < 0 ? "-" : "", a / 100, a % 100);
    return buf;
}

int64_t changeHundredths(int64_t last, int64_t close)
{
    // A close of zero or less gives 0. Otherwise the result is the change in hundredths of a
    // percent, rounded half away from zero: last 10150 against close 10000 gives 150, that is
    // 1.50%.
    if (close <= 0)
        return 0;
    const int64_t num = (last - close) * 10000;
    return (num >= 0 ? num + close / 2 : num - close / 2) / close;
}

std::string clockText(const pf::LocalTime& t)
{
    char when[32];
    std::snprintf(when, sizeof when, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return when;
}

std::string historyTimeText(const pf::LocalTime& t)
{
    char when[32];
    std::snprintf(when, sizeof when, "%02d-%02d-%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                  t.second);
    return when;
}

std::string tradeTimeText(const pf::LocalTime& t)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char when[32];
    // Month 1 picks "Jan" at index 0 and month 12 picks "Dec" at index 11.
    std::snprintf(when, sizeof when, "%02d-%s-%04d %02d:%02d:%02d", t.day, months[(t.month + 11) % 12], t.year, t.hour,
                  t.minute, t.second);
    return when;
}

std::string tradeTimeText()
{
    return tradeTimeText(pf::clock().localNow());
}

std::string exchangeOrderNoText(int64_t orderNo)
{
    return "EX" + std::to_string(orderNo);
}

std::string tradeNoText(int64_t orderNo)
{
    return "TR" + std::to_string(orderNo);
}

std::string bookTradeNoText(int64_t orderNo)
{
    return std::to_string(orderNo + 5000000);
}

std::string timeStamp(const char* fmt)
{
    const pf::LocalTime t = pf::clock().localNow();
    char buf[64];
    // Only "date" gives day/month/year with the time; any other format gives the clock time alone.
    if (std::string(fmt) == "date")
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
    else
        return clockText(t);
    return buf;
}

// A short 8 kHz mono beep for "/alert.wav".
std::string alertWav()
{
    // 1600 samples at 8000 per second last 0.2 s.
    const uint32_t samples = 1600;
    std::string w = "RIFF";
    auto u32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&w](uint16_t v) {
        w += static_cast<char>(v & 0xff);
        w += static_cast<char>(v >> 8);
    };
    // The RIFF size counts the 36 header bytes after this field plus the data. A 16-byte fmt chunk
    // follows: PCM, one channel, 8000 samples and 8000 bytes per second, 1-byte blocks and 8-bit
    // samples.
    u32(36 + samples);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    w += "data";
    u32(samples);
    // The sample flips between two levels every 8 samples, a square wave with a period of 16
    // samples, or 500 Hz.
    for (uint32_t i = 0; i < samples; ++i)
        w += static_cast<char>((i / 8) % 2 ? 0xa0 : 0x60);
    return w;
}

} // namespace tb::detail

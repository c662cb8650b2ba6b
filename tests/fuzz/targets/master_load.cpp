// A large security master: the parse that cuts a text over 1.28 MB into
// pieces read on several threads, and the check that tells a master cut
// short from a whole one. The first byte picks the reading (full or
// incremental) and the count the header declares (0: none); the rest is the
// records. Repeated past the size at which the parse takes threads, they
// make the large text.
// Properties: the large text gives the small one's rows, copy after copy
// (only the first copy's when an empty record ends the text), each the same
// security written the same; the damage check says whole exactly when the
// text holds the complete records its header counts (wholeByTheRule); an
// archive of the records repeated past 20,000 rows, parsed as it unpacks,
// gives the small text's rows copy after copy.
#include "../FuzzTarget.h"

#include "server/SecurityFile.h"

#include "pf/lzo.h"

#include <string>
#include <string_view>
#include <vector>

namespace master_load {

namespace {

// Past twice the parse's piece (640 KiB): the size from which it takes threads.
constexpr size_t kLargeBytes = size_t{1400} << 10;
// Records are padded to this many bytes in the large text.
constexpr size_t kRecordBytes = 512;
// Past the header count from which a master's rows get room ahead.
constexpr size_t kStreamedRows = 20'000;
constexpr size_t kStreamedBytes = size_t{4} << 20;

std::string written(const SecurityRecord& row)
{
    return FormatSecurityRecord(row, true);
}

std::string_view trimmedRecord(std::string_view r)
{
    const size_t a = r.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    return r.substr(a, r.find_last_not_of(" \t\r\n") - a + 1);
}

size_t fieldsOf(std::string_view record)
{
    if (!record.empty() && record.front() == ',')
        record.remove_prefix(1);
    size_t fields = 1;
    for (char c : record)
        fields += c == ',';
    return fields < 20 ? fields : 20;
}

// The wholeness rule, written plainly: the records up to the first empty
// one are exactly the header's count, at least one for a full master; the
// last has every field of the layout of the record before it (the extended
// one, up to the watch token, when that record carries the second 52-week
// field; else a cash scrip's nine, a derivative's eight).
bool wholeByTheRule(const std::string& text, size_t bodyAt, int declared, SecurityReading reading)
{
    if (declared < (reading == SecurityReading::Full ? 1 : 0))
        return false;
    std::vector<std::string_view> records;
    for (size_t at = bodyAt; at < text.size();) {
        size_t end = text.find('~', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view record = trimmedRecord(std::string_view(text).substr(at, end - at));
        if (record.empty())
            break;
        records.push_back(record);
        at = end + 1;
    }
    if (records.size() != size_t(declared))
        return false;
    if (records.empty())
        return true;
    const std::string_view last = records.back();
    const size_t before = fieldsOf(records.size() > 1 ? records[records.size() - 2] : last);
    size_t layout = 0;
    if (before >= 10) {
        layout = before < 11 ? before : 11;
    } else {
        bool extended = false;
        layout = IsCashScrip(ParseSecurityRecord(last, SecurityReading::Full, extended)) ? 9 : 8;
    }
    return fieldsOf(last) >= layout;
}

} // namespace

FUZZ_TARGET(master_load)
{
    if (size < 1)
        return;
    const SecurityReading reading = data[0] & 0x80 ? SecurityReading::Incremental : SecurityReading::Full;
    const int declared = data[0] & 0x7f;
    const std::string header = "12122026-0" + (declared ? "-" + std::to_string(declared) : std::string()) + "~";
    const std::string body(fuzz::text(data + 1, size - 1));

    // The damage check against the rule.
    const std::string text = header + body;
    const SecurityFileContent small = ParseSecurityText(text, reading);
    FUZZ_CHECK(SecurityTextLooksWhole(text, reading) == wholeByTheRule(text, header.size(), declared, reading));

    // The large text: the records, each closed by a '~', again and again.
    // Blanks before a record are not read; they keep the rows of the large
    // text (and the run's memory and time) within a few thousand.
    std::string records;
    for (size_t at = 0; at < body.size() || records.empty();) {
        size_t end = body.find('~', at);
        if (end == std::string::npos)
            end = body.size();
        const size_t length = end - at;
        records.append(length < kRecordBytes ? kRecordBytes - length : 0, ' ');
        records.append(body, at, length);
        records += '~';
        at = end + 1;
    }
    const SecurityFileContent one = ParseSecurityText(header + records, reading);
    std::string large = header;
    large.reserve(kLargeBytes + records.size() + header.size());
    size_t copies = 0;
    while (large.size() < kLargeBytes + header.size()) {
        large += records;
        ++copies;
    }
    const SecurityFileContent many = ParseSecurityText(large, reading);
    // An empty record (blanks between two '~') ends the text in its first copy.
    size_t recordsInOne = 0;
    bool stops = false;
    for (size_t at = 0; at < records.size();) {
        const size_t end = records.find('~', at);
        const std::string_view record = std::string_view(records).substr(at, end - at);
        if (record.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            stops = true;
            break;
        }
        ++recordsInOne;
        at = end + 1;
    }
    FUZZ_CHECK(one.rows.size() == recordsInOne);
    FUZZ_CHECK(many.rows.size() == (stops ? recordsInOne : recordsInOne * copies));
    FUZZ_CHECK(many.header.raw == one.header.raw);
    if (!one.rows.empty())
        FUZZ_CHECK(many.extended == one.extended);
    for (size_t i = 0; i < many.rows.size(); ++i) {
        const SecurityRecord& row = many.rows[i];
        const SecurityRecord& same = one.rows[i % one.rows.size()];
        FUZZ_CHECK(row.token == same.token);
        FUZZ_CHECK(written(row) == written(same));
    }

    // A downloaded master's archive, parsed as it unpacks: the records
    // unpadded, again and again past the count from which the rows get room
    // ahead, under a header that counts them; its rows are the small text's,
    // copy after copy. (For every fourth input: twenty thousand rows are
    // slow to parse in the fuzzer's build.)
    if (reading != SecurityReading::Full || recordsInOne == 0 || (data[0] & 0x60) != 0x60)
        return;
    std::string plain;
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('~', at);
        if (end == std::string::npos)
            end = body.size();
        plain.append(body, at, end - at);
        plain += '~';
        at = end + 1;
    }
    const size_t times = kStreamedRows / recordsInOne + 1;
    if (plain.size() * times > kStreamedBytes)
        return; // records too long to repeat that often within a run's time
    const size_t rows = stops ? recordsInOne : recordsInOne * times;
    std::string streamed = "12122026-0-" + std::to_string(rows) + "~";
    streamed.reserve(streamed.size() + plain.size() * times);
    for (size_t i = 0; i < times; ++i)
        streamed += plain;
    const std::vector<unsigned char> packed =
        pf::lzo::compress(reinterpret_cast<const unsigned char*>(streamed.data()), streamed.size());
    const UnpackedSecurityText got = UnpackSecurityText(packed.data(), packed.size(), streamed.size());
    FUZZ_CHECK(got.unpacked);
    FUZZ_CHECK(got.content.header.raw == "12122026-0-" + std::to_string(rows));
    FUZZ_CHECK(got.content.rows.size() == rows);
    FUZZ_CHECK(got.content.extended == one.extended);
    for (size_t i = 0; i < got.content.rows.size(); ++i) {
        const SecurityRecord& row = got.content.rows[i];
        const SecurityRecord& same = one.rows[i % recordsInOne];
        FUZZ_CHECK(row.token == same.token);
        // Written whole for the first copy and the last.
        if (i < recordsInOne || i + recordsInOne >= rows)
            FUZZ_CHECK(written(row) == written(same));
    }
}

} // namespace master_load

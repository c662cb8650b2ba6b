// A large security master: the parse that cuts a text over 1.28 MB into
// pieces read on several threads, and the check that tells a master cut
// short from a whole one. The first byte picks the reading (full or
// incremental) and the count the header declares (0: none); the rest is the
// records. Repeated past the size at which the parse takes threads, they
// make the large text.
// Properties: a master built from what the records parse to (each row
// written whole, under a header that counts them) is whole and reads back
// the same rows; cut short it is not whole where the cut shows (a record
// lost, the last record with fewer fields than it was written with, or its
// last field cut to nothing), and whole again when only its closing '~' is
// cut; the large text gives the small one's rows, copy after copy (only the
// first copy's when an empty record ends the text), each the same security
// written the same; an archive of the records repeated past 20,000 rows,
// parsed as it unpacks, gives the small text's rows copy after copy.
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

size_t commasIn(std::string_view text)
{
    size_t n = 0;
    for (char ch : text)
        n += ch == ',';
    return n;
}

// A master built from rows: each written whole, under a header counting them.
std::string builtMaster(const SecurityRows& rows, bool extended)
{
    std::string text = "12122026-0-" + std::to_string(rows.size()) + "~";
    for (const SecurityRecord& row : rows)
        text += FormatSecurityRecord(row, extended);
    return text;
}

// The master built from the rows, whole and cut at `cut` (a place within
// its last record, or before it): what its wholeness must be where the cut
// shows, found from the text itself and never from the rule.
void checkBuiltAndCut(const SecurityRows& rows, bool extended, SecurityReading reading, size_t cutAt)
{
    if (rows.empty())
        return;
    const std::string built = builtMaster(rows, extended);
    FUZZ_CHECK(SecurityTextLooksWhole(built, reading));
    const SecurityFileContent again = ParseSecurityText(built, reading);
    FUZZ_CHECK(again.rows.size() == rows.size());
    for (size_t i = 0; i < again.rows.size() && i < rows.size(); ++i)
        FUZZ_CHECK(written(again.rows[i]) == written(rows[i]));
    // Without only its closing '~' it is as whole.
    FUZZ_CHECK(SecurityTextLooksWhole(std::string_view(built).substr(0, built.size() - 1), reading));

    // The last record: from after the '~' before it to its own '~'.
    const size_t closing = built.size() - 1;
    const size_t lastStart = built.rfind('~', closing - 1) + 1;
    const size_t headerEnd = built.find('~') + 1;
    const size_t cut = headerEnd + cutAt % (closing - headerEnd);
    const std::string_view cutText = std::string_view(built).substr(0, cut);
    const bool whole = SecurityTextLooksWhole(cutText, reading);
    if (cut <= lastStart) {
        // A record lost (or the last one before its first character).
        FUZZ_CHECK(!whole);
        return;
    }
    const std::string_view lastWritten = std::string_view(built).substr(lastStart, closing - lastStart);
    const std::string_view lastCut = std::string_view(built).substr(lastStart, cut - lastStart);
    // Its last field cut to nothing, or fewer than the eight fields any
    // layout has: the cut shows.
    if (lastCut.back() == ',' || commasIn(lastCut) < 7)
        FUZZ_CHECK(!whole);
    // Every record is written with the same fields in the extended layout:
    // with one before it, written whole, a last record with fewer is cut.
    if (extended && rows.size() >= 2 && commasIn(lastCut) < commasIn(lastWritten))
        FUZZ_CHECK(!whole);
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

    // The master built from the records' rows, whole and cut at a place the
    // last bytes pick.
    const std::string text = header + body;
    const SecurityFileContent small = ParseSecurityText(text, reading);
    size_t cutAt = 0;
    for (size_t i = size > 4 ? size - 4 : 1; i < size; ++i)
        cutAt = cutAt * 256 + data[i];
    checkBuiltAndCut(small.rows, small.extended, reading, cutAt);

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

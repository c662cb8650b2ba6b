#pragma once
// The text format of "security.lst" and "security_incr.lst": '~'-separated
// records, a "date-number-count" header, then one ','-separated security per
// record; and the three layouts in which a merged master is written back.
#include "server/SecurityRecord.h"

#include "pf/lzo.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf::memory {
class MapAhead;
}

struct SecurityFileHeader {
    std::string raw;  // the header record as read
    std::string date; // up to 10 characters, only shown and copied
    int number = 0;
    int count = 100;  // a count below 1 counts as 100
};

struct SecurityFileContent {
    SecurityFileHeader header;
    SecurityRows rows; // in file order
    bool extended = false;            // a record carried field 9
    bool opened = false;              // the file could be read
};

// Room for the rows of a large master, made before its text is all there
// (while the archive unpacks or the file is read): sized from the header's
// count, on large pages, and where pages are small mapped on helper threads
// meanwhile, so that the parsing threads fill rows whose pages are already
// there instead of all faulting them in at once. A small master, or a text
// whose header is not among the given bytes, gets none.
// Enough of a master's first bytes to hold its header.
constexpr size_t kSecurityHeadBytes = 4096;

class SecurityRowsAhead {
public:
    SecurityRowsAhead();
    // `head`: the text's first bytes, the header record among them.
    explicit SecurityRowsAhead(std::string_view head);
    SecurityRowsAhead(SecurityRowsAhead&&) noexcept;
    SecurityRowsAhead& operator=(SecurityRowsAhead&& other) noexcept;
    ~SecurityRowsAhead(); // waits for the mapping
    // Waits for the mapping and gives the room (empty when none was made).
    SecurityRows take();
    // The room while it is mapped: its rows may be filled meanwhile (the
    // mapping never changes a byte).
    SecurityRows& rows();

private:
    SecurityRows m_rows;
    std::unique_ptr<pf::memory::MapAhead> m_mapping; // maps m_rows' memory
};

// How a file is read: the full load, or the merge's reading of the previous
// full file and of the incremental file (which keys "CM" rows differently).
enum class SecurityReading { Full, Incremental };

// Whether a master text is whole: exactly the records its header counts, up
// to the first empty record, and at least one for a full master (an
// increment may count none, "DDMMYYYY-N-0", and hold none). The records
// before the last are closed by their '~'; the last, with or without its
// '~', is complete: it has every field of its layout (SecurityRecordLayoutFields).
// A text cut inside its last record is not whole.
bool SecurityTextLooksWhole(std::string_view text, SecurityReading reading);
// A record's fields as the reader counts them (a comma at its very start
// counts none; at most 20).
size_t SecurityRecordFieldCount(std::string_view record);
// The fields a complete record has in the layout of the records before it
// (`fieldsBefore`, the field count of the record before; 0 when there is
// none and the record sets its own): the extended layout's eleven (ten when
// those before stop at the second 52-week field), else nine for a cash scrip
// and eight for a derivative.
size_t SecurityRecordLayoutFields(std::string_view record, size_t fieldsBefore);

// Parses a whole master text. Records after the first empty one are ignored.

SecurityFileContent ParseSecurityText(std::string_view text, SecurityReading reading);
// The same into `room`'s memory (see SecurityRowsAhead) when it has room
// enough and not far too much; its rows are dropped first.
SecurityFileContent ParseSecurityText(std::string_view text, SecurityReading reading, SecurityRows room);
// The threads ParseSecurityText parses `bytes` of text on.
size_t SecurityParseThreads(size_t bytes);

// A full master's archive unpacked, and its text parsed as LoadSecurityText
// parses it.
struct UnpackedSecurityText {
    pf::lzo::Bytes text;         // the whole text; empty when it did not unpack
    SecurityFileContent content; // its rows (none when it did not unpack)
    bool unpacked = false;
    int libraryCode = 0; // the unpacker's code, for the log
};
// How UnpackSecurityText parses as it unpacks. The unpacker hands on its
// final text every kFollowingStepBytes (about a thousand records). Whole
// records of some kFollowingPieceBytes (some 4,000: small enough that the
// parse ends soon after the unpacking, large enough that a hand-over costs
// nothing) become a piece for up to kFollowingParsers threads: the unpacking
// makes text some three times as fast as one thread parses it, so three keep
// pace and more would mostly wait (a fresh process's load of 200,000 records
// took a fifth more processor time with seven, for no less wall time). The
// unpacking thread joins them once it is done.
inline constexpr size_t kFollowingStepBytes = size_t{64} << 10;
inline constexpr size_t kFollowingPieceBytes = size_t{256} << 10;
inline constexpr unsigned kFollowingParsers = 3;

// Unpacks `n` bytes of a full master's archive (at most maxOut bytes of
// text) and parses the text as it comes: a large master's first records are
// parsed on other threads while the rest still unpacks, so the table is
// ready soon after the last byte. Logs the header as LoadSecurityText does.
// Throws what the parse throws (std::bad_alloc).
UnpackedSecurityText UnpackSecurityText(const unsigned char* packed, size_t n, size_t maxOut);

// Parses one security record (without its '~') into a cleared record; sets
// `extended` when the record carries field 9. Its extras, if any, are made
// by `extras` when given.
void ParseSecurityRecord(std::string_view record, SecurityReading reading, bool& extended, SecurityRecord& rec,
                         SecurityExtrasBlocks::Maker* extras = nullptr);
SecurityRecord ParseSecurityRecord(std::string_view record, SecurityReading reading, bool& extended);

// The record as the merge writes it back, '~' included.
std::string FormatSecurityRecord(const SecurityRecord& rec, bool extendedFormat);

// Reads a master file whole; `opened` is false (and the content empty) when it
// cannot be read.
SecurityFileContent LoadSecurity(const std::string& fileName, SecurityReading reading = SecurityReading::Full);
// The same for a full master already in memory (a download just unpacked).
SecurityFileContent LoadSecurityText(std::string_view text, SecurityRows room = {});

/*
 * Builds and sends the session's side requests and parses their '|'-separated replies. The
 * encryption-details exchange writes the encryption type into pv_user_info, the trading host and
 * port into g_Config and four extra values into g_EncryptionDetails, so it has to run before any
 * call that reads pv_user_info.encrypt, such as GetWebLinks and EncryptRequest. GetWebLinks
 * rebuilds g_WebLinkTable from a header record and '^'-separated link records. The helpers in
 * server_requests_detail split and trim fields and read whole decimal numbers, falling back to a
 * default instead of failing. UrlEncode percent-encodes text and turns code-page bytes into UTF-8
 * first.
 */
#include "server/ServerRequests.h"

#include "server/ExchangeCancel.h"
#include "server/RequestServer.h"

#include "app/base/SmallUtilities.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MachineDetails.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"

#include "EncryptDecrypt.h"

#include <charconv>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>

// Replaced by GetWebLinks only after an HTTP 200 reply. It is cleared before the reply is parsed,
// so a header that reports an error, or an exception during parsing, leaves it empty.
WebLinkTable g_WebLinkTable;
// Set only by GetEncryptionKeyDetails, from reply fields 8 to 11; a reply with fewer fields leaves
// the older values in place.
EncryptionDetailsValues g_EncryptionDetails;

namespace server_requests_detail {
namespace {

// A web-link reply never announces more links than this; a larger count is cut.
constexpr int kMaxWebLinks = 10000;

// Splits at every separator and keeps empty pieces, so the result always has at least one element:
// "a||b" gives "a", "", "b", and an empty text gives one empty string.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        start = end + 1;
    }
}

// Fields of a reply: empty fields count, a trailing empty one is dropped.
std::vector<std::string> replyFields(std::string_view text)
{
    // An empty reply has no fields at all, where split would give one empty field; "0|OK|" gives
    // "0" and "OK".
    if (text.empty())
        return {};
    std::vector<std::string> out = split(text, '|');
    if (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::string trim(std::string_view text)
{
    // Strips spaces, tabs, CR and LF at both ends; a text made only of those characters becomes
    // empty.
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const size_t e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// A whole decimal number; nullopt for anything else.
std::optional<int> toInt(std::string_view text)
{
    // Surrounding whitespace is allowed, but the rest must be read whole: " 42 " gives 42, while
    // "42x", "+42" and a value beyond int give nullopt, because from_chars reports a partial read
    // or an out-of-range value.
    const std::string t = trim(text);
    int value = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size())
        return std::nullopt;
    return value;
}

int intOr(std::string_view text, int fallback)
{
    return toInt(text).value_or(fallback);
}

std::string field(const std::vector<std::string>& f, size_t i)
{
    // An index past the end reads as an empty field, so short replies never throw here.
    return i < f.size() ? f[i] : std::string();
}

std::string percent(unsigned char c)
{
    // One byte as '%' and two uppercase hex digits; a space becomes "%20".
    return formatText("%%%.2X", static_cast<unsigned>(c));
}

// UTF-8 of one Hebrew code-page byte; empty when the code page leaves it undefined.
std::string cp1255ToUtf8(unsigned char c)
{
    // A converter is opened and closed on each call, so no shift state carries from one byte to
    // the next.
    iconv_t cd = iconv_open("UTF-8", "CP1255");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in[1] = {static_cast<char>(c)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // The converter holds a letter back in case a point follows: flush it.
    if (rc != static_cast<size_t>(-1))
        rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    iconv_close(cd);
    // A byte the code page leaves undefined makes iconv fail or leave the input unread; the caller
    // then percent-encodes the raw byte.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return {};
    return std::string(out, sizeof out - outLeft);
}

void fillWebLink(WebLinkRecord& link, const std::vector<std::string>& f)
{
    // Fields in reply order are label, icon, web id, name, main group, number, pref flags and
    // tooltip. Missing or non-numeric numbers become 0.
    CopyFixedText(link.ButtonLabel, field(f, 0));
    link.IconIndex = static_cast<int16_t>(intOr(field(f, 1), 0));
    link.WebId = intOr(field(f, 2), 0);
    CopyFixedText(link.Name, field(f, 3));
    CopyFixedText(link.MainGroup, field(f, 4));
    link.Number = intOr(field(f, 5), 0);
    CopyFixedText(link.Pref, field(f, 6));
    // Pref[2] holds the link kind; any value other than the four known letters is stored as 'W'.
    const char kind = link.Pref[2];
    if (kind != 'W' && kind != 'B' && kind != 'O' && kind != 'T')
        link.Pref[2] = 'W';
    CopyFixedText(link.ToolTip, field(f, 7));
}

} // namespace
} // namespace server_requests_detail

int GetEncryptionKeyDetails(ExchangeCancel* cancel, EncryptionDetailsOutcome* outcome)
{
    // Every path writes to `out`, which is a local when the caller passes no outcome. It is reset
    // first, so no field survives from an earlier call.
    EncryptionDetailsOutcome ignored;
    EncryptionDetailsOutcome& out = outcome ? *outcome : ignored;
    out = EncryptionDetailsOutcome{};
    try {
        WriteLog(0, "Entry GetEncryptionKeyDetails");
        // The login id sent depends on id_kind: 1 sends the user id, 2 sends the nickname, and any
        // other kind sends an empty id.
        std::string loginId;
        if (pv_user_info.id_kind == 1)
            loginId = std::string(FixedTextView(pv_user_info.user_id));
        else if (pv_user_info.id_kind == 2)
            loginId = std::string(FixedTextView(pv_user_info.nick_name));
        WriteLog(0, "Login Id :" + loginId);
        const std::string text = formatText(
            "ED=19|%d|%s|%s|%s|%d|%s", 4, "MRT382QJ", std::string(FixedTextView(pv_user_info.local_address)).c_str(),
            loginId.c_str(), static_cast<int>(pv_user_info.id_kind), MachineDetails().c_str());
        WriteLog(0, text);
        std::string reply;
        long length = 0;
        // Always Base64: the session's own type is what this reply decides.
        out.http = RequestServer(1, 19, text, reply, length, cancel);
        // A cancelled exchange returns before the reply is read, so nothing from it reaches
        // pv_user_info, g_Config or g_EncryptionDetails.
        if (cancel && cancel->cancelled()) {
            WriteLog(0, "Encryption details request cancelled");
            out.cancelled = true;
            return -1;
        }
        WriteLog(0, reply);

        // Example: "0|OK||2|||host|443|" gives eight fields once the trailing empty one is
        // dropped. Field 3 sets the encryption type to 2, field 6 the host and field 7 the port;
        // fields 8 to 11 are absent, so g_EncryptionDetails keeps its values.
        const std::vector<std::string> f = server_requests_detail::replyFields(reply);
        // With no fields the status is -1; otherwise ReplyStatus interprets field 0.
        const int status = f.empty() ? -1 : ReplyStatus(f[0]);
        // The message is cut to 99 characters, and a missing field gives an empty message.
        const std::string message = server_requests_detail::field(f, 1).substr(0, 99);
        out.replied = !f.empty();
        out.hasStatus = !f.empty() && server_requests_detail::toInt(f[0]).has_value();
        out.status = status;
        out.message = message;
        // A non-numeric encryption field keeps the current type.
        if (f.size() > 3)
            pv_user_info.encrypt = server_requests_detail::intOr(f[3], pv_user_info.encrypt);
        if (f.size() > 6) {
            // The host is replaced only when IsSingleToken accepts the field; otherwise the
            // configured one stays.
            if (IsSingleToken(f[6])) {
                WriteLog(0, "Trade Host :" + f[6]);
                CopyFixedText(g_Config.Trade_Host, f[6]);
            } else {
                WriteLog(0, "Trade Host with a blank or a control character refused");
            }
            WriteLog(0, "Trade Host Set :" + std::string(FixedTextView(g_Config.Trade_Host)));
        }
        if (f.size() > 7) {
            const std::optional<int> port = server_requests_detail::toInt(f[7]);
            // A port that is not a whole number or lies outside 1..65535 is logged and ignored.
            if (!port || *port <= 0 || *port > 65535)
                WriteLog(0, "Trade Port is not valid :" + f[7]);
            else if (g_Config.Trade_Port == 443 && *port != 443)
                // The login and the session would leave TLS.
                WriteLog(0, "Trade Port " + f[7] + " refused: the session stays on 443");
            else
                g_Config.Trade_Port = *port;
        }
        if (f.size() > 8)
            g_EncryptionDetails.text1 = f[8];
        if (f.size() > 9)
            g_EncryptionDetails.text2 = f[9];
        if (f.size() > 10)
            g_EncryptionDetails.value1 = server_requests_detail::intOr(f[10], 0);
        if (f.size() > 11)
            g_EncryptionDetails.value2 = server_requests_detail::intOr(f[11], 0);

        // Status 1 is the only status shown to the user here. The fields applied above stay
        // applied even then.
        if (status == 1) {
            WriteLog(0, message);
            MyMessageBox("Invalid Credential", kProductCaption, MsgOk | MsgIconWarning);
            return -1;
        }
        WriteLog(0, "Exit GetEncryptionKeyDetails");
        // Any other status, 0 included, goes back to the caller unchanged for it to judge.
        return status;
    } catch (...) {
        // An exception returns -1 and keeps whatever fields were applied before it was thrown.
        WriteLog(0, "Exception in GetEncryptionKeyDetails");
        return -1;
    }
}

bool EncryptRequest(std::string_view text, std::string& out)
{
    // Cleared first, so every false return leaves `out` empty.
    out.clear();
    CEncryptDecrypt factory;
    // The encoder for pv_user_info.encrypt is owned here and deleted on return; a type with no
    // encoder gives null.
    std::unique_ptr<CEncryptDecrypt> encoder(factory.GetInstance(pv_user_info.encrypt));
    if (!encoder) {
        WriteLog(0, formatText("Encryption Type is not Valid pv_user_info.encrypt[%d]", pv_user_info.encrypt));
        return false;
    }
    // Only the text before the first NUL is encoded.
    const std::string plain(text.substr(0, text.find('\0')));
    unsigned char* encoded = nullptr;
    const int rc = encoder->GetEncryptData(reinterpret_cast<const unsigned char*>(plain.c_str()), &encoded,
                                           static_cast<int>(plain.size()), 1, 4);
    // The encoded buffer is released with delete[] on failure just as on success.
    if (rc < 0 || !encoded) {
        delete[] encoded;
        WriteLog(0, formatText("Encryption of the request failed [%d]", rc));
        return false;
    }
    // The result is taken as a NUL-terminated string.
    out.assign(reinterpret_cast<const char*>(encoded));
    delete[] encoded;
    return true;
}

int GetWebLinks()
{
    try {
        // The session id sent is the user's own, unless client_index names an existing client,
        // whose id is then sent instead; an index of -1 or one past the end keeps the user's id.
        std::string session(FixedTextView(pv_user_info.session_id));
        const int active = pv_user_info.client_index;
        if (active >= 0 && static_cast<size_t>(active) < g_Session.clients.size())
            session = ClientIdOf(g_Session.clients[static_cast<size_t>(active)]);
        const std::string user(FixedTextView(pv_user_info.user_id));
        const std::string text = formatText("LoginData=1010|%s|%s|%d", user.c_str(), session.c_str(), 4);
        std::string reply;
        long length = 0;
        const int status = RequestServer(pv_user_info.encrypt, 1010, text, reply, length);
        // A 407, or any other status that is not 200, shows a box and returns 0 with the previous
        // table left as it was.
        if (status == 407) {
            MsgBoxOk("Proxy Authentication Failed");
            return 0;
        }
        if (status != 200) {
            MsgBoxInfo(InternetErrorText(status));
            return 0;
        }
        g_WebLinkTable.links.clear();
        // Record 0 (the header) ends at '~', every later record at '^'.
        const size_t tilde = reply.find('~');
        // Without a '~' the whole reply is taken as the header, and no records follow.
        const std::string header = server_requests_detail::trim(std::string_view(reply).substr(0, tilde));
        if (header.empty())
            return 0;
        const std::vector<std::string> h = server_requests_detail::split(header, '|');
        // Header field 1 must read 0; a nonzero value returns -1 with the table already cleared. A
        // missing or non-numeric field reads as 0 and passes.
        if (server_requests_detail::intOr(server_requests_detail::field(h, 1), 0) != 0) {
            WriteLog(0, "WebLinks error :" + header);
            return -1;
        }
        // Header field 3 announces the link count. It is clamped to 0..kMaxWebLinks and sizes the
        // table before any record is read.
        int count = server_requests_detail::intOr(server_requests_detail::field(h, 3), 0);
        if (count < 0)
            count = 0;
        if (count > server_requests_detail::kMaxWebLinks) {
            WriteLog(0, formatText("WebLinks count %d cut to %d", count, server_requests_detail::kMaxWebLinks));
            count = server_requests_detail::kMaxWebLinks;
        }
        std::vector<WebLinkRecord> links(static_cast<size_t>(count));
        size_t filled = 0;
        if (tilde != std::string::npos) {
            const std::vector<std::string> records = server_requests_detail::split(std::string_view(reply).substr(tilde + 1), '^');
            // Records past the announced count are ignored, and the first blank record ends the
            // list. Example: with a count of 3 and records "A|...^B|...^", two links are filled,
            // the trailing empty record stops the loop and filled is left at 2.
            for (size_t i = 0; i < records.size() && i < links.size(); ++i) {
                const std::string record = server_requests_detail::trim(records[i]);
                if (record.empty())
                    break;
                server_requests_detail::fillWebLink(links[i], server_requests_detail::split(record, '|'));
                filled = i + 1;
                WriteLog(0, formatText("Link No :%d, WebLinks : %s, MainGrp : %s", static_cast<int>(i), links[i].Name,
                                       links[i].MainGroup));
            }
        }
        // A header that announces more links than came would leave empty
        // links behind, and an empty panel on the ribbon: only those that came.
        if (filled < links.size()) {
            WriteLog(0, formatText("WebLinks: %d announced, %d sent", count, static_cast<int>(filled)));
            links.resize(filled);
        }
        // The table is replaced only here, after every record has been read.
        g_WebLinkTable.links = std::move(links);
    } catch (...) {
        // An exception still returns 0, and the table then stays cleared.
        WriteLog(0, "Exception while getting WebLinks");
    }
    return 0;
}

std::string UrlEncode(std::string_view text, bool reserved)
{
    // kReserved characters are encoded only when `reserved` is set, kUnsafe characters always.
    // Example: "a b/c" gives "a%20b/c" without reserved and "a%20b%2Fc" with it.
    static constexpr std::string_view kReserved = "$&+,./:;=?@-_!*()'";
    static constexpr std::string_view kUnsafe = " \"<>#{}|\\^~[]`";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            break; // a NUL ends the text
        if (c == '%' || (reserved && kReserved.find(ch) != std::string_view::npos)
            || kUnsafe.find(ch) != std::string_view::npos || c < 32 || c == 127) {
            out += server_requests_detail::percent(c);
        } else if (c >= 0x80) {
            // Every byte of the character's UTF-8 sequence, so that three-byte
            // characters (the shekel and euro signs) arrive whole.
            const std::string utf8 = server_requests_detail::cp1255ToUtf8(c);
            // A byte the code page leaves undefined is sent in its own percent form, so no byte is
            // dropped.
            if (utf8.empty()) {
                out += server_requests_detail::percent(c);
            } else {
                for (const char b : utf8)
                    out += server_requests_detail::percent(static_cast<unsigned char>(b));
            }
        } else {
            // All other printable ASCII characters pass through unchanged.
            out += ch;
        }
    }
    return out;
}

std::string GetSegmentExchanges(std::string_view instrument)
{
    if (instrument == "FC" || instrument == "OC")
        return "NSE-FX";
    if (instrument == "CF" || instrument == "CO" || instrument == "CI")
        return "MCX-CM";
    // Any other code, the empty one included, gives "NSE|BSE".
    return formatText("%s|%s", "NSE", "BSE");
}

#include "FrontDoor.h"

#include "BrokerText.h"
#include "OrderRecord.h"
#include "TestBroker.h"

#include <algorithm>
#include <cctype>

namespace tb {
namespace front_door_detail {
namespace {

RequestParty party(std::string session, std::string user, bool namesUser = true)
{
    RequestParty p;
    p.judged = true;
    p.session = std::move(session);
    p.user = std::move(user);
    p.namesUser = namesUser;
    return p;
}

std::string item(const RequestText& r, const std::string& key)
{
    const auto it = r.items.find(key);
    return it == r.items.end() ? std::string() : it->second;
}

// An order request's records ("OrderData1", "OrderData2", ...): each names
// its session first; a single order names its user where its layout puts
// it, the others (trailing and bracket orders, a conversion) next.
RequestParty orderParty(const RequestText& r)
{
    RequestParty out = party({}, {});
    bool first = true;
    for (const auto& [key, text] : r.items) {
        if (key.rfind("OrderData", 0) != 0 || key.size() == 9)
            continue;
        const std::vector<std::string> f = recordFields(text);
        const SingleOrderRecord single = readSingleOrder(f);
        const std::string session = detail::field(f, 1);
        const std::string user = single.known() ? single.user : detail::field(f, 2);
        if (first) {
            out.session = session;
            out.user = user;
            first = false;
        } else if (session != out.session || user != out.user) {
            out.mixed = "The orders of one request must come from one login";
        }
    }
    return out;
}

// The kinds served to anyone: downloads and pages, the encryption details,
// the special reports, the forgotten-password steps, the market's public
// data, the polling feed and the stream's subscriptions.
bool publicKind(const RecordedRequest& req)
{
    const std::string& path = req.path;
    const std::string& keyword = req.request.keyword;
    if (req.method == "GET")
        return true;
    return (path == "/qtrade/qencdet.exe" && keyword == "ED")
        || ((path == "/qtrade/qnews.exe" || path == "/qtrade/qphone.exe") && keyword == "ReportData")
        || (path == "/qtrade/feeds.exe" && (keyword == "mktcaptok" || keyword == "action"))
        || (path == "/zqvdata/mktdata.exe" && keyword == "data") || (path == "/cgi-bin/feeds" && keyword == "Token")
        || path == "/cgi-bin/Glenvarro/upd_feeds.exe";
}

bool oneOf(const std::string& code, std::initializer_list<const char*> codes)
{
    for (const char* c : codes)
        if (code == c)
            return true;
    return false;
}

} // namespace
} // namespace front_door_detail

RequestParty requestParty(const RecordedRequest& req)
{
    using namespace front_door_detail;
    const RequestText& r = req.request;
    const std::vector<std::string>& f = r.fields;
    const std::string code = r.code();
    const std::string& path = req.path;
    const std::string first = detail::field(f, 1), second = detail::field(f, 2);

    if (path == "/qtrade/qtrade.exe" && r.keyword == "NoOfOrders")
        return orderParty(r);
    if (path == "/qtrade/qbasket.exe" && r.keyword == "OrdReqNo")
        return party(item(r, "SessionId"), item(r, "UserId"));
    if (path == "/qtrade/qrms.exe" && r.keyword == "RiskData")
        return party(first, second);
    if (path == "/qtrade/qreport.exe" && r.keyword == "ReportData") {
        // The feedback names its user first; every other report its session.
        if (code == "810")
            return party(second, first);
        return party(first, second);
    }
    if (path == "/qtrade/Glenvarro.exe" && r.keyword == "WD") {
        // Lists are a user's own; the market's tables (scrip details, the
        // indices, gainers, the option chain, the depth's history) name a
        // session alone.
        if (oneOf(code, {"100", "101", "102", "103", "104", "105", "106", "107", "121"}))
            return party(first, second);
        return party(first, {}, false);
    }
    if (path == "/qtrade/qlogin.exe" && r.keyword == "LoginData") {
        // The login itself, the steps before a session (a password change
        // asked by the login, the security key, the mobile number, the access
        // code) and a crash report, which may come before any login, carry
        // none.
        if (oneOf(code, {"3000", "1004", "1005", "1008", "1009", "1011", "3010"}))
            return {};
        if (code == "1013")
            return party(first, second);
        RequestParty p = party(second, first); // 1001, 1002, 1006, 1010, 3015: user, then session
        if (code == "1002") {
            p.page = true;
            p.mayNameAccount = clientCodeRefusal(second).empty();
            p.forClient = item(r, "ClientUserId");
        }
        return p;
    }
    if (publicKind(req))
        return {};
    // Not a kind of the table: refused, whatever it would have reached.
    RequestParty unknown;
    unknown.judged = true;
    unknown.unknownKind = true;
    return unknown;
}

std::string sessionRefusal(const RequestParty& party, const std::string& sessionUser, bool pageOnly)
{
    if (!party.judged)
        return {};
    if (party.unknownKind)
        return "Unknown request";
    if (!party.mixed.empty())
        return party.mixed;
    if (party.session.empty())
        return "Session not given. Please login again";
    if (sessionUser.empty())
        return "Session expired or not known. Please login again";
    if (party.namesUser && party.user != sessionUser)
        return "User " + party.user.substr(0, 40) + " is not the user of this session";
    if (pageOnly && !party.page)
        return "Please complete the form in your browser and login again";
    return {};
}

std::string refusedReply(const RecordedRequest& req, const std::string& why)
{
    const RequestText& r = req.request;
    const std::string code = r.code();
    const std::string& path = req.path;
    if (path == "/qtrade/qtrade.exe") {
        const std::vector<std::string> f = recordFields(front_door_detail::item(r, "OrderData1"));
        const std::string recordCode = detail::field(f, 0);
        if (recordCode == "110")
            return "160|1|" + why + "||";
        if (recordCode == "121" || recordCode == "122" || recordCode == "123")
            return std::to_string(detail::toInt(recordCode) + 50) + "|1|" + why + "|||0";
        // A single order's own reply with the reason; a record the broker
        // cannot read at all is answered 9999.
        const int code = detail::toInt(recordCode);
        if (code > 0 && std::to_string(code) == recordCode)
            return orderRejection(code, why);
        return "9999|1|0|0|" + why;
    }
    if (path == "/qtrade/qbasket.exe") {
        // One refused leg per leg the basket sends.
        const int legs = std::max(1, std::min(5, detail::toInt(front_door_detail::item(r, "NoOfOrders"))));
        std::string out;
        for (int n = 0; n < legs; ++n)
            out += (n ? "~" : "") + std::string("9999||0|0|") + why;
        return out;
    }
    if (path == "/qtrade/qrms.exe")
        return code == "405" ? "455|1|" + why + "|" + detail::field(r.fields, 3) : code + "|1|" + why + "|0~";
    if (path == "/qtrade/qreport.exe") {
        if (code == "600")
            return "600|1|" + why + "|0~";
        if (code == "610")
            return "611|1|" + why + "|0";
        if (code == "640")
            return "641|1|" + why + "||0";
    }
    // The watch desk answers these two under codes of their own.
    if (path == "/qtrade/Glenvarro.exe" && (code == "104" || code == "117"))
        return std::string(code == "104" ? "154" : "167") + "|1|" + why;
    return code + "|1|" + why;
}

RequestParty feedOpeningParty(const RequestText& opening, const std::string& head)
{
    // "200|address|user|type|segments|count|tokens" on the TCP feed,
    // "200|address|user|type|L|count|tokens|build" on the stream; the
    // session in a header line of the head ("Vortanex-Session: <id>").
    std::string session;
    const std::string name = std::string(kFeedSessionHeader) + ":";
    size_t at = 0;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        const std::string line = head.substr(at, end - at);
        if (line.size() >= name.size()
            && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               })) {
            session = line.substr(name.size());
            session.erase(0, session.find_first_not_of(" \t"));
            session.erase(session.find_last_not_of(" \t") + 1);
            break;
        }
        at = end + 2;
    }
    return front_door_detail::party(session, detail::field(opening.fields, 2));
}

} // namespace tb

// The session desk ("/qtrade/qlogin.exe" "LoginData=", "/qtrade/qphone.exe"
// "ReportData="): the users, the login reply and its scripted statuses and
// fields, logout, password changes and unlock, the security key and access
// code, the web links, and the forgotten-password and one-time-password steps.
#include "TestBroker.h"

#include "BrokerText.h"
#include "Connection.h"
#include "FeedClient.h"
#include "FrontDoor.h"
#include "RequestDecoder.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace tb {
namespace login_desk_detail {
namespace {

// 96 random bits in hex: a session id no one guesses from another, nor
// from how many logins came before it.
std::string newSessionId()
{
    // 12 bytes become 24 hex characters, high nibble first. A failure throws rather than handing
    // out a predictable id.
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("testbroker: no random bytes for a session id");
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace
} // namespace login_desk_detail

// Empty when the code may be used. Exactly 5 characters, each a letter or digit: "AB123" passes,
// while "AB12" and "AB-12" are refused.
std::string clientCodeRefusal(const std::string& code)
{
    const bool plain = std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    if (code.size() != 5 || !plain)
        return "a client code is 5 letters and digits, as every client box of the terminal takes one (\"" + code
            + "\" is not)";
    return {};
}

// Empty when accepted. The id is 1 to 10 letters, digits or '_'; the password is 1 to 10 of any
// characters. The "digest:" prefix is kept out because digestOf treats a stored password with it
// as a digest already. The message quotes at most 40 characters of the id.
std::string userRefusal(const std::string& id, const std::string& password)
{
    const bool plain = std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    if (id.empty() || id.size() > 10 || !plain)
        return "a user id is 1 to 10 letters, digits or '_', as the terminal's login takes one (\"" + id.substr(0, 40)
            + "\" is not)";
    if (password.empty() || password.size() > 10)
        return "a password is 1 to 10 characters, as the terminal's login takes one";
    if (password.rfind("digest:", 0) == 0)
        return "a password may not begin with \"digest:\" (the broker keeps a changed password's digest so)";
    return {};
}

// Re-adding a user keeps its listed clients and, when no client code is given, its earlier
// account. A new account comes from the id's letters and digits, upper-cased, first five, padded
// with '0': "ab_c" gives "ABC00". If another user holds that code, CL001, CL002 and so on are
// tried until one is free. The user's own entry never counts as taken.
void TestBroker::addUser(const std::string& id, const std::string& password, const std::string& name,
                         const std::string& clientCode, char userType)
{
    std::lock_guard lock(m_mutex);
    std::string account = clientCode;
    const auto known = m_users.find(id);
    if (account.empty() && known != m_users.end())
        account = known->second.clientCode;
    if (account.empty()) {
        // An account of its own that the terminal takes: the id when it is
        // a client code, else its letters and digits made up to five, else
        // a number of the broker's; never another user's account.
        const auto taken = [this, &id](const std::string& code) {
            return std::any_of(m_users.begin(), m_users.end(),
                               [&](const auto& u) { return u.first != id && u.second.clientCode == code; });
        };
        std::string base;
        for (unsigned char c : id)
            if (std::isalnum(c) && base.size() < 5)
                base += static_cast<char>(std::toupper(c));
        if (base.size() < 5)
            base.append(5 - base.size(), '0');
        account = base;
        for (int n = 1; taken(account); ++n) {
            char made[16];
            std::snprintf(made, sizeof made, "CL%03d", n);
            account = made;
        }
    }
    // Copied before the assignment replaces the whole entry.
    std::set<std::string> clients = known != m_users.end() ? known->second.clients : std::set<std::string>();
    m_users[id] = User{password, name, account, userType, std::move(clients)};
}

// Duplicates collapse in the set; an unknown user is ignored.
void TestBroker::listClients(const std::string& user, std::vector<std::string> clients)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_users.find(user);
    if (it != m_users.end())
        it->second.clients.insert(clients.begin(), clients.end());
}

// nullopt for an unknown user. The user's own code is always included; listed clients are added
// only for types 'D' and 'A', so a 'C' user's list is ignored.
std::optional<std::set<std::string>> TestBroker::accountsOf(const std::string& user) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_users.find(user);
    if (it == m_users.end())
        return std::nullopt;
    std::set<std::string> accounts{it->second.clientCode};
    if (it->second.type == 'D' || it->second.type == 'A')
        accounts.insert(it->second.clients.begin(), it->second.clients.end());
    return accounts;
}

// Takes m_mutex through accountsOf, so callers must not hold it.
std::string TestBroker::accountRefusal(const std::string& user, const std::string& client) const
{
    const std::optional<std::set<std::string>> accounts = accountsOf(user);
    if (!accounts)
        return "User " + user + " is not known to the broker";
    if (accounts->count(client) == 0)
        return "Client " + client + " is not an account of user " + user;
    return {};
}

// With allClients or an empty client, *accounts receives every account of the user; otherwise only
// the named client, if it is the user's. `accounts` is written only when the result is empty, and
// must then be non-null.
std::string TestBroker::reportRefusal(const std::string& user, const std::string& client, bool allClients,
                                      std::set<std::string>* accounts) const
{
    const std::optional<std::set<std::string>> mine = accountsOf(user);
    if (!mine)
        return "User " + user + " is not known to the broker";
    if (allClients || client.empty()) {
        *accounts = *mine;
        return {};
    }
    if (mine->count(client) == 0)
        return "Client " + client + " is not an account of user " + user;
    *accounts = {client};
    return {};
}

// Queued statuses are used first in, first out by loginReply, one per login and ahead of the
// credential check. An empty message takes the status's default text.
void TestBroker::scriptLogin(int status, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_loginScript.emplace_back(status, message);
}

// Numbers are 1-based fields of the login reply. Numbers outside the reply's range are stored but
// never applied.
void TestBroker::setLoginField(int field, const std::string& value, bool clear)
{
    std::lock_guard lock(m_mutex);
    if (clear)
        m_loginFields.erase(field);
    else
        m_loginFields[field] = value;
}

// The raw MD5 digest, base64-encoded; this is what a login's field 2 and a 1006 unlock are
// compared with.
std::string TestBroker::md5Base64(const std::string& text) const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    return base64Encode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

std::string TestBroker::digestOf(const std::string& password) const
{
    // After a change by digest only the digest is known.
    return password.rfind("digest:", 0) == 0 ? password.substr(7) : md5Base64(password);
}

// Replaces the list the 1010 reply serves.
void TestBroker::setWebLinks(std::vector<std::string> records)
{
    std::lock_guard lock(m_mutex);
    m_webLinks = std::move(records);
}

std::vector<std::string> TestBroker::demoWebLinks()
{
    // Pref: open mode ('0' embedded, '1' outside), client rule, kind, place
    // ('S' quick access, 'F' feedback, 'T' off the ribbon, blank: none).
    return {
        "Reports|0|101|Research Reports|Research|1|00B |Daily research reports",
        "Calls|1|102|Morning Call|Research|2|02WS|Calls for the client typed",
        "Calls|2|103|Evening Call|Research|3|00OS|Evening calls",
        "Charges|3|104|Estimated Charges|Tools|4|10BS|Charges of an order",
        "Zezura Feedback|4|105|Zezura Feedback|Tools|5|00BF|Tell us what you think",
        "Holidays|5|106|Holidays|Tools|6|10BT|Exchange holidays",
        "Terms|6|107|Terms and Conditions|Tools|7|10BT|Terms of the research calls",
    };
}

// Returns empty for a kind this desk does not answer.
std::string TestBroker::sessionReply(const RecordedRequest& req)
{
    const RequestText& r = req.request;
    const std::vector<std::string>& f = r.fields;
    const std::string code = r.code();
    const std::string& path = req.path;
    auto flags = [] { return detail::defaultLoginFlags(); };

    if (path == "/qtrade/qlogin.exe" && r.keyword == "LoginData") {
        if (code == "3000")
            return loginReply(req);
        if (code == "3015") {
            std::lock_guard lock(m_mutex);
            const auto it = m_loginFields.find(19);
            // Field 19 of the login overrides, if set, are also the flags of this reply.
            return "3015|0|Nominee details updated||" + (it == m_loginFields.end() ? flags() : it->second);
        }
        if (code == "3010")
            return "3010|0|Crash report received";
        // The session's entries and its feed clients are collected under m_mutex. Their sockets
        // are shut down after the lock is released, and each feed loop then unlists its own
        // client.
        if (code == "1001") {
            const std::string session = detail::field(f, 2);
            std::vector<std::shared_ptr<FeedClient>> opened;
            {
                std::lock_guard lock(m_mutex);
                m_sessionUsers.erase(session);
                m_pageOnlySessions.erase(session);
                for (const auto& c : m_clients)
                    if (c->session == session)
                        opened.push_back(c);
            }
            // What the session opened ends with it: its feed connections
            // hear nothing more of the user's.
            for (const auto& c : opened)
                c->connection->shutdown();
            return "1001|0|Logged out";
        }
        if (code == "1010") {
            std::lock_guard lock(m_mutex);
            // The reply gives the count, then the records joined by '^': two links A and B give
            // "1010|0||2~A^B".
            std::string out = "1010|0||" + std::to_string(m_webLinks.size()) + "~";
            for (size_t i = 0; i < m_webLinks.size(); ++i)
                out += (i ? "^" : "") + m_webLinks[i];
            return out;
        }
        if (code == "1013")
            return m_informationDesk->accept(r);
        // 1006 compares field 4 with the digest of the stored password. For 1004 the old password
        // is compared as typed with the stored text; for 1005 it is compared with digestOf.
        if (code == "1005" || code == "1004" || code == "1006") {
            std::lock_guard lock(m_mutex);
            auto it = m_users.find(detail::field(f, 1));
            if (code == "1006")
                return it != m_users.end() && digestOf(it->second.password) == detail::field(f, 4)
                    ? "1006|0|Terminal unlocked"
                    : "1006|1|Invalid Password";
            // 1005 carries digests, 1004 the passwords as typed.
            const std::string oldText = detail::field(f, 2);
            const bool plain = code == "1004";
            if (it == m_users.end() || (plain ? oldText != it->second.password : oldText != digestOf(it->second.password)))
                return code + "|1|Old Password is incorrect";
            if (plain)
                it->second.password = detail::field(f, 3);
            else
                it->second.password = "digest:" + detail::field(f, 3); // only its digest is known from now on
            return code + "|0|Password changed successfully";
        }
        if (code == "1008")
            return "1058|0|Security key sent to your registered mobile|98XXXXXX21|" + detail::field(f, 1)
                + "||Please confirm your mobile number";
        if (code == "1009")
            return "1059|0|Mobile number confirmed|" + detail::field(f, 1);
        if (code == "1011")
            return "1061|0|" + detail::field(f, 1) + "|Access code accepted";
    }
    if (path == "/qtrade/qphone.exe" && r.keyword == "ReportData") {
        if (code == "1007")
            return "1007|1|Please answer your security questions|" + detail::field(f, 1)
                + "||2|1|1^1^Your city of birth^C^Mumbai,Delhi,Chennai,Kolkata~2^0^Your favourite colour^C^Red,Blue,Green";
        if (code == "1110")
            return "1110|0|Your answers are verified. The new password is sent to your registered e-mail.";
        if (code == "1114")
            return "1114|0|OTP sent again to your registered mobile|" + detail::field(f, 1);
        if (code == "1116")
            return "1116|0|OTP sent to your registered mobile";
    }
    return {};
}

// Holds m_mutex throughout, so callers must not hold it. A queued scripted status wins; otherwise
// the status is 0 when the user is known and its digest matches field 2, and 109 when not. Any
// status without its own text is answered "Account Locked".
std::string TestBroker::loginReply(const RecordedRequest& req)
{
    const std::vector<std::string>& f = req.request.fields;
    const std::string id = detail::field(f, 1);
    const std::string digest = detail::field(f, 2);
    const auto secIt = req.request.items.find("SecDate");
    const std::string stamp = securityStamp(secIt == req.request.items.end() ? std::string() : secIt->second);

    std::lock_guard lock(m_mutex);
    int status = 0;
    std::string message;
    if (!m_loginScript.empty()) {
        std::tie(status, message) = m_loginScript.front();
        m_loginScript.pop_front();
    } else {
        const auto it = m_users.find(id);
        const bool ok = it != m_users.end()
            && digestOf(it->second.password) == digest;
        status = ok ? 0 : 109;
    }
    if (message.empty()) {
        switch (status) {
        case 0: message = "Login Successful"; break;
        case 2: message = "Please wait, logging in again"; break;
        case 3:
        case 4: message = "Please complete the form in your browser"; break;
        case 109:
        case 6002: message = "Invalid Credential"; break;
        case 110: message = "Your password has expired. Please change your password."; break;
        case 60041: message = "A newer version is available. Please upgrade."; break;
        default: message = "Account Locked"; break;
        }
    }
    // An unknown id is still answered, with a fixed name, account "ABC12" and type 'C'.
    const auto user = m_users.find(id);
    const std::string name = user != m_users.end() ? user->second.name : "Test User";
    const std::string client = user != m_users.end() ? user->second.clientCode : "ABC12";
    const char type = user != m_users.end() ? user->second.type : 'C';
    // A fresh id is made for every login; a refused login's is cleared before the reply goes out.
    const std::string session = login_desk_detail::newSessionId();
    const std::string host = m_options.host;
    const std::string web = "http://" + host + ":" + std::to_string(httpPort());
    // 37 fields, numbered from 1 by the terminal.
    std::vector<std::string> fields = {
        "3000",
        std::to_string(status),
        message,
        host,
        std::to_string(feedPort()),
        session,
        id,
        name,
        std::string(1, type),
        client,
        client,
        "",
        "",
        "0-Normal-A^1-Delivery-A^2-BNST-A^4-MTF-A^5-Stop Loss-A^7-DDS-A^12-MIS Options-A^9-MTF-N",
        "",
        "",
        "0",
        "0",
        detail::defaultLoginFlags(),
        "",
        std::to_string(m_options.categoryVersion),
        stamp,
        detail::timeStamp("date"),
        "1",
        "0",
        std::to_string(m_options.idleMinutes),
        status == 3 || status == 4 ? web + "/qtrade/qlogin.exe" : host,
        std::to_string(httpPort()),
        web,
        "CRN001",
        "1",
        std::to_string(m_options.servicesVersion),
        host,
        "30",
        "",
        "Y",
        "Welcome to the Vortanex test broker",
    };
    // Overrides replace fields by 1-based number: 6 is the session and 7 the user. For example,
    // setLoginField(6, "S1") makes the login hand out "S1" and register it below.
    for (const auto& [n, value] : m_loginFields)
        if (n >= 1 && n <= static_cast<int>(fields.size()))
            fields[static_cast<size_t>(n - 1)] = value;
    // The session given (a test may have set it) belongs to the user who
    // logged in, until the logout; a login that sends the user to a form in
    // the browser gives the page that session too.
    if ((status == 0 || status == 3 || status == 4) && !fields[5].empty()) {
        // The session is tied to field 7, so an override of field 7 changes whose session it is.
        // Status 3 marks it page-only. Status 0 or 4 clears any earlier page-only mark on the same
        // id. An empty session field registers nothing.
        m_sessionUsers[fields[5]] = fields[6]; // the user the reply names, as the terminal goes on with it
        // A login that does not go on (the user completes a form in the
        // browser first) has a session for that page alone.
        if (status == 3)
            m_pageOnlySessions.insert(fields[5]);
        else
            m_pageOnlySessions.erase(fields[5]);
    } else if (status != 0 && status != 3 && status != 4) {
        // A refused login hands out no session.
        fields[5].clear();
    }
    return detail::join(fields, '|');
}

// Logs the user in with the digest of its stored password. A queued scripted status is consumed
// here too. Returns the session on status 0; returns empty for an unknown user or any other
// status. The lock is released before loginReply takes it again.
std::string TestBroker::logIn(const std::string& user)
{
    std::string password;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_users.find(user);
        if (it == m_users.end())
            return {};
        password = it->second.password;
    }
    RecordedRequest req;
    req.method = "POST";
    req.path = "/qtrade/qlogin.exe";
    req.request = splitRequest("LoginData=3000|" + user + "|" + digestOf(password) + "|4");
    const std::vector<std::string> f = detail::split(loginReply(req), '|');
    return detail::field(f, 1) == "0" ? detail::field(f, 5) : std::string();
}

std::string TestBroker::frontDoorRefusal(const RecordedRequest& req) const
{
    return partyRefusal(requestParty(req));
}

// An unjudged party is always served. Under one lock it reads the session's user, its page-only
// mark, and whether the named user has any session that is not page-only. The lock is released
// before accountRefusal, which takes m_mutex again.
std::string TestBroker::partyRefusal(const RequestParty& party) const
{
    if (!party.judged)
        return {};
    std::string sessionUser;
    bool pageOnly = false, userLive = false;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_sessionUsers.find(party.session);
        if (it != m_sessionUsers.end())
            sessionUser = it->second;
        pageOnly = m_pageOnlySessions.count(party.session) > 0;
        for (const auto& [session, user] : m_sessionUsers)
            userLive = userLive || (user == party.user && m_pageOnlySessions.count(session) == 0);
    }
    std::string why;
    // Applies only when the session field is no known session. The field is then checked as a
    // client code of the user, and only while that user has a full session: a page naming "AB123"
    // for user U, with U logged in and AB123 among its accounts, is served.
    if (sessionUser.empty() && party.mayNameAccount) {
        // A page that names the account where the session would stand: its
        // user must be logged in now, and the account one of its own.
        why = userLive ? accountRefusal(party.user, party.session)
                       : "Session expired or not known. Please login again";
    } else {
        why = sessionRefusal(party, sessionUser, pageOnly);
    }
    // A dealer's page for a client: one the broker lists for it.
    if (why.empty() && !party.forClient.empty())
        why = accountRefusal(party.user, party.forClient);
    return why;
}

} // namespace tb

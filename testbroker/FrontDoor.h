#pragma once
// The broker's front door: which login a request comes from. A request that
// acts on or reads an account carries the session id the login handed out,
// and most also name their user; the door finds both, wherever the request's
// kind writes them, so that every desk is judged by one rule before it reads
// anything else.
#include "RequestDecoder.h"

#include <string>

namespace tb {

struct RecordedRequest;

struct RequestParty {
    bool judged = false;    // the request belongs to a login (false: before one, or the market's public data)
    std::string session;    // as the request carries it
    std::string user;       // the user it names; empty when its kind names none
    bool namesUser = false;
    // A request whose records disagree on their session or their user
    // (a basket or an order list), with the reason.
    std::string mixed;
    // A browser page ("LoginData=1002") whose request names the account's
    // client code where the others carry the session (the web links and the
    // watch's GTC order): served to a user with a live session for one of
    // its own accounts.
    bool mayNameAccount = false;
    // A page the browser opens (any "LoginData=1002"): the one kind a
    // session handed to a login that did not go on (status 3, a form in the
    // browser) may ask for.
    bool page = false;
    // The client a dealer's page is for ("ClientUserId"): one of its accounts.
    std::string forClient;
    // A request of no kind the door's table names: refused, never served
    // unjudged.
    bool unknownKind = false;
};
// The door's table: where each kind the broker serves carries its session
// and its user (judged), or that the kind is served to anyone (a download,
// the market's public data, the special reports, the steps before a
// session: not judged). A kind the table does not name is refused.
RequestParty requestParty(const RecordedRequest& req);

// Why a request from `party` may not be served, given the user the session
// belongs to (empty: no such session); empty when it may.
// `pageOnly`: the session was handed to a login that sent its user to a
// form in the browser, and serves that page alone.
std::string sessionRefusal(const RequestParty& party, const std::string& sessionUser, bool pageOnly = false);

// The request kind's own refusal reply carrying `why`, so the terminal shows
// the reason where it shows that kind's errors: the front door's and the
// desks' account refusals alike.
std::string refusedReply(const RecordedRequest& req, const std::string& why);

// The header beside a feed opening's body that carries the login's session:
// the body stays the wire's own, and a broker that does not know the header
// ignores it.
inline constexpr const char* kFeedSessionHeader = "Vortanex-Session";

// The feed's opening text names its user (field 2); the session of the login
// it belongs to comes in the opening request's head (kFeedSessionHeader).
RequestParty feedOpeningParty(const RequestText& opening, const std::string& head);

} // namespace tb

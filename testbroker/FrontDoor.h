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
};
RequestParty requestParty(const RecordedRequest& req);

// Why a request from `party` may not be served, given the user the session
// belongs to (empty: no such session); empty when it may.
std::string sessionRefusal(const RequestParty& party, const std::string& sessionUser);

// The request kind's own refusal reply carrying `why`, so the terminal shows
// the reason where it shows that kind's errors: the front door's and the
// desks' account refusals alike.
std::string refusedReply(const RecordedRequest& req, const std::string& why);

// The feed's opening text names its user (field 2) and ends with the session
// of the login it belongs to (after the tokens on the TCP feed, after the
// build on the HTTP stream).
RequestParty feedOpeningParty(const RequestText& opening, bool stream);

} // namespace tb

// A fault sample of the client id check: two reads around ClientIdOf.
#include "app/base/SessionRecord.h"

std::string aroundOne(const ClientInfo* active) { return std::string(FixedTextView(active->session_id)); }
std::string aroundTwo(int i) { return std::string(FixedTextView(g_Session.clients[size_t(i)].session_id)); }
// A comment naming active->session_id is no read.

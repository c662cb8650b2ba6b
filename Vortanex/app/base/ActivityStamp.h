#pragma once
// The time of the user's last action, which the main frame's timer compares
// with the lock and logout limits, and the refusal every command gives while
// the terminal is locked or after its session ended. Any thread.
#include <cstdint>
#include <string>
#include <string_view>

// Stores now (pf::clock(), epoch seconds) as the last activity time and
// returns it.
int64_t SetAccessTime();
int64_t GetAccessTime();

// Set while the unlock dialog of a locked terminal is up.
bool IsTerminalLocked();
void SetTerminalLocked(bool locked);

// "Terminal is Locked. Pls Unlock to " followed by the action, which carries
// its own full stop ("Place Order.").
std::string TerminalLockedText(std::string_view action);

// The session ends once a close goes ahead (chosen and answered, or forced):
// from then on nothing that acts (an order, a modify, a cancel, a basket, a
// conversion, a save) is sent, and the request function refuses every
// exchange but the logout's. A new login opens the session again.
void EndSession();
bool SessionEnded();
void ReopenSession();

// Whether the broker may hold a session of this run, which only the logout
// closes: none until a login request goes; then its reply is out (the
// broker may have started the session); then started, or none when the
// reply refused the login. The end sends the logout only while there may be
// one. Any thread.
enum class BrokerSession { None, LoginReplyOut, Started };
void SetBrokerSession(BrokerSession state);
bool BrokerSessionMayBeOpen();

// The session's send gate, which every request to the broker passes: while
// the session is open it is let through (and, when it acts, counted until
// its exchange is over); once EndSession has run nothing is, so a request
// either passed before the end, and the exit waits for it, or never goes.
// The check and the count are one step against EndSession.
class SessionSend {
public:
    explicit SessionSend(bool acts);
    ~SessionSend();
    SessionSend(const SessionSend&) = delete;
    SessionSend& operator=(const SessionSend&) = delete;
    bool admitted() const { return m_admitted; }

private:
    bool m_admitted = false;
    bool m_counted = false;
};
// How many requests that act passed the gate and are not over yet.
int SessionSendsInFlight();

// "The session has ended. Pls Login again to " followed by the action.
std::string SessionEndedText(std::string_view action);

// The refusal of a command: while the terminal is locked, or once its
// session has ended, shows the product's OK box with TerminalLockedText
// (or SessionEndedText) of the action and returns true; the command then
// does nothing else (and does not stamp the activity time). Every send of a
// request that acts calls it again just before it starts, since a close may
// have come while its confirmation was asked.
bool RefuseWhileLocked(std::string_view action);

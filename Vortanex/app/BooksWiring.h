#pragma once
// The books in the running program: the trade book's command (32878, F8),
// the market watch's book opener (order book 1, trade book 2), the trade
// book's share of the settings broadcast, and the basket form behind
// BasketService with the frame's basket commands. UI thread.
#include <functional>

class CMainFrame;

// After the order-entry links and the settings broadcast's other windows are set.
void InstallBooks(CMainFrame& frame);
// At exit, before the logout: the requests that act and passed the session's
// gate before it closed (an order, a basket, a conversion, a pledge, a list's
// change) get up to `timeoutMs` for their replies, the UI served meanwhile;
// those still out are named in the log (and, the forms' ones, when ended on
// the Trading list). `stop` true ends the wait early (a forced end). True
// when none is out.
bool WaitRequestsSentBeforeExit(int timeoutMs, const std::function<bool()>& stop = {});
// None of those is out now.
bool RequestsSentBeforeExitAnswered();
// The order windows' requests still out once the session's wait has run
// out (the order form's, a basket's, a conversion's): each is ended and named
// as of unknown state, so the trader is told before a box that waits (the
// idle logout's "Logged Out") and does not place it twice.
void EndOrderSendsLeftUnanswered();
// At exit, before the order-entry links and the client table go.
void UninstallBooks();
// Before a full security download: the trade book closes, an idle basket
// form and conversion form go (they hold the old table's security indices).
void CloseBooksForSecurityDownload();

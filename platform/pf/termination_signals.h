#pragma once
// SIGTERM, SIGHUP and SIGINT (what the system sends at log-out or shut-down
// when no session manager asks first, a closed terminal, Ctrl+C) end the
// program through its own close path, not at once: the handler only writes
// the signal's number as a byte to a pipe, and the UI thread, woken by the
// pipe's read end, runs the end. The handlers are the process's; install
// once per run, on the UI thread, and uninstall at its end.
#include <vector>

namespace pf {

class TerminationSignals {
public:
    // Installs the handlers (a signal the program was started ignoring, as
    // under nohup, stays ignored); the pipe's read end (non-blocking) to watch, or
    // -1 when they could not be installed (the signals then act as before).
    static int install();
    // Puts back the handlers that were there before install() and closes the
    // pipe.
    static void uninstall();
    // The signals that came since the last call, in order.
    static std::vector<int> take();
    // "SIGTERM", "SIGHUP", "SIGINT", else "signal".
    static const char* name(int signal);
};

} // namespace pf

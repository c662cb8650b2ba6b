#include "pf/termination_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pf {
namespace termination_signals_detail {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

// Written by the handler, which may run on any thread: only write(2) there.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
struct sigaction g_previous[kCount];
bool g_installed = false;

void onSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe drops the byte: the end is under way already.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace
} // namespace termination_signals_detail

int TerminationSignals::install()
{
    using namespace termination_signals_detail;
    if (g_installed)
        return g_readFd;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCount; ++i) {
        // A signal the program was started ignoring stays ignored: under
        // nohup a hang-up must not end it (nor ^C a run in the background).
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
    g_installed = true;
    return g_readFd;
}

void TerminationSignals::uninstall()
{
    using namespace termination_signals_detail;
    if (!g_installed)
        return;
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
    g_installed = false;
}

std::vector<int> TerminationSignals::take()
{
    using namespace termination_signals_detail;
    std::vector<int> out;
    if (g_readFd < 0)
        return out;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(g_readFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            out.push_back(buffer[i]);
    }
    return out;
}

const char* TerminationSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

} // namespace pf

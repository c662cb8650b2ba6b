/*
 * Wraps one pf::HttpCall per object as a blocking HTTP exchange, and keeps two kinds of log: a
 * per-object trace file, and an InternetError.log shared by every object in the process. The log
 * folder and the clock are process-wide statics behind one mutex. The constructor sets the
 * session's connection limit and creates the call. SyncDirect sends the request and turns the
 * call's result into a status or an error number, ReadHttpData pulls the body, and Close ends the
 * call and the trace. Without a session no call exists: SyncDirect and ReadHttpData return -1, and
 * the queries return their empty values.
 */
#include "MyAsync.h"

#include "pf/clock.h"
#include "pf/http_call.h"
#include "pf/http_session.h"
#include "pf/number_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_folderMutex;
std::filesystem::path g_logFolder; // guarded by g_folderMutex
pf::Clock* g_clock = nullptr;      // guarded by g_folderMutex

// Appends to "InternetError.log" from several threads at once.
std::mutex g_errorLogMutex;

// The HTTP logs are the user's alone, like the program's own logs: created
// 0600 (fopen would leave them to the umask, readable by everyone).
std::FILE* openPrivateLog(const std::filesystem::path& path, bool append)
{
    // The 0600 mode passed to open applies only when the file is created. The fchmod below also
    // narrows a file that already existed with a wider mode. O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    // If fdopen fails, the descriptor is closed here so it does not leak, and the caller gets
    // null.
    std::FILE* file = ::fdopen(fd, append ? "a" : "w");
    if (!file)
        ::close(fd);
    return file;
}

// Copies at most 127 characters and always ends them with a NUL. A null source leaves the array as
// it was, which is all zeros after the member initialisers.
void copyBounded(char (&target)[128], const char* source)
{
    if (!source)
        return;
    std::strncpy(target, source, sizeof target - 1);
    target[sizeof target - 1] = '\0';
}

} // namespace

MyAsync::MyAsync(pf::HttpSession* session, int useProxyCredentials, const char* proxyUser, const char* proxyPassword,
                 int maxConnections)
    : m_session(session), m_useProxyCredentials(useProxyCredentials)
{
    // Without credentials both arrays stay empty, and SyncDirect never hands them to the call.
    if (useProxyCredentials) {
        copyBounded(m_proxyUser, proxyUser);
        copyBounded(m_proxyPassword, proxyPassword);
    }
    if (m_session) {
        // The limit is set on the shared session, so it also affects every other call made through
        // that session.
        m_session->setMaxHostConnections(maxConnections);
        m_call = std::make_unique<pf::HttpCall>(*m_session);
    }
}

MyAsync::MyAsync(pf::HttpSession* session, int useProxyCredentials, const char* proxyUser, const char* proxyPassword)
    : MyAsync(session, useProxyCredentials, proxyUser, proxyPassword, pf::HttpSession::kDefaultMaxHostConnections)
{
}

MyAsync::~MyAsync()
{
    Close();
}

void MyAsync::SetLogFolder(const std::filesystem::path& folder)
{
    std::lock_guard lock(g_folderMutex);
    g_logFolder = folder;
}

std::filesystem::path MyAsync::LogFolder()
{
    std::lock_guard lock(g_folderMutex);
    return g_logFolder;
}

void MyAsync::SetClock(pf::Clock* clock)
{
    std::lock_guard lock(g_folderMutex);
    g_clock = clock;
}

// Copies the clock pointer under the lock and reads the time outside it, so a slow clock does not
// hold up SetLogFolder or LogFolder. The fields are zero-padded to two digits: hour 9 and minute 5
// give "09:05".
void MyAsync::getLogDateTime(char* buffer, int size)
{
    pf::Clock* clock = nullptr;
    {
        std::lock_guard lock(g_folderMutex);
        clock = g_clock;
    }
    const pf::LocalTime t = clock ? clock->localNow() : pf::clock().localNow();
    std::snprintf(buffer, size_t(size), "%d-%02d-%02d-%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
}

void MyAsync::trace(const char* format, ...)
{
    if (!m_traceFile)
        return;
    // Formatted by the project's number writer: a figure in a trace line
    // keeps its full stop whatever the desktop's locale.
    char line[1024];
    va_list args;
    va_start(args, format);
    // A line longer than 1023 characters is cut off. Each line is flushed at once, so the trace is
    // on disk even if the process stops later.
    pf::c_vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, m_traceFile);
    std::fflush(m_traceFile);
}

// The time stamp is taken before the lock. The file is opened and closed for each line, so writers
// from several objects take turns under the one mutex and never keep the file open.
void MyAsync::appendErrorLine(int code, const std::string& text)
{
    const std::filesystem::path folder = LogFolder();
    if (folder.empty())
        return;
    char stamp[64];
    getLogDateTime(stamp, sizeof stamp);
    std::lock_guard lock(g_errorLogMutex);
    // A log that cannot be opened loses the line; the result stays the same.
    if (std::FILE* file = openPrivateLog(folder / "InternetError.log", true)) {
        std::fprintf(file, "%s - %d - %s\n", stamp, code, text.c_str());
        std::fclose(file);
    }
}

unsigned long MyAsync::SyncDirect(int logId, int logFlag, int port, const char* verb, const char* host,
                                  const char* path, const char* data)
{
    // The trace is opened at most once per object, on the first call with the trace flag, and it
    // truncates an earlier file with the same log id. With no log folder set, no trace is written.
    if (logFlag == kTraceFlag && !m_traceFile) {
        const std::filesystem::path folder = LogFolder();
        if (!folder.empty()) {
            const std::string name = "SyncDirect-" + std::to_string(logId) + ".log";
            m_traceFile = openPrivateLog(folder / name, false);
        }
    }
    if (!m_call)
        return static_cast<unsigned long>(-1);
    // The credentials are given to the call again before every send.
    if (m_useProxyCredentials)
        m_call->setProxyCredentials(m_proxyUser, m_proxyPassword);

    // Connecting, opening and sending are one step here; the trace keeps the
    // lines its readers know.
    const int result = m_call->send(verb ? verb : "", host ? host : "", port, path ? path : "", data ? data : "");
    // Any result from 1 to 999 counts as an HTTP status. For example, 407 is traced as
    // "HttpSendRequest Ret :1" and "Status :407". A result of 12029 falls outside that range: it
    // writes an error-log line, and the trace shows Ret :0 with Status :12029.
    const bool gotStatus = result > 0 && result < 1000;
    // A bad address is traced as a failure to open the request, after a reported connect, and
    // returns before the send lines.
    if (!gotStatus && result == pf::HttpCall::ErrBadUrl) {
        trace("InternetConnect Successful.\n");
        appendErrorLine(result, m_call->errorText());
        trace("HttpOpenRequest Failed.\n");
        return static_cast<unsigned long>(result);
    }
    trace("InternetConnect Successful.\n");
    trace("HttpOpenRequest Successful.\n");
    trace("HttpSendRequest Ret :%d\n", gotStatus ? 1 : 0);
    if (!gotStatus)
        appendErrorLine(result, m_call->errorText());
    trace("Query Info Ret :%d,Status :%d\n", gotStatus ? 1 : 0, result);
    // A negative result, such as the -1 described in the header, becomes a very large unsigned
    // value.
    return static_cast<unsigned long>(result);
}

unsigned long MyAsync::SyncDirect(int logId, int logFlag, const char* verb, const char* host, const char* path,
                                  const char* data)
{
    return SyncDirect(logId, logFlag, 80, verb, host, path, data);
}

int MyAsync::ReadHttpData(unsigned char* buffer, long size)
{
    if (!m_call || !buffer || size <= 0)
        return -1;
    // The count can be at most size, and the NUL goes at buffer[n], so the caller's buffer needs
    // size + 1 bytes.
    const long n = m_call->read(reinterpret_cast<char*>(buffer), size_t(size));
    if (n <= 0)
        return -1;
    buffer[n] = '\0';
    return int(n);
}

int MyAsync::ReadError() const
{
    return m_call ? m_call->error() : 0;
}

void MyAsync::Cancel()
{
    if (m_call)
        m_call->cancel();
}

std::string MyAsync::ErrorText() const
{
    return m_call ? m_call->errorText() : std::string();
}

int MyAsync::ProxyRefusals() const
{
    return m_call ? m_call->proxyRefusals() : 0;
}

int MyAsync::ActiveSocket() const
{
    return m_call ? m_call->activeSocket() : -1;
}

void MyAsync::Close()
{
    // The call is closed first, and the final trace line is written before the file goes. The
    // trace pointer is nulled afterwards, so a second Close, such as the one the destructor makes,
    // leaves the file alone.
    if (m_call)
        m_call->close();
    if (m_traceFile) {
        trace("Closing File\n");
        std::fclose(m_traceFile);
        m_traceFile = nullptr;
    }
}

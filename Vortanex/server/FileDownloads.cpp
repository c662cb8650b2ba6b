#include "server/FileDownloads.h"

#include "server/ExchangeCancel.h"

#include "server/RequestServer.h"

#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/ProgramPaths.h"
#include "app/base/ProgressReport.h"
#include "app/base/SeException.h"
#include "app/base/TextFormat.h"

#include "MyAsync.h"

#include "pf/files.h"
#include "pf/http_call.h"
#include "pf/ui_guard.h"
#include "pf/lzo.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace file_downloads_detail {
namespace {

// Bytes asked of each ReadHttpData call; the stack buffers hold one byte more.
constexpr long kReadChunk = 10240;
constexpr int kMaxConnections = 50;

// Bytes between progress steps during a trans code 1 download; values below 1 give no steps. It is
// atomic so SetSecurityDownloadStep may run on another thread.
std::atomic<long> g_securityStep{0};

constexpr std::string_view kPartMark = ".part-";

// A name beside the target that no other download uses at the same time:
// "<file>.part-<pid>-<n>".
std::filesystem::path temporaryName(const std::filesystem::path& target)
{
    // The pid keeps names apart between processes and the counter keeps them apart within one. For
    // example, security.lzo in process 4321 with counter 0 becomes "security.lzo.part-4321-0".
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp += formatText("%.*s%ld-%u", static_cast<int>(kPartMark.size()), kPartMark.data(),
                      static_cast<long>(::getpid()), counter.fetch_add(1));
    return tmp;
}

// The downloading process of a temporary name; 0 when the name is not one.
pid_t partOwner(std::string_view name)
{
    // The last mark is taken. A name starting with the mark has no target part and is rejected.
    const size_t mark = name.rfind(kPartMark);
    if (mark == std::string_view::npos || mark == 0)
        return 0;
    const std::string_view rest = name.substr(mark + kPartMark.size());
    const size_t dash = rest.find('-');
    const auto digits = [](std::string_view d) {
        // At most 10 digits keeps the parse below long long overflow. "a.lzo.part-4321-7" yields
        // 4321, while "a.lzo.part-12" has no dash and yields 0.
        return !d.empty() && d.size() <= 10 && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return 0;
    long long pid = 0;
    for (const char c : rest.substr(0, dash))
        pid = pid * 10 + (c - '0');
    // A zero or out-of-range pid yields 0, which callers treat as "not a part file".
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only checks that the process exists. The current process counts as running, so its own
// downloads in progress are kept.
bool processRuns(pid_t pid)
{
    // EPERM: it runs as another user.
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// The first download into a folder in this process sweeps it; later
// leftovers wait for the next run.
void sweepOnce(const std::filesystem::path& dir)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        // insert reports false when the folder was already recorded, so only the first caller for
        // each folder string sweeps.
        if (!swept.insert(dir.string()).second)
            return;
    }
    // The sweep runs outside the lock, so a slow folder does not hold up callers for other
    // folders.
    RemoveStaleDownloads(dir);
}

const char* progressMessage(int transCode)
{
    switch (transCode) {
    case 1: return "Downloading Security Information";
    case 15: return "Downloading Category Information";
    case 16: return "Downloading MFC Dlls";
    case 17: return "Downloading Charting Tool";
    default: return nullptr; // 18 shows none
    }
}

} // namespace
} // namespace file_downloads_detail

// Removes regular files named as part files whose owning process no longer runs, and returns how
// many were removed. Names without the mark, or owned by a live process, are left alone. A failed
// removal is skipped without being counted.
int RemoveStaleDownloads(const std::filesystem::path& dir)
{
    int removed = 0;
    std::error_code ec;
    // The error_code form makes a missing or unreadable folder, or an error while iterating, end
    // the loop instead of throwing.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = file_downloads_detail::partOwner(name);
        if (owner == 0 || file_downloads_detail::processRuns(owner))
            continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError) && std::filesystem::remove(it->path(), removeError)) {
            WriteLog(0, formatText("Removed the unfinished download [%s]", name.c_str()));
            ++removed;
        }
    }
    return removed;
}

void SetSecurityDownloadStep(long step)
{
    file_downloads_detail::g_securityStep = step;
}

long DecompressLZO(const unsigned char* in, unsigned char* out, long inLength, long capacity)
{
    // Returns 0 for null buffers, non-positive sizes, a failed inflate, or empty output. Otherwise
    // it returns the unpacked byte count, with capacity passed to inflate as its output limit.
    if (!in || !out || inLength <= 0 || capacity <= 0)
        return 0;
    std::vector<unsigned char> unpacked;
    if (!pf::lzo::inflate(in, static_cast<size_t>(inLength), unpacked, static_cast<size_t>(capacity)))
        return 0;
    if (!unpacked.empty())
        std::memcpy(out, unpacked.data(), unpacked.size());
    return static_cast<long>(unpacked.size());
}

// Returns false on empty input or a failed inflate, leaving out empty. The output limit is the
// packed size times kLzoExpansionLimit.
bool DecompressLZO(std::string_view packed, std::string& out)
{
    out.clear();
    if (packed.empty())
        return false;
    std::vector<unsigned char> unpacked;
    if (!pf::lzo::inflate(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), unpacked,
                          packed.size() * static_cast<size_t>(kLzoExpansionLimit)))
        return false;
    out.assign(reinterpret_cast<const char*>(unpacked.data()), unpacked.size());
    return true;
}

// Returns the HTTP status from SyncDirect, kReplyTooLarge, a read error code, or -1 when the task
// refuses. Only a 200 body reaches buffer and length.
int DownLoadFile(const std::string& host, int port, const std::string& path, const std::string& query,
                 std::string& buffer, long& length, std::source_location where)
{
    const pf::uiguard::Section onNetwork(pf::uiguard::Kind::Network, "download " + path, where);
    int status = -1;
    buffer.clear();
    length = 0;
    try {
        const std::string user = ProxyUserName();
        const std::string password(FixedTextView(g_AppSettings.proxy_password));
        MyAsync client(&RootInternetSession(), g_ProxyInUse.load(), user.c_str(), password.c_str(),
                       file_downloads_detail::kMaxConnections);
        // Ended with its thread's task (the start-up's step at a forced end).
        const AttachToThreadTask task([&client] { client.Cancel(); });
        // A refused attach means the thread's task is ending, so no request is sent.
        if (task.refused())
            return -1;
        WriteLog(0, "File download started");
        status = static_cast<int>(client.SyncDirect(0, 0, port, "GET", host.c_str(), path.c_str(), query.c_str()));
        if (status == 200 || status == 407) {
            std::string body;
            unsigned char chunk[file_downloads_detail::kReadChunk + 1];
            for (;;) {
                const int n = client.ReadHttpData(chunk, file_downloads_detail::kReadChunk);
                if (n <= 0)
                    break;
                // The check runs before appending, so the body never exceeds ReplyBodyLimit. A 407
                // body is checked too, even though it is not kept.
                if (body.size() + static_cast<size_t>(n) > ReplyBodyLimit()) {
                    WriteLog(0, formatText("Download of %s larger than %ld bytes: refused", path.c_str(),
                                           static_cast<long>(ReplyBodyLimit())));
                    client.Close();
                    return kReplyTooLarge;
                }
                if (status == 200)
                    body.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
            }
            // A read error replaces the status, so a 200 whose body failed midway is not reported
            // as success.
            if (const int error = client.ReadError(); error != 0) {
                WriteLog(
                    0, formatText("Internet Error :%d, Trans Code :%d, Msg :%s", error, 0, FailedStatusText(error)));
                client.Close();
                return error;
            }
            if (status == 200) {
                length = static_cast<long>(body.size());
                buffer = std::move(body);
            }
        } else {
            WriteLog(0,
                     formatText("Internet Error :%d, Trans Code :%d, Msg :%s", status, 0, FailedStatusText(status)));
        }
        client.Close();
    } catch (...) {
        WriteLog(0, "Exception in DownLoadFile");
        buffer.clear();
        length = 0;
    }
    return status;
}

// Only trans codes 1 and 15–18 have a file; any other code gives an empty path, which
// DownloadByCode rejects.
std::filesystem::path DownloadTargetFile(int transCode)
{
    const std::filesystem::path comp = ProgramPaths().comp();
    switch (transCode) {
    case 1: return comp / "security.lzo";
    case 15: return comp / "category.lzo";
    case 16: return comp / "mfc42.lzo";
    case 17: return comp / "QuenmarkChartX.lzo";
    case 18: return comp / "services.lzo";
    default: return {};
    }
}

int DownloadByCode(int transCode, const std::string& verb, const std::string& host, int port,
                   const std::string& path, const std::string& query, std::string& reply, long& length)
{
    int status = -1;
    reply.clear();
    length = 0;
    const std::filesystem::path target = DownloadTargetFile(transCode);
    if (target.empty()) {
        WriteLog(0, formatText("No download file for Trans Code :%d", transCode));
        return -1;
    }
    // The temporary sits in the target's own folder, so the final rename stays within one
    // directory.
    const std::filesystem::path tmp = file_downloads_detail::temporaryName(target);
    std::error_code ec;
    try {
        pf::files::ensureDir(target.parent_path());
        // Sweeping before writing means this download's own part file is never mistaken for a
        // leftover.
        file_downloads_detail::sweepOnce(target.parent_path());
        // Made the user's alone before a byte is written: it becomes the file.
        std::ofstream file;
        if (pf::files::writeAll(tmp, {}))
            file.open(tmp, std::ios::binary | std::ios::trunc);
        if (!file.is_open()) {
            WriteLog(0, formatText("Unable to open download file [%s]", tmp.string().c_str()));
            std::filesystem::remove(tmp, ec);
            return -1;
        }
        const std::string user = ProxyUserName();
        const std::string password(FixedTextView(g_AppSettings.proxy_password));
        MyAsync client(&RootInternetSession(), g_ProxyInUse.load(), user.c_str(), password.c_str(),
                       file_downloads_detail::kMaxConnections);
        const AttachToThreadTask task([&client] { client.Cancel(); });
        if (task.refused()) {
            file.close();
            std::filesystem::remove(tmp, ec);
            return -1;
        }
        // The file codes always GET; a request text travels as the query.
        (void)verb;
        // transCode is passed as SyncDirect's second argument, where DownLoadFile passes 0.
        status = static_cast<int>(client.SyncDirect(0, transCode, port, "GET", host.c_str(), path.c_str(),
                                                    query.c_str()));
        long received = 0;
        bool whole = false;
        if (status == 200 || status == 407) {
            const char* message = file_downloads_detail::progressMessage(transCode);
            // Progress steps apply only to trans code 1, using the step set through
            // SetSecurityDownloadStep.
            const long step = transCode == 1 ? file_downloads_detail::g_securityStep.load() : 0;
            long threshold = step;
            unsigned char chunk[file_downloads_detail::kReadChunk + 1];
            for (;;) {
                const int n = client.ReadHttpData(chunk, file_downloads_detail::kReadChunk);
                if (n <= 0)
                    break;
                if (status != 200)
                    continue; // a 407 body is drained, never written
                if (static_cast<size_t>(received) + static_cast<size_t>(n) > ReplyBodyLimit()) {
                    WriteLog(0, formatText("Download of Trans Code :%d larger than %ld bytes: refused", transCode,
                                           static_cast<long>(ReplyBodyLimit())));
                    status = kReplyTooLarge;
                    break;
                }
                file.write(reinterpret_cast<const char*>(chunk), n);
                received += n;
                if (message)
                    ShowProgressMessage(message);
                // One chunk can cross several thresholds. For example, with step 4000, a first
                // chunk of 10240 bytes passes 4000 and 8000, so it gives two steps and leaves the
                // threshold at 12000.
                while (step >= 1 && received >= threshold) {
                    threshold += step;
                    StepProgress();
                }
            }
            // Flushing before testing the stream catches write failures of buffered data.
            file.flush();
            const bool written = static_cast<bool>(file);
            // A read error takes precedence over a write failure, and either one stops the rename.
            if (const int error = client.ReadError(); error != 0) {
                WriteLog(0, formatText("Internet Error :%d, Trans Code :%d, Msg :%s", error, transCode,
                                       FailedStatusText(error)));
                status = error;
            } else if (status == 200 && !written) {
                WriteLog(0, formatText("Unable to write download file [%s]", tmp.string().c_str()));
                status = -1;
            }
            whole = status == 200;
        } else {
            WriteLog(0, formatText("Internet Error :%d, Trans Code :%d, Msg :%s", status, transCode,
                                   FailedStatusText(status)));
        }
        client.Close();
        file.close();
        // The target is replaced only after a complete 200 reply, so a failed or cancelled
        // download leaves the previous file in place. length is set only after a successful
        // rename.
        if (whole) {
            std::filesystem::rename(tmp, target, ec);
            if (ec) {
                WriteLog(0, formatText("Unable to replace download file [%s] : %s", target.string().c_str(),
                                       ec.message().c_str()));
                status = -1;
            } else {
                length = received;
            }
        }
    } catch (...) {
        LogCaught("DownloadByCode");
    }
    // This runs on every path. After a successful rename the temporary no longer exists, and the
    // resulting error lands in ec and is ignored.
    std::filesystem::remove(tmp, ec);
    return status;
}

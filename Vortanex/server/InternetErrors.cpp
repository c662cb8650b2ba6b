/*
 * Keeps the readable reason of failed secure-channel exchanges in two places: per thread, for the
 * thread that just made the exchange, and in a mutex-guarded map by status number, for any other
 * thread. RecordInternetError fills both. InternetErrorText takes the first reason it finds, in
 * this order: the caller's explicit reason, this thread's own, the map's, and finally the HTTP
 * client's own message for the number. Other statuses get only the fixed first line.
 */
#include "server/InternetErrors.h"

#include "app/base/TextFormat.h"

#include "pf/http_call.h"

#include <map>
#include <mutex>

namespace internet_errors_detail {
namespace {

struct Reasons {
    std::mutex mutex;
    std::map<int, std::string> byStatus; // guarded by mutex
};

Reasons& reasons()
{
    static Reasons r;
    return r;
}

// The last failure recorded on this thread: the exchange a worker has just
// made, whose box text it may build next.
struct ThreadsLast {
    int status = 0;
    std::string reason;
};
thread_local ThreadsLast t_last;

bool explained(int status)
{
    return status == pf::HttpCall::ErrSecureChannel || status == pf::HttpCall::ErrSecureFailure;
}

} // namespace
} // namespace internet_errors_detail

void RecordInternetError(int status, const std::string& reason)
{
    // Only the two secure-channel numbers keep a reason, and an empty reason never overwrites one
    // recorded earlier.
    if (!internet_errors_detail::explained(status) || reason.empty())
        return;
    internet_errors_detail::t_last = {status, reason};
    auto& r = internet_errors_detail::reasons();
    std::lock_guard lock(r.mutex);
    r.byStatus[status] = reason;
}

void ForgetThisThreadsInternetError()
{
    internet_errors_detail::t_last = {};
}

std::string ThisThreadsInternetError(int status)
{
    const internet_errors_detail::ThreadsLast& last = internet_errors_detail::t_last;
    // The thread's reason counts only when it was recorded for this very status; a reason kept for
    // the other secure-channel number gives empty.
    return internet_errors_detail::explained(status) && last.status == status ? last.reason : std::string();
}

std::string InternetErrorText(int status)
{
    return InternetErrorText(status, std::string());
}

std::string InternetErrorText(int status, const std::string& reason)
{
    std::string text = formatText("Internet Connectivity Error [%d]. Pls contact System Administrator", status);
    if (!internet_errors_detail::explained(status))
        return text;
    text += "\n";
    if (!reason.empty())
        return text + reason;
    if (std::string own = ThisThreadsInternetError(status); !own.empty())
        return text + own;
    auto& r = internet_errors_detail::reasons();
    std::lock_guard lock(r.mutex);
    const auto it = r.byStatus.find(status);
    text += it == r.byStatus.end() ? pf::HttpCall::errorMessage(status) : it->second;
    return text;
}

std::string InternetErrorLogLine(int status)
{
    std::string text = InternetErrorText(status);
    // Each CR and each LF is replaced on its own, so a CRLF gives " -  - ". The search resumes at
    // the replaced spot, which now holds a space and so is never matched again.
    for (size_t at = text.find_first_of("\r\n"); at != std::string::npos; at = text.find_first_of("\r\n", at))
        text.replace(at, 1, " - ");
    return text;
}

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

bool explained(int status)
{
    return status == pf::HttpCall::ErrSecureChannel || status == pf::HttpCall::ErrSecureFailure;
}

} // namespace
} // namespace internet_errors_detail

void RecordInternetError(int status, const std::string& reason)
{
    if (!internet_errors_detail::explained(status) || reason.empty())
        return;
    auto& r = internet_errors_detail::reasons();
    std::lock_guard lock(r.mutex);
    r.byStatus[status] = reason;
}

std::string InternetErrorText(int status)
{
    std::string text = formatText("Internet Connectivity Error [%d]. Pls contact System Administrator", status);
    if (!internet_errors_detail::explained(status))
        return text;
    auto& r = internet_errors_detail::reasons();
    std::lock_guard lock(r.mutex);
    const auto it = r.byStatus.find(status);
    text += "\n";
    text += it == r.byStatus.end() ? pf::HttpCall::errorMessage(status) : it->second;
    return text;
}

std::string InternetErrorLogLine(int status)
{
    std::string text = InternetErrorText(status);
    for (size_t at = text.find_first_of("\r\n"); at != std::string::npos; at = text.find_first_of("\r\n", at))
        text.replace(at, 1, " - ");
    return text;
}

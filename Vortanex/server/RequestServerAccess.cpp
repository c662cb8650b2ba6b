/*
 * Wraps RequestServer and DownLoadFile so that each call returns a ServerReply: a status, the body
 * bytes, and a reason taken from the thread's recorded internet error for that status. For codes
 * whose reply goes to a file, the body is read back from that file. A cancellable request for such
 * a code takes the plain path.
 */
#include "server/RequestServerAccess.h"

#include "server/ExchangeCancel.h"
#include "server/FileDownloads.h"
#include "server/InternetErrors.h"
#include "server/RequestServer.h"

#include "app/base/LogWriter.h"

#include "pf/files.h"

namespace request_server_access_detail {
namespace {

// The seam counts an exchange that never got a status as 0.
int seamStatus(int status)
{
    // The no-exchange result -1 and kReplyTooLarge (-2) both become 0, while 200 or 407 pass
    // unchanged.
    return status < 0 ? 0 : status;
}

} // namespace
} // namespace request_server_access_detail

ServerReply RequestServerAccess::downLoadFile(const std::string& host, int port, const std::string& path)
{
    ServerReply out;
    long length = 0;
    // Clears any error left on this thread by an earlier exchange, so the reason describes this
    // download only.
    ForgetThisThreadsInternetError();
    out.status = request_server_access_detail::seamStatus(DownLoadFile(host, port, path, "", out.body, length));
    out.reason = ThisThreadsInternetError(out.status);
    return out;
}

ServerReply RequestServerAccess::requestServer(int encryptType, int transCode, const std::string& text)
{
    ServerReply out;
    long length = 0;
    out.status = request_server_access_detail::seamStatus(RequestServer(encryptType, transCode, text, out.body, length));
    out.reason = ThisThreadsInternetError(out.status);
    // A file-target code drops the in-memory body. Only a 200 with a positive length reads the
    // file back; a failed read or a size other than `length` turns the status into 0.
    const std::filesystem::path file = DownloadTargetFile(transCode);
    if (!file.empty()) {
        out.body.clear();
        if (out.status == 200 && length > 0) {
            std::optional<std::string> bytes = pf::files::readAll(file);
            if (bytes && static_cast<long>(bytes->size()) == length) {
                out.body = std::move(*bytes);
            } else {
                WriteLog(0, "Unable to read back " + file.string());
                out.status = 0;
            }
        }
    }
    return out;
}

ServerReply RequestServerAccess::requestServerCancellable(int encryptType, int transCode, const std::string& text,
                                                          ExchangeCancel& cancel)
{
    // File-target codes are sent without `cancel`, so another thread cannot end such an exchange
    // early.
    if (!DownloadTargetFile(transCode).empty())
        return requestServer(encryptType, transCode, text);
    ServerReply out;
    long length = 0;
    out.status = request_server_access_detail::seamStatus(RequestServer(encryptType, transCode, text, out.body, length, &cancel));
    out.reason = ThisThreadsInternetError(out.status);
    // A cancelled exchange is no reply at all.
    if (cancel.cancelled() && out.status != 200)
        out.status = 0;
    return out;
}

/*
 * Runs the start-up's blocking steps off the UI thread and fetches two side files, the alert sound
 * and the login picture. RunOffUiThread wraps the work in a DialogExchange and pumps UI events
 * until the work's finished flag is set. While it pumps, the file-local g_step points at that
 * exchange, so EndStartupStep can cancel whichever step is running. Nested calls save and restore
 * the outer pointer, so g_step always names the innermost live step. The remaining check functions
 * only log and return 0.
 */
#include "app/SideDownloads.h"

#include "server/ExchangeCancel.h"

#include "app/DialogExchange.h"
#include "app/base/SeException.h"

#include "app/base/LogWriter.h"
#include "app/base/ProgramPaths.h"
#include "app/base/ProgressReport.h"
#include "app/base/TextFormat.h"

#include "server/FileDownloads.h"
#include "server/RequestServer.h"

#include "pf/clock.h"
#include "pf/files.h"
#include "pf/profile_store.h"
#include "ui/ui_thread.h"

#include <atomic>
#include <utility>
#include <limits>
#include <memory>

#include <optional>
#include <string>

namespace side_downloads_detail {
namespace {

// Size and modification time "%d%m%Y%H%M%S" of a file; nullopt when missing.
std::optional<std::string> fileStamp(const std::filesystem::path& path)
{
    // A negative size or a missing modification time both mean the file cannot be stamped, so the
    // caller treats it as absent and downloads.
    const int64_t size = pf::files::size(path);
    const std::optional<int64_t> modified = pf::files::stampTime(path);
    if (size < 0 || !modified)
        return std::nullopt;
    // The size is printed unpadded and the six time fields follow at fixed width. A 2048-byte file
    // gives "2048" followed by 14 date-time digits.
    const pf::LocalTime t = pf::Clock::local(*modified * 1000);
    return formatText("%ld%02d%02d%04d%02d%02d%02d", static_cast<long>(size), t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
}

} // namespace
} // namespace side_downloads_detail

namespace side_downloads_detail {
namespace {
// The start-up step running now (UI thread).
DialogExchange* g_step = nullptr;
} // namespace
} // namespace side_downloads_detail

bool RunOffUiThread(const char* name, const std::function<void()>& work)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Any exception is caught so that finished is always set; otherwise pumpUntil, which has no
    // time limit, would never return.
    const auto guarded = [name, &work, finished] {
        try {
            work();
        } catch (...) {
            LogCaught(name);
        }
        finished->store(true);
    };
    DialogExchange step([](bool) {}, OffUiKind::StartupStep);
    // The step's exchanges end with it: a forced end does not wait for them.
    if (!step.run(
            [&guarded](ExchangeCancel& cancel) {
                const ThreadExchangeCancel task(cancel);
                guarded();
            },
            [] {})) {
        guarded();
        return false;
    }
    // std::exchange keeps the enclosing step's pointer, so a nested RunOffUiThread restores it and
    // EndStartupStep always cancels the innermost step.
    DialogExchange* const outer = std::exchange(side_downloads_detail::g_step, &step);
    // No time limit: each download has its own, and a step the user must
    // answer (a box) waits for the answer.
    ui::UiThread::pumpUntil([&finished] { return finished->load(); }, std::numeric_limits<int>::max());
    // Restored before step is destroyed, so g_step never points at an exchange that is gone.
    side_downloads_detail::g_step = outer;
    return true; // the exchange's thread is collected as `step` goes
}

void EndStartupStep()
{
    if (DialogExchange* step = side_downloads_detail::g_step) {
        WriteLog(0, "The start-up's running step is ended");
        step->cancel();
    }
}

int CheckMFCDLLThread()
{
    try {
        WriteLog(3, "Entry CheckMFCDLLThread ");
        const pf::Paths paths = ProgramPaths();
        if (!pf::files::exists(paths.sound() / "alert.wav")) {
            ShowProgressMessage("Downloading Sound Files");
            std::string body;
            long length = 0;
            const int status = DownLoadFile(DownloadHost(), 80, "/alert.wav", "", body, length);
            // The file is written only on status 200, into the root folder; initSteps'
            // MoveFilesToFolder for ".wav" moves it to the sound folder on the next start.
            if (status == 200 && !pf::files::writeAtomic(paths.root() / "alert.wav", body))
                WriteLog(0, "Unable to write alert.wav");
        }
        // The runtime library of transaction code 16 exists only for Windows.
        WriteLog(3, "MFC Dlls are not needed on this system: not downloaded");
        WriteLog(3, "Exit CheckMFCDLLThread");
    } catch (...) {
        WriteLog(0, "Exception in CheckMFCDLLThread");
    }
    return 0;
}

int CheckOCXThread()
{
    try {
        WriteLog(3, "Entry CheckOCXThread ");
        // The chart control of transaction code 17 is built into the program.
        WriteLog(3, "Charting Tool is part of the program: not downloaded");
        WriteLog(3, "Exit CheckOCXThread");
    } catch (...) {
        WriteLog(0, "Exception in CheckOCXThread");
    }
    return 0;
}

int CheckRegistryforOCX()
{
    return 0;
}

int SetBrowserFeatureControl(const char* /*key*/, unsigned long /*value*/)
{
    return 0;
}

void DownloadLoginImage(const std::filesystem::path& localPath, pf::ProfileStore& profile)
{
    try {
        // A missing file has no stamp and falls through to the download; a stamp equal to the
        // profile's entry skips it.
        if (const std::optional<std::string> stamp = side_downloads_detail::fileStamp(localPath)) {
            if (*stamp == profile.getText("Vortanex", "loginimage")) {
                WriteLog(0, "Login image stamp :" + *stamp);
                return;
            }
        }
        pf::files::ensureDir(localPath.parent_path());
        const std::string host = DownloadHost();
        WriteLog(0, formatText("downloading login image from %s", host.c_str()));
        std::string body;
        long length = 0;
        const int status = DownLoadFile(host, 80, formatText("/%s", localPath.filename().c_str()), "", body, length);
        // A failed or empty reply leaves both the old file and the recorded stamp unchanged.
        if (status != 200 || body.empty())
            return;
        if (!pf::files::writeAtomic(localPath, body)) {
            WriteLog(0, "Unable to write the login image " + localPath.string());
            return;
        }
        WriteLog(0, "download of login image complete");
        // The stamp is read again from the written file so that it matches what the next start's
        // fileStamp sees.
        if (const std::optional<std::string> stamp = side_downloads_detail::fileStamp(localPath)) {
            WriteLog(0, "Login image stamp :" + *stamp);
            profile.setText("Vortanex", "loginimage", *stamp);
        }
    } catch (...) {
        WriteLog(0, "Exception in DownloadLoginImage");
    }
}

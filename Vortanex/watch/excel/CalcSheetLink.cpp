/*
 * Drives a spreadsheet office through a separate helper program over a pair of pipes, one
 * tab-separated line per command. spawn() starts the helper, starts the reader thread and sends
 * "start"; openBook() spawns on first use. Every later call goes through request(), which writes a
 * line and waits on the condition variable until readLoop() queues the matching answer. Loss of
 * the helper, a timeout or an "EVENT" line goes through lost(), which marks the link gone and
 * calls the disconnect handler at most once. stopHelper() ends the helper, joins the reader and
 * removes a headless profile; release(), interrupt() and the destructor lead into it.
 */
#include "watch/excel/CalcSheetLink.h"

#include "app/base/LogWriter.h"
#include "watch/excel/CalcLinkProtocol.h"
#include "watch/excel/ExcelLink.h"

#include "pf/ui_guard.h"
#include "pf/url_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CalcSheetLink::CalcSheetLink(CalcOptions options) : m_options(std::move(options)) {}

CalcSheetLink::~CalcSheetLink()
{
    stopHelper();
}

namespace calc_sheet_link_detail {
namespace {

// A file URL of a path.
std::string fileUrl(const std::string& path)
{
    return "file://" + pf::percentEncoded(path, "/");
}

// A new profile folder of this start under `folder` (the user's alone), as
// a URL; profiles no office uses any more (no lock in them, untouched for
// a while) go first. Empty when none could be made.
std::string visibleProfile(const std::string& folder)
{
    namespace fs = std::filesystem;
    // Errors are gathered and ignored: if the folder cannot be made, the scan finds nothing and
    // mkdtemp fails, giving the empty result.
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Replaces the folder's mode with owner read, write and search only, so other users cannot
    // enter the profiles.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::error_code each;
        // Only "office-" directories are considered, so anything else kept in the folder is left
        // alone.
        if (!e.is_directory(each) || e.path().filename().string().rfind("office-", 0) != 0)
            continue;
        // A ".lock" inside means an office may still be using the profile, so it is kept.
        if (fs::exists(e.path() / ".lock", each))
            continue;
        const auto touched = fs::last_write_time(e.path(), each);
        // Removed only when its time could be read and is over 10 minutes old; a failed read keeps
        // it.
        if (!each && now - touched > std::chrono::minutes(10))
            fs::remove_all(e.path(), each);
    }
    // mkdtemp replaces the XXXXXX in place and creates the directory, so pattern then holds the
    // real path.
    std::string pattern = (fs::path(folder) / "office-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    return fileUrl(pattern);
}

} // namespace
} // namespace calc_sheet_link_detail

bool CalcSheetLink::spawn(std::string& error)
{
    // Set first so every early failure carries the standard text; a failed office start adds its
    // reason below.
    error = kExcelAbsentText;
    if (m_options.helper.empty() || access(m_options.helper.c_str(), X_OK) != 0) {
        WriteLog(0, "Calc link: no helper program " + m_options.helper);
        return false;
    }
    // in carries commands to the helper's standard input, out carries its standard output back;
    // close-on-exec keeps the pipe ends out of the helper except as the two descriptors dup2 gives
    // it.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string helper = m_options.helper;
    char* argv[] = {helper.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends at once; if it kept out[1] open, the reader would never
    // see end of file when the helper exits.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        WriteLog(0, "Calc link: the helper did not start");
        return false;
    }
    // Stored before the reader starts, since readLoop reads m_fromHelper and request needs the
    // reader's queued answers.
    m_helper = pid;
    m_toHelper = in[1];
    m_fromHelper = out[0];
    m_gone = false;
    m_notified = false;
    m_reader = std::thread([this] { readLoop(); });

    std::string profileUrl;
    // A headless office gets a temporary profile that stopHelper deletes; a visible one gets a
    // profile under the configured folder, or none (empty URL) if that fails.
    if (m_options.headless) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vortanex-calc-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_profileDir = pattern;
        if (!m_profileDir.empty())
            profileUrl = calc_sheet_link_detail::fileUrl(m_profileDir);
    } else if (!m_options.profileFolder.empty()) {
        profileUrl = calc_sheet_link_detail::visibleProfile(m_options.profileFolder);
        if (profileUrl.empty())
            WriteLog(0, "Calc link: no profile folder could be made under " + m_options.profileFolder
                            + "; the office starts with the user's own");
    }
    // A pipe of this start's own: an office of an earlier link of this
    // process may still be ending and holding its name.
    static std::atomic<int> starts{0};
    const std::string pipe = "vortanex-" + std::to_string(getuid()) + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(++starts);
    std::vector<std::string> answer;
    // Clamped to 1..600 seconds; 45 gives a wait of 60 seconds for the answer.
    const int startSeconds = std::clamp(m_options.startSeconds, 1, kCalcMostStartSeconds);
    const int waitSeconds = startSeconds + kCalcStartAnswerSeconds;
    if (!request({"start", m_options.headless ? "1" : "0", m_options.program, pipe, profileUrl,
                  std::to_string(startSeconds)},
                 &answer, std::chrono::seconds(waitSeconds))) {
        // Why, in the log and in the box: the office's own answer, or that
        // none came.
        const std::string why = answer.size() > 1 && !answer[1].empty()
            ? answer[1]
            : std::string("the office (") + m_options.program + ") did not answer within "
                + std::to_string(waitSeconds) + " seconds";
        WriteLog(0, "Calc link: the office did not start: " + why);
        error = std::string(kExcelAbsentText) + "\n" + why;
        // Ends the helper and joins the reader, so a later openBook() starts everything afresh.
        stopHelper();
        return false;
    }
    // The helper names the office it started (its own process group); only a
    // headless one is this link's to end.
    if (m_options.headless && answer.size() > 1 && std::atoi(answer[1].c_str()) > 0)
        m_officeGroup = std::atoi(answer[1].c_str());
    // The office may run without a window even when a visible one was asked for; the helper's
    // third answer field "1" says so.
    m_runsHeadless = m_options.headless || (answer.size() > 2 && answer[2] == "1");
    return true;
}

namespace {

// A file in folder named after the book that no earlier run has taken:
// "Untitled 1.ods", then "Untitled 1 (2).ods" and so on.
std::filesystem::path freshBookFile(const std::filesystem::path& folder, const std::string& book)
{
    std::string stem = book;
    // Separators and NUL become '_', so the name stays one file inside the folder: "a/b" gives
    // "a_b.ods".
    for (char& c : stem)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    if (stem.empty() || stem == "." || stem == "..")
        stem = "Untitled";
    std::filesystem::path file = folder / (stem + ".ods");
    std::error_code ec;
    // Tries numbers 2 to 9999; if all exist, the last candidate is returned. An error from exists
    // counts as free.
    for (int n = 2; std::filesystem::exists(file, ec) && n < 10000; ++n)
        file = folder / (stem + " (" + std::to_string(n) + ").ods");
    return file;
}

} // namespace

bool CalcSheetLink::openBook(const std::string& path, std::string& bookName, std::string& error)
{
    // No helper yet (or the last one ended): start one before opening.
    if (m_helper <= 0 && !spawn(error))
        return false;
    std::vector<std::string> answer;
    if (!request({"open", path}, &answer, std::chrono::seconds(60))) {
        // The helper's reason when it gave one, else a generic text naming the path.
        error = answer.size() > 1 ? answer[1] : (path.empty() ? kExcelAbsentText : "Failed to open " + path);
        return false;
    }
    bookName = answer.size() > 1 ? answer[1] : std::string();
    if (!m_runsHeadless)
        return true; // the user sees the book and saves it
    // Nobody can see a book without a window: what the link writes into it
    // is kept in a file, written again when the link lets go. A chosen book
    // is kept in its own file; a new one, or a chosen one whose file cannot
    // be written, in a file of the save folder that the book's name then
    // gives (the user is told of it).
    if (!path.empty()) {
        std::vector<std::string> refused;
        if (request({"store"}, &refused, m_options.replyTimeout))
            return true;
        WriteLog(0, "Calc link: the book " + path + " cannot be written" +
                        (refused.size() > 1 ? ": " + refused[1] : std::string()));
    }
    if (m_options.saveFolder.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(m_options.saveFolder, ec);
    // A new book keeps its name as given; a chosen one loses its folder and extension, so the copy
    // lands in the save folder.
    const std::string stem = path.empty() ? bookName : std::filesystem::path(bookName).stem().string();
    const std::string file = freshBookFile(m_options.saveFolder, stem).string();
    // On success bookName becomes the full file path, so the caller can tell the user where the
    // book is.
    if (request({"saveas", file}))
        bookName = file;
    else
        WriteLog(0, "Calc link: the book could not be saved as " + file);
    return true;
}

std::vector<std::string> CalcSheetLink::sheetNames()
{
    std::vector<std::string> answer;
    if (!request({"names"}, &answer, m_options.replyTimeout))
        return {};
    // A successful answer starts with "OK"; dropping it leaves just the sheet names.
    answer.erase(answer.begin());
    return answer;
}

bool CalcSheetLink::insertSheet(int position, const std::string& name)
{
    return request({"insert", std::to_string(position), name});
}

bool CalcSheetLink::renameSheet(const std::string& from, const std::string& to)
{
    return request({"rename", from, to});
}

bool CalcSheetLink::removeSheet(const std::string& name)
{
    return request({"remove", name});
}

bool CalcSheetLink::hideSheet(const std::string& name)
{
    return request({"hide", name});
}

bool CalcSheetLink::writeCells(const std::string& sheet, const std::vector<SheetCell>& cells)
{
    std::vector<std::string> f;
    // Two leading fields, then seven per cell in the order row, column, styled, interior, font,
    // bold, text: 3 cells give 23 fields.
    f.reserve(2 + cells.size() * 7);
    f.push_back("cells");
    f.push_back(sheet);
    for (const auto& c : cells) {
        f.push_back(std::to_string(c.row));
        f.push_back(std::to_string(c.col));
        f.push_back(c.styled ? "1" : "0");
        f.push_back(std::to_string(c.style.interior));
        f.push_back(std::to_string(c.style.font));
        f.push_back(c.style.bold ? "1" : "0");
        f.push_back(c.text);
    }
    return request(f);
}

bool CalcSheetLink::fillRow(const std::string& sheet, int row, int firstCol, int lastCol, uint32_t colour,
                            int pattern)
{
    return request({"fill", sheet, std::to_string(row), std::to_string(firstCol), std::to_string(lastCol),
                    std::to_string(colour), std::to_string(pattern)});
}

bool CalcSheetLink::deleteRows(const std::string& sheet, int firstRow, int lastRow)
{
    return request({"delrows", sheet, std::to_string(firstRow), std::to_string(lastRow)});
}

int CalcSheetLink::lastUsedRow(const std::string& sheet)
{
    std::vector<std::string> answer;
    // 0 both on failure and on a short answer, so callers cannot tell these apart from an empty
    // sheet.
    if (!request({"lastrow", sheet}, &answer, m_options.replyTimeout) || answer.size() < 2)
        return 0;
    return std::atoi(answer[1].c_str());
}

SheetCellState CalcSheetLink::readCell(const std::string& sheet, int row, int col)
{
    std::vector<std::string> answer;
    SheetCellState st;
    if (!request({"read", sheet, std::to_string(row), std::to_string(col)}, &answer, m_options.replyTimeout) ||
        answer.size() < 5)
        return st;
    st.text = answer[1];
    st.style.interior = std::atoll(answer[2].c_str());
    st.style.font = static_cast<uint32_t>(std::atoll(answer[3].c_str()));
    st.style.bold = answer[4] == "1";
    // Shorter answers leave the shown text, number flag and widths at their defaults; only 9 or
    // more fields carry the best-fit width.
    if (answer.size() >= 8) {
        st.shown = answer[5];
        st.number = answer[6] == "1";
        st.columnWidth = std::atoi(answer[7].c_str());
    }
    if (answer.size() >= 9)
        st.bestFitWidth = std::atoi(answer[8].c_str());
    return st;
}

int CalcSheetLink::officeProcess()
{
    std::vector<std::string> answer;
    // -1 when the helper does not answer or names no process.
    if (!request({"pid"}, &answer, m_options.replyTimeout) || answer.size() < 2)
        return -1;
    return std::atoi(answer[1].c_str());
}

bool CalcSheetLink::closeBookAsUser()
{
    return request({"userclose"});
}

void CalcSheetLink::release(bool closeBook)
{
    if (m_helper <= 0)
        return;
    // Marks the link gone before the helper exits, so the reader's end-of-file does not raise the
    // disconnect handler.
    if (!m_gone) {
        m_gone = true; // our own ending is no disconnect
        std::lock_guard lock(m_mutex);
        m_notified = true;
    }
    const std::string line = CalcLinkLine({"release", closeBook ? "1" : "0"}) + "\n";
    // Sent without waiting for an answer; a failed write is only logged, and stopHelper runs
    // either way.
    if (write(m_toHelper, line.data(), line.size()) < 0)
        WriteLog(0, "Calc link: the helper is gone");
    stopHelper();
}

void CalcSheetLink::setDisconnectHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_onDisconnect = std::move(handler);
}

bool CalcSheetLink::request(const std::vector<std::string>& fields, std::vector<std::string>* answer,
                            std::chrono::milliseconds timeout)
{
    // Once the link is gone, every command except "start" fails at once.
    if (m_helper <= 0 || (m_gone && fields[0] != "start"))
        return false;
    const pf::uiguard::Section talking(pf::uiguard::Kind::Helper, "spreadsheet " + fields[0]);
    const std::string line = CalcLinkLine(fields) + "\n";
    size_t done = 0;
    // Loops over partial writes and EINTR; a write of zero or an error means the helper is gone.
    while (done < line.size()) {
        const ssize_t n = write(m_toHelper, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            lost();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    std::unique_lock lock(m_mutex);
    // Answers are taken from the front of the queue, so they pair with requests in the order sent.
    if (!m_answered.wait_for(lock, timeout, [&] { return !m_answers.empty() || m_gone; })) {
        lock.unlock();
        // A stuck office is as good as gone: the link must never hang on it.
        WriteLog(0, "Calc link: no answer to " + fields[0]);
        kill(m_helper, SIGKILL);
        endOwnOffice();
        lost();
        return false;
    }
    // Woken because the link is gone, with no answer queued.
    if (m_answers.empty())
        return false;
    std::vector<std::string> got = std::move(m_answers.front());
    m_answers.pop_front();
    // The answer is handed back even for "ERR", so callers can read the helper's reason from field
    // 1.
    const bool ok = !got.empty() && got[0] == "OK";
    if (answer)
        *answer = std::move(got);
    return ok;
}

void CalcSheetLink::readLoop()
{
    std::string buffer;
    char chunk[65536];
    for (;;) {
        // A large chunk may hold several lines or part of one; incomplete text stays in buffer
        // until its newline arrives.
        const ssize_t n = read(m_fromHelper, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t start = 0, end;
        while ((end = buffer.find('\n', start)) != std::string::npos) {
            // CalcLinkSplit always returns at least one field, so fields[0] exists even for an
            // empty line.
            std::vector<std::string> fields = CalcLinkSplit(buffer.substr(start, end - start));
            start = end + 1;
            // An event is not an answer: it is never queued, so it cannot be taken as the reply to
            // a pending request.
            if (fields[0] == "EVENT") {
                lost();
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                m_answers.push_back(std::move(fields));
            }
            m_answered.notify_all();
        }
        // Keeps only the unfinished tail: "OK\tx\nER" queues one answer and keeps "ER".
        buffer.erase(0, start);
    }
    // End of file or a read error: the helper's output is closed, so the link is lost.
    lost();
}

void CalcSheetLink::lost()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        m_gone = true;
        // m_notified makes the handler run at most once across the reader, request and release
        // paths.
        if (!m_notified) {
            m_notified = true;
            handler = m_onDisconnect;
        }
    }
    m_answered.notify_all();
    // Called outside the lock, so a handler that calls back into the link does not block on the
    // non-recursive mutex.
    if (handler)
        handler();
}

void CalcSheetLink::stopHelper()
{
    if (m_toHelper >= 0) {
        close(m_toHelper); // end of input: the helper lets go and ends
        m_toHelper = -1;
    }
    if (const pid_t helper = m_helper; helper > 0) {
        // The helper ends the office it started within a few seconds; one
        // that does not is ended with its headless office, so that the
        // program's exit stays short whatever the office does.
        bool ended = false;
        // Polls 30 times at 100 ms, about 3 seconds, before forcing the helper down.
        for (int i = 0; i < 30 && !ended; ++i) {
            ended = waitpid(helper, nullptr, WNOHANG) == helper;
            if (!ended)
                usleep(100 * 1000);
        }
        if (!ended) {
            kill(helper, SIGKILL);
            endOwnOffice();
            waitpid(helper, nullptr, 0);
        }
        m_helper = -1;
    }
    m_officeGroup = -1;
    // The reader ends on end of file once the helper is gone, so the join follows the helper's
    // end.
    if (m_reader.joinable())
        m_reader.join();
    if (m_fromHelper >= 0) {
        close(m_fromHelper);
        m_fromHelper = -1;
    }
    if (!m_profileDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_profileDir, ec);
        m_profileDir.clear();
    }
}

void CalcSheetLink::endOwnOffice()
{
    // exchange(-1) ensures the group is signalled at most once, whichever path gets here first.
    const pid_t group = m_officeGroup.exchange(-1);
    // A negative pid sends the signal to the whole process group the helper reported.
    if (group > 0 && kill(-group, SIGKILL) == 0)
        WriteLog(0, "Calc link: ended the headless office " + std::to_string(group));
}

void CalcSheetLink::interrupt()
{
    {
        // Set under the lock so a request waiting on m_answered sees it when woken.
        std::lock_guard lock(m_mutex);
        m_gone = true;
        m_notified = true; // the program is ending: no disconnect notice
    }
    m_answered.notify_all();
    // Only signals; reaping the helper and joining the reader are left to stopHelper, which the
    // destructor calls.
    if (const pid_t helper = m_helper; helper > 0)
        kill(helper, SIGKILL);
    endOwnOffice();
}

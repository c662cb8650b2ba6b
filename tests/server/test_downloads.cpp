// File downloads against the test broker: whole bodies only, files put in
// place only when whole, bounded unpacking.
#include "ServerFixture.h"

#include "server/FileDownloads.h"
#include "server/RequestServer.h"
#include "server/RequestServerAccess.h"

#include "app/base/ProgressReport.h"
#include "app/base/SessionRecord.h"
#include "app/base/FixedText.h"

#include "pf/files.h"

#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using servertest::ServerFixture;

// Lists the names of the files directly in the comp folder, in the order the directory iterator
// yields them; used to spot leftover partial files.
std::vector<std::string> compFiles(const pf::Paths& paths)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(paths.comp()))
        names.push_back(e.path().filename().string());
    return names;
}

// Records every message and step. The mutex is there because the calls come from the worker thread
// that onWorker runs.
class RecordingProgress : public ProgressReporter {
public:
    void setProgressMessage(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        messages.emplace_back(text);
    }
    void stepProgress() override
    {
        std::lock_guard lock(m_mutex);
        ++steps;
    }
    std::mutex m_mutex;
    std::vector<std::string> messages;
    int steps = 0;
};

TEST_F(ServerFixture, DownLoadFileReturnsTheWholeBody)
{
    std::string body;
    long length = 0;
    // Several chunks, with NULs in them.
    std::string expected;
    // Builds more than 50000 bytes of decimal numbers, each followed by a NUL, so the body is
    // compared byte for byte through embedded NULs.
    for (int i = 0; expected.size() < 50000; ++i)
        expected += std::to_string(i) + '\0';
    broker->setReply("/charts/7.lzo", expected);
    ASSERT_EQ(testkit::onWorker([&] { return DownLoadFile("127.0.0.1", 80, "/charts/7.lzo", "", body, length); }), 200);
    EXPECT_EQ(body, expected);
    EXPECT_EQ(length, static_cast<long>(expected.size()));

    // This fault answers 200 with no body; length must be 0 and body empty, not what the previous
    // call left.
    tb::HttpFault empty;
    empty.emptyBody = true;
    broker->armFault("/alert.wav", empty);
    ASSERT_EQ(testkit::onWorker([&] { return DownLoadFile("127.0.0.1", 80, "/alert.wav", "", body, length); }), 200);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(body.empty());

    // A path the broker does not know gives 404, and length is reset to 0.
    EXPECT_EQ(testkit::onWorker([&] { return DownLoadFile("127.0.0.1", 80, "/no/such.lzo", "", body, length); }), 404);
    EXPECT_EQ(length, 0);
}

TEST_F(ServerFixture, CutOffDownloadIsAFailure)
{
    tb::HttpFault cut;
    // The connection is cut after 5000 bytes. body and length start with stale values to show that
    // a failure clears both.
    cut.cutAfter = 5000;
    broker->armFault("/security/security.lzo", cut);
    std::string body = "stale";
    long length = 9;
    const int status = testkit::onWorker([&] { return DownLoadFile("127.0.0.1", 80, "/security/security.lzo", "", body, length); });
    EXPECT_NE(status, 200);
    EXPECT_GT(status, 0) << "the client's error number";
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(length, 0);
}

TEST_F(ServerFixture, CategoryFileIsWrittenOnlyWhenWhole)
{
    RecordingProgress progress;
    SetCurrentProgress(&progress);
    const auto target = paths.comp() / "category.lzo";
    std::string reply;
    long length = 0;

    tb::HttpFault cut;
    // A cut after 10 bytes must leave neither the target nor any partial file. The next call
    // succeeding shows that the fault hits only one request.
    cut.cutAfter = 10;
    broker->armFault("/security/category.lzo", cut);
    EXPECT_NE(testkit::onWorker([&] { return RequestServer(0, 15, "", reply, length); }), 200);
    EXPECT_FALSE(pf::files::exists(target));
    EXPECT_TRUE(compFiles(paths).empty()) << "no partial file is left behind";

    ASSERT_EQ(testkit::onWorker([&] { return RequestServer(0, 15, "", reply, length); }), 200);
    const std::string expected = broker->fileBody("/security/category.lzo");
    EXPECT_EQ(pf::files::readAll(target).value_or(""), expected);
    EXPECT_EQ(length, static_cast<long>(expected.size()));
    // For a file code the data goes to the file; reply stays empty, and length is the file's size.
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(compFiles(paths), std::vector<std::string>{"category.lzo"});

    // A later failure keeps the good file.
    broker->armFault("/security/category.lzo", tb::HttpFault{500});
    EXPECT_EQ(testkit::onWorker([&] { return RequestServer(0, 15, "", reply, length); }), 500);
    EXPECT_EQ(pf::files::readAll(target).value_or(""), expected);
    EXPECT_EQ(length, 0);

    // Category shows its progress message; services shows none.
    ASSERT_EQ(testkit::onWorker([&] { return RequestServer(0, 18, "", reply, length); }), 200);
    EXPECT_TRUE(pf::files::exists(paths.comp() / "services.lzo"));
    // The reporter is detached before the messages are read, so no later download writes into them
    // during the loop.
    SetCurrentProgress(nullptr);
    for (const std::string& m : progress.messages)
        EXPECT_EQ(m, "Downloading Category Information");
    EXPECT_FALSE(progress.messages.empty());
}

// A download killed or crashed before its rename leaves its temporary file;
// the next download into the folder removes those of ended processes, and
// what a download writes is the user's alone.
TEST_F(ServerFixture, ADownloadSweepsTheUnfinishedFilesOfEndedProcessesAndWritesPrivately)
{
    // A process id that is free: a child that has ended and been reaped.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    // Names of the form name.part-pid-counter whose pid has ended are swept. This process's pid,
    // pid 1 (a process that runs), a name without a counter, a non-numeric pid and unrelated files
    // stay.
    const struct {
        std::string name;
        bool stays;
    } files[] = {
        {"security.lzo.part-" + ended + "-0", false},
        {"category.lzo.part-" + ended + "-12", false},
        {"category.lzo.part-" + self + "-3", true}, // this process's, in flight
        {"services.lzo.part-1-0", true},             // a process that runs
        {"category.lzo.part-" + ended, true},        // not a download's name
        {"category.lzo.part-x-1", true},
        {"notes.txt", true},
    };
    for (const auto& f : files)
        ASSERT_TRUE(pf::files::writeAll(paths.comp() / f.name, "partial"));

    std::string reply;
    long length = 0;
    // Under mask 022 a plain create comes out 0644. Expecting 0600 below shows that the download
    // sets its own mode. The mask is restored straight after so it does not reach later tests.
    const mode_t before = ::umask(022); // the usual mask: a plain create is readable by all
    const int status = testkit::onWorker([&] { return RequestServer(0, 15, "", reply, length); });
    ::umask(before);
    ASSERT_EQ(status, 200);
    for (const auto& f : files)
        EXPECT_EQ(pf::files::exists(paths.comp() / f.name), f.stays) << f.name;
    struct stat st {};
    ASSERT_EQ(::stat((paths.comp() / "category.lzo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServerFixture, SecurityDownloadStepsTheProgressByQuarters)
{
    RecordingProgress progress;
    SetCurrentProgress(&progress);
    // Stamp "0-0-0-0" makes code 1 fetch security_0.lzo. With a step of 10000 bytes, the
    // 40000-byte body gives 40000 / 10000 = 4 progress steps.
    CopyFixedText(g_Session.security_stamp, "0-0-0-0");
    broker->setReply("/security/security_0.lzo", std::string(40000, 'z'));
    SetSecurityDownloadStep(10000);
    std::string reply;
    long length = 0;
    ASSERT_EQ(testkit::onWorker([&] { return RequestServer(0, 1, "", reply, length); }), 200);
    // The step size is reset to 0 so later downloads do not report steps.
    SetSecurityDownloadStep(0);
    SetCurrentProgress(nullptr);
    EXPECT_EQ(length, 40000);
    EXPECT_EQ(progress.steps, 4);
    EXPECT_EQ(pf::files::size(paths.comp() / "security.lzo"), 40000);
}

TEST_F(ServerFixture, MasterDownloadSeamServesTheFiles)
{
    // The access object wraps the same calls and returns status and body together. For code 15 the
    // body is the category file's content.
    RequestServerAccess server;
    const ServerReply file = testkit::onWorker([&] { return server.downLoadFile("127.0.0.1", 80, "/security/security.lzo"); });
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, broker->fileBody("/security/security.lzo"));

    const ServerReply category = testkit::onWorker([&] { return server.requestServer(0, 15, ""); });
    EXPECT_EQ(category.status, 200);
    EXPECT_EQ(category.body, broker->fileBody("/security/category.lzo"));

    // A code that is not a file code hands its reply text through.
    broker->setReply("ReportData=700", "701|0|ok");
    const ServerReply text = testkit::onWorker([&] { return server.requestServer(0, 700, "ReportData=700|U1"); });
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "701|0|ok");
}

TEST(DecompressLzo, UnpacksOnlyWithinTheRoomAndRefusesDamage)
{
    const std::string text(100000, 'a'); // packs far beyond 20 to 1
    const std::string packed = servertest::packLzo(text);
    std::string out;
    // The string form refuses output larger than 20 times the packed size and leaves out empty.
    EXPECT_FALSE(DecompressLZO(packed, out)) << "more than 20 times the packed size";
    EXPECT_TRUE(out.empty());

    std::vector<unsigned char> room(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(packed.data());
    // The pointer form returns the unpacked length when the room fits exactly. One byte too little
    // room, or input cut short by 3 bytes, returns 0.
    EXPECT_EQ(DecompressLZO(in, room.data(), static_cast<long>(packed.size()), static_cast<long>(room.size())),
              static_cast<long>(text.size()));
    EXPECT_EQ(DecompressLZO(in, room.data(), static_cast<long>(packed.size()), static_cast<long>(room.size()) - 1), 0);
    EXPECT_EQ(DecompressLZO(in, room.data(), static_cast<long>(packed.size()) - 3, static_cast<long>(room.size())), 0)
        << "truncated input";

    std::string varied;
    // Varied digits pack poorly, so this text stays within the 20-to-1 limit and must round-trip
    // exactly.
    for (int i = 0; i < 5000; ++i)
        varied += std::to_string(i * 7919 % 10007) + ",";
    const std::string packedVaried = servertest::packLzo(varied);
    ASSERT_TRUE(DecompressLZO(packedVaried, out));
    EXPECT_EQ(out, varied);
    std::string corrupt = packedVaried;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    corrupt[corrupt.size() / 3] ^= 0x33;
    std::string damaged;
    // Flipping two bytes may or may not be detected. If the damaged input is accepted, its output
    // must still differ from the text.
    if (DecompressLZO(corrupt, damaged)) {
        EXPECT_NE(damaged, varied);
    }
    // Empty input is refused.
    EXPECT_FALSE(DecompressLZO(std::string_view(), out));
}

} // namespace

// The thread check over one-file trees: each way of making a thread, behind
// each kind of text or comment that a line-by-line reading took for the start
// of a comment, named at its line; and the code that makes no thread passed.
#include "thread_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_thread_check {

using thread_check::Allowed;
using thread_check::checkSource;

// The path each case is checked under: it is not a home file, so checkSource judges it, and list
// entries must name exactly this string to apply.
const std::string kFile = "Vortanex/market/Window.cpp";

// Keeps only each fault's line, in report order, so a case compares lines alone; a file-wide fault
// shows as 0.
std::vector<int> faultLines(const std::string& source, const std::vector<Allowed>& allowed = {})
{
    std::vector<int> lines;
    for (const thread_check::Fault& f : checkSource(kFile, source, allowed))
        lines.push_back(f.line);
    return lines;
}

struct Case {
    const char* what;
    const char* source;
    std::vector<int> lines; // where a fault is named
};

TEST(ThreadCheck, NamesEveryThreadAtItsLineWhateverTextOrCommentComesBefore)
{
    const std::vector<Case> cases = {
        {"a text holding a block comment's opening",
         "auto logs = \"logs/*.txt\";\nvoid f() {\n  std::thread t(run);\n}\n// */\n", {3}},
        {"a text holding a line comment's opening", "auto u = \"https://broker/\"; std::thread t(run);\n", {1}},
        {"a raw text holding both", "auto r = R\"x(/* \" // )x\";\nstd::jthread t(run);\n", {2}},
        {"a character quote", "char q = '\"';\nauto a = std::async(std::launch::async, run);\n", {2, 2}},
        {"an async found by its argument's namespace", "auto a = async(std::launch::async, run);\n", {1}},
        {"a C11 thread", "thrd_t t;\nthrd_create(&t, entry, nullptr);\n", {2}},
        {"a name pasted together", "#define MAKE(a, b) a##b\nstd::MAKE(thr, ead) t(run);\n", {1}},
        {"a character with an escape", "char q = '\\'';\nQtConcurrent::run(run);\n", {2}},
        {"digit separators", "int n = 1'000'000;\npthread_create(&h, nullptr, entry, nullptr);\n", {2}},
        {"a name broken over two lines", "auto t = std::\n    thread(run);\n", {1}},
        {"a name broken by a line splice", "auto t = std::thr\\\nead(run);\n", {1}},
        {"a comment inside the name", "auto t = std /* the standard's */ :: thread(run);\n", {1}},
        {"a QThread made from a function", "auto* t = QThread::create(run);\n", {1}},
        {"a pool's job", "struct Job : QRunnable { void run() override; };\n", {1}},
        {"the program's worker", "pf::Worker::start(\"Name\", run);\n", {1}},
        {"a using-directive of std", "using namespace std;\nthread t(run);\n", {1}},
        {"a using-directive of std from the top", "using namespace ::std;\n", {1}},
        {"an alias of std", "namespace st = std;\nst::thread t(run);\n", {1}},
        {"a using-directive of QtConcurrent", "using namespace QtConcurrent;\nrun(job);\n", {1, 1}},
        {"an alias of QtConcurrent", "namespace qc = QtConcurrent;\n", {1, 1}},
        {"a using-declaration", "using std::thread;\n", {1}},
        {"a macro", "#define START(f) std::thread(f).detach()\n", {1}},
        // What makes no thread.
        {"comments", "// std::thread\n/* std::async\n QThread */\n", {}},
        {"texts and characters", "auto a = \"std::thread\"; auto b = R\"(QtConcurrent::run)\"; auto c = u8\"Worker\";\n", {}},
        {"longer names", "std::threads x; MyWorker w; QThreadPoolish p; worker(); std::this_thread::sleep_for(d);\n", {}},
        {"an include", "#include <thread>\n#include \"pf/HandlerPool.h\"\n", {}},
        {"directives and aliases of std's own namespaces",
         "using namespace std::chrono;\nnamespace fs = std::filesystem;\nusing namespace std::literals;\n", {}},
    };
    // The lines found must equal the expected ones exactly and in order; the case's description is
    // printed when they differ.
    for (const Case& c : cases)
        EXPECT_EQ(faultLines(c.source), c.lines) << c.what;
}

TEST(ThreadCheck, AListedFileIsExcusedForItsExactUsesAlone)
{
    // One entry for kFile that excuses the tokens of "std::thread::id m_ui;" once.
    const std::vector<Allowed> idOnly = {{kFile, "std::thread::id m_ui;", 1, "the UI thread's id"}};
    // The listed use passes; a thread beside it is named.
    EXPECT_EQ(faultLines("std::thread::id m_ui;\n", idOnly), std::vector<int>{});
    EXPECT_EQ(faultLines("std::thread::id m_ui;\nstd::thread m_worker;\n", idOnly), std::vector<int>{2});
    // The same use once more than listed is named; a listed use not found
    // is named with the file.
    EXPECT_EQ(faultLines("std::thread::id m_ui;\nstd::thread::id m_ui;\n", idOnly), std::vector<int>{2});
    EXPECT_EQ(faultLines("int x;\n", idOnly), std::vector<int>{0});
    // Another file's entry excuses nothing here.
    const std::vector<Allowed> elsewhere = {{"Vortanex/market/Other.cpp", "std::thread", 1, "elsewhere"}};
    // The entry's file differs from kFile, so checkSource drops it before the walk.
    EXPECT_EQ(faultLines("std::thread t(run);\n", elsewhere), std::vector<int>{1});
}

TEST(ThreadCheck, ReadsTheListAndRefusesAMalformedLine)
{
    std::string error;
    // The '#' line and the blank line are skipped; the count comes from the third field.
    const auto list = thread_check::readAllowed("# comment\n\nA.cpp|std::thread m;|2|why\n", &error);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].use, "std::thread m;");
    EXPECT_EQ(list[0].count, 2);
    // Three fields, a count of 0 and an empty use: each makes readAllowed set the error and return
    // an empty list.
    for (const char* bad : {"A.cpp|std::thread|why\n", "A.cpp|std::thread|0|why\n", "A.cpp||1|why\n"}) {
        error.clear();
        EXPECT_TRUE(thread_check::readAllowed(bad, &error).empty());
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace test_thread_check

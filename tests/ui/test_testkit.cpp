#include "testkit/contrast.h"
#include "testkit/headless.h"
#include "ui/grid_model.h"
#include "ui/grid_view.h"

#include <QLabel>
#include <QObject>
#include <QTimer>

#include <gtest/gtest-spi.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A timer of the UI thread started from a worker: Qt refuses with a warning,
// which the test kit must turn into a failure of the running test.
void startUiTimerFromAWorker()
{
    QTimer timer;
    std::thread worker([&] { timer.start(1000); });
    worker.join();
}

TEST(Testkit, QtThreadWarningsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(startUiTimerFromAWorker(), "Timers cannot be started from another thread");
}

class HeadlessTest : public testkit::Headless {};

TEST_F(HeadlessTest, InstallsTheFakesAndAFreshProgramFolder)
{
    EXPECT_EQ(&pf::clock(), &clock);
    EXPECT_EQ(&ui::prompter(), &prompter);
    EXPECT_TRUE(std::filesystem::is_directory(paths.logs()));
    EXPECT_TRUE(std::filesystem::is_directory(paths.data()));
    EXPECT_EQ(paths.root(), root);
    EXPECT_TRUE(profile->setInt("Settings", "Fail", 1));
    EXPECT_TRUE(std::filesystem::exists(profile->path()));
}

} // namespace

namespace test_testkit_markup {
namespace {

// The readability walk fails on markup the user would read as characters (a
// tag, an entity, an escape done twice) and passes what only looks like it:
// a layout of the program's own whose values are escaped, an ampersand in a
// name, a comparison.
TEST(TestkitMarkup, FindsTagsAndEntitiesShownAsText)
{
    struct Case {
        const char* name;
        Qt::TextFormat format;
        const char* text;
        bool flagged;
    };
    const Case cases[] = {
        {"a table shown as plain text", Qt::PlainText, "<html><table><tr><td>Price</td></tr></table></html>", true},
        {"an entity shown as plain text", Qt::PlainText, "Qty&nbsp;: 5", true},
        {"a numbered entity", Qt::PlainText, "a &#60; b", true},
        {"a rich table whose values are escaped", Qt::RichText,
         "<table><tr><td>Security</td><td>M&amp;M</td><td>Qty &lt; 5</td></tr></table>", false},
        {"rich text escaped twice", Qt::RichText, "<p>Security M&amp;amp;M</p>", true},
        {"an ampersand in a name", Qt::PlainText, "M&M EQ NN", false},
        {"a comparison", Qt::PlainText, "Qty < 5 and Price > 2", false},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* label = new QLabel(&window);
        label->setTextFormat(c.format);
        label->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(!testkit::markupShownAsText(window).empty(), c.flagged) << c.name;
    }

    ui::GridView grid;
    grid.model().setColumns({QStringLiteral("Security")});
    const int plain = grid.model().addRow();
    grid.model().setText(plain, 0, QStringLiteral("M&M"));
    grid.model().flush();
    EXPECT_EQ(testkit::markupShownAsText(grid), std::vector<std::string>{});
    const int marked = grid.model().addRow();
    grid.model().setText(marked, 0, QStringLiteral("<b>SBIN</b>"));
    grid.model().flush();
    EXPECT_EQ(testkit::markupShownAsText(grid).size(), 1u);
}

} // namespace
} // namespace test_testkit_markup

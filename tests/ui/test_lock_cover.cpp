// The lock's cover over the program's windows: while the terminal is locked
// the unlock window alone is shown and takes input; what was open waits,
// hidden, and comes back as it was.
#include "testkit/headless.h"

#include "pf/log.h"
#include "ui/program_end.h"
#include "ui/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The windows of the program a trader could use now, the frame aside.
std::vector<QString> usableWindows(const QWidget& frame)
{
    std::vector<QString> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &frame && w->isVisible() && w->isEnabled())
            out.push_back(w->windowTitle());
    return out;
}

TEST(LockCover, OnlyTheUnlockWindowIsUsableWhileCoveredAndEveryWindowComesBackAsItWas)
{
    QMainWindow frame;
    frame.setWindowTitle("Vortanex");
    frame.show();
    auto* pane = new QDockWidget("Watchlists", &frame);
    frame.addDockWidget(Qt::LeftDockWidgetArea, pane);
    pane->setFloating(true);
    pane->show();
    QDialog manager(&frame, Qt::Window);
    manager.setWindowTitle("Scrip Alert Manager");
    manager.show();
    // A modal dialog waiting for its answer, as the settings dialog does.
    QDialog settings(&frame);
    settings.setWindowTitle("Vortanex Settings");
    auto* save = new QPushButton("Save", &settings);
    int saves = 0;
    QObject::connect(save, &QPushButton::clicked, [&] { ++saves; });
    QDialog unlock(&frame, Qt::Dialog);
    unlock.setWindowTitle("Unlock Terminal");

    bool checked = false;
    QTimer::singleShot(0, [&] {
        unlock.show();
        ui::coverWindows(&frame, &unlock);
        EXPECT_TRUE(ui::windowsCovered());
        EXPECT_EQ(usableWindows(frame), std::vector<QString>{"Unlock Terminal"});
        EXPECT_FALSE(settings.isVisible());
        EXPECT_FALSE(manager.isVisible());
        EXPECT_FALSE(pane->isEnabled()) << "a floating pane takes input while locked";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the hidden dialog still blocks the unlock window";
        save->click();
        EXPECT_EQ(saves, 0) << "a Save acted while locked";

        // A window that opens while locked waits too.
        QDialog late(&frame, Qt::Window);
        late.setWindowTitle("Research");
        late.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(late.isVisible());
        EXPECT_EQ(usableWindows(frame), std::vector<QString>{"Unlock Terminal"});

        unlock.hide();
        ui::uncoverWindows();
        EXPECT_FALSE(ui::windowsCovered());
        EXPECT_TRUE(settings.isVisible());
        EXPECT_TRUE(settings.isEnabled());
        EXPECT_TRUE(manager.isVisible());
        EXPECT_TRUE(late.isVisible());
        EXPECT_TRUE(pane->isEnabled());
        EXPECT_TRUE(pane->isFloating());
        EXPECT_EQ(QApplication::activeModalWidget(), &settings) << "the dialog came back without its modality";
        save->click();
        EXPECT_EQ(saves, 1);
        checked = true;
        settings.accept();
    });
    EXPECT_EQ(settings.exec(), QDialog::Accepted) << "the cover ended the dialog's wait";
    EXPECT_TRUE(checked);
}

// A window the trader had disabled stays disabled after the unlock.
TEST(LockCover, AWindowComesBackWithItsOwnState)
{
    QMainWindow frame;
    frame.show();
    QDialog busy(&frame, Qt::Window);
    busy.setWindowTitle("Basket Order");
    busy.show();
    busy.setEnabled(false);
    ui::coverWindows(&frame, nullptr);
    EXPECT_FALSE(busy.isVisible());
    ui::uncoverWindows();
    EXPECT_TRUE(busy.isVisible());
    EXPECT_FALSE(busy.isEnabled());
}

// A question the lock closes is named in the log by its words, not the
// markup of a box the program laid out itself.
TEST(LockCover, AClosedQuestionIsLoggedByItsWords)
{
    std::vector<std::string> lines;
    pf::setLogSink([&lines](int, std::string_view text) { lines.emplace_back(text); });
    QMessageBox box;
    box.setTextFormat(Qt::RichText);
    box.setText("<table><tr><td>Buy</td><td>10 SBIN</td></tr></table><p>Do you want to place the order?</p>");
    QTimer::singleShot(0, [] { ui::closeOpenQuestions("the terminal locked"); });
    box.exec();
    pf::setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find('<'), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Buy"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Do you want to place the order?"), std::string::npos) << lines[0];
}

// The program's end, while covered, ends a hidden dialog's wait as it ends
// any other's, without bringing it on screen.
TEST(LockCover, TheProgramsEndEndsACoveredDialogsWait)
{
    QMainWindow frame;
    frame.show();
    QDialog settings(&frame);
    QDialog unlock(&frame, Qt::Dialog);
    bool shownAgain = false;
    QTimer::singleShot(0, [&] {
        unlock.show();
        ui::coverWindows(&frame, &unlock);
        ui::closeWindows(&frame);
        shownAgain = settings.isVisible();
    });
    EXPECT_EQ(settings.exec(), QDialog::Rejected);
    EXPECT_FALSE(shownAgain);
    EXPECT_FALSE(ui::windowsCovered());
    ui::reopenQuestions();
}

} // namespace

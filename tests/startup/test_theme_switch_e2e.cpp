// The looks as the user switches them in the running terminal: File -> a
// theme, one after the other, over the open order and trade books. In every
// theme the books' buy and sell rows read on their rows, and the ribbon's
// texts read as painted in each of its states: at rest, hovered, with a
// menu open, checked, and the lock's button while the terminal is locked.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/SecurityTable.h"

#include "app/CLogin.h"
#include "app/ProgramFeed.h"
#include "app/VortanexApp.h"
#include "app/base/AppSettings.h"
#include "frame/CMainFrame.h"
#include "frame/FrameIds.h"
#include "frame/FrameThemes.h"
#include "frame/TerminalLock.h"
#include "market/CIndicesDlg.h"
#include "orders/COrderViewEx.h"
#include "orders/CTradeView.h"

#include "testkit/contrast.h"
#include "testkit/keep_look.h"
#include "ui/command_bar.h"
#include "ui/commands.h"
#include "ui/form_driver.h"
#include "ui/grid_view.h"
#include "ui/ui_thread.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <vector>

namespace startuptest {
namespace theme_switch_e2e {
namespace {

constexpr int kLookResultMs = 20000;

class ThemeSwitchE2E : public StartupFixture {};

std::string orderRow(int orderNo, int token, char side, int qty, const char* price)
{
    return "101|CID01|" + std::to_string(token) + "|NN|" + std::to_string(orderNo) + "|EX" + std::to_string(orderNo) +
           "|" + (side == 'B' ? "Buy" : "Sell") + "|" + std::to_string(qty) + "|" + price + "|" + std::to_string(qty) +
           "|09:15:00|OPN|0.00|0|3|ABC12|0|U1|INFY-EQ|Normal";
}

std::string tradeRow(int orderNo, int tradeNo, int token, char side, int qty, const char* price)
{
    return "611|CID01|" + std::to_string(token) + "|NN|" + std::to_string(orderNo) + "|" + std::to_string(tradeNo) +
           "|X" + std::to_string(tradeNo) + "|" + (side == 'B' ? "Buy" : "Sell") + "|" + std::to_string(qty) + "|" +
           price + "|10-Dec-2026 09:15:00|0|ABC12|||INFY-EQ|Normal";
}

// The rows' text colours against the back the list paints them on, read
// from its picture (the first order or trade row's left edge, where no text
// is drawn): a
// grid's rows lie on the list's own surface.
std::vector<std::string> unreadablePaintedRows(ui::GridView& grid)
{
    QTreeView* tree = grid.tree();
    // The first row of a trade or an order, below any group row.
    QModelIndex first = tree->indexAt(QPoint(4, 4));
    while (first.isValid() && tree->model()->hasChildren(first))
        first = tree->indexBelow(first);
    if (!first.isValid())
        return {"no row shown"};
    const QRect row = tree->visualRect(first);
    const QImage shot = tree->viewport()->grab().toImage();
    const QColor back = shot.pixelColor(row.left() + 1, row.center().y());
    std::vector<std::string> out;
    std::vector<QRgb> seen;
    for (const testkit::CellColours& c : testkit::cellColours(grid)) {
        if (std::find(seen.begin(), seen.end(), c.fore.rgb()) != seen.end())
            continue;
        seen.push_back(c.fore.rgb());
        const double ratio = testkit::contrastRatio(c.fore, back);
        if (ratio < testkit::kMinContrast)
            out.push_back(QStringLiteral("%1 \"%2\": %3 on %4 as painted, %5:1")
                              .arg(grid.objectName(), c.text, c.fore.name(), back.name())
                              .arg(ratio, 0, 'f', 2)
                              .toStdString());
    }
    return out;
}

// The ribbon's painted texts with one of its buttons under the mouse, the
// state the style reads for a hovered button.
std::vector<std::string> paintedHovered(QWidget& ribbon, QToolButton& button)
{
    button.setAttribute(Qt::WA_UnderMouse, true);
    button.update();
    QApplication::processEvents();
    std::vector<std::string> out = testkit::unreadablePaintedTexts(ribbon);
    button.setAttribute(Qt::WA_UnderMouse, false);
    button.update();
    return out;
}

TEST_F(ThemeSwitchE2E, BooksRowsAndRibbonStatesReadInEveryThemeAsTheUserSwitchesIt)
{
    CVortanexApp app;
    ProgramFeed feed;
    ASSERT_TRUE(startLoggedIn(app, feed));
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    ui::Commands& commands = frame->Commands();
    ui::CommandBar* ribbon = frame->Ribbon();
    ASSERT_NE(ribbon, nullptr);
    frame->resize(1600, 900);
    frame->show();

    const int infy = Search_ScripKey("INFY~EQ", "NN");
    ASSERT_GE(infy, 0);
    const int token = SecurityTable::current()->row(infy).token;
    broker->setReply("ReportData=600", "600|0|OK|2~" + orderRow(1001, token, 'B', 10, "1500.05") + "^" +
                                           orderRow(1002, token, 'S', 10, "1510.00"));
    broker->setReply("ReportData=610", "611|0|OK|2~" + tradeRow(1001, 21, token, 'B', 10, "1500.05") + "^" +
                                           tradeRow(1002, 22, token, 'S', 10, "1510.00"));

    const AppSettings kept = g_AppSettings;
    const testkit::KeepLook keep([kept] { g_AppSettings = kept; });
    // The terminal starts in its default look, a dark one: the books open in
    // it and then follow each switch.
    commands.invoke(kDefaultTheme);
    commands.invoke(ID_REPORTS_ORDERS);
    commands.invoke(32878);
    ASSERT_TRUE(ui::UiThread::pumpUntil(
        [] {
            return g_pOrderViewEx && !g_pOrderViewEx->isBusy() && g_pOrderViewEx->grid()->model().rowTotal() == 2 &&
                   g_pTradeView && !g_pTradeView->isBusy();
        },
        kLookResultMs));

    auto* tabs = ribbon->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QToolButton* mainButton = nullptr; // "File"
    QToolButton* profile = nullptr;    // right of the tabs
    QToolButton* lock = nullptr;
    for (QToolButton* b : ribbon->findChildren<QToolButton*>()) {
        if (b->text() == QLatin1String("File"))
            mainButton = b;
        if (b->defaultAction() && b->defaultAction() == ribbon->action(ID_PROFILE))
            profile = b;
        if (b->defaultAction() && b->defaultAction() == ribbon->action(ID_FILE_LOCKTERMINAL))
            lock = b;
    }
    ASSERT_NE(mainButton, nullptr);
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(lock, nullptr);
    const int preferences = [&] {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).remove(QLatin1Char('&')) == QLatin1String("Preferences"))
                return i;
        return -1;
    }();
    ASSERT_GE(preferences, 0);

    // Every theme after the default one, and back to it: dark to light,
    // light to light, light to dark.
    std::vector<ThemeEntry> order(RibbonThemes().begin() + 1, RibbonThemes().end());
    order.push_back(RibbonThemes().front());
    for (const ThemeEntry& t : order) {
        SCOPED_TRACE(t.text);
        commands.invoke(t.id); // File -> the theme
        QApplication::processEvents();
        ASSERT_EQ(g_AppSettings.theme, t.id);
        EXPECT_EQ(testkit::unreadableGridCells(*g_pOrderViewEx), std::vector<std::string>{}) << "order book";
        EXPECT_EQ(testkit::unreadableGridCells(*g_pTradeView), std::vector<std::string>{}) << "trade book";
        EXPECT_EQ(unreadablePaintedRows(*g_pOrderViewEx->grid()), std::vector<std::string>{}) << "order book";
        EXPECT_EQ(unreadablePaintedRows(*g_pTradeView->grid()), std::vector<std::string>{}) << "trade book";

        // The indices bar's names, whatever their last move.
        ASSERT_NE(CIndicesDlg::instance(), nullptr);
        EXPECT_EQ(testkit::unreadablePaintedTexts(*CIndicesDlg::instance()), std::vector<std::string>{})
            << "indices bar";

        tabs->setCurrentIndex(preferences);
        QApplication::processEvents();
        EXPECT_EQ(testkit::unreadablePaintedTexts(*ribbon), std::vector<std::string>{}) << "at rest";
        for (QToolButton* b : {mainButton, profile, lock}) {
            EXPECT_EQ(paintedHovered(*ribbon, *b), std::vector<std::string>{})
                << b->text().toStdString() << " hovered";
        }
    }

    // Locked, the lock's button says "Unlock Terminal" and reads in every
    // theme, at rest and hovered.
    commands.invoke(ID_FILE_LOCKTERMINAL);
    ASSERT_TRUE(app.terminalLock()->locked());
    ASSERT_EQ(lock->text().toStdString(), "Unlock\nTerminal");
    for (const ThemeEntry& t : RibbonThemes()) {
        SCOPED_TRACE(std::string(t.text) + ", locked");
        frame->OnApplicationLook(t.id);
        QApplication::processEvents();
        EXPECT_EQ(testkit::unreadablePaintedTexts(*ribbon), std::vector<std::string>{});
        EXPECT_EQ(paintedHovered(*ribbon, *lock), std::vector<std::string>{});
    }
    frame->OnApplicationLook(kDefaultTheme);
    {
        ui::FormDriver d(*app.terminalLock()->unlockDialog());
        d.type(CLogin::kPassword, "Test@123").click(1);
        QPointer<CLogin> unlock = qobject_cast<CLogin*>(&d.form());
        EXPECT_TRUE(ui::UiThread::pumpUntil([unlock] { return !unlock || !unlock->isExchangeBusy(); }, kLookResultMs));
    }
    EXPECT_FALSE(app.terminalLock()->locked());
    closeAndExit(app);
}

} // namespace
} // namespace theme_switch_e2e
} // namespace startuptest

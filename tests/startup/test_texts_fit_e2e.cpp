// Every window a trader reads keeps its texts whole: labels and buttons fit
// their boxes and never run into the control beside them, a window's title
// fits a title bar, grid headers and the first rows' cells fit their
// columns, and no text shows markup (a tag or an entity) as characters. Walked through the logged-in terminal against the test broker,
// in every theme of the ribbon, at the settings' default grid font and a
// large one.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/SecurityTable.h"

#include "app/ProgramFeed.h"
#include "app/VortanexApp.h"
#include "app/base/AppSettings.h"
#include "frame/CMainFrame.h"
#include "frame/FrameIds.h"
#include "frame/FrameThemes.h"
#include "frame/OrderFormOpener.h"
#include "frame/WatchOpeners.h"
#include "frame/controls/CMyListCtrl.h"
#include "market/CHistoryDepth.h"
#include "market/CMDepthView.h"
#include "market/CMarketTurnOver.h"
#include "orders/CBasketOrder.h"
#include "orders/CDlgOrderFormExp.h"
#include "orders/COrderViewEx.h"
#include "orders/OrderFormIds.h"
#include "orders/CTradeView.h"
#include "orders/CTsloOrderView.h"
#include "positions/CNetPosition.h"
#include "watch/AppWindowCommands.h"
#include "watch/CScripSearch.h"

#include "testkit/boxes_fit.h"
#include "testkit/contrast.h"
#include "testkit/keep_look.h"
#include "ui/commands.h"
#include "ui/form_driver.h"
#include "ui/qt_prompter.h"
#include "ui/theme_manager.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace startuptest {
namespace {

// Upper bound in milliseconds for each wait on a window's data, a dialog's reply or the order
// confirmation; a wait that runs out is reported and the window is still checked as it stands.
constexpr int kResultMs = 20000;

// Adds nothing to the fixture; the named class just gives this file's test its own suite name.
class TextsFitTest : public StartupFixture {};

// What did not fit, each line once with the first look it was seen in.
class Findings {
public:
    // Keys each line as "window: line" and uses emplace, which leaves an existing key alone, so a
    // text that fails in every theme is kept once with the look it first failed in.
    void add(const std::string& window, const std::string& look, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            m_first.emplace(window + ": " + line, look);
    }
    // Comes out in key order because the map is ordered, each line as "window: line (look)", for
    // example "order book: <what the walker reported> (<theme text>, grid font 12 px)".
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& [line, look] : m_first)
            out.push_back(line + " (" + look + ")");
        return out;
    }

private:
    // Maps "window: line" to the first look it was seen in.
    std::map<std::string, std::string> m_first;
};

// Collects every misfit across all windows, themes and both grid heights, and fails once at the
// end with the whole list rather than stopping at the first.
TEST_F(TextsFitTest, EveryWindowsTextsFitInEveryThemeAndGridFont)
{
    CVortanexApp app;
    ProgramFeed feed;
    ASSERT_TRUE(startLoggedIn(app, feed));
    ui::Commands& commands = app.mainFrame()->Commands();
    // A negative result means the scrip was not found, which stops the test before any window is
    // opened.
    const int infy = Search_ScripKey("INFY~EQ", "NN");
    ASSERT_GE(infy, 0);
    int gold = -1; // a commodity's form: its price is for 10 grams
    // The loop condition stops at the first row on exchange "MC" whose symbol is "GOLD".
    for (int i = 0; gold < 0 && i < SecurityTable::current()->count(); ++i)
        if (SecurityTable::current()->row(i).market_exchange == "MC" && SecurityTable::current()->row(i).symbol.view() == "GOLD")
            gold = i;
    ASSERT_GE(gold, 0);
    // Opens a buy form for the given row and returns the form's single instance, which is null
    // when nothing opened; callers check for that.
    const auto openOrderForm = [](int security) -> QWidget* {
        OrderFormParams p;
        p.index = security;
        p.side = 'B';
        OpenOrderForm(p, nullptr, 1);
        return CDlgOrderFormExp::Instance();
    };

    // The theme, grid font height and switches[0] are all changed below, so the settings are
    // copied first and the KeepLook callback writes the copy back.
    const AppSettings kept = g_AppSettings;
    const testkit::KeepLook keep([kept] { g_AppSettings = kept; });
    Findings findings;

    // Checks a window in every theme.
    const auto inEveryTheme = [&](const std::string& name, QWidget& window, const std::string& font) {
        // Each theme is stored in the settings and applied, then events are processed so the
        // restyled widgets lay out again before their texts are measured.
        for (const ThemeEntry& t : RibbonThemes()) {
            g_AppSettings.theme = t.id;
            ui::ThemeManager::apply(ThemeLookFor(t.id));
            QApplication::processEvents();
            findings.add(name, std::string(t.text) + ", " + font, testkit::textsThatDoNotFit(window));
        }
    };

    // The windows that stay open: opened by the user's command, checked once
    // their data is in.
    struct Window {
        // Names the window in findings and in failure messages.
        const char* name;
        // Runs the user's command and returns the window it made, or null if it did not open.
        std::function<QWidget*()> open;
        // Polled until it is true or kResultMs runs out; the window is checked either way.
        std::function<bool(QWidget*)> loaded;
    };
    // For windows that have no data to wait for.
    const auto atOnce = [](QWidget*) { return true; };
    const std::vector<Window> windows = {
        {"order book",
         [&]() -> QWidget* {
             commands.invoke(ID_REPORTS_ORDERS);
             return g_pOrderViewEx;
         },
         [](QWidget*) { return g_pOrderViewEx && !g_pOrderViewEx->isBusy(); }},
        {"trade book",
         [&]() -> QWidget* {
             commands.invoke(32878);
             return g_pTradeView;
         },
         [](QWidget*) { return g_pTradeView && !g_pTradeView->isBusy(); }},
        {"trailing stop-loss book",
         [&]() -> QWidget* {
             commands.invoke(33314);
             return CTsloOrderView::Instance();
         },
         [](QWidget*) { return CTsloOrderView::Instance() && !CTsloOrderView::Instance()->isBusy(); }},
        {"risk window, limits",
         [&]() -> QWidget* {
             commands.invoke(33214);
             return CNetPosition::Instance();
         },
         [](QWidget*) { return CNetPosition::Instance() && !CNetPosition::Instance()->isBusy(); }},
        {"market depth", [&]() -> QWidget* { return OpenMarketDepth(infy, app.mainFrame()); }, atOnce},
        {"order form, commodity", [&]() -> QWidget* { return openOrderForm(gold); }, atOnce},
        {"index tracker",
         [&]() -> QWidget* {
             commands.invoke(1277);
             return CMarketTurnOver::instance(7);
         },
         atOnce},
        {"market cluster",
         [&]() -> QWidget* {
             commands.invoke(1290);
             return CMarketTurnOver::instance(8);
         },
         atOnce},
    };

    // The modal dialogs: checked while they are up.
    struct Modal {
        // Shown in findings and failure messages.
        const char* name;
        // The form name the modal host matches to run the script while that dialog is up.
        const char* form;
        // Brings the dialog up; 1335 is opened by its own path below instead.
        int command;
        // Optional; an empty function leaves the dialog as it first shows.
        std::function<void(ui::Form&)> fill;
    };
    // Picks entry 1 of the exchange combo and calls the selection handler the way a user's change
    // would, then waits for a reply so the grid has rows to measure; if the wait runs out the
    // dialog is measured anyway.
    const auto gainers = [](ui::Form& form) {
        auto& dlg = static_cast<CHistoryDepth&>(form);
        dlg.setComboIndex(CHistoryDepth::kExchange, 1);
        dlg.OnSelchangeExch();
        ui::UiThread::pumpUntil([&] { return dlg.replies() >= 1; }, kResultMs);
    };
    const std::vector<Modal> modals = {
        {"change password", "CChgPassword", 32860, {}},
        {"top gainers / losers", "CHistoryDepth", 32884, gainers},
        {"active scrips", "CHistoryDepth", 32885, gainers},
        {"alert manager", "CAlertManager", 1335, {}},
    };

    // Two grid heights, stored negative; the label negates them, so -12 is reported as "grid font
    // 12 px".
    for (const int height : {-12, -18}) {
        const std::string font = "grid font " + std::to_string(-height) + " px";
        g_AppSettings.grid_font.height = height;
        // Every window open at once, each theme applied once to them all.
        std::vector<std::pair<const char*, QPointer<QWidget>>> open;
        for (const Window& w : windows) {
            // A QPointer turns null if the window is deleted while waiting or restyling, so later
            // steps skip it instead of touching a freed widget.
            QPointer<QWidget> window = w.open();
            if (!window) {
                ADD_FAILURE() << w.name << " did not open";
                continue;
            }
            window->show();
            // Waits only for this window's data; a timeout is reported but the window is still
            // checked.
            EXPECT_TRUE(ui::UiThread::pumpUntil([&] { return window && w.loaded(window); }, kResultMs)) << w.name;
            open.emplace_back(w.name, window);
        }
        // The predicate is always false, so this just pumps events for 500 ms.
        ui::UiThread::pumpUntil([] { return false; }, 500); // the first quotes are drawn
        // Each theme is applied once to all the open windows together rather than once per window.
        for (const ThemeEntry& t : RibbonThemes()) {
            g_AppSettings.theme = t.id;
            ui::ThemeManager::apply(ThemeLookFor(t.id));
            QApplication::processEvents();
            for (const auto& [name, window] : open)
                if (window)
                    findings.add(name, std::string(t.text) + ", " + font, testkit::textsThatDoNotFit(*window));
        }
        for (const auto& [name, window] : open) {
            if (!window)
                continue;
            // A window in a document area is closed through its sub-window so the frame goes with
            // it; other windows are closed directly.
            auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
            sub ? sub->close() : window->close();
        }
        ui::UiThread::pumpUntil([] { return false; }, 200);
        for (const Modal& m : modals) {
            bool ran = false;
            // The script is registered before the command that opens the dialog, and ran proves
            // the dialog actually came up; finish(2) ends the dialog once it has been measured in
            // every theme.
            modalHost.script(m.form, [&](ui::FormDriver& d) {
                ran = true;
                d.form().show();
                if (m.fill)
                    m.fill(d.form());
                QApplication::processEvents();
                inEveryTheme(m.name, d.form(), font);
                d.form().finish(2);
            });
            // The alert manager is opened for INFY through the watch openers; every other dialog
            // tries AppWindowCommands::Run first and calls commands.invoke only when Run returns
            // false.
            if (m.command == 1335)
                watchOpeners().alert(infy);
            else
                AppWindowCommands::Run(m.command) || commands.invoke(m.command);
            EXPECT_TRUE(ran) << m.name;
        }

        // The order confirmation, in the box the user sees it in, under the
        // theme the user chose before ordering.
        const char kept0 = g_AppSettings.switches[0];
        g_AppSettings.switches[0] = '1'; // the user asks to confirm orders
        // Switches to the Qt prompter so the confirmation is a real QMessageBox that can be found
        // and measured; the earlier prompter is restored afterwards.
        ui::Prompter& before = ui::prompter();
        ui::QtPrompter production;
        ui::setPrompter(&production);
        for (const ThemeEntry& t : RibbonThemes()) {
            g_AppSettings.theme = t.id;
            ui::ThemeManager::apply(ThemeLookFor(t.id));
            QApplication::processEvents();
            bool boxSeen = false;
            // Each timer below has this object as its context, so a timer still pending when the
            // object goes out of scope never fires.
            QObject timers; // the look's timers go with it
            bool looking = true;
            // Clicking OK blocks inside the confirmation box, so this polls every 20 ms from the
            // event loop; when it finds the box it measures it, then answers No, or closes it with
            // 0 if there is no No button, so the click can return.
            std::function<void()> look = [&] {
                // Once the form is done, a timer still pending stops rescheduling itself.
                if (!looking)
                    return;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                        boxSeen = true;
                        findings.add("order confirmation", std::string(t.text) + ", " + font,
                                     testkit::textsThatDoNotFit(*box));
                        if (QAbstractButton* no = box->button(QMessageBox::No))
                            no->click();
                        else
                            box->done(0);
                        return;
                    }
                QTimer::singleShot(20, &timers, look);
            };
            QTimer::singleShot(0, &timers, look);
            // Skipped if the form did not open, which leaves boxSeen false and fails the check
            // below.
            if (auto* form = static_cast<CDlgOrderFormExp*>(openOrderForm(infy))) {
                // Quantity 1 at price 0, then OK; with switches[0] set to '1' this is what raises
                // the confirmation.
                ui::FormDriver(*form).type(orderform::kQuantity, "1").type(orderform::kPrice, "0").click(orderform::kOk);
                form->OnCancel();
            }
            // Stops any look still scheduled before the next theme sets up its own.
            looking = false;
            EXPECT_TRUE(boxSeen) << "the order confirmation, " << t.text;
        }
        ui::setPrompter(&before);
        g_AppSettings.switches[0] = kept0;
    }
    // --- The basket with a derivative leg, the scrip search, the indices
    // turnover and the circuit breaker: their texts, and the boxes they
    // fill themselves (a drop-down's items, a read-only box's key or hint),
    // in every theme at both grid fonts. ---
    {
        const auto table = SecurityTable::current();
        ASSERT_TRUE(table);
        // The first row with instrument type "FI" on exchange "NN", used as the basket's
        // derivative leg.
        int future = -1;
        for (int i = 0; i < table->count() && future < 0; ++i)
            if (table->row(i).inst_type.view() == "FI" && table->row(i).market_exchange.view() == "NN")
                future = i;
        ASSERT_GE(future, 0);
        // These windows fill their own boxes, so each is checked for clipped boxes as well as for
        // its texts.
        const std::vector<Window> filled = {
            {"basket order",
             [&]() -> QWidget* {
                 commands.invoke(32873);
                 // Sets leg 1 to the derivative row so the basket shows a derivative leg; this is
                 // skipped when the basket did not open.
                 if (g_pBasketOrder)
                     g_pBasketOrder->SetLegSecurity(1, future);
                 return g_pBasketOrder;
             },
             atOnce},
            {"scrip search",
             [&]() -> QWidget* {
                 commands.invoke(ID_SCRIP_SEARCH);
                 return CScripSearch::modeless();
             },
             atOnce},
            {"indices turnover",
             [&]() -> QWidget* {
                 commands.invoke(1268);
                 return CMarketTurnOver::instance(2);
             },
             [](QWidget* w) { return static_cast<CMarketTurnOver*>(w)->loadCount() >= 1; }},
            {"circuit breaker",
             [&]() -> QWidget* {
                 commands.invoke(1404);
                 return CMarketTurnOver::instance(10);
             },
             [](QWidget* w) {
                 // Counts as loaded once its grid exists and has at least one row.
                 auto* d = static_cast<CMarketTurnOver*>(w);
                 return d->grid() && d->grid()->model().rowTotal() > 0;
             }},
        };
        // Unlike the first group, each window here is opened, checked in every theme and closed
        // before the next one opens.
        for (const int height : {-12, -18}) {
            const std::string font = "grid font " + std::to_string(-height) + " px";
            g_AppSettings.grid_font.height = height;
            for (const Window& w : filled) {
                QPointer<QWidget> window = w.open();
                if (!window) {
                    ADD_FAILURE() << w.name << " did not open";
                    continue;
                }
                window->show();
                EXPECT_TRUE(ui::UiThread::pumpUntil([&] { return window && w.loaded(window); }, kResultMs)) << w.name;
                for (const ThemeEntry& t : RibbonThemes()) {
                    g_AppSettings.theme = t.id;
                    ui::ThemeManager::apply(ThemeLookFor(t.id));
                    QApplication::processEvents();
                    const std::string look = std::string(t.text) + ", " + font;
                    findings.add(w.name, look, testkit::textsThatDoNotFit(*window));
                    findings.add(w.name, look, testkit::clippedBoxes(*window));
                }
                auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
                sub ? sub->close() : window->close();
                // Pumps events for 200 ms so the close finishes before the next window opens.
                ui::UiThread::pumpUntil([] { return false; }, 200);
            }
        }
    }

    // Compared with an empty list so a failure prints every finding at once.
    EXPECT_EQ(findings.lines(), std::vector<std::string>{});
    closeAndExit(app);
}

} // namespace
} // namespace startuptest

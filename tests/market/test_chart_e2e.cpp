// End to end against the test broker's market: after U1's login a watch
// row's "Intraday Chart" makes the broker serve that security's trades, the
// bars show, pushed quotes move the live bar and a new bar opens after its
// end; "Eod Chart" downloads the history once and reads it from the day cache
// after; a saved trend study appears in the "Charts" pane and reopens there.
#include "StartupFixture.h"

// The server headers come before any Qt header: a member of the feed tables
// is named like one of Qt's keyword macros.
#include "server/FeedState.h"
#include "server/SecurityTable.h"

#include "app/ProgramFeed.h"
#include "app/VortanexApp.h"
#include "frame/CMainFrame.h"
#include "market/CEodChartView.h"
#include "market/CWorkspaceBar.h"
#include "market/QcpChartControl.h"
#include "watch/CVortanexView.h"
#include "watch/WatchCommands.h"
#include "watch/base/WatchlistTable.h"
#include "frame/controls/CMyGridCtrl.h"

#include "ui/ui_thread.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

#include <qcustomplot.h>
#include <QTreeView>
#include <QTreeWidgetItem>

namespace {

class ChartEndToEnd : public startuptest::StartupFixture {};

// Closes the chart's document window (the view itself when it has none).
void closeChart(CEodChartView* view)
{
    (view->parentWidget() ? view->parentWidget() : view)->close();
}

TEST_F(ChartEndToEnd, WatchRowChartsLiveBarsCacheAndStudies)
{
    clock.setMillis(ChartLocalEpoch(2026, 12, 8, 11, 0, 0) * 1000);
    ProgramFeed feed;
    CVortanexApp app;
    ASSERT_TRUE(startLoggedIn(app, feed));
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return FeedState::instance().slot() >= 0; }, 10000));
    ASSERT_TRUE(broker->waitForFeedClient("U1", 5000));
    ASSERT_NE(CWorkspaceBar::instance(), nullptr);

    WatchCommands::OnFileNew();
    ASSERT_EQ(CVortanexView::openViews().size(), 1u);
    CVortanexView* watch = CVortanexView::openViews()[0];
    const int security = watch->list().rows[0].securityIndex;
    const int wtoken = SecurityTable::current()->row(security).wtoken;
    QTreeView* tree = watch->grid()->tree();
    tree->setCurrentIndex(tree->model()->index(0, 0));

    // Intraday: the broker is asked for the security's trades; bars show.
    watch->OnIntraDayChart();
    ASSERT_EQ(CEodChartView::openViews().size(), 1u);
    CEodChartView* chart = CEodChartView::openViews()[0];
    const auto asked = broker->waitForRequest(
        [&](const tb::RecordedRequest& r) {
            return r.path == "/qtrade/feeds.exe" && (r.query == "ctoken=" + std::to_string(wtoken) + "|0" ||
                                                     r.query == "ctoken=" + std::to_string(wtoken) + "%7C0");
        },
        10000);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return chart->ready() && chart->control().recordCount() > 0; }, 10000));
    chart->intervalBox()->setCurrentIndex(1); // 1 minute bars
    const int bars = chart->control().recordCount();
    ASSERT_GT(bars, 0);

    // Pushed quotes move the live bar.
    const double close = chart->liveBar().close;
    const size_t queued = chart->tickQueue().size();
    ASSERT_TRUE(ui::UiThread::pumpUntil(
        [&] {
            clock.advanceSeconds(1);
            broker->marketStep();
            ui::UiThread::pumpUntil([] { return false; }, 150);
            return chart->tickQueue().size() > queued && chart->liveBar().close != close;
        },
        10000));
    // A new bar after the live bar's end.
    clock.setMillis((chart->liveBarEnd() + 1) * 1000);
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return chart->control().recordCount() > bars; }, 5000));

    // A trend study: saved, listed under "Intraday", reopened from the pane.
    CEodChartView::services().askStudyName = [](QWidget*, const std::string&, std::string& name) {
        name = "trend1";
        return true;
    };
    chart->OnSaveTrendAnalysis();
    CWorkspaceBar* bar = CWorkspaceBar::instance();
    const StudyInfo* study = bar->find(2, "trend1");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(study->item->parent(), bar->root(2));
    closeChart(chart);
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return CEodChartView::openViews().empty(); }, 5000));
    bar->OpenStudy(study->item);
    ASSERT_EQ(CEodChartView::openViews().size(), 1u);
    CEodChartView* reopened = CEodChartView::openViews()[0];
    EXPECT_EQ(reopened->security(), security);
    EXPECT_EQ(reopened->interval(), 60);
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return reopened->ready(); }, 10000));
    closeChart(reopened);
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return CEodChartView::openViews().empty(); }, 5000));

    // End of day: one download, then the day cache.
    const std::string path = "/charts/" + std::to_string(wtoken) + ".lzo";
    const auto gets = [&] {
        int n = 0;
        for (const auto& r : broker->requests())
            n += r.path == path;
        return n;
    };
    watch->OnEodChart();
    ASSERT_EQ(CEodChartView::openViews().size(), 1u);
    CEodChartView* eod = CEodChartView::openViews()[0];
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return eod->ready() && eod->control().recordCount() > 0; }, 10000));
    EXPECT_EQ(gets(), 1);
    {
        // A right click on the newest bar offers "Delete Series" where the
        // mouse is, on the screen.
        auto* qcp = dynamic_cast<QcpChartControl*>(&eod->control());
        ASSERT_NE(qcp, nullptr);
        eod->control().redraw();
        QCustomPlot* plot = qcp->plot();
        QPoint at;
        for (int i = 0; i < plot->plottableCount() && at.isNull(); ++i)
            if (auto* f = qobject_cast<QCPFinancial*>(plot->plottable(i)); f && !f->data()->isEmpty()) {
                const auto bar = f->data()->constEnd() - 1;
                at = QPoint(int(f->keyAxis()->coordToPixel(bar->key)),
                            int(f->valueAxis()->coordToPixel((bar->open + bar->close) / 2)));
            } else if (auto* g = qobject_cast<QCPGraph*>(plot->plottable(i)); g && !g->data()->isEmpty()) {
                const auto point = g->data()->constEnd() - 1;
                at = QPoint(int(g->keyAxis()->coordToPixel(point->key)), int(g->valueAxis()->coordToPixel(point->value)));
            }
        ASSERT_FALSE(at.isNull());
        const size_t menus = prompter.menus().size();
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &e);
        }
        ASSERT_GT(prompter.menus().size(), menus);
        EXPECT_EQ(prompter.menus()[menus].items.at(0).text, "Delete Series");
        const QPoint global = plot->mapToGlobal(at);
        EXPECT_EQ(prompter.menuPoints()[menus], std::make_pair(global.x(), global.y()));
    }
    closeChart(eod);
    ASSERT_TRUE(ui::UiThread::pumpUntil([] { return CEodChartView::openViews().empty(); }, 5000));
    watch->OnEodChart();
    ASSERT_EQ(CEodChartView::openViews().size(), 1u);
    eod = CEodChartView::openViews()[0];
    ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return eod->ready() && eod->control().recordCount() > 0; }, 10000));
    EXPECT_EQ(gets(), 1);
    CEodChartView::resetServices();
    closeAndExit(app);
}

// Draws a trend line the way the user does: the toolbar's Draw Trendline, a
// colour, a drag on the chart from one close to another.
void drawTrendLine(testkit::ScriptedPrompter& prompter, CEodChartView* chart, int fromRecord, int toRecord)
{
    auto* qcp = dynamic_cast<QcpChartControl*>(&chart->control());
    ASSERT_NE(qcp, nullptr);
    prompter.queueColour(ui::Rgb{0x00FFFF});
    chart->OnCommand(33178);
    const ChartRecords& rec = qcp->records();
    const int close = qcp->seriesList()[3].column;
    const QPoint a = qcp->pixelOf(0, rec.date(fromRecord), rec.value(close, fromRecord));
    const QPoint b = qcp->pixelOf(0, rec.date(toRecord), rec.value(close, toRecord));
    QWidget* w = qcp->plot();
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, a, Qt::LeftButton);
    send(QEvent::MouseMove, (a + b) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::NoButton);
}

// A chart comes back after a restart with the trend line drawn on it and the
// entry chosen in its Zoom box; a line drawn after that is a new one beside it.
TEST_F(ChartEndToEnd, ATrendLineAndTheZoomComeBackAfterARestart)
{
    clock.setMillis(ChartLocalEpoch(2026, 12, 8, 11, 0, 0) * 1000);
    std::vector<ChartObjectDef> drawn;
    {
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(startLoggedIn(app, feed));
        WatchCommands::OnFileNew();
        ASSERT_EQ(CVortanexView::openViews().size(), 1u);
        CVortanexView* watch = CVortanexView::openViews()[0];
        QTreeView* tree = watch->grid()->tree();
        tree->setCurrentIndex(tree->model()->index(0, 0));
        watch->OnEodChart();
        ASSERT_EQ(CEodChartView::openViews().size(), 1u);
        CEodChartView* chart = CEodChartView::openViews()[0];
        ASSERT_TRUE(
            ui::UiThread::pumpUntil([&] { return chart->ready() && chart->control().recordCount() > 20; }, 10000));
        chart->zoomBox()->setCurrentIndex(2); // "Monthly": the last 30 days
        ASSERT_EQ(chart->span(), 30);
        const int n = chart->control().recordCount();
        drawTrendLine(prompter, chart, n - 15, n - 3);
        auto* qcp = dynamic_cast<QcpChartControl*>(&chart->control());
        ASSERT_EQ(qcp->objectList().size(), 1u);
        drawn = qcp->objectList();
        closeAndExit(app);
    }
    startuptest::ResetRunGlobals();
    {
        ProgramFeed feed;
        CVortanexApp app;
        ASSERT_TRUE(startLoggedIn(app, feed));
        ASSERT_EQ(CEodChartView::openViews().size(), 1u);
        CEodChartView* chart = CEodChartView::openViews()[0];
        EXPECT_EQ(chart->zoomBox()->currentText().toStdString(), "Monthly");
        EXPECT_EQ(chart->span(), 30);
        ASSERT_TRUE(
            ui::UiThread::pumpUntil([&] { return chart->ready() && chart->control().recordCount() > 20; }, 10000));
        auto* qcp = dynamic_cast<QcpChartControl*>(&chart->control());
        ASSERT_NE(qcp, nullptr);
        ASSERT_EQ(qcp->objectList().size(), 1u);
        const ChartObjectDef& back = qcp->objectList()[0];
        EXPECT_EQ(back.name, drawn[0].name);
        EXPECT_EQ(back.tool, kToolTrendLine);
        EXPECT_EQ(back.colour, 0x00FFFF);
        EXPECT_DOUBLE_EQ(back.a.date, drawn[0].a.date);
        EXPECT_DOUBLE_EQ(back.a.value, drawn[0].a.value);
        EXPECT_DOUBLE_EQ(back.b.date, drawn[0].b.date);
        EXPECT_DOUBLE_EQ(back.b.value, drawn[0].b.value);
        const int n = chart->control().recordCount();
        drawTrendLine(prompter, chart, n - 10, n - 2);
        ASSERT_EQ(qcp->objectList().size(), 2u);
        EXPECT_EQ(qcp->objectList()[0].name, drawn[0].name);
        EXPECT_NE(qcp->objectList()[1].name, drawn[0].name);
        closeAndExit(app);
    }
}

} // namespace

// The chart control: one contract run against the QCustomPlot control and
// the recording control, then the drawing control's own work on the
// offscreen platform: mouse placement of drawing tools, right clicks, zoom,
// study files, print, bitmaps and what the rendered chart shows.
#include "market/MarketChart.h"
#include "market/NetInvestmentChart.h"
#include "market/QcpChartControl.h"
#include "market/RecordingChartControl.h"
#include "frame/PrintSetup.h"

#include "testkit/headless.h"

#include "pf/files.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QWheelEvent>

#include <qcustomplot.h>

#include "testkit/german_desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the chart told its view, in order.
struct EventLog {
    // Each menu, drawing and key event as one string with a numeric prefix, so a test can compare
    // the whole ordered sequence in a single EXPECT_EQ.
    std::vector<std::string> lines;
    // Only counts, so tests read the value before an action and compare the difference; filling a
    // chart may already have raised it.
    int windowChanges = 0;
    // Raised once per new record date, not per value: four values on one date give one change in
    // ValuesSharingADateFormOneRecord.
    int countChanges = 0;
    // Each entry is {buttons, x, y}, so a test compares all tracks with one vector literal.
    std::vector<std::vector<int>> tracks;
    // Filled as soon as events are connected; the contract expects 23 entries whose types run 0 to
    // 22 in order.
    std::vector<std::pair<std::string, int>> offered;
    // Every callback captures this, so the log must outlive the control holding them; both
    // fixtures declare the log before the control, and TearDown resets the control first.
    ChartEvents events()
    {
        ChartEvents e;
        e.windowChanged = [this] { ++windowChanges; };
        e.mouseTrack = [this](int buttons, int x, int y) { tracks.push_back({buttons, x, y}); };
        e.recordCountChanged = [this] { ++countChanges; };
        e.indicatorOffered = [this](const std::string& name, int type) { offered.push_back({name, type}); };
        // The two trailing ints, a position, are dropped, so the logged line does not depend on
        // where the click landed.
        e.objectMenu = [this](int type, const std::string& name, int, int) {
            lines.push_back("6 " + std::to_string(type) + " " + name);
        };
        e.drawingFinished = [this](int type, const std::string& name) {
            lines.push_back("29 " + std::to_string(type) + " " + name);
        };
        // Only the key reaches the line; the other two shorts are ignored.
        e.keyUp = [this](short key, short, short) { lines.push_back("24 " + std::to_string(key)); };
        return e;
    }
};

// A daily chart: candles on panel 0, volume bars on panel 1.
void fillChart(IChartControl& c, int bars, double start = 100)
{
    // Clearing first lets a test refill the same control; panels then number from 0 again, so main
    // is 0 and vol is 1.
    c.clearAll();
    c.setSymbol("SBIN~NN");
    const int main = c.addPanel();
    c.addSeries("S.open", kStyleCandles, main);
    c.addSeries("S.high", kStyleCandles, main);
    c.addSeries("S.low", kStyleCandles, main);
    c.addSeries("S.close", kStyleCandles, main);
    const int vol = c.addPanel();
    c.addSeries("S.vol", kStyleHistogram, vol);
    c.setSeriesColour("S.vol", 0xC80000);
    // Reads the volume panel's default size and writes it back 50 larger.
    c.setPanelSize(vol, c.panelSize(vol) + 50);
    double close = start;
    // Each bar opens at the previous close and closes at open * (1 + 0.02 sin(0.7 i)); for i = 0
    // the candle is flat at 100, and for i = 1 sin(0.7) ≈ 0.644 gives a close of about 101.29.
    for (int i = 0; i < bars; ++i) {
        // One bar a day at 16:30 from 1 January; for 60 or 100 bars the day runs past the month's
        // end, and the tests that count records rely on each still being its own date.
        const double date = c.chartDate(2024, 1, 1 + i, 16, 30, 0);
        const double open = close;
        close = open * (1 + 0.02 * std::sin(i * 0.7));
        c.appendValue("S.open", date, open);
        // High and low sit 1% outside the body, so they always bracket open and close.
        c.appendValue("S.high", date, std::max(open, close) * 1.01);
        c.appendValue("S.low", date, std::min(open, close) * 0.99);
        c.appendValue("S.close", date, close);
        // Volumes cycle 1000, 1300, 1600, 1900, 2200 by i % 5.
        c.appendValue("S.vol", date, 1000 + 300 * (i % 5));
    }
    // The text object named ZQVText that later tests right-click (reported as 504) and delete
    // through kHitText.
    c.addText(main, "Vortanex", "ZQVText", 250, true, 150, 1);
}

// --- The contract, against both implementations --------------------------------

class ChartContract : public testkit::Headless, public ::testing::WithParamInterface<std::string> {
protected:
    // The parameter picks the implementation; exactly one of qcp and recording is set, and place()
    // branches on which.
    void SetUp() override
    {
        Headless::SetUp();
        if (GetParam() == "Qcp") {
            auto q = std::make_unique<QcpChartControl>();
            // Gives the widget a size, so pixelOf has a laid-out plot to map into.
            q->resize(800, 600);
            qcp = q.get();
            chart = std::move(q);
        } else {
            auto r = std::make_unique<RecordingChartControl>();
            recording = r.get();
            chart = std::move(r);
        }
        // Connecting the events is what makes the control offer its indicators, which
        // OffersItsIndicatorsInTypeOrderWhenTheViewConnects reads without any other call.
        chart->setEvents(log.events());
    }
    void TearDown() override
    {
        // Destroys the control, and with it the callbacks into log, before the base fixture's own
        // tear-down.
        chart.reset();
        Headless::TearDown();
    }
    // Paths under the fixture's root folder, so written study and chart files stay inside the
    // test's area.
    std::string file(const char* name) const { return (root / name).string(); }

    // Places a drawing tool the way a user would on this implementation.
    void place(int tool, const std::string& name, ChartPoint a, ChartPoint b)
    {
        // A trend line has its own start call; every other tool goes through startDrawing with its
        // tool number.
        if (tool == kToolTrendLine)
            chart->startTrendLine(name);
        else
            chart->startDrawing(tool, name);
        // The recording control takes the two chart points directly; an ASSERT here ends only this
        // helper, and the test goes on to its own checks.
        if (recording) {
            ASSERT_TRUE(recording->place(a, b));
            return;
        }
        // Both points are mapped on panel 0, so every placed object lives on the price panel.
        const QPoint pa = qcp->pixelOf(0, a.date, a.value), pb = qcp->pixelOf(0, b.date, b.value);
        QWidget* w = qcp->plot();
        // The button argument is always LeftButton; only the held state changes, ending as
        // NoButton on release.
        auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        // A press, a move to the midpoint, a move to the end and a release: the same drag a user
        // makes, so the control goes through its press, move and release handling.
        send(QEvent::MouseButtonPress, pa, Qt::LeftButton);
        send(QEvent::MouseMove, (pa + pb) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, pb, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, pb, Qt::NoButton);
    }

    EventLog log;
    std::unique_ptr<IChartControl> chart;
    QcpChartControl* qcp = nullptr;
    RecordingChartControl* recording = nullptr;
};

TEST_P(ChartContract, PanelsCountFromZeroAndSeriesStylesAreChecked)
{
    // Panels are numbered in the order they are added, starting at 0.
    EXPECT_EQ(chart->addPanel(), 0);
    EXPECT_EQ(chart->addPanel(), 1);
    EXPECT_EQ(chart->addPanel(), 2);
    // Any non-negative return means the series was accepted.
    EXPECT_GE(chart->addSeries("S.close", kStyleLine, 0), 0);
    EXPECT_EQ(chart->addSeries("T.close", 504, 0), -1);    // not a series style
    EXPECT_EQ(chart->addSeries("T.close", kStyleLine, 3), -1); // no such panel
    EXPECT_EQ(chart->addSeries("S.close", kStyleLine, 1), -1); // name in use
    // Styles 500 to 503 and 506 are accepted; 504 was refused above.
    for (int style : {500, 501, 502, 503, 506})
        EXPECT_GE(chart->addSeries("X" + std::to_string(style), style, 1), 0) << style;
    // The volume panel's size is read and written back larger.
    const int size = chart->panelSize(1);
    // Reading the size and writing it back larger must read back exactly, with no rounding.
    chart->setPanelSize(1, size + 50);
    EXPECT_EQ(chart->panelSize(1), size + 50);
}

TEST_P(ChartContract, IndicatorsCountPerTypeAndADuplicateKeyRaises)
{
    fillChart(*chart, 40);
    // Type 8 added twice under two keys counts as two; the last argument differs between them and
    // does not affect the count.
    EXPECT_TRUE(chart->addIndicator(8, "MACD", 0, false));
    EXPECT_TRUE(chart->addIndicator(8, "MACD 2", 0, true));
    EXPECT_TRUE(chart->addIndicator(0, "Simple Moving Average", 0, false));
    EXPECT_EQ(chart->indicatorCount(8), 2);
    EXPECT_EQ(chart->indicatorCount(0), 1);
    EXPECT_EQ(chart->indicatorCount(4), 0);
    // A key already in use throws ChartError instead of returning false.
    EXPECT_THROW(chart->addIndicator(8, "MACD", 0, false), ChartError);
    // A series' name counts as a used key too.
    EXPECT_THROW(chart->addIndicator(0, "S.close", 0, false), ChartError); // a series' name
    // The failed additions leave the count at 2.
    EXPECT_EQ(chart->indicatorCount(8), 2);
    // An unknown type or a panel that does not exist (7) returns false and throws nothing.
    EXPECT_FALSE(chart->addIndicator(99, "Unknown", 0, false));
    EXPECT_FALSE(chart->addIndicator(0, "Nowhere", 7, false));
    // Deleting by key frees it.
    chart->deleteSeries("MACD 2");
    EXPECT_EQ(chart->indicatorCount(8), 1);
    // After the delete, the same key is accepted again, this time on panel 1.
    EXPECT_NO_THROW(chart->addIndicator(8, "MACD 2", 1, false));
    // Redraw with indicators on two panels must not fail.
    chart->redraw();
}

TEST_P(ChartContract, ChartDateRoundTripsThroughItsText)
{
    // The seconds field is 59 on purpose, so a date that lost its seconds would no longer match.
    const double d = chart->chartDate(2024, 3, 15, 9, 15, 59);
    int day, month, year, hour, minute, second;
    // dateText is read as day/month/year hour:minute:second; all six fields must parse.
    ASSERT_EQ(std::sscanf(chart->dateText(d).c_str(), "%d/%d/%d %d:%d:%d", &day, &month, &year, &hour, &minute,
                          &second),
              6);
    // Rebuilding from the parsed fields must give the same double exactly, not merely close.
    EXPECT_EQ(chart->chartDate(year, month, day, hour, minute, second), d);
    // 09:15:59 is earlier than 09:16:00, so seconds are part of the date value.
    EXPECT_LT(d, chart->chartDate(2024, 3, 15, 9, 16, 0));
}

TEST_P(ChartContract, ValuesSharingADateFormOneRecord)
{
    chart->addPanel();
    for (const char* s : {"S.open", "S.high", "S.low", "S.close"})
        chart->addSeries(s, kStyleCandles, 0);
    // One date shared by all four series.
    const double d = chart->chartDate(2024, 1, 5, 16, 30, 0);
    for (const char* s : {"S.open", "S.high", "S.low", "S.close"})
        chart->appendValue(s, d, 10);
    // Four values on one date are one record, and the count changes only once.
    EXPECT_EQ(chart->recordCount(), 1);
    EXPECT_EQ(log.countChanges, 1);
    // Record counts after this block: 1, then 2 (the earlier date is inserted), then 3 (the later
    // one), and the unknown series adds neither a record nor a change.
    chart->appendValue("S.close", chart->chartDate(2024, 1, 4, 16, 30, 0), 9); // earlier: inserted
    chart->appendValue("S.close", chart->chartDate(2024, 1, 6, 16, 30, 0), 11);
    chart->appendValue("Unknown", chart->chartDate(2024, 1, 7, 16, 30, 0), 11); // ignored
    EXPECT_EQ(chart->recordCount(), 3);
    // One count change per new date: three dates, three changes.
    EXPECT_EQ(log.countChanges, 3);
}

TEST_P(ChartContract, TheVisibleWindowIsOneBasedAndItsChangesAreReported)
{
    fillChart(*chart, 100);
    // The window is one-based: after filling, record 1 is the first visible and all 100 are shown.
    EXPECT_EQ(chart->firstVisible(), 1);
    EXPECT_EQ(chart->visibleCount(), 100);
    const int before = log.windowChanges;
    chart->setFirstVisible(11);
    chart->setLastVisible(100);
    // Two calls but one report: setLastVisible(100) leaves the last record where it was, so only
    // the move of the first to 11 counts.
    EXPECT_EQ(log.windowChanges, before + 1);
    EXPECT_EQ(chart->firstVisible(), 11);
    // visibleCount is last - first + 1: 100 - 11 + 1 = 90.
    EXPECT_EQ(chart->visibleCount(), 90);
    chart->setLastVisible(50);
    // 50 - 11 + 1 = 40.
    EXPECT_EQ(chart->visibleCount(), 40);
    EXPECT_EQ(log.windowChanges, before + 2);
    chart->zoomIn(10);
    // zoomIn(10) moves the first record from 11 to 21 and keeps the last at 50, so 50 - 21 + 1 =
    // 30 are shown.
    EXPECT_EQ(chart->firstVisible(), 21);
    EXPECT_EQ(chart->visibleCount(), 30);
    chart->zoomOut(10);
    chart->zoomOut(10);
    // Two zoomOuts move the first from 21 to 11, then to 1; the last stays at 50, so 50 are shown.
    EXPECT_EQ(chart->firstVisible(), 1);
    EXPECT_EQ(chart->visibleCount(), 50);
    chart->resetZoom();
    // resetZoom shows every record again.
    EXPECT_EQ(chart->visibleCount(), 100);
    // Out-of-range requests are clamped, never past the records.
    chart->setFirstVisible(500);
    // 500 is clamped to 100, the last record.
    EXPECT_EQ(chart->firstVisible(), 100);
    chart->setFirstVisible(-5);
    // -5 is clamped to 1.
    EXPECT_EQ(chart->firstVisible(), 1);
    // A window at the newest record follows new records.
    chart->setFirstVisible(61);
    // A window of 61 to 100 ends at the newest record.
    chart->setLastVisible(100);
    chart->appendValue("S.close", chart->chartDate(2024, 6, 1, 16, 30, 0), 100);
    // The new record makes the last visible 101 while the count stays 40, so the first follows to
    // 62.
    EXPECT_EQ(chart->lastVisible(), 101);
    EXPECT_EQ(chart->visibleCount(), 40);
}

TEST_P(ChartContract, ClearAllEmptiesTheChartAndReportsTheCount)
{
    fillChart(*chart, 20);
    const int changes = log.countChanges;
    chart->clearAll();
    // clearAll empties both the records and the window and reports the count change exactly once.
    EXPECT_EQ(chart->recordCount(), 0);
    EXPECT_EQ(chart->visibleCount(), 0);
    EXPECT_EQ(log.countChanges, changes + 1);
    EXPECT_EQ(chart->addPanel(), 0); // panels number from 0 again
    // Clearing the series keeps drawn objects for the rebuilt chart.
    fillChart(*chart, 20);
    place(kToolTrendLine, "1", {chart->chartDate(2024, 1, 3, 16, 30, 0), 101},
          {chart->chartDate(2024, 1, 15, 16, 30, 0), 103});
    // Unlike clearAll, clearSeries keeps the placed trend line.
    chart->clearSeries();
    EXPECT_EQ(chart->recordCount(), 0);
    EXPECT_EQ(chart->addPanel(), 0);
    // The object written after clearSeries is the one placed before it.
    ASSERT_TRUE(chart->writeObjects(file("kept.scgx")) == 0);
    // The file is JSON with a space after each colon; the search depends on that spacing.
    EXPECT_NE(pf::files::readAll(file("kept.scgx"))->find("\"name\": \"1\""), std::string::npos);
}

TEST_P(ChartContract, StudyObjectsSurviveAClearThroughTheirFile)
{
    fillChart(*chart, 30);
    const ChartPoint a{chart->chartDate(2024, 1, 5, 16, 30, 0), 101.5};
    const ChartPoint b{chart->chartDate(2024, 1, 20, 16, 30, 0), 104.0};
    place(kToolTrendLine, "1", a, b);
    place(kToolRectangle, "2", a, b);
    // The trend line is reported as 505 and the rectangle as 601, each with its name, in placement
    // order.
    ASSERT_EQ(log.lines, (std::vector<std::string>{"29 505 1", "29 601 2"}));
    // 0 means no placement is pending after both drags.
    EXPECT_EQ(chart->drawingState(), 0);
    // The file name looks like the study files the program writes.
    ASSERT_EQ(chart->writeObjects(file("t-1-501-0.scgx")), 0);
    chart->clearAll();
    fillChart(*chart, 30);
    ASSERT_EQ(chart->readObjects(file("t-1-501-0.scgx")), 0);
    ASSERT_EQ(chart->writeObjects(file("again.scgx")), 0);
    // Written, read into a fresh chart and written again, the file must be the same byte for byte,
    // so the writer's output is deterministic.
    EXPECT_EQ(pf::files::readAll(file("t-1-501-0.scgx")), pf::files::readAll(file("again.scgx")));
}

// The drawings as text (what a restart keeps) come back as they were; a text
// that is not whole changes nothing.
TEST_P(ChartContract, DrawingsRoundTripThroughTheirText)
{
    // Two objects of different tools, so the text must carry more than one kind.
    fillChart(*chart, 30);
    const ChartPoint a{chart->chartDate(2024, 1, 5, 16, 30, 0), 101.5};
    const ChartPoint b{chart->chartDate(2024, 1, 20, 16, 30, 0), 104.0};
    place(kToolTrendLine, "1", a, b);
    place(kToolFibFan, "2", a, b);
    const std::string text = chart->objectsText();
    // The text must be a single line.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    chart->clearAll();
    fillChart(*chart, 30);
    // Three broken texts: a lone brace, the first half of the real text, and an object with no
    // fields.
    for (const std::string& bad : {std::string("{"), text.substr(0, text.size() / 2), std::string("{\"objects\":[{}]}")})
        EXPECT_EQ(chart->readObjectsText(bad), -1) << bad;
    // Checked after all three failures: none of them left an object behind.
    EXPECT_TRUE(chart->objectNames().empty());
    ASSERT_EQ(chart->readObjectsText(text), 0);
    // Names come back in placement order.
    EXPECT_EQ(chart->objectNames(), (std::vector<std::string>{"1", "2"}));
    // The restored drawings give the same text again, exactly.
    EXPECT_EQ(chart->objectsText(), text);
}

TEST_P(ChartContract, IndicatorsAndPanelsSurviveThroughTheirFile)
{
    fillChart(*chart, 30);
    // fillChart made panels 0 and 1, so the third panel is 2.
    const int third = chart->addPanel();
    chart->addIndicator(4, "Relative Strength Index", third, false);
    chart->addIndicator(0, "Simple Moving Average", 0, false);
    ASSERT_EQ(chart->writeIndicators(file("t-1-501-0.scox")), 0);
    // fillChart clears everything: two panels again and no indicators.
    fillChart(*chart, 30); // two panels, no indicators
    ASSERT_EQ(chart->readIndicators(file("t-1-501-0.scox")), 0);
    EXPECT_EQ(chart->indicatorCount(4), 1);
    EXPECT_EQ(chart->indicatorCount(0), 1);
    // Reading restored panel 2, so the next new panel is 3.
    EXPECT_EQ(chart->addPanel(), 3); // the file's third panel came back
    // Reading it again adds nothing twice and raises nothing.
    EXPECT_EQ(chart->readIndicators(file("t-1-501-0.scox")), 0);
    // A second read of the same file keeps one RSI and throws no ChartError for the key already in
    // use.
    EXPECT_EQ(chart->indicatorCount(4), 1);
}

TEST_P(ChartContract, AFullChartRoundTripsWithItsData)
{
    fillChart(*chart, 25);
    // A non-default scale type, so the file must carry it.
    chart->setScaleType(1);
    chart->addIndicator(1, "Exponential Moving Average", 0, false);
    place(kToolFibRetracements, "3", {chart->chartDate(2024, 1, 2, 16, 30, 0), 99},
          {chart->chartDate(2024, 1, 12, 16, 30, 0), 104});
    // One file holds the data, settings, symbol, indicators and drawings.
    ASSERT_EQ(chart->writeChart(file("full.scgx")), 0);
    chart->clearAll();
    ASSERT_EQ(chart->readChart(file("full.scgx")), 0);
    // The 25 records come back from the file alone, after clearAll.
    EXPECT_EQ(chart->recordCount(), 25);
    EXPECT_EQ(chart->scaleType(), 1);
    EXPECT_EQ(chart->symbol(), "SBIN~NN");
    EXPECT_EQ(chart->indicatorCount(1), 1);
    ASSERT_EQ(chart->writeChart(file("full2.scgx")), 0);
    // Writing the restored chart gives the same bytes, so nothing was lost or reordered.
    EXPECT_EQ(pf::files::readAll(file("full.scgx")), pf::files::readAll(file("full2.scgx")));
    chart->redraw();
}

TEST_P(ChartContract, ADamagedOrForeignFileFailsAndChangesNothing)
{
    fillChart(*chart, 12);
    place(kToolEllipse, "1", {chart->chartDate(2024, 1, 2, 16, 30, 0), 99},
          {chart->chartDate(2024, 1, 8, 16, 30, 0), 104});
    ASSERT_EQ(chart->writeChart(file("good.scgx")), 0);
    // The objects as they were, to compare after every failed read.
    ASSERT_EQ(chart->writeObjects(file("before.scgx")), 0);
    std::string good = *pf::files::readAll(file("good.scgx"));
    struct Bad {
        const char* name;
        std::string text;
    };
    std::string future = good;
    // The pattern is 12 characters; if the writer's spacing changes, find returns npos and replace
    // throws std::out_of_range, so these edits depend on the exact format.
    future.replace(future.find("\"version\": 1"), 12, "\"version\": 7");
    std::string wrongKind = good;
    // The pattern is 18 characters: the chart's content kind is swapped for a study's.
    wrongKind.replace(wrongKind.find("\"content\": \"chart\""), 18, "\"content\": \"study\"");
    std::string badSeries = good;
    // The pattern is 12 characters: a candle series gets a style that addSeries refuses.
    badSeries.replace(badSeries.find("\"style\": 501"), 12, "\"style\": 504");
    const Bad bad[] = {{"truncated", good.substr(0, good.size() / 2)},
                       {"future version", future},
                       {"other content", wrongKind},
                       {"bad style", badSeries},
                       {"not json", "scgx\x01\x02"},
                       {"empty", ""}};
    // Each broken text is tried through all three readers, and each must fail and keep the record
    // count.
    for (const Bad& b : bad) {
        ASSERT_TRUE(pf::files::writeAll(file("bad.scgx"), b.text));
        const int count = chart->recordCount();
        EXPECT_EQ(chart->readChart(file("bad.scgx")), -1) << b.name;
        EXPECT_EQ(chart->readObjects(file("bad.scgx")), -1) << b.name;
        EXPECT_EQ(chart->readIndicators(file("bad.scgx")), -1) << b.name;
        EXPECT_EQ(chart->recordCount(), count) << b.name;
    }
    // A file that does not exist fails the same way.
    EXPECT_EQ(chart->readChart(file("missing.scgx")), -1);
    // The objects written after all the failures match those written before.
    ASSERT_EQ(chart->writeObjects(file("after.scgx")), 0);
    EXPECT_EQ(pf::files::readAll(file("before.scgx")), pf::files::readAll(file("after.scgx")));
    // A file that cannot be written reports it.
    EXPECT_EQ(chart->writeObjects((root / "no-such-folder" / "x.scgx").string()), -1);
}

TEST_P(ChartContract, OffersItsIndicatorsInTypeOrderWhenTheViewConnects)
{
    // 23 offers, one per type; the type of each equals its position.
    ASSERT_EQ(log.offered.size(), 23u);
    for (size_t i = 0; i < log.offered.size(); ++i)
        EXPECT_EQ(log.offered[i].second, int(i));
    // Position 0 and position 11 are checked by name.
    EXPECT_EQ(log.offered[0].first, "Simple Moving Average");
    EXPECT_EQ(log.offered[11].first, "Williams %R");
}

TEST_P(ChartContract, SettingsAreKeptAndReported)
{
    // Each setting reads back as set.
    chart->setScaleType(1);
    EXPECT_EQ(chart->scaleType(), 1);
    chart->setScaleType(7);
    // An out-of-range 7 reads back as 2, the value that later sets a linear axis in the semi-log
    // test.
    EXPECT_EQ(chart->scaleType(), 2);
    chart->setScaleAlignment(1);
    EXPECT_EQ(chart->scaleAlignment(), 1);
    chart->setCandleWidth(10);
    EXPECT_EQ(chart->candleWidth(), 10);
    chart->setThreeD(true);
    EXPECT_TRUE(chart->threeD());
    chart->setSeparators(true);
    EXPECT_TRUE(chart->separators());
    chart->setXGrid(false);
    chart->setYGrid(false);
    EXPECT_FALSE(chart->xGrid());
    EXPECT_FALSE(chart->yGrid());
    // A Darvas percentage is set before the boxes are switched on.
    chart->setDarvasPercent(0.01);
    chart->setDarvasBoxes(true);
    EXPECT_TRUE(chart->darvasBoxes());
    chart->setIntradayFlag(true); // points spaced by time
    EXPECT_TRUE(chart->intradayFlag());
    // Data comes after the settings, so filling and redrawing must work with all of them already
    // on.
    fillChart(*chart, 30);
    chart->redraw();
}

TEST_P(ChartContract, ACallFromAnotherThreadIsRefused)
{
    fillChart(*chart, 10);
    // The date is also computed on the other thread.
    std::thread feed([&] { chart->appendValue("S.close", chart->chartDate(2025, 1, 1, 0, 0, 0), 1); });
    feed.join();
    // The append from the other thread is ignored: the count stays at 10.
    EXPECT_EQ(chart->recordCount(), 10);
}

// The name generator uses the parameter, so each test runs as .../Qcp and .../Recording.
INSTANTIATE_TEST_SUITE_P(Both, ChartContract, ::testing::Values("Qcp", "Recording"),
                         [](const auto& info) { return info.param; });

// --- The recording control ----------------------------------------------------

TEST(RecordingChartControl, RecordsEveryCallWithItsNumberAndArguments)
{
    // A recording control needs no size or data; it only records what it is told.
    RecordingChartControl c;
    c.addPanel();
    c.addSeries("S.close", kStyleLine, 0);
    c.appendValue("S.close", 45000.5, 12.5);
    c.recordCount();
    c.print();
    c.saveBitmap("/tmp/x.bmp");
    // Six calls, one for each line above, including the getter recordCount and the print and
    // bitmap calls.
    ASSERT_EQ(c.calls().size(), 6u);
    // addPanel, the first call, is recorded with id 74.
    EXPECT_EQ(c.calls()[0].id, 74);
    EXPECT_EQ(c.calls()[2].id, 99);
    // Arguments keep their order and types: name, date, value; so args[2] is the value 12.5.
    EXPECT_EQ(std::get<std::string>(c.calls()[2].args[0]), "S.close");
    EXPECT_EQ(std::get<double>(c.calls()[2].args[2]), 12.5);
    // recordCount is recorded as a Get call.
    EXPECT_EQ(c.calls()[3].kind, ChartCall::Get);
    EXPECT_EQ(c.printCount(), 1);
    EXPECT_EQ(c.savedBitmaps(), std::vector<std::string>{"/tmp/x.bmp"});
    // Exactly one of the six recorded calls carries id 101.
    EXPECT_EQ(c.callsOf(101).size(), 1u);
    // Scripted events reach the view.
    EventLog log;
    c.setEvents(log.events());
    // The fire methods drive the view's callbacks directly; the menu's position 10, 20 does not
    // reach the log line.
    c.fireObjectMenu(505, "1", 10, 20);
    c.fireKeyUp(93);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"6 505 1", "24 93"}));
}

// --- The drawing control ------------------------------------------------------

class QcpChart : public testkit::Headless {
protected:
    // Every test starts from a 900 by 600 control with 60 daily bars, redrawn so pixel mapping
    // works.
    void SetUp() override
    {
        Headless::SetUp();
        chart = std::make_unique<QcpChartControl>();
        chart->resize(900, 600);
        chart->setEvents(log.events());
        fillChart(*chart, 60);
        chart->redraw();
    }
    void TearDown() override
    {
        chart.reset();
        Headless::TearDown();
    }
    QWidget* plotWidget() { return chart->plot(); }
    // button is the button that changed; held is the state after the event, so a release passes
    // NoButton as held.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(p), QPointF(plotWidget()->mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(plotWidget(), &e);
    }
    void drag(QPoint from, QPoint to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Moves pass NoButton as the changed button and LeftButton as held, unlike
        // ChartContract::place, which always passes LeftButton.
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void rightClick(QPoint p)
    {
        mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(plotWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(plotWidget(), &release);
    }
    // Day d's date is the same as fillChart's bar d, which is record d in the one-based window.
    double day(int d) { return chart->chartDate(2024, 1, d, 16, 30, 0); }
    // Redraws first, so the picture shows every change made since the last redraw.
    QImage image()
    {
        chart->redraw();
        return chart->plot()->toPixmap().toImage();
    }
    // Pixels of roughly this colour inside the rectangle.
    static int count(const QImage& img, QRect r, QColor want, int tolerance = 40)
    {
        // Colours are matched by the sum of absolute channel differences; with tolerance 40, (230,
        // 250, 10) still counts as yellow: 25 + 5 + 10 = 40.
        int n = 0;
        // Clipping the rectangle to the image keeps pixelColor inside its bounds.
        r = r.intersected(img.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                        std::abs(c.blue() - want.blue()) <=
                    tolerance)
                    ++n;
            }
        return n;
    }

    EventLog log;
    std::unique_ptr<QcpChartControl> chart;
};

TEST_F(QcpChart, ATrendLinePlacedByDragIsReportedRightClickedAndDeleted)
{
    // Colours are given with red in the low byte: 0x00FFFF is red 255, green 255, blue 0.
    chart->setDrawingColour(0x00FFFF); // yellow
    chart->startTrendLine("1");
    // 1 means the control waits for the user to place the line.
    EXPECT_EQ(chart->drawingState(), 1);
    // Day 10 at 102 to day 40 at 106, both on the price panel.
    const QPoint a = chart->pixelOf(0, day(10), 102), b = chart->pixelOf(0, day(40), 106);
    drag(a, b);
    EXPECT_EQ(chart->drawingState(), 0);
    ASSERT_EQ(log.lines, std::vector<std::string>{"29 505 1"});
    ASSERT_EQ(chart->objectList().size(), 1u);
    // Tolerances of 0.05 in date and 0.2 in value allow for the round trip through whole pixels.
    EXPECT_NEAR(chart->objectList()[0].a.date, day(10), 0.05);
    EXPECT_NEAR(chart->objectList()[0].b.value, 106, 0.2);
    // Yellow pixels inside the line's bounding box show the line was drawn in the drawing colour.
    EXPECT_GT(count(image(), QRect(a, b).normalized(), QColor(255, 255, 0)), 20);

    // The midpoint lies on the line, so the menu names it: type 505, name 1.
    rightClick((a + b) / 2);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], "6 505 1");

    // Deleting needs both the type and the name.
    chart->deleteObject(505, "1");
    EXPECT_TRUE(chart->objectList().empty());
    // After the delete, other menu lines may appear, but none for the trend line.
    rightClick((a + b) / 2); // nothing there now but the chart itself
    for (size_t i = 2; i < log.lines.size(); ++i)
        EXPECT_NE(log.lines[i], "6 505 1");
}

TEST_F(QcpChart, EscapeCancelsAPlacementAndAClickWithoutDragWaits)
{
    // The Gann fan goes through startDrawing like every tool except the trend line.
    chart->startDrawing(kToolGannFan, "1");
    const QPoint a = chart->pixelOf(0, day(10), 102);
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
    // A press and release at the same point is not a placement.
    EXPECT_EQ(chart->drawingState(), 1); // still waiting for a drag
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, a + QPoint(80, -40), Qt::NoButton, Qt::LeftButton);
    // Escape during the drag cancels the placement; the release that follows places nothing.
    key(Qt::Key_Escape);
    mouse(QEvent::MouseButtonRelease, a + QPoint(80, -40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(chart->drawingState(), 0);
    EXPECT_TRUE(chart->objectList().empty());
    // rfind with position 0 tests the prefix: the last line, if any, must not be a drawing report.
    EXPECT_TRUE(log.lines.empty() || log.lines.back().rfind("29", 0) != 0);
}

TEST_F(QcpChart, AllThirteenToolsRoundTripThroughAStudyFile)
{
    const int tools[] = {kToolTrendLine,     kToolEllipse,         kToolRectangle,     kToolSpeedLines,
                         kToolGannFan,       kToolFibArcs,         kToolFibFan,        kToolFibRetracements,
                         kToolFibTimeZones,  kToolTironeLevels,    kToolQuadrantLines, kToolRaffRegression,
                         kToolErrorChannels};
    // Names are 1 to 13 in list order, so the ellipse is 2.
    int n = 0;
    for (int tool : tools) {
        ++n;
        const std::string name = std::to_string(n);
        if (tool == kToolTrendLine)
            chart->startTrendLine(name);
        else
            chart->startDrawing(tool, name);
        // For tool n the drag runs from day 5 + n at 100 + n % 4 to day 20 + 2n at 104 - n % 3; n
        // = 1 gives day 6 at 101 to day 22 at 103, and n = 13 gives day 18 at 101 to day 46 at
        // 103, all inside the 60 bars.
        drag(chart->pixelOf(0, day(5 + n), 100 + n % 4), chart->pixelOf(0, day(20 + 2 * n), 104 - n % 3));
        // The text after the last space of the newest line is the name, so each drag reported its
        // own object.
        ASSERT_EQ(log.lines.back().substr(log.lines.back().rfind(' ') + 1), name);
    }
    ASSERT_EQ(chart->objectList().size(), 13u);
    const auto before = chart->objectList();
    const QImage drawn = image();
    // A study file named like the program's own.
    const std::string path = (root / "trend1-500112-501-300.scgx").string();
    ASSERT_EQ(chart->writeObjects(path), 0);
    chart->clearAll();
    fillChart(*chart, 60);
    // fillChart's clearAll also removed every object.
    EXPECT_TRUE(chart->objectList().empty());
    ASSERT_EQ(chart->readObjects(path), 0);
    ASSERT_EQ(chart->objectList().size(), 13u);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(chart->objectList()[i].tool, before[i].tool);
        EXPECT_EQ(chart->objectList()[i].name, before[i].name);
        // Dates and values must match exactly; the file keeps full precision.
        EXPECT_EQ(chart->objectList()[i].a.date, before[i].a.date);
        EXPECT_EQ(chart->objectList()[i].b.value, before[i].b.value);
    }
    // Same data, same objects: the picture must be identical pixel for pixel.
    EXPECT_EQ(image(), drawn); // the same picture on the same data
    // Right clicks name shapes 601 and the other tools 604.
    rightClick(chart->pixelOf(0, (day(7) + day(24)) / 2, 102)); // inside nothing but the data
    // Type 604 names the other tools, so deleting the ellipse under it does nothing.
    chart->deleteObject(604, "2");                               // wrong type: the ellipse stays
    EXPECT_EQ(chart->objectList().size(), 13u);
    // Under its shape type, 601, the ellipse goes, leaving 12.
    chart->deleteObject(601, "2");
    EXPECT_EQ(chart->objectList().size(), 12u);
}

TEST_F(QcpChart, ObjectsAnchoredByDateLandOnFreshData)
{
    chart->startTrendLine("1");
    // A line from day 20 to day 30, saved by its dates.
    drag(chart->pixelOf(0, day(20), 101), chart->pixelOf(0, day(30), 103));
    const std::string path = (root / "s.scgx").string();
    ASSERT_EQ(chart->writeObjects(path), 0);
    // The next day's download starts ten days earlier: the line keeps its dates.
    chart->clearAll();
    // One panel and a close line are enough for the object to land on.
    chart->addPanel();
    chart->addSeries("S.close", kStyleLine, 0);
    // Seventy records, the date stepping by 1 from ten records before day 1, so day 20 is now the
    // 30th record instead of the 20th.
    for (int d = -10; d < 60; ++d)
        chart->appendValue("S.close", day(1) + d, 100 + d % 7);
    // The return is not checked; objectList()[0] below takes for granted that the line was read
    // back.
    chart->readObjects(path);
    chart->redraw();
    const QPoint p = chart->pixelOf(0, chart->objectList()[0].a.date, 101);
    // The bottom axis is in one-based record positions: day 20 was at 20 and must now sit at 30,
    // because the line keeps its date, not its position.
    EXPECT_NEAR(chart->plot()->axisRect(0)->axis(QCPAxis::atBottom)->pixelToCoord(p.x()), 30.0, 0.3);
}

TEST_F(QcpChart, RightClicksReportSeriesByStyleAndIndicators)
{
    // An average on the price panel, drawn from the next redraw on.
    chart->addIndicator(0, "Simple Moving Average", 0, false);
    chart->redraw();
    // A candle's body, a volume bar and the average's line.
    const int r = 30;
    const double date = day(r);
    // seriesList()[3] is S.close, fillChart's fourth series; records are zero-based, so r - 1 is
    // bar 30's close, which lies on the candle's body.
    const QPoint onCandle = chart->pixelOf(0, date, chart->records().value(chart->seriesList()[3].column, r - 1));
    rightClick(onCandle);
    // 200 is below every volume, which starts at 1000, so the point is inside bar 30.
    const QPoint onBar = chart->pixelOf(1, date, 200);
    rightClick(onBar);
    ASSERT_EQ(log.lines.size(), 2u);
    // The candle and the bar report the types expected for their series' styles, with the series
    // names.
    EXPECT_EQ(log.lines[0], "6 501 S.close");
    EXPECT_EQ(log.lines[1], "6 503 S.vol");
    // The moving average at bar 40, computed the same way the control does.
    double sum = 0;
    for (int i = 30; i < 40; ++i)
        sum += chart->records().value(chart->seriesList()[3].column, i);
    rightClick(chart->pixelOf(0, day(40), sum / 10));
    ASSERT_EQ(log.lines.size(), 3u);
    // An indicator's line is reported as 497 with the indicator's key.
    EXPECT_EQ(log.lines[2], "6 497 Simple Moving Average");
    // The watermark is a text object: a click on it between two candles.
    chart->setFirstVisible(1);
    // Only records 1 to 5 are shown, so the candles stand far apart.
    chart->setLastVisible(5);
    chart->redraw();
    // Half a day after day 2, between two candles, at the panel's vertical centre, so the only
    // thing hit is the text.
    rightClick(QPoint(chart->pixelOf(0, day(2) + 0.5, 0).x(), chart->panelRect(0).center().y()));
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3], "6 504 ZQVText");
}

TEST_F(QcpChart, WheelDragAndRubberBandMoveTheWindow)
{
    const QPoint mid = chart->panelRect(0).center();
    const int changes = log.windowChanges;
    // One notch up (120) at the price panel's centre.
    QWheelEvent wheel(QPointF(mid), QPointF(plotWidget()->mapToGlobal(mid)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plotWidget(), &wheel);
    // Zooming in moves the first record up and keeps the last at 60.
    EXPECT_GT(chart->firstVisible(), 1);
    EXPECT_EQ(chart->lastVisible(), 60);
    EXPECT_GT(log.windowChanges, changes);
    // Dragging right shows earlier records.
    const int first = chart->firstVisible();
    // A plain left drag, with no tool pending, scrolls: moving right shows earlier records, and
    // both ends move down.
    drag(mid, mid + QPoint(200, 0));
    EXPECT_LT(chart->firstVisible(), first);
    EXPECT_LT(chart->lastVisible(), 60);
    // The rubber band picks records 10 to 20.
    chart->resetZoom();
    // Redraw after the reset, so pixelOf maps against the full window.
    chart->redraw();
    chart->rubberBandZoom();
    // The band from day 10 to day 20 selects records 10 to 20, since day d is record d.
    drag(chart->pixelOf(0, day(10), 100), chart->pixelOf(0, day(20), 100));
    // The window ends exactly on the band's records, both ends included.
    EXPECT_EQ(chart->firstVisible(), 10);
    EXPECT_EQ(chart->lastVisible(), 20);
}

TEST_F(QcpChart, KeyUpAndMouseMovesAreReported)
{
    // key() sends a press and a release; each key is logged once, on release, as the code the
    // control reports.
    key(Qt::Key_Menu);
    key(Qt::Key_A);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"24 93", "24 65"}));
    // A move without a button gives buttons 0; with the left button held it gives 1.
    mouse(QEvent::MouseMove, QPoint(120, 80), Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseMove, QPoint(130, 90), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(log.tracks, (std::vector<std::vector<int>>{{0, 120, 80}, {1, 130, 90}}));
}

TEST_F(QcpChart, SemiLogScaleLabelsPowersPlainly)
{
    chart->clearAll();
    chart->addPanel();
    chart->addSeries("S.close", kStyleLine, 0);
    // Every 25 records multiply the value by ten, so the range spans the powers 10 to 10000.
    for (int i = 0; i < 100; ++i)
        chart->appendValue("S.close", day(1) + i, 2 * std::pow(10.0, i / 25.0)); // 2 .. about 16,000
    // Scale type 1 makes the price axis logarithmic.
    chart->setScaleType(1);
    const auto labels = chart->valueLabels(0);
    // The powers must be labelled plainly, without exponents.
    const std::vector<std::string> powers = {"10", "100", "1000", "10000"};
    for (const auto& p : powers)
        EXPECT_NE(std::find(labels.begin(), labels.end(), p), labels.end()) << p;
    for (const auto& l : labels)
        EXPECT_EQ(l.find_first_of("eE"), std::string::npos) << l;
    // The right axis is the value axis and has turned logarithmic.
    EXPECT_EQ(chart->plot()->axisRect(0)->axis(QCPAxis::atRight)->scaleType(), QCPAxis::stLogarithmic);
    // Scale type 2 turns it back to linear after a redraw.
    chart->setScaleType(2);
    chart->redraw();
    EXPECT_EQ(chart->plot()->axisRect(0)->axis(QCPAxis::atRight)->scaleType(), QCPAxis::stLinear);
}

// Prices of 100 and more keep their decimals on the price axis: a rise of a
// few paise is labelled "817.50", "817.60", never a rounded "818"; a
// currency pair shows four decimals. Other panels (volume) stay plain.
TEST_F(QcpChart, ThePriceAxisLabelsWithTheInstrumentsDecimals)
{
    chart->clearAll();
    chart->addPanel();
    chart->addPanel();
    chart->addSeries("S.close", kStyleLine, 0);
    chart->addSeries("S.vol", kStyleHistogram, 1);
    for (int i = 0; i < 20; ++i) {
        // Closes rise by 0.05 from 817.5 to 818.45, a range that a whole-number format would label
        // as 817, 818.
        chart->appendValue("S.close", day(1) + i, 817.5 + 0.05 * i);
        chart->appendValue("S.vol", day(1) + i, 1000 + 100 * i);
    }
    // Counts the digits after the first dot: 817.50 gives 2, and a label without a dot gives 0.
    const auto decimalsOf = [](const std::string& label) {
        const size_t dot = label.find('.');
        return dot == std::string::npos ? 0 : int(label.size() - dot - 1);
    };
    // The same data is labelled first with two, then with four decimals.
    for (const int decimals : {2, 4}) {
        chart->setPriceDecimals(decimals);
        const auto labels = chart->valueLabels(0);
        ASSERT_FALSE(labels.empty());
        for (const auto& l : labels) {
            EXPECT_EQ(decimalsOf(l), decimals) << l;
            // Every label starts with 81, so no value outside the prices is labelled.
            EXPECT_EQ(l.rfind("81", 0), 0u) << l;
        }
    }
    // The volume panel's labels have no decimal point, whatever the price decimals.
    for (const auto& l : chart->valueLabels(1))
        EXPECT_EQ(l.find('.'), std::string::npos) << "volumes stay plain: " << l;
}

TEST_F(QcpChart, TheRenderedChartShowsItsPartsWithAlignedPanels)
{
    // Red in the low byte: 0x00C000 is green 192, and 0x0000E0 is red 224.
    chart->setUpColour(0x00C000);   // green
    chart->setDownColour(0x0000E0); // red
    chart->setDrawingColour(0xFFFFFF);
    chart->startTrendLine("1");
    drag(chart->pixelOf(0, day(5), 99), chart->pixelOf(0, day(50), 110));
    const QImage img = image();
    // Panel rectangles in the plot's pixels.
    const QRect price = chart->panelRect(0), volume = chart->panelRect(1);
    EXPECT_EQ(price.left(), volume.left());
    EXPECT_EQ(price.right(), volume.right());
    // Price above volume, with the same left and right edges and more height.
    EXPECT_LT(price.bottom(), volume.top());
    EXPECT_GT(price.height(), volume.height());
    EXPECT_GT(count(img, price, QColor(0, 192, 0)), 50);   // rising candles
    EXPECT_GT(count(img, price, QColor(224, 0, 0)), 50);   // falling candles
    // fillChart's volume colour 0xC80000 is blue 200.
    EXPECT_GT(count(img, volume, QColor(0, 0, 200)), 200); // volume bars
    // A tolerance of 10 counts only near-white pixels.
    EXPECT_GT(count(img, price, QColor(255, 255, 255), 10), 40); // trend line and symbol
    // The watermark: the middle of the price panel changes without it.
    const QRect middle(price.center() - QPoint(60, 15), QSize(120, 30));
    // img was taken before the delete, so the two middles differ only by the watermark.
    chart->deleteObject(kHitText, "ZQVText");
    EXPECT_NE(img.copy(middle), image().copy(middle));
    // Right alignment puts the value labels right of the plot.
    EXPECT_TRUE(chart->plot()->axisRect(0)->axis(QCPAxis::atRight)->visible());
    // Alignment 1 moves the value labels to the left axis and hides the right one.
    chart->setScaleAlignment(1);
    chart->redraw();
    EXPECT_TRUE(chart->plot()->axisRect(0)->axis(QCPAxis::atLeft)->visible());
    EXPECT_FALSE(chart->plot()->axisRect(0)->axis(QCPAxis::atRight)->visible());
}

TEST_F(QcpChart, BitmapsAreWrittenByTheirExtension)
{
    // The file format follows the extension.
    const std::string png = (root / "chart.png").string(), bmp = (root / "chart.bmp").string();
    chart->saveBitmap(png);
    chart->saveBitmap(bmp);
    // A PNG file starts with one byte and then the letters PNG, so bytes 1 to 3 are checked.
    EXPECT_EQ(pf::files::readAll(png)->substr(1, 3), "PNG");
    // A BMP file starts with BM.
    EXPECT_EQ(pf::files::readAll(bmp)->substr(0, 2), "BM");
    // A path into a missing folder must not throw.
    chart->saveBitmap((root / "no-folder" / "x.png").string()); // logged, nothing thrown
}

TEST_F(QcpChart, PrintGoesThroughTheDialogAndACancelPrintsNothing)
{
    const std::string pdf = (root / "chart.pdf").string();
    int asked = 0;
    // The dialog callback sets a PDF printer and answers yes only the first time (asked == 1).
    chart->setPrintDialog([&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return asked == 1;
    });
    // The first print is accepted, so the PDF holds the chart.
    chart->print();
    ASSERT_TRUE(pf::files::exists(pdf));
    EXPECT_GT(pf::files::size(pdf), 1000);
    std::filesystem::remove(pdf);
    // The second answer is no: the dialog was asked, and nothing was printed.
    chart->print();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(pf::files::exists(pdf));
    // The application's dialog reaches every control made after it is installed.
    int appAsked = 0;
    // This dialog always answers no (++appAsked < 0 is never true), so other prints nothing and
    // only counts the question.
    QcpChartControl::setDefaultPrintDialog([&](QPrinter&) { return ++appAsked < 0; });
    // Made after the default is installed, so it picks it up.
    QcpChartControl other;
    other.print();
    // Removing the default again keeps it from reaching later tests.
    QcpChartControl::setDefaultPrintDialog({});
    EXPECT_EQ(appAsked, 1);
}

TEST_F(QcpChart, WithoutAnInstalledDialogThePrintQuestionGoesThroughThePrompter)
{
    const std::string pdf = (root / "prompted.pdf").string();
    QcpChartControl control;
    control.resize(600, 400);
    // Answers go through the fixture's prompter, since this control has no dialog installed.
    ui::PrintChoice choice;
    choice.outputFile = pdf;
    choice.page.landscape = true;
    // The queued choice answers the next print question.
    prompter.queuePrint(choice);
    // One question, and the chart printed to the chosen file.
    control.print();
    EXPECT_EQ(prompter.printQuestions(), 1);
    ASSERT_TRUE(pf::files::exists(pdf));
    std::filesystem::remove(pdf);
    // An empty answer cancels: asked again, nothing written.
    prompter.queuePrint(std::nullopt); // cancelled
    control.print();
    EXPECT_EQ(prompter.printQuestions(), 2);
    EXPECT_FALSE(pf::files::exists(pdf));
}

// The chart prints on the page chosen for it, which stays the page of the
// later prints, as many copies as asked; a range from a later page than its
// one prints nothing.
TEST_F(QcpChart, ThePrintTakesTheChosenPageTheCopiesAndTheRange)
{
    // Runs pdfinfo on the file and returns its output; when the tool is missing the output is
    // empty and the checks below fail, printing it.
    const auto pdfInfo = [](const std::string& pdf) {
        std::string out;
        if (FILE* pipe = ::popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            // Reads the pipe to its end in 4096-byte blocks.
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    };
    const std::string pdf = (root / "chart-a5.pdf").string();
    QcpChartControl control;
    control.resize(600, 400);
    ui::PrintChoice choice;
    choice.outputFile = pdf;
    // Two copies, A5 across: the PDF should have two pages.
    choice.copies = 2;
    choice.page.paper = "A5";
    choice.page.landscape = true;
    prompter.queuePrint(choice);
    control.print();
    const std::string info = pdfInfo(pdf);
    // One page per copy.
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 420 pts"), std::string::npos) << info; // A5 across: 210 x 148 mm
    // The page chosen in the print is kept as the current page setup.
    EXPECT_EQ(CurrentPageSetup(), choice.page);

    std::filesystem::remove(pdf);
    choice.copies = 1;
    // A range starting at page 2 of a one-page print.
    choice.fromPage = choice.toPage = 2;
    prompter.queuePrint(choice);
    control.print();
    // The range holds no page, so no file is written.
    EXPECT_FALSE(pf::files::exists(pdf));
    // The page setup is global; resetting it keeps the A5 page from reaching later tests.
    SetCurrentPageSetup(ui::PageSetup{});
}

TEST_F(QcpChart, DarvasBoxesThreeDAndSeparatorsDraw)
{
    // The same chart before any of the styles below.
    const QImage plain = image();
    chart->setDarvasPercent(0.01);
    chart->setDarvasBoxes(true);
    chart->setThreeD(true);
    chart->setSeparators(true);
    // Red in the low byte: 0x00FF00 is pure green, matched by QColor(0, 255, 0) below.
    chart->setSeparatorColour(0x00FF00);
    chart->setGradientTop(0x400000);
    chart->setGradientBottom(0x000000);
    chart->setCandleWidth(10);
    const QImage styled = image();
    // Together the styles must change the picture.
    EXPECT_NE(plain, styled);
    const QRect volume = chart->panelRect(1);
    // A 4-pixel strip centred on the volume panel's top edge must be green for more than half its
    // width.
    EXPECT_GT(count(styled, QRect(volume.left(), volume.top() - 2, volume.width(), 4), QColor(0, 255, 0)),
              volume.width() / 2); // the separator over the volume panel
}

// A study in a panel of its own on a chart of an end-of-day window's size
// (its panel about 60 pixels high beside the price and the volume): every
// panel's value labels stand apart, at least a line of text from each
// other, and each panel keeps at least two of them. The same when the chart
// grows: more labels, still apart.
TEST(ChartPanels, EveryPanelsLabelsStandApart)
{
    // A control made without the fixture, and not resized until the loop.
    QcpChartControl chart;
    fillChart(chart, 60);
    // fillChart made panels 0 and 1, so the study is panel 2.
    const int study = chart.addPanel();
    chart.addSeries("R.close", kStyleLine, study);
    // The study's values swing between 20 and 80.
    for (int i = 0; i < 60; ++i)
        chart.appendValue("R.close", chart.chartDate(2024, 1, 1 + i, 16, 30, 0), 20 + 60 * (0.5 + 0.5 * std::sin(i * 0.3)));
    // A small and a large size; SCOPED_TRACE puts the height into each failure message.
    for (const QSize size : {QSize(700, 420), QSize(1400, 900)}) {
        SCOPED_TRACE(size.height());
        chart.resize(size);
        chart.redraw();
        QCustomPlot* plot = chart.plot();
        // Several immediate replots, with events processed between them, before the axes' ticks
        // and pixels are read.
        for (int pass = 0; pass < 3; ++pass) {
            plot->replot(QCustomPlot::rpImmediateRefresh);
            QApplication::processEvents();
        }
        // Prices, volume and the study.
        ASSERT_EQ(plot->axisRects().size(), 3);
        for (QCPAxisRect* rect : plot->axisRects())
            for (QCPAxis* axis : {rect->axis(QCPAxis::atLeft), rect->axis(QCPAxis::atRight)}) {
                // Hidden axes and axes without tick labels show nothing to check.
                if (!axis->visible() || !axis->tickLabels())
                    continue;
                // One line of the axis's label font is the smallest spacing allowed.
                const int line = QFontMetrics(axis->tickLabelFont()).height();
                std::vector<double> shown;
                // Only ticks inside the axis range are drawn, so only they are compared.
                for (double tick : axis->tickVector())
                    if (axis->range().contains(tick))
                        shown.push_back(axis->coordToPixel(tick));
                std::sort(shown.begin(), shown.end());
                // Each labelled axis must show at least two labels.
                EXPECT_GE(shown.size(), 2u) << "panel of " << rect->height() << " px";
                // After sorting by pixel, each gap between neighbours must be at least a line
                // high.
                for (size_t i = 1; i < shown.size(); ++i)
                    EXPECT_GE(shown[i] - shown[i - 1], line) << "labels over each other in a panel of " << rect->height()
                                                             << " px";
            }
    }
}

// Four studies, each in a panel of its own with its line over the 60 bars
// and its captions ("Study k", then "Second k").
void addStudies(QcpChartControl& chart, int captions)
{
    for (int k = 0; k < 4; ++k) {
        // After fillChart's two panels, the studies take panels 2 to 5.
        const int study = chart.addPanel();
        const std::string name = "S" + std::to_string(k) + ".close";
        chart.addSeries(name, kStyleLine, study);
        // The phase k gives each study its own line.
        for (int i = 0; i < 60; ++i)
            chart.appendValue(name, chart.chartDate(2024, 1, 1 + i, 16, 30, 0), 20 + 60 * (0.5 + 0.5 * std::sin(i * 0.3 + k)));
        // Caption keys are s0 to s3, and t0 to t3 for the second line.
        chart.addText(study, "Study " + std::to_string(k), "s" + std::to_string(k), 10, false, 0, 0);
        if (captions > 1)
            chart.addText(study, "Second " + std::to_string(k), "t" + std::to_string(k), 10, false, 0, 0);
    }
}

// Four studies in panels of their own in a small chart (200 pixels): the
// price panel keeps its share, larger than any study's; a panel shows only
// the value labels it has room for, apart, and none when it has no room for
// two; every panel's captions stay inside it, beside each other when its
// height holds one line.
TEST(ChartPanels, ASmallChartKeepsThePricePanelsShareAndEachPanelsLabelsInside)
{
    QcpChartControl chart;
    fillChart(chart, 60);
    addStudies(chart, 2);
    // 200 pixels high for six panels.
    chart.resize(700, 200);
    chart.redraw();
    QCustomPlot* plot = chart.plot();
    for (int pass = 0; pass < 3; ++pass) {
        plot->replot(QCustomPlot::rpImmediateRefresh);
        QApplication::processEvents();
    }
    // Six panels: prices, volume and the four studies.
    ASSERT_EQ(plot->axisRects().size(), 6); // the prices, the volume and four studies
    const int price = chart.panelRect(0).height();
    // The price panel must stay taller than any other.
    for (int p = 1; p < 6; ++p)
        EXPECT_GT(price, chart.panelRect(p).height()) << "the price panel lost its share to study " << p;
    for (QCPAxisRect* rect : plot->axisRects())
        for (QCPAxis* axis : {rect->axis(QCPAxis::atLeft), rect->axis(QCPAxis::atRight)}) {
            if (!axis->visible() || !axis->tickLabels())
                continue;
            const int line = QFontMetrics(axis->tickLabelFont()).height();
            // An axis that shows labels must stand in a panel at least four lines high.
            EXPECT_GE(rect->height(), 4 * line) << "labels in a panel without room for two";
            std::vector<double> shown;
            // Only the ticks in range are compared, as in the test above.
            for (double tick : axis->tickVector())
                if (axis->range().contains(tick))
                    shown.push_back(axis->coordToPixel(tick));
            std::sort(shown.begin(), shown.end());
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_GE(shown[i] - shown[i - 1], line) << "labels over each other in a panel of " << rect->height();
        }
    // Study panels 2 to 5 of at least 20 pixels must keep both their captions.
    for (int p = 2; p < 6; ++p) {
        const std::vector<std::string> captions = chart.panelLabels(p);
        if (chart.panelRect(p).height() >= 20) {
            EXPECT_EQ(captions.size(), 2u) << "panel " << p << " of " << chart.panelRect(p).height() << " px";
        }
    }
}

// Four studies in panels of their own in a chart window's area of a
// 1600 x 900 screen, and in a chart of 190 pixels: every study panel shown
// keeps at least its caption line, and at the large size its value labels;
// a panel too low to be read is not drawn as a sliver.
TEST(ChartPanels, EveryPanelKeepsItsCaptionAndNoneIsASliver)
{
    QcpChartControl chart;
    fillChart(chart, 60);
    addStudies(chart, 1);
    // A wide chart of 560 pixels and a small one of 190.
    for (const QSize size : {QSize(1300, 560), QSize(700, 190)}) {
        SCOPED_TRACE(size.height());
        chart.resize(size);
        chart.redraw();
        QCustomPlot* plot = chart.plot();
        for (int pass = 0; pass < 3; ++pass) {
            plot->replot(QCustomPlot::rpImmediateRefresh);
            QApplication::processEvents();
        }
        // Every panel's height, added to failure messages.
        std::string heights;
        for (int p = 0; p < 6; ++p)
            heights += std::to_string(chart.panelRect(p).height()) + " ";
        for (int p = 2; p < 6; ++p) {
            // A panel that exists but is not visible is skipped below.
            QCPAxisRect* rect = plot->axisRect(p);
            ASSERT_NE(rect, nullptr);
            if (!rect->visible())
                continue; // not drawn at all
            // A visible study panel is at least 20 pixels high.
            EXPECT_GE(chart.panelRect(p).height(), 20) << "a sliver of study " << p << ": " << heights;
            EXPECT_FALSE(chart.panelLabels(p).empty()) << "study " << p << " without its caption: " << heights;
            // Only at the large size must the value axis carry its labels.
            if (size.height() > 500) {
                // The value axis is whichever of right and left is visible.
                QCPAxis* value = rect->axis(QCPAxis::atRight)->visible() ? rect->axis(QCPAxis::atRight)
                                                                         : rect->axis(QCPAxis::atLeft);
                EXPECT_TRUE(value->tickLabels()) << "study " << p << " without value labels: " << heights;
            }
        }
    }
}

// Every plot's tick labels keep the program's fixed figures under a
// comma-decimal desktop: the chart's value axes, the market scanner's and
// cluster's chart and the net-investment chart read "-0.5" and "1.5", never
// "-0,5" and "1,5".
TEST(PlotFigures, EveryPlotsTicksKeepTheFullStopUnderACommaDecimalDesktop)
{
    // The comma-decimal desktop lasts for the whole test, across all three plots.
    const testkit::GermanDesktop german;
    QcpChartControl chart;
    chart.resize(900, 600);
    fillChart(chart, 60);
    chart.redraw();
    MarketChart scanner;
    NetInvestmentChart investment;
    // The price chart, the scanner's chart and the net-investment chart are checked the same way.
    for (QCustomPlot* plot : {chart.plot(), scanner.plot(), investment.plot()}) {
        plot->resize(600, 400);
        std::vector<std::string> labels;
        for (QCPAxisRect* rect : plot->axisRects())
            for (QCPAxis* axis : rect->axes()) {
                // Every axis gets a linear scale, a plain ticker and a range of -0.75 to 1.75, so
                // the labels compared are -0.5, 0, 0.5, 1, 1.5 in each axis's own number format.
                axis->setVisible(true);
                axis->setScaleType(QCPAxis::stLinear);
                axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
                axis->setRange(-0.75, 1.75);
            }
        plot->replot();
        // Labels from every axis of every panel are collected together.
        for (QCPAxisRect* rect : plot->axisRects())
            for (QCPAxis* axis : rect->axes())
                for (const QString& label : axis->tickVectorLabels())
                    labels.push_back(label.toStdString());
        ASSERT_FALSE(labels.empty());
        // -0.5 must appear with its full stop, and no label may hold a comma.
        EXPECT_NE(std::find(labels.begin(), labels.end(), "-0.5"), labels.end()) << ::testing::PrintToString(labels);
        for (const std::string& label : labels)
            EXPECT_EQ(label.find(','), std::string::npos) << label;
    }
}

} // namespace

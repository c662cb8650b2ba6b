// The chart view's commands: the interval, zoom and indicator boxes, the
// toolbar and menu commands (styles, scales, colours, drawing tools, zoom,
// print, bitmap), deleting objects and series, comparing a security, the
// menus, and saving and loading studies.

// The server's header before Qt's, as in the view's main file.
#include "server/SecurityTable.h"

#include "market/CEodChartView.h"

#include "app/base/ActivityStamp.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "frame/CMainFrame.h"
#include "frame/RibbonLayout.h"
#include "market/CWorkspaceBar.h"

#include "ui/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <system_error>

namespace eod_chart_view_commands_detail {
namespace {

// An id and caption pair; sub() turns each one into a leaf item whose check and enabled state are
// read from the view.
struct MenuEntry {
    int id;
    const char* text;
};

// Menu 217 by position: Object, Series, Chart, ToolBar Sel, Compare, Indices.
ui::MenuSpec chartMenu(CEodChartView& view, int position)
{
    // Each leaf reads commandChecked and commandEnabled when the menu is built, so the ticks match
    // the control at that moment: "&Semi Log Scale" is ticked only while scaleType() is 1.
    auto item = [&](int id, const char* text) {
        ui::MenuItem m;
        m.id = id;
        m.text = text;
        m.checked = view.commandChecked(id);
        m.enabled = view.commandEnabled(id);
        return m;
    };
    // A submenu has id -1, so only its children carry commands that OnCommand can run.
    auto sub = [&](const char* text, std::initializer_list<MenuEntry> entries) {
        ui::MenuItem m;
        m.id = -1;
        m.text = text;
        for (const auto& e : entries)
            m.children.push_back(item(e.id, e.text));
        return m;
    };
    ui::MenuSpec spec;
    // Position 0 is the object menu (text, trend lines, shapes, tools) and 1 is the series menu
    // (indicators and series), both opened from showSeriesMenu. Any other value builds the full
    // chart menu; runMenu passes 2 when its path is empty.
    switch (position) {
    case 0: spec.items = {item(33054, "Delete Object")}; break;
    case 1: spec.items = {item(33056, "Delete Series")}; break;
    default:
        spec.items = {
            sub("Scale Type", {{33205, "&Semi Log Scale"}, {33206, "&Linear Scale"}}),
            sub("Scale &Alignment", {{33207, "&Right"}, {33208, "&Left"}}),
            sub("&Grids", {{33209, "Show &X Grid"}, {33210, "Show &Y Grid"}}),
            sub("Add Study &Line", {{33178, "Trend Line"}, {33179, "Ellipse"}, {33180, "Rectangle"},
                                    {33181, "Speed Lines"}, {33182, "GannFan"}, {33183, "Fibonacci Arcs"},
                                    {33184, "Fibonacci Fan"}, {33185, "Fibonacci Retracements"},
                                    {33186, "Fibonacci Time Zones"}, {33187, "Tirone Levels"},
                                    {33188, "Quadrant Lines"}, {33189, "Raff Regression"}, {33190, "Error Channels"}}),
            sub("&Color Settings", {{33191, "&Fore Color"}, {33192, "&Back Color"}, {33193, "&Grid Color"},
                                    {33194, "&Up Tick Color"}, {33195, "&Down Tick Color"},
                                    {33196, "Gradient Top Color"}, {33197, "Gradient Bottom Color"}}),
            sub("&Style", {{33198, "&Three D Style"}, {33199, "Show &Wide Candles"}, {33200, "Display Dar&vas Boxes"}}),
            sub("Zoom", {{33201, "Zoom In"}, {33202, "Zoom Out"}, {33203, "Zoom Icon"}, {33204, "Zoom Reset"}}),
            item(33177, "Save Chart Bitmap"),
        };
        break;
    }
    return spec;
}

} // namespace
} // namespace eod_chart_view_commands_detail

// --- boxes, indicators, zoom ----------------------------------------------------

void CEodChartView::OnSelchangeInterval(int entry)
{
    // Any exception is logged here and does not reach the box's selection handler.
    try {
        // IntervalOfEntry sets m_interval and m_style through its arguments. The bar length is
        // then worked out from the new interval, before anything is redrawn with it.
        IntervalOfEntry(m_kind, entry, m_interval, m_style);
        m_barLength = BarLength(m_kind, m_interval);
        // An EOD chart redraws from its stored day bars. Intraday and index charts stop the
        // live-bar timer before the tick queue is redrawn at the new bar length.
        if (m_kind == kChartEod) {
            DisplayEodChart(1);
        } else if (m_kind == kChartIntraday || m_kind == kChartIndex) {
            StopChartTimer();
            DrawIntradayChartFromQueue();
        }
    } catch (...) {
        WriteLog(0, "Exception in OnSelchangeInterval");
    }
}

void CEodChartView::OnSelchangeZoom(int entry)
{
    try {
        // Every kind except EOD, including a saved full chart, redraws through the queue path.
        m_span = ZoomSpan(m_kind, entry);
        if (m_kind == kChartEod)
            DisplayEodChart(1);
        else
            DrawIntradayChartFromQueue();
    } catch (...) {
        WriteLog(0, "Exception in OnSelchangeZoom");
    }
}

void CEodChartView::OnAddIndicator()
{
    // m_ready stays false while the indicator is added. Each exit sets it back, including the
    // early returns and the path after the catch-all.
    m_ready = false;
    try {
        const bool newPanel = m_newPanel->isChecked();
        std::string key = m_indicatorBox->currentText().toStdString();
        const int type = m_indicatorBox->currentIndex();
        // An empty key or no selection (index -1) adds nothing.
        if (key.empty() || type < 0) {
            m_ready = true;
            return;
        }
        // The count of indicators of this type already on the chart numbers the key. The first
        // keeps the bare text; with two already present, key "K" becomes "K 3".
        const int count = m_control->indicatorCount(type);
        if (count + 1 > 1)
            key += " " + std::to_string(count + 1);
        WriteLog(0, "Adding Indicator " + key);
        // The same OHLC test appears in SetIndicators, but here it refuses with a box instead of
        // only logging.
        if (IsOhlcOnlyIndicator(key) && !ChartTakesOhlcIndicators(m_style, m_interval)) {
            MsgBoxInfo(key + " can be Added in an OHLC type chart only");
            m_ready = true;
            return;
        }
        // With the check box on, the control makes a new panel for the indicator; otherwise it
        // goes on the main panel.
        const int panel = newPanel ? m_control->addPanel() : m_mainPanel;
        bool added = false;
        // A ChartError from the control is taken to mean a duplicate key. The indicator is not
        // recorded and the user is asked for a different key.
        try {
            added = m_control->addIndicator(type, key, panel, false);
        } catch (const ChartError&) {
            MsgBoxOk("Can't add indicator - may have been added already.\nUse a different key");
            m_ready = true;
            return;
        }
        // The indicator is recorded whenever addIndicator did not throw, so SetIndicators replays
        // it. The chart is redrawn only when the control reported it added.
        m_added.push_back({key, panel, type, newPanel});
        if (added)
            m_control->redraw();
    } catch (...) {
        WriteLog(0, "Exception in OnAddIndicator");
    }
    m_ready = true;
}

// Replays every recorded indicator onto a freshly drawn chart. Each entry's panel is re-taken from
// the control, because panels made before the redraw no longer apply.
void CEodChartView::SetIndicators()
{
    try {
        for (CCIndicatorsAdded& a : m_added) {
            // A skipped OHLC-only entry stays in m_added, so it returns once the style or interval
            // takes it again.
            if (IsOhlcOnlyIndicator(a.key) && !ChartTakesOhlcIndicators(m_style, m_interval)) {
                WriteLog(0, a.key + " can be Added in an OHLC type chart only");
                continue;
            }
            a.panel = a.newPanel ? m_control->addPanel() : m_mainPanel;
            try {
                m_control->addIndicator(a.type, a.key, a.panel, false);
            } catch (const ChartError&) {
                WriteLog(0, "Indicator " + a.key + " is on the chart already");
            }
        }
    } catch (...) {
        WriteLog(0, "Exception in CEodChartView::SetIndicators");
    }
}

// Replays the stored zoom level after a redraw. ZoomStepsOf turns the level into an optional reset
// plus a number of zoom-in or zoom-out steps of 10.
void CEodChartView::SetZoomLevels()
{
    const ZoomSteps z = ZoomStepsOf(m_zoomLevel);
    if (z.reset)
        m_control->resetZoom();
    for (int i = 0; i < z.in; ++i)
        m_control->zoomIn(10);
    for (int i = 0; i < z.out; ++i)
        m_control->zoomOut(10);
}

// --- commands --------------------------------------------------------------

bool CEodChartView::commandEnabled(int id) const
{
    // Commands 32899 and 32920 (styles 501 and 500 in OnCommand) apply only to an EOD chart or an
    // interval above 1.
    if (id == 32899 || id == 32920)
        return m_kind == kChartEod || m_interval > 1;
    // These six ids are always disabled; every id not named is enabled.
    return !(id == 32905 || id == 32908 || id == 32910 || id == 32911 || id == 32912 || id == 32919);
}

// Reads the state live from the control. A candle width of exactly 10 counts as "wide".
bool CEodChartView::commandChecked(int id)
{
    IChartControl& c = *m_control;
    switch (id) {
    case 33198: return c.threeD();
    case 33199: return c.candleWidth() == 10;
    case 33200: return c.darvasBoxes();
    case 33205: return c.scaleType() == 1;
    case 33206: return c.scaleType() == 2;
    case 33207: return c.scaleAlignment() == 2;
    case 33208: return c.scaleAlignment() == 1;
    case 33209: return c.xGrid();
    case 33210: return c.yGrid();
    default: return false;
    }
}

void CEodChartView::startTool(int id)
{
    // The picker opens on the chart's fore colour, which reads on its back
    // colour (black would vanish on the black chart).
    const auto colour = ui::prompter().pickColour(ui::Rgb{uint32_t(m_foreColour)});
    if (!colour)
        return; // cancelled: no number used
    // Only the low 24 bits of the picked colour are passed on, in the 0x00BBGGRR layout the view
    // keeps.
    m_control->setDrawingColour(int(colour->bgr & 0xFFFFFF));
    // A name a study or the saved workspace brought back is skipped: the
    // new object would replace that one.
    const std::vector<std::string> taken = m_control->objectNames();
    // The counter is pre-incremented until the number is not among the control's object names.
    // With the counter at 2 and "3" taken, the new object is named "4".
    std::string name;
    do
        name = std::to_string(++m_objectCounter);
    while (std::find(taken.begin(), taken.end(), name) != taken.end());
    // A trend line (33178) has its own call. 33179 to 33190 index the twelve-entry table from 0,
    // so 33179 is the ellipse and 33190 the error channels; this is exactly the range OnCommand
    // sends here.
    if (id == 33178) {
        m_control->startTrendLine(name);
    } else {
        static const int tools[] = {kToolEllipse, kToolRectangle, kToolSpeedLines, kToolGannFan, kToolFibArcs,
                                    kToolFibFan, kToolFibRetracements, kToolFibTimeZones, kToolTironeLevels,
                                    kToolQuadrantLines, kToolRaffRegression, kToolErrorChannels};
        m_control->startDrawing(tools[id - 33179], name);
    }
    // A drawing is now under way.
    m_drawingFinished = false;
}

void CEodChartView::pickColourInto(int id)
{
    // Back colour (33192) opens on the stored back colour; every other command opens on the fore
    // colour.
    const int current = id == 33192 ? m_backColour : m_foreColour;
    const auto colour = ui::prompter().pickColour(ui::Rgb{uint32_t(current)});
    if (!colour)
        return;
    const int c = int(colour->bgr & 0xFFFFFF);
    IChartControl& ctl = *m_control;
    // Only the fore and back colours are remembered in the view. Grid, up, down and gradient
    // colours are only sent to the control, and the gradients also need a redraw.
    switch (id) {
    case 33191: ctl.setForeColour(c); m_foreColour = c; break;
    case 33192: ctl.setBackColour(c); m_backColour = c; break;
    case 33193: ctl.setGridColour(c); break;
    case 33194: ctl.setUpColour(c); break;
    case 33195: ctl.setDownColour(c); break;
    case 33196: ctl.setGradientTop(c); ctl.redraw(); break;
    case 33197: ctl.setGradientBottom(c); ctl.redraw(); break;
    default: break;
    }
}

void CEodChartView::OnCommand(int id)
{
    try {
        // Every command stamps the access time before it runs, including ones that do nothing.
        SetAccessTime();
        IChartControl& c = *m_control;
        // The drawing-tool and colour ranges are handled before the switch.
        if (id >= 33178 && id <= 33190)
            return startTool(id);
        if (id >= 33191 && id <= 33197)
            return pickColourInto(id);
        switch (id) {
        case 32898: case 32899: case 32900: case 32920:
            if (!commandEnabled(id))
                return;
            // Maps 32898→502, 32899→501, 32900→503 and 32920→500, then redraws from the data
            // already held, without downloading.
            m_style = id == 32898 ? 502 : id == 32899 ? 501 : id == 32900 ? 503 : 500;
            DrawChartBase(false);
            return;
        case 32915: {
            // Toggles the alignment between 2 (right) and 1 (left); m_alignLeft records that the
            // result is left.
            const bool right = c.scaleAlignment() == 2;
            c.setScaleAlignment(right ? 1 : 2);
            m_alignLeft = right;
            return;
        }
        // Toggles the scale type: 2 becomes 1, and any other value becomes 2.
        case 32917: c.setScaleType(c.scaleType() == 2 ? 1 : 2); return;
        case 32918: {
            // Turning separators on asks for their colour first, opening on grey. Cancelling that
            // keeps the control's colour but still turns separators on.
            const bool was = c.separators();
            if (!was) {
                if (const auto colour = ui::prompter().pickColour(ui::Rgb{0x808080}))
                    c.setSeparatorColour(int(colour->bgr & 0xFFFFFF));
            }
            c.setSeparators(!was);
            m_separators = !was;
            return;
        }
        // m_threeD is read back from the control after setting it, not taken from the toggle.
        case 33198: c.setThreeD(!c.threeD()); m_threeD = c.threeD(); return;
        // Width 1 becomes 10, and any other width becomes 1.
        case 33199: c.setCandleWidth(c.candleWidth() == 1 ? 10 : 1); return;
        // The Darvas percent is reset to 0.01 on every toggle, whether boxes turn on or off.
        case 33200: c.setDarvasPercent(0.01); c.setDarvasBoxes(!c.darvasBoxes()); return;
        case 33205: c.setScaleType(1); return;
        case 33206: c.setScaleType(2); return;
        case 33207: c.setScaleAlignment(2); m_alignLeft = false; return;
        case 33208: c.setScaleAlignment(1); m_alignLeft = true; return;
        case 33209: c.setXGrid(!c.xGrid()); return;
        case 33210: c.setYGrid(!c.yGrid()); return;
        // -1 is "never zoomed"; a zoom out below 0 is undone by a zoom in.
        case 33201: m_zoomLevel = (m_zoomLevel == -1 ? 0 : m_zoomLevel) + 10; c.zoomIn(10); return;
        // From -1 a zoom out gives -10, and a later zoom in brings it back to 0.
        case 33202: m_zoomLevel = (m_zoomLevel == -1 ? 0 : m_zoomLevel) - 10; c.zoomOut(10); return;
        case 33203: c.rubberBandZoom(); return;
        // Reset stores 0, not -1.
        case 33204: m_zoomLevel = 0; c.resetZoom(); return;
        // The frame's print reaches here too, through printView.
        case 57607: c.print(); return;
        case 33177: OnSaveChartBmp(); return;
        case 33054: OnDeleteObject(); return;
        case 33056: OnDeleteSeries(); return;
        case 32973: OnSaveTrendAnalysis(); return;
        case 32975: OnSaveFullChart(); return;
        // 1205 is kCompare, the compare button's id.
        case 1205: OnCompareSecurity(); return;
        default: return;
        }
    } catch (...) {
        WriteLog(0, "Exception in CEodChartView command " + std::to_string(id));
    }
}

void CEodChartView::OnSaveChartBmp()
{
    try {
        ui::FilePrompt prompt;
        prompt.defaultSuffix = "bmp";
        prompt.filter = "Bitmap Files (*.bmp)";
        const auto path = ui::prompter().pickSavePath(prompt);
        // A cancel, an empty path or a path over 255 characters saves nothing.
        if (!path || path->empty() || path->size() > 255)
            return;
        m_control->saveBitmap(*path);
    } catch (...) {
        WriteLog(0, "Exception in OnSaveChartBmp");
    }
}

void CEodChartView::OnDeleteObject()
{
    // Acts on whatever selection showSeriesMenu or setSelection last recorded.
    m_control->deleteObject(m_selType, m_selName);
    m_control->redraw();
}

void CEodChartView::OnDeleteSeries()
{
    const std::string name = m_selName;
    m_control->deleteSeries(name);
    // Finds the compared slot with that name, moves later slots down one and clears the last. With
    // three compared and slot 0 deleted, slots 1 and 2 become 0 and 1, and the count drops to 2.
    for (int i = 0; i < m_comparedCount && i < kMaxCompared; ++i) {
        if (m_slots[size_t(i)].name != name)
            continue;
        for (int j = i; j + 1 < m_comparedCount; ++j)
            m_slots[size_t(j)] = m_slots[size_t(j + 1)];
        m_slots[size_t(m_comparedCount - 1)] = ChartSeriesSlot{};
        --m_comparedCount;
        WriteLog(1, "deleted form queue");
        // The feed is re-subscribed to the remaining compared securities, led by the chart's own
        // security only on an intraday chart.
        std::vector<int> securities;
        if (m_kind == kChartIntraday)
            securities.push_back(m_security);
        for (int k = 0; k < m_comparedCount; ++k)
            securities.push_back(m_slots[size_t(k)].security);
        m_feed->setSecurities(securities);
        break;
    }
    // Indicator records with the same key are dropped, so SetIndicators does not replay them.
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const CCIndicatorsAdded& a) { return a.key == name; }),
                  m_added.end());
    m_control->redraw();
}

void CEodChartView::OnCompareSecurity()
{
    try {
        if (m_comparedCount >= kMaxCompared) {
            MsgBoxStyle("Only 3 securities can be compared at a time", MsgIconWarning);
            return;
        }
        // Comparing is offered only on EOD and intraday charts.
        if (m_kind != kChartEod && m_kind != kChartIntraday)
            return;
        // One compare at a time: a second one would take the slot of the one
        // still downloading and drop it.
        if (!m_comparing.empty()) {
            MsgBoxOk("Please wait: " + m_comparing + " is still being downloaded for comparison.");
            return;
        }
        // With no picker installed, the compare counts as cancelled.
        const int security = services().pickCompareSecurity ? services().pickCompareSecurity(this) : -1;
        const auto table = SecurityTable::current();
        if (security < 0 || !table || !table->valid(security))
            return;
        // Cancelling the colour keeps the default compare colour and does not cancel the compare.
        int colour = kCompareColour;
        if (const auto picked = ui::prompter().pickColour(ui::Rgb{uint32_t(kCompareColour)}))
            colour = int(picked->bgr & 0xFFFFFF);
        const SecurityRecord& r = table->row(security);
        // The next free slot is filled now, and it is checked again when the download returns.
        const int slot = m_comparedCount;
        ChartSeriesSlot& s = m_slots[size_t(slot)];
        s = ChartSeriesSlot{};
        s.security = security;
        s.colour = colour;
        s.spare = r.wtoken; // to find it again after a security re-download
        s.name = std::string(r.displayKey().view()) + "~" + std::string(r.market_exchange.view());
        WriteLog(0, "New Security being compared " + s.name);
        const ChartDataRequest request =
            MakeCompareRequest(m_kind, r.wtoken, ChartSecurityHost(), ChartTradeHost());
        // The callback holds a guarded pointer and the generation at request time. It does nothing
        // if the view is gone or closing, and it clears the busy name only if it still names this
        // security.
        QPointer<CEodChartView> self(this);
        const uint64_t generation = m_generation;
        const std::string name = s.name;
        m_ready = false;
        setComparing(name);
        services().download(request, false, [self, generation, slot, name](ChartDownloadResult result) {
            if (!self || self->m_closing)
                return;
            if (self->m_comparing == name)
                self->setComparing({});
            // If the generation has moved on since the request, the result is dropped.
            if (self->m_generation != generation)
                return;
            self->m_ready = true;
            // The slot must still be the next one after the compared count and still carry this
            // name.
            if (slot != self->m_comparedCount || self->m_slots[size_t(slot)].name != name)
                return; // the slot changed meanwhile
            self->AddComparedText(slot, result.text);
        });
    } catch (...) {
        WriteLog(0, "Exception : Last Error [0] while adding security");
    }
}

void CEodChartView::setComparing(const std::string& name)
{
    m_comparing = name;
    // Without a compare button only the name is recorded; with one, the button is disabled and
    // given a tooltip while a download runs.
    if (!m_compareButton)
        return;
    m_compareButton->setEnabled(name.empty());
    m_compareButton->setToolTip(name.empty() ? QString()
                                             : QString::fromStdString(name + " is still being downloaded for comparison"));
}

void CEodChartView::AddComparedText(int slot, const std::string& text)
{
    // An out-of-range slot or empty text adds nothing. A slot past the compared count is cleared,
    // while a slot already counted is left as it is.
    if (slot < 0 || slot >= kMaxCompared || text.empty()) {
        if (slot >= 0 && slot < kMaxCompared && slot >= m_comparedCount)
            m_slots[size_t(slot)] = ChartSeriesSlot{};
        return;
    }
    ChartSeriesSlot& s = m_slots[size_t(slot)];
    std::vector<chartfeed> bars;
    if (m_kind == kChartEod)
        ParseEodChartText(text, bars);
    else
        ParseIntradayChartText(text, bars, m_day.start != 0 ? m_day : ChartDayOf(services().now()));
    // Text that yields no bars clears the slot.
    if (bars.empty()) {
        s = ChartSeriesSlot{};
        return;
    }
    s.bars.assign(bars.begin(), bars.end());
    s.values[1] = bars.back().close;
    // The count grows to cover the slot; in the normal path slot equals the count, so it rises by
    // one.
    m_comparedCount = std::max(m_comparedCount, slot + 1);
    if (m_kind == kChartEod) {
        DisplayEodChart(1);
    } else {
        // The feed takes the main security plus every compared one, and the shared subscription
        // tokens are then refreshed before the chart is redrawn from the queue.
        std::vector<int> securities{m_security};
        for (int k = 0; k < m_comparedCount; ++k)
            securities.push_back(m_slots[size_t(k)].security);
        m_feed->setSecurities(securities);
        FeedSubscriptions::instance().Update_Feeds_Token();
        m_control->setIntradayFlag(true);
        DrawIntradayChartFromQueue();
    }
}

// --- menus -------------------------------------------------------------------

void CEodChartView::showSeriesMenu(int type, const std::string& name, int x, int y)
{
    // The hit is recorded so the delete commands know what to act on.
    m_selType = type;
    m_selName = name;
    // The chart tells the point in its own coordinates; the menu opens at
    // the mouse, on the screen.
    QWidget* chart = m_control ? m_control->widget() : nullptr;
    // Without a chart widget, the point is used unchanged.
    const QPoint at = chart ? chart->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    // Indicator and series hits open menu 1 and object hits open menu 0; any other hit type opens
    // no menu.
    if (type == kHitIndicator || (type >= kHitHlcSeries && type <= kHitHistogramSeries))
        runMenu({1}, at.x(), at.y());
    else if (type == kHitText || type == kHitTrendLine || type == kHitShape || type == kHitTool)
        runMenu({0}, at.x(), at.y());
}

void CEodChartView::runMenu(const std::vector<int>& path, int x, int y)
{
    const int chosen = ui::prompter().pickMenuCommand(eod_chart_view_commands_detail::chartMenu(*this, path.empty() ? 2 : path[0]), x, y);
    // A result of zero or less means nothing was chosen.
    if (chosen > 0)
        OnCommand(chosen);
}

// The context-menu key on the chart opens the main window's menu at the
// middle of the chart; the command chosen runs as the frame's own.
void CEodChartView::showMainMenu()
{
    CMainFrame* frame = CMainFrame::Instance();
    if (!frame)
        return;
    ui::MenuSpec menu;
    for (const RibbonItem& item : RibbonMainMenu()) {
        // A ribbon entry with id 0 becomes a separator: id 0, no text, enabled.
        if (item.id == 0) {
            menu.items.push_back({0, {}, false, true, {}});
            continue;
        }
        const ui::CommandState state = frame->Commands().state(item.id);
        menu.items.push_back({item.id, item.text, state.checked, state.enabled, {}});
    }
    // Without a control widget, the menu centres on the view itself.
    QWidget* chart = m_control->widget() ? m_control->widget() : this;
    const QPoint centre = chart->mapToGlobal(chart->rect().center());
    const int chosen = ui::prompter().pickMenuCommand(menu, centre.x(), centre.y());
    if (chosen > 0)
        frame->Commands().invoke(chosen);
}

void CEodChartView::contextMenuEvent(QContextMenuEvent* event)
{
    SetAccessTime();
    runMenu({2}, event->globalPos().x(), event->globalPos().y());
}

// --- studies -----------------------------------------------------------------

std::filesystem::path CEodChartView::studyFolder() const
{
    // Studies are kept per chart kind under the study root.
    return services().studyRoot() / std::to_string(m_kind);
}

void CEodChartView::SetPendingStudy(const std::string& name, const std::string& objectsPath,
                                    const std::string& indicatorsPath)
{
    m_studyName = name;
    m_studyObjects = objectsPath;
    m_studyIndicators = indicatorsPath;
    // The study's file paths are stored, and the flag marks it to be loaded after the chart is
    // drawn.
    m_studyPending = true;
}

void CEodChartView::LoadStudy()
{
    // Each file is read only if its path is set. A nonzero result is logged and the other file is
    // still read.
    if (!m_studyObjects.empty() && m_control->readObjects(m_studyObjects) != 0)
        WriteLog(0, "Study objects could not be read: " + m_studyObjects);
    if (!m_studyIndicators.empty() && m_control->readIndicators(m_studyIndicators) != 0)
        WriteLog(0, "Study indicators could not be read: " + m_studyIndicators);
}

bool CEodChartView::saveStudy(bool full)
{
    // Only chart kinds EOD through index with a security can be saved.
    if (m_kind < kChartEod || m_kind > kChartIndex || m_security < 0)
        return false;
    // The prompt opens on the last study name; a missing dialog or a cancel saves nothing.
    std::string name = m_studyName;
    if (!services().askStudyName || !services().askStudyName(this, full ? "Save full chart" : "Save trend analysis", name))
        return false;
    const std::filesystem::path folder = studyFolder();
    std::error_code ec;
    // A failure to make the folder is not reported here; the later write then fails and shows the
    // error box.
    std::filesystem::create_directories(folder, ec);
    // An index chart uses its feed code; other kinds use the security's watch token, or 0 if the
    // row is not valid.
    int token = m_indexFeedCode;
    if (m_kind != kChartIndex) {
        const auto table = SecurityTable::current();
        token = table && table->valid(m_security) ? table->row(m_security).wtoken : 0;
    }
    // A trend study's stem carries token, style and interval: name "abc" with token 17, style 502
    // and interval 5 gives "abc-17-502-5". A full chart uses the name alone.
    std::string stem = name;
    if (!full)
        stem += "-" + std::to_string(token) + "-" + std::to_string(m_style) + "-" + std::to_string(m_interval);
    const std::filesystem::path objects = folder / (stem + ".scgx");
    const std::filesystem::path indicators = folder / (stem + ".scox");
    CWorkspaceBar* bar = CWorkspaceBar::instance();
    // Existence is judged by the workspace bar's list, by kind and name, or by the objects file
    // when there is no bar. Declining the overwrite returns without writing.
    const bool exists = bar ? bar->find(m_kind, name) != nullptr : std::filesystem::exists(objects);
    if (exists && MyMessageBox("The given template name already exists. Do you want to overwrite it?", kProductCaption,
                               MsgYesNo | MsgIconQuestion) != 6)
        return false;
    // The control writes each file through a temporary one, so an old study
    // stays whole until its replacement is.
    bool ok = false;
    // A full chart writes only the .scgx file; a trend study writes both objects and indicators.
    if (full)
        ok = m_control->writeChart(objects.string()) == 0;
    else
        ok = m_control->writeObjects(objects.string()) == 0 && m_control->writeIndicators(indicators.string()) == 0;
    if (!ok) {
        MyMessageBox("Chart Analysis could not be saved.", kProductCaption, MsgIconError);
        return false;
    }
    // The name is kept to prefill the next save prompt.
    m_studyName = name;
    if (bar)
        bar->AddStudy(name, objects.string(), m_kind, full ? 0 : m_style, full ? 0 : m_interval, full ? 0 : token);
    if (services().status)
        services().status("Chart Analysis saved successfully");
    // A full chart is announced under kChartSaved, a trend study under the chart's own kind.
    emit studySaved(full ? kChartSaved : m_kind, QString::fromStdString(stem));
    return true;
}

void CEodChartView::OnSaveTrendAnalysis()
{
    try {
        // The result is not used; failures have already been told to the user.
        saveStudy(false);
    } catch (...) {
        WriteLog(0, "Exception in OnSaveTrendAnalysis");
    }
}

void CEodChartView::OnSaveFullChart()
{
    try {
        // Exceptions from saving the full chart are logged here and go no further.
        saveStudy(true);
    } catch (...) {
        WriteLog(0, "Exception in OnSaveFullChart");
    }
}

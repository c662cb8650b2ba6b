/*
 * Connects the market-watch views to the spreadsheet link. Each view gets one ExcelSheetTarget,
 * kept in a map keyed by the view pointer, and the hooks installed into WatchOpeners look that
 * target up and hand it, with rows copied from the view, to the writers. The link is set up on
 * first use with a factory that builds a LibreOffice Calc backend and a poster that queues tasks
 * on the Qt event loop. LetGoExcelLink drops every target and the link, and also runs at
 * application shutdown.
 */
#include "watch/excel/ExcelExportCommand.h"

#include "app/base/ConfigFile.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/ProgramPaths.h"
#include "server/MarketLookups.h"
#include "server/SecurityTable.h"
#include "watch/CVortanexView.h"
#include "frame/WatchOpeners.h"
#include "watch/base/WatchlistTable.h"
#include "watch/excel/CExportExcel.h"
#include "watch/excel/CalcSheetLink.h"
#include "watch/excel/ExcelExport.h"

#include "ui/modal_host.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#ifndef VX_CALCLINK_PROGRAM
#define VX_CALCLINK_PROGRAM ""
#endif

namespace {

// One target per view, living from the first export until excelViewGone erases it or
// LetGoExcelLink clears the map.
std::map<CVortanexView*, ExcelTargetPtr>& targets()
{
    static std::map<CVortanexView*, ExcelTargetPtr> map;
    return map;
}

std::unique_ptr<SheetLink> makeCalc()
{
    CalcOptions o;
    const QString beside = QCoreApplication::applicationDirPath() + "/vx_calclink";
    // The helper next to the executable wins; otherwise the build-time path is used, which is
    // empty unless the build defines it.
    o.helper = QFileInfo(beside).isExecutable() ? beside.toStdString() : std::string(VX_CALCLINK_PROGRAM);
    const std::string program = ReadConfigValue("Calc_Program");
    if (!program.empty())
        o.program = program;
    const QString platform = QGuiApplication::platformName();
    // No window can be shown under the offscreen or minimal platform, or when neither DISPLAY nor
    // WAYLAND_DISPLAY is set; the config can also ask for headless with "1".
    const bool noDisplay = platform == "offscreen" || platform == "minimal" ||
                           (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    o.headless = noDisplay || ReadConfigValue("Sheet_Headless") == "1";
    o.saveFolder = ProgramPaths().docs().string();
    o.profileFolder = (ProgramPaths().root() / "Data" / "CalcProfiles").string();
    return std::make_unique<CalcSheetLink>(o);
}

CMSExcel& programLink()
{
    // Runs once. A program that is already installed is kept, and only then is the Calc factory
    // skipped.
    static bool configured = false;
    if (!configured) {
        configured = true;
        if (!CMSExcel::programInstalled())
            CMSExcel::installProgram(makeCalc, [](std::function<void()> task) {
                // Tasks posted by the link, such as markLive's onLive call, run later on the UI
                // thread through qApp's event queue.
                QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
            });
        // Registers LetGoExcelLink to run when the QCoreApplication is destroyed, so targets and
        // the link are released before statics go.
        qAddPostRoutine(LetGoExcelLink);
    }
    return CMSExcel::program();
}

ExcelTargetPtr targetOf(CVortanexView* view)
{
    // operator[] inserts a null entry for a new view, which is then filled below.
    auto& t = targets()[view];
    if (!t) {
        t = std::make_shared<ExcelSheetTarget>();
        // The callback holds a QPointer, so a view deleted before the posted onLive runs is
        // skipped instead of called.
        QPointer<CVortanexView> guard(view);
        t->onLive = [guard](bool on) {
            if (guard)
                guard->setExcelCellsLive(on);
        };
    }
    return t;
}

ExcelTargetPtr linkedTarget(CVortanexView* view)
{
    const auto it = targets().find(view);
    // Null both when the view never exported and when the link no longer holds its target, so
    // every hook below becomes a no-op then.
    if (it == targets().end() || !CMSExcel::program().isLinked(it->second))
        return nullptr;
    return it->second;
}

// A step that waits on the spreadsheet runs on a thread of its own while the
// window keeps painting (input waits meanwhile).
void runAside(const std::function<void()>& step)
{
    std::atomic<bool> done{false};
    QEventLoop loop;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The worker captures the locals by reference; join below keeps them alive until it ends.
    std::thread worker([&] {
        step();
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // If the step already finished, no loop is run; otherwise the queued quit ends exec once the
    // worker is done. Input events are held back meanwhile, painting is not.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
}

// The rows in the order the view shows them; the target keeps where each
// list position went, for the ticks and removals that follow.
std::vector<ExcelRow> rowsOf(const CVortanexView* view, ExcelSheetTarget& target)
{
    const auto securities = SecurityTable::current();
    // Also rewrites target.placeOf, which ExcelPlaceOf uses to map later list positions to sheet
    // places.
    return ExcelRowsOf(view->list(), securities.get(), view->positionsInGridOrder(), &target.placeOf);
}

void exportView(CVortanexView* view)
{
    ExcelExportUi ui;
    ui.askWorkbook = [view](bool& newBook, std::string& path) {
        CExportExcel dialog(view);
        // Only a result of 1 counts as accepted; anything else cancels the export.
        if (ui::modalHost().run(dialog) != 1)
            return false;
        newBook = dialog.result() == "NEWBOOK";
        path = dialog.path();
        return true;
    };
    ui.message = [](const std::string& text) { MsgBoxOk(text); };
    ui.runAside = runAside;
    ExportViewToExcel(view, ui);
}

} // namespace

void ExportViewToExcel(CVortanexView* view, const ExcelExportUi& ui)
{
    CMSExcel& l = programLink();
    const WatchlistRecord& list = view->list();
    ExcelListInfo info;
    info.type = list.type;
    info.group = list.group;
    info.name = list.name;
    const auto securities = SecurityTable::current();
    // For chain kind 1 the underlying comes from the index table's fixed char code, bounded by
    // strnlen so an unterminated code is not read past its array; otherwise from the security's
    // symbol, when valid.
    if (list.chainKind == 1) {
        const auto indices = IndexTable::instance().entries();
        if (list.chainSecurity >= 0 && list.chainSecurity < static_cast<int>(indices.size())) {
            const IndexRecord& ix = indices[static_cast<size_t>(list.chainSecurity)];
            info.underlying.assign(ix.code, strnlen(ix.code, sizeof ix.code));
        }
    } else if (securities && securities->valid(list.chainSecurity)) {
        info.underlying = std::string(securities->row(list.chainSecurity).symbol.view());
    }
    info.symbol = info.underlying;
    info.shownRows = CountWatchRows(list);
    const ExcelTargetPtr target = targetOf(view);
    info.rows = rowsOf(view, *target);
    std::vector<std::string> taken;
    // Sheet names held by other views' linked targets, passed to ExportToExcel.
    for (const auto& [v, t] : targets())
        if (v != view && l.isLinked(t))
            taken.push_back(t->sheetName);

    QPointer<CVortanexView> guard(view);
    ExportToExcel(l, target, info, ui, taken);
    // The dialog and runAside run event loops, so the view can be destroyed during the export; its
    // target is then unlinked.
    if (!guard)
        l.unlinkTarget(target); // the view went away meanwhile
}

void InstallExcelLink(WatchOpeners& o)
{
    o.exportToExcel = exportView;
    o.excelTick = [](CVortanexView* view, int position, int security) {
        const ExcelTargetPtr t = linkedTarget(view);
        if (!t)
            return false;
        // The tick goes to the sheet place the list position had at the last layout, not to the
        // raw position.
        UpdateExcelTick(CMSExcel::program(), t, security, ExcelPlaceOf(*t, position));
        return true;
    };
    o.excelViewGone = [](CVortanexView* view) {
        const auto it = targets().find(view);
        if (it == targets().end())
            return;
        CMSExcel::program().unlinkTarget(it->second);
        targets().erase(it);
    };
    o.addExcelScripts = [](CVortanexView* view) {
        if (const ExcelTargetPtr t = linkedTarget(view))
            AddExcelScripts(CMSExcel::program(), t, rowsOf(view, *t), CountWatchRows(view->list()),
                            [](const std::string& text) { MsgBoxInfoCaption(text, "Vortanex"); });
    };
    o.deleteExcelRows = [](CVortanexView* view, const std::vector<int>& positions) {
        if (const ExcelTargetPtr t = linkedTarget(view))
            for (int p : positions)
                DeleteExcelRows(CMSExcel::program(), t, ExcelPlaceOf(*t, p));
    };
    o.saveExcelWatchlist = [](CVortanexView* view) {
        if (const ExcelTargetPtr t = linkedTarget(view)) {
            // The view's cells go off first; the writer's markLive turns them on again after the
            // rewrite.
            view->setExcelCellsLive(false);
            SaveExcelWatchlist(CMSExcel::program(), t, rowsOf(view, *t));
        }
    };
}

void LetGoExcelLink()
{
    // Targets are cleared before the link is let go.
    targets().clear();
    CMSExcel::letGoProgram();
}

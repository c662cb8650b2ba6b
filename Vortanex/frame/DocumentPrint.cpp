/*
 * Prints, quick-prints and previews the active document window of the main frame, and registers
 * these three commands. The printed content is the window's largest visible grid, or the whole
 * widget when it has none. All paths share PrintDocumentOn and the current page setup. The full
 * print dialog saves the user's page choice back as the current setup. Quick print uses a
 * replaceable default-printer source, which falls back to the system default. CPrintPreview is a
 * modal form that wraps a Qt preview widget, with paging, a fixed number of zoom steps and its own
 * Print button.
 */
#include "frame/DocumentPrint.h"

#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "frame/CMainFrame.h"
#include "frame/FrameIds.h"
#include "frame/PrintSetup.h"

#include "ui/commands.h"
#include "ui/document_area.h"
#include "ui/grid_print.h"
#include "ui/grid_view.h"
#include "ui/modal_host.h"
#include "ui/qt_prompter.h"

#include <QMdiSubWindow>
#include <QPrintPreviewWidget>
#include <QResizeEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace document_print_detail {
namespace {

DefaultPrinterSource& defaultPrinterSource()
{
    // Empty until SetDefaultPrinterSource fills it. While it is empty, quick print asks the system
    // for its default printer.
    static DefaultPrinterSource source; // UI thread only
    return source;
}

std::optional<ui::PrintChoice> systemDefaultPrinter()
{
    // Returns nothing when the system reports no default printer. Otherwise the choice names only
    // the printer and leaves the page setup to the caller.
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        return std::nullopt;
    ui::PrintChoice choice;
    choice.printer = printer.printerName().toStdString();
    return choice;
}

// The grid a window prints: the largest one it shows (a tabbed window shows
// the grid of its current tab only).
const ui::GridView* printedGrid(const QWidget& view)
{
    // Starts at -1 so that even a grid with zero area can be chosen. On equal areas the first grid
    // found is kept.
    const ui::GridView* best = nullptr;
    int bestArea = -1;
    // A window that is itself a grid prints that grid, whatever its children are.
    if (const auto* own = qobject_cast<const ui::GridView*>(&view))
        return own;
    for (const ui::GridView* grid : view.findChildren<const ui::GridView*>()) {
        if (!grid->isVisibleTo(&view))
            continue;
        const int area = grid->width() * grid->height();
        if (area > bestArea) {
            best = grid;
            bestArea = area;
        }
    }
    return best;
}

QWidget* activeDocument(CMainFrame& frame)
{
    return frame.Documents() ? frame.Documents()->activeDocument() : nullptr;
}

std::string whereTo(const ui::PrintChoice& choice)
{
    // Output to a file takes precedence over the printer name in messages. An empty printer name
    // is reported as the default printer.
    if (!choice.outputFile.empty())
        return choice.outputFile;
    return choice.printer.empty() ? std::string("the default printer") : choice.printer;
}

ui::PrintChoice onCurrentPage(ui::PrintChoice choice)
{
    // Replaces whatever page setup the choice carried with the program's current one.
    choice.page = CurrentPageSetup();
    return choice;
}

} // namespace
} // namespace document_print_detail

void SetDefaultPrinterSource(DefaultPrinterSource source) { document_print_detail::defaultPrinterSource() = std::move(source); }

QString DocumentTitle(const QWidget& view)
{
    // The MDI frame's title is used, because the inner view's own title may be empty or differ. It
    // is used only when it is not empty.
    if (const auto* sub = qobject_cast<const QMdiSubWindow*>(view.parentWidget()); sub && !sub->windowTitle().isEmpty())
        return sub->windowTitle();
    return view.windowTitle();
}

int PrintDocumentOn(QWidget& view, QPrinter& printer)
{
    const QString title = DocumentTitle(view);
    // Returns the number of pages printed. A count of 0 or less is treated as failure by
    // PrintDocumentView.
    if (const ui::GridView* grid = document_print_detail::printedGrid(view))
        return ui::printGrid(*grid, title, printer);
    return ui::printWidget(view, title, printer);
}

int PrintDocumentView(QWidget& view, const ui::PrintChoice& choice)
{
    QPrinter printer(QPrinter::HighResolution);
    ui::ApplyPrintChoice(choice, printer);
    const int pages = PrintDocumentOn(view, printer);
    if (pages <= 0) {
        WriteLog(0, "Print: " + DocumentTitle(view).toStdString() + " could not be printed to " + document_print_detail::whereTo(choice));
        MsgBoxInfo("The window could not be printed to " + document_print_detail::whereTo(choice) + ".");
        return 0;
    }
    WriteLog(1, "Printed " + std::to_string(pages) + " page(s) of " + DocumentTitle(view).toStdString() + " to "
                    + document_print_detail::whereTo(choice));
    return pages;
}

void OnFilePrint(CMainFrame& frame)
{
    QWidget* view = document_print_detail::activeDocument(frame);
    if (!view)
        return;
    // Views that print themselves get no dialog and no page-setup handling here.
    if (auto* self = dynamic_cast<SelfPrintingView*>(view)) {
        self->printView();
        return;
    }
    // The dialog opens on the current page setup. Whatever page setup is chosen becomes the
    // current one before printing, even if the printing then fails.
    const std::optional<ui::PrintChoice> choice = ui::prompter().pickPrint(document_print_detail::onCurrentPage({}));
    if (!choice)
        return;
    SetCurrentPageSetup(choice->page);
    PrintDocumentView(*view, *choice);
}

void OnFilePrintDirect(CMainFrame& frame)
{
    QWidget* view = document_print_detail::activeDocument(frame);
    if (!view)
        return;
    const DefaultPrinterSource& source = document_print_detail::defaultPrinterSource();
    // No dialog appears: the pages go to the source's printer, or the system default, with the
    // current page setup.
    const std::optional<ui::PrintChoice> printer = source ? source() : document_print_detail::systemDefaultPrinter();
    if (!printer) {
        WriteLog(0, "Quick Print: no default printer");
        MsgBoxInfo("No printer is installed. Use Print to choose where the pages go.");
        return;
    }
    PrintDocumentView(*view, document_print_detail::onCurrentPage(*printer));
}

void OnFilePrintPreview(CMainFrame& frame)
{
    QWidget* view = document_print_detail::activeDocument(frame);
    if (!view)
        return;
    // The preview lives on the stack for as long as the modal run lasts. It keeps only a pointer
    // to the view.
    CPrintPreview preview(*view, &frame);
    ui::modalHost().run(preview);
}

void InstallPrintCommands(CMainFrame& frame)
{
    CMainFrame* f = &frame;
    // All three commands are enabled only while a document window is active. This is checked each
    // time the state is asked for.
    const auto open = [f] { return ui::CommandState{document_print_detail::activeDocument(*f) != nullptr, false}; };
    frame.Commands().add(ID_FILE_PRINT, [f] { OnFilePrint(*f); }, open);
    frame.Commands().add(ID_FILE_PRINT_DIRECT, [f] { OnFilePrintDirect(*f); }, open);
    frame.Commands().add(ID_FILE_PRINT_PREVIEW, [f] { OnFilePrintPreview(*f); }, open);
}

namespace document_print_detail {
namespace {

// Where the pages stand in the preview at its first size, in dialog units.
constexpr ui::DluRect kPagesRect{6, 22, 408, 292};

// A 420x320 dialog-unit form with a row of buttons, a page label and the page area at kPagesRect.
ui::FormSpec previewSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.name = "CPrintPreview";
    spec.caption = "Print Preview";
    spec.width = 420;
    spec.height = 320;
    spec.controls = {
        {CPrintPreview::kPrint, ControlKind::Button, "&Print...", {6, 4, 50, 14}},
        {CPrintPreview::kNext, ControlKind::Button, "&Next Page", {60, 4, 50, 14}},
        {CPrintPreview::kPrev, ControlKind::Button, "Pre&v Page", {114, 4, 50, 14}},
        {CPrintPreview::kZoomIn, ControlKind::Button, "Zoom &In", {168, 4, 50, 14}},
        {CPrintPreview::kZoomOut, ControlKind::Button, "Zoom &Out", {222, 4, 50, 14}},
        {CPrintPreview::kClose, ControlKind::Button, "&Close", {276, 4, 50, 14}},
        {CPrintPreview::kPageText, ControlKind::Label, "", {332, 7, 82, 10}},
        {CPrintPreview::kPages, ControlKind::Static, "", kPagesRect},
    };
    return spec;
}

} // namespace
} // namespace document_print_detail

CPrintPreview::CPrintPreview(QWidget& view, QWidget* parent)
    : ui::Form(document_print_detail::previewSpec(), parent), m_view(&view), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    ui::PrintChoice page;
    page.page = CurrentPageSetup();
    ui::ApplyPrintChoice(page, *m_printer);
    setWindowTitle(QStringLiteral("Print Preview - ") + DocumentTitle(view));
    // Without the page-area control no preview widget is made. The page and zoom queries then
    // report 0 and do nothing.
    if (QWidget* holder = control(kPages)) {
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_preview = new QPrintPreviewWidget(m_printer.get(), holder);
        layout->addWidget(m_preview);
        // A page at a time, as the user pages through them.
        m_preview->setViewMode(QPrintPreviewWidget::SinglePageView);
        m_preview->fitInView();
        // Each time the preview widget asks for pages, they are drawn into the printer it passes
        // in, through the same path as a real print.
        connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
            if (m_view)
                PrintDocumentOn(*m_view, *printer);
        });
        // Scrolling through the pages moves the current page too.
        connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] { updateButtons(); });
    }
    onClick(kPrint, [this] {
        if (OnPrint())
            finish(kPrint);
    });
    onClick(kNext, [this] { showPage(currentPage() + 1); });
    onClick(kPrev, [this] { showPage(currentPage() - 1); });
    onClick(kZoomIn, [this] { zoomTo(m_zoomStep + 1); });
    onClick(kZoomOut, [this] { zoomTo(m_zoomStep - 1); });
    onClick(kClose, [this] { finish(kClose); });
    updateButtons();
}

CPrintPreview::~CPrintPreview() = default;

void CPrintPreview::resizeEvent(QResizeEvent* event)
{
    ui::Form::resizeEvent(event);
    QWidget* holder = control(kPages);
    if (!holder)
        return;
    // The page area of the control table, its left margin kept on the right
    // and below it too.
    const QRect first = toPixels(document_print_detail::kPagesRect);
    const int margin = first.left();
    holder->setGeometry(first.left(), first.top(), std::max(first.width(), width() - first.left() - margin),
                        std::max(first.height(), height() - first.top() - margin));
}

void CPrintPreview::onInit()
{
    // Regenerates the pages before the buttons read the page count.
    if (m_preview)
        m_preview->updatePreview();
    updateButtons();
}

int CPrintPreview::pageCount() const { return m_preview ? m_preview->pageCount() : 0; }

int CPrintPreview::currentPage() const { return m_preview ? m_preview->currentPage() : 0; }

double CPrintPreview::zoomFactor() const { return m_preview ? m_preview->zoomFactor() : 0; }

void CPrintPreview::showPage(int page)
{
    // Pages are numbered from 1. A request outside 1 to pageCount() is ignored.
    if (!m_preview || page < 1 || page > pageCount())
        return;
    m_preview->setCurrentPage(page);
    updateButtons();
}

void CPrintPreview::zoomTo(int step)
{
    if (!m_preview)
        return;
    // Refitting first makes each step relative to the whole-page fit. Step 2 therefore gives fit ×
    // 1.5² = fit × 2.25, and step 0 leaves only the fit.
    step = std::clamp(step, 0, kZoomSteps);
    const int page = currentPage();
    // Each step in shows the page half as large again as the step before;
    // all the way out, the whole page fits the window.
    m_preview->fitInView();
    if (step > 0) {
        const double fit = m_preview->zoomFactor();
        m_preview->setZoomFactor(fit * std::pow(1.5, step));
    }
    m_zoomStep = step;
    // Refitting can move the view to another page, so the page shown before the zoom is restored.
    if (page >= 1)
        m_preview->setCurrentPage(page);
    updateButtons();
}

void CPrintPreview::updateButtons()
{
    const int pages = pageCount(), page = currentPage();
    enable(kPrev, page > 1);
    // With no pages both paging buttons are disabled and the page label is empty.
    enable(kNext, page < pages);
    enable(kZoomIn, m_zoomStep < kZoomSteps);
    enable(kZoomOut, m_zoomStep > 0);
    setText(kPageText, pages > 0 ? "Page " + std::to_string(page) + " of " + std::to_string(pages) : std::string());
}

bool CPrintPreview::OnPrint()
{
    if (!m_view)
        return false;
    const std::optional<ui::PrintChoice> choice = ui::prompter().pickPrint(document_print_detail::onCurrentPage({}));
    if (!choice)
        return false;
    SetCurrentPageSetup(choice->page);
    // True only when pages were printed. The form closes only then, and a cancelled dialog or a
    // failed print keeps the preview open.
    return PrintDocumentView(*m_view, *choice) > 0;
}

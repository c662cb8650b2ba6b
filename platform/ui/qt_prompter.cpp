/*
 * Shows the program's prompts as Qt dialogs: message boxes, file, colour and font pickers, page
 * set-up and print dialogs, and popup menus. Each public method hands its dialog to UiThread::call
 * or UiThread::runBlocking and returns what the lambda produced. When the user backs out, the
 * result is std::nullopt, 0 or the box's closing answer. ask() first lets plan() turn an Ask into
 * a BoxPlan of icon, buttons, default button and closing answer, then builds the box from that
 * plan. PageSetup and PrintChoice reach a QPrinter through layoutOf and ApplyPrintChoice and come
 * back through pageSetupOf, so each dialog opens on the current choice.
 */
#include "ui/qt_prompter.h"

#include "ui/text_fit.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace ui {
namespace qt_prompter_detail {
namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Icon::None, and any value the switch does not list, give a box with no icon.
QMessageBox::Icon boxIcon(Icon icon)
{
    switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// QApplication::activeWindow() is null when no window of the program is active, and the dialogs
// are then top-level windows of their own.
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

// An item with children becomes a submenu, recursing to any depth, and its id is not used. A
// childless item with id 0 becomes a separator. Any other item becomes an action carrying its id
// in its data, which pickMenuCommand reads back.
void addMenuItems(QMenu& menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        if (!item.children.empty()) {
            QMenu* sub = menu.addMenu(qs(item.text));
            sub->setEnabled(item.enabled);
            addMenuItems(*sub, item.children);
        } else if (item.id == 0) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(qs(item.text));
            action->setData(item.id);
            action->setEnabled(item.enabled);
            // Only a checked item is made checkable, so an unchecked item shows no check mark.
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
        }
    }
}

std::optional<std::string> runFileDialog(const FilePrompt& prompt, bool save)
{
    QFileDialog dialog(dialogParent(), qs(prompt.caption), qs(prompt.initialPath), qs(prompt.filter));
    // The non-native dialog behaves the same on every desktop and offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening takes only an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!prompt.defaultSuffix.empty())
        dialog.setDefaultSuffix(qs(prompt.defaultSuffix));
    // The dialog asks before overwriting unless this option is set, so only a save prompt with
    // confirmOverwrite false skips the question.
    if (save && !prompt.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A rejected dialog and an accepted one with no selection both read as cancelled; otherwise
    // only the first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

} // namespace
} // namespace qt_prompter_detail

// Builds the button list without touching any widget. Each entry holds either a standard Qt
// button, or NoButton plus its own text, together with the result it answers. A Custom ask with no
// custom entries falls back to a single Ok button. An out-of-range default falls to the first
// button: YesNo with defaultIndex 5 has count 2, so Yes becomes the default.
QtPrompter::BoxPlan QtPrompter::plan(const Ask& ask)
{
    using SB = QMessageBox::StandardButton;
    BoxPlan p;
    p.icon = qt_prompter_detail::boxIcon(ask.icon);
    switch (ask.buttons) {
    case Buttons::Ok:
        p.buttons = {{SB::Ok, {}, Ok}};
        break;
    case Buttons::OkCancel:
        p.buttons = {{SB::Ok, {}, Ok}, {SB::Cancel, {}, Cancel}};
        break;
    case Buttons::AbortRetryIgnore:
        p.buttons = {{SB::Abort, {}, Abort}, {SB::Retry, {}, Retry}, {SB::Ignore, {}, Ignore}};
        break;
    case Buttons::YesNoCancel:
        p.buttons = {{SB::Yes, {}, Yes}, {SB::No, {}, No}, {SB::Cancel, {}, Cancel}};
        break;
    case Buttons::YesNo:
        p.buttons = {{SB::Yes, {}, Yes}, {SB::No, {}, No}};
        break;
    case Buttons::RetryCancel:
        p.buttons = {{SB::Retry, {}, Retry}, {SB::Cancel, {}, Cancel}};
        break;
    case Buttons::Custom:
        for (const auto& [text, result] : ask.custom)
            p.buttons.push_back({SB::NoButton, text, result});
        if (p.buttons.empty())
            p.buttons = {{SB::Ok, {}, Ok}};
        break;
    }
    // Escape and the window's close give what the program's end gives.
    p.closeResult = closingAnswer(ask);
    const int count = static_cast<int>(p.buttons.size());
    p.defaultIndex = ask.defaultIndex >= 0 && ask.defaultIndex < count ? ask.defaultIndex : 0;
    return p;
}

int QtPrompter::ask(const Ask& question)
{
    const BoxPlan p = plan(question);
    // Preset to the closing answer, which also stands when the box closes without one of its own
    // buttons being clicked.
    int answer = p.closeResult;
    UiThread::runBlocking([&] {
        QMessageBox box(p.icon, QString::fromStdString(question.caption), QString::fromStdString(question.text),
                        QMessageBox::NoButton, qt_prompter_detail::dialogParent());
        // Box texts often carry server text: never markup, never a link. Only
        // a layout of the program's own, its values escaped, is rich text.
        box.setTextFormat(question.richText ? Qt::RichText : Qt::PlainText);
        // The box sizes itself to its text when shown; a row of the title's
        // width under the buttons keeps a short message's title whole.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(titleBarWidth(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        // Maps each created button back to its plan entry's result, since the box reports only
        // which button was clicked.
        std::map<QAbstractButton*, int> results;
        QAbstractButton* escape = nullptr;
        for (int i = 0; i < static_cast<int>(p.buttons.size()); ++i) {
            const BoxButton& b = p.buttons[static_cast<size_t>(i)];
            // Custom buttons get ActionRole and their own text; standard ones take Qt's text for
            // that button.
            QPushButton* button = b.standard != QMessageBox::NoButton
                ? box.addButton(b.standard)
                : box.addButton(QString::fromStdString(b.text), QMessageBox::ActionRole);
            results[button] = b.result;
            if (i == p.defaultIndex)
                box.setDefaultButton(button);
            // The last button whose result equals the closing answer becomes the escape button;
            // when none matches, no escape button is set here.
            if (b.result == p.closeResult)
                escape = button;
        }
        if (escape)
            box.setEscapeButton(escape);
        box.exec();
        // clickedButton() can be null or a button missing from the map; both give the closing
        // answer.
        auto it = results.find(box.clickedButton());
        answer = it != results.end() ? it->second : p.closeResult;
    });
    return answer;
}

std::optional<std::string> QtPrompter::pickSavePath(const FilePrompt& prompt)
{
    return UiThread::call([&] { return qt_prompter_detail::runFileDialog(prompt, true); });
}

std::optional<std::string> QtPrompter::pickOpenPath(const FilePrompt& prompt)
{
    return UiThread::call([&] { return qt_prompter_detail::runFileDialog(prompt, false); });
}

// Rgb.bgr holds red in bits 0–7, green in 8–15 and blue in 16–23, unpacked here and packed the
// same way on return. For example, bgr 0x0000FF starts the dialog on pure red. Cancelling gives an
// invalid colour and so std::nullopt.
std::optional<Rgb> QtPrompter::pickColour(Rgb initial)
{
    return UiThread::call([&]() -> std::optional<Rgb> {
        const QColor start(int(initial.bgr & 0xFF), int((initial.bgr >> 8) & 0xFF), int((initial.bgr >> 16) & 0xFF));
        const QColor c = QColorDialog::getColor(start, qt_prompter_detail::dialogParent(), QString(),
                                                QColorDialog::DontUseNativeDialog);
        if (!c.isValid())
            return std::nullopt;
        return Rgb{uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16};
    });
}

// A pixelHeight of zero or less leaves the family's default size. A font the dialog reports in
// points is converted to pixels, so 12 pt comes back as 12 × 96 / 72 = 16 px.
std::optional<std::pair<std::string, int>> QtPrompter::pickFont(const std::string& family, int pixelHeight)
{
    return UiThread::call([&]() -> std::optional<std::pair<std::string, int>> {
        QFont start(QString::fromStdString(family));
        if (pixelHeight > 0)
            start.setPixelSize(pixelHeight);
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, start, qt_prompter_detail::dialogParent(), QString(),
                                             QFontDialog::DontUseNativeDialog);
        if (!ok)
            return std::nullopt;
        int px = f.pixelSize();
        if (px <= 0) // chosen in points: convert at the screen's 96 dpi
            px = qRound(f.pointSizeF() * 96.0 / 72.0);
        return std::make_pair(f.family().toStdString(), px);
    });
}

namespace {

// The paper of a page set-up: by its id, a custom one by its size, else by
// its name among every size the toolkit knows; A4 when nothing matches.
QPageSize pageSizeOf(const PageSetup& p)
{
    // A custom paper needs both sizes positive; otherwise it is looked up by name below, as is any
    // id outside the toolkit's range.
    if (p.paperId == QPageSize::Custom) {
        if (p.paperWidthMm > 0 && p.paperHeightMm > 0)
            return QPageSize(QSizeF(p.paperWidthMm, p.paperHeightMm), QPageSize::Millimeter,
                             QString::fromStdString(p.paper));
    } else if (p.paperId >= 0 && p.paperId <= QPageSize::LastPageSize) {
        return QPageSize(static_cast<QPageSize::PageSizeId>(p.paperId));
    }
    const QString name = QString::fromStdString(p.paper);
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        if (id == QPageSize::Custom)
            continue;
        const QPageSize size(static_cast<QPageSize::PageSizeId>(id));
        if (size.name() == name || size.key() == name)
            return size;
    }
    return QPageSize(QPageSize::A4);
}

QPageLayout layoutOf(const PageSetup& p)
{
    return QPageLayout(pageSizeOf(p), p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(p.leftMm, p.topMm, p.rightMm, p.bottomMm), QPageLayout::Millimeter);
}

// Reverses layoutOf. The paper is kept by both name and id, and by width and height only when
// custom, so a standard paper leaves those fields at their PageSetup defaults.
PageSetup pageSetupOf(const QPageLayout& layout)
{
    PageSetup out;
    const QPageSize size = layout.pageSize();
    out.paper = size.name().toStdString();
    out.paperId = size.id();
    if (size.id() == QPageSize::Custom) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        out.paperWidthMm = mm.width();
        out.paperHeightMm = mm.height();
    }
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    out.landscape = layout.orientation() == QPageLayout::Landscape;
    out.leftMm = m.left();
    out.topMm = m.top();
    out.rightMm = m.right();
    out.bottomMm = m.bottom();
    return out;
}

} // namespace

std::optional<PageSetup> QtPrompter::pickPageSetup(const PageSetup& current)
{
    return UiThread::call([&]() -> std::optional<PageSetup> {
        QPrinter printer;
        // The dialog edits this printer's layout, so it opens on the current set-up and its result
        // is read back from the printer.
        printer.setPageLayout(layoutOf(current));
        QPageSetupDialog dialog(&printer, qt_prompter_detail::dialogParent());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return pageSetupOf(printer.pageLayout());
    });
}

// The output file is reported only for PDF output. A page range is reported only when the dialog
// chose one starting above page zero, and a range of 5 to 3 comes back as 5 to 5.
std::optional<PrintChoice> QtPrompter::pickPrint(const PrintChoice& current)
{
    return UiThread::call([&]() -> std::optional<PrintChoice> {
        QPrinter printer;
        ApplyPrintChoice(current, printer);
        QPrintDialog dialog(&printer, qt_prompter_detail::dialogParent());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        PrintChoice out;
        out.printer = printer.printerName().toStdString();
        if (printer.outputFormat() == QPrinter::PdfFormat)
            out.outputFile = printer.outputFileName().toStdString();
        out.copies = printer.copyCount();
        if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
            out.fromPage = printer.fromPage();
            out.toPage = std::max(printer.fromPage(), printer.toPage());
        }
        out.page = pageSetupOf(printer.pageLayout());
        return out;
    });
}

// An output file wins over a printer name, and when both are empty the printer keeps its own
// default. Copies are at least 1. A fromPage above zero selects a range whose end is raised to its
// start, so fromPage 3 with toPage 0 prints page 3 only; otherwise all pages print.
void ApplyPrintChoice(const PrintChoice& choice, QPrinter& printer)
{
    if (!choice.outputFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(choice.outputFile));
    } else if (!choice.printer.empty()) {
        printer.setPrinterName(QString::fromStdString(choice.printer));
    }
    printer.setCopyCount(std::max(1, choice.copies));
    if (choice.fromPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(choice.fromPage, std::max(choice.fromPage, choice.toPage));
    } else {
        printer.setPrintRange(QPrinter::AllPages);
    }
    printer.setPageLayout(layoutOf(choice.page));
}

// Returns the chosen action's id, or 0 when the menu is dismissed. Since addMenuItems turns a
// childless id 0 into a separator, 0 never names a command. The point is a global screen position,
// as QMenu::exec takes it.
int QtPrompter::pickMenuCommand(const MenuSpec& menu, int x, int y)
{
    return UiThread::call([&] {
        QMenu qmenu(qt_prompter_detail::dialogParent());
        qt_prompter_detail::addMenuItems(qmenu, menu.items);
        QAction* chosen = qmenu.exec(QPoint(x, y));
        return chosen ? chosen->data().toInt() : 0;
    });
}

} // namespace ui

/*
 * Measures a window's texts in tests and returns one message per problem, each as a plain string.
 * Contrast uses the sRGB relative luminance of two colours and their ratio (lighter + 0.05) /
 * (darker + 0.05). It is read from the model for grid cells, from palettes for labels, and from
 * two grabs of the window for painted texts. The fit checks compare font advances against widget
 * widths, header label rects, cell widths and the title bar. Each check first polishes the widgets
 * it measures so that style and palette are settled, and textsThatDoNotFit runs all the fit and
 * markup checks in a fixed order.
 */
#include "testkit/contrast.h"

#include "ui/grid_model.h"
#include "ui/grid_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QLabel>
#include <QTabBar>
#include <QToolButton>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <set>
#include <cmath>
#include <utility>
#include <vector>

namespace testkit {

namespace {

// Turns a 0–255 channel into linear light: 0 gives 0 and 255 gives 1. Values up to 0.03928 are
// scaled by 1/12.92 and brighter ones follow a 2.4 power curve.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    // Green weighs most, so pure green (#00ff00) gives 0.7152 while pure blue gives only 0.0722;
    // white gives 1 and black gives 0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    // The order of the two colours doesn't matter. Equal colours give 1, and white on black gives
    // (1 + 0.05) / (0 + 0.05) = 21, the top of the range.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Gives one entry per non-blank cell in a shown row and shown column, visited in the model's
// preorder. Each entry carries the cell's text, its colours and their ratio.
std::vector<CellColours> cellColours(const ui::GridView& grid)
{
    const ui::GridModel& model = grid.model();
    const QPalette palette = grid.tree()->palette();
    std::vector<CellColours> out;
    for (int rowId : model.preorder()) {
        if (!grid.isRowShown(rowId))
            continue;
        for (int column = 0; column < model.columns(); ++column) {
            // The blank test reads the cell's own text, while the text and colours below are read
            // from a merge's first cell.
            if (grid.isColumnHidden(column) || model.text(rowId, column).trimmed().isEmpty())
                continue;
            // A merged cell shows its first cell's colours.
            int r = rowId, c = column;
            if (const ui::GridModel::MergeRange* merge = model.mergeAt(rowId, column)) {
                r = merge->rows.front();
                c = merge->firstColumn;
            }
            CellColours cell{rowId, column, model.text(r, c), ui::toQColor(model.effectiveTextColour(r, c)),
                             ui::toQColor(model.effectiveBackColour(r, c)), 0};
            // An invalid colour means the model sets none, so the cell is drawn with the tree's
            // active palette: Text for the fore colour and Base for the back.
            if (!cell.fore.isValid())
                cell.fore = palette.color(QPalette::Active, QPalette::Text);
            if (!cell.back.isValid())
                cell.back = palette.color(QPalette::Active, QPalette::Base);
            cell.ratio = contrastRatio(cell.fore, cell.back);
            out.push_back(std::move(cell));
        }
    }
    return out;
}

// Reports the cells whose ratio is below minimum, with the ratio at two decimals; for example
// 3.456 prints as "3.46:1".
std::vector<std::string> unreadableCells(const ui::GridView& grid, double minimum)
{
    std::vector<std::string> out;
    for (const CellColours& c : cellColours(grid))
        if (c.ratio < minimum)
            out.push_back(QStringLiteral("column %1 \"%2\": %3 on %4, %5:1")
                              .arg(grid.model().columnName(c.column), c.text, c.fore.name(), c.back.name())
                              .arg(c.ratio, 0, 'f', 2)
                              .toStdString());
    return out;
}

} // namespace testkit

namespace testkit {

// Each label's foreground colour is compared against the window's Window colour, not the label's
// own background. Labels hidden only because an ancestor is hidden are still checked, since
// isHidden looks at the label alone.
std::vector<std::string> unreadableLabels(QWidget& window, double minimum)
{
    // Polishing first lets the style and style sheets set the palettes read below.
    window.ensurePolished();
    const QColor back = window.palette().color(QPalette::Active, QPalette::Window);
    std::vector<std::string> out;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isHidden() || label->text().trimmed().isEmpty())
            continue;
        label->ensurePolished();
        const QColor fore = label->palette().color(QPalette::Active, label->foregroundRole());
        const double ratio = contrastRatio(fore, back);
        if (ratio < minimum)
            out.push_back(QStringLiteral("label \"%1\": %2 on %3, %4:1")
                              .arg(label->text(), fore.name(), back.name())
                              .arg(ratio, 0, 'f', 2)
                              .toStdString());
    }
    return out;
}

} // namespace testkit

namespace testkit {

namespace {

// Advance of the longest '\n'-separated line; an empty text gives 0.
int widestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Where a label's text lies in its parent: across as its alignment puts it
// (never beyond the label, which clips), down the lines' height centred as
// the label centres them.
QRect labelTextArea(const QLabel& label)
{
    const QFontMetrics fm = label.fontMetrics();
    const QRect box = label.contentsRect();
    // The width is capped at the contents box. A 120-pixel text in a right-aligned box 100 wide,
    // spanning from left 10 to right 109, starts at 109 + 1 − 100 = 10.
    const int width = std::min(widestLine(fm, label.text()), box.width());
    const int lines = int(label.text().count(QLatin1Char('\n'))) + 1;
    const int height = std::min(fm.height() * lines, box.height());
    // In a right-to-left layout this turns a leading alignment into the visual side, so AlignRight
    // and AlignHCenter below test what is drawn.
    const Qt::Alignment a = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    int x = box.left();
    if (a & Qt::AlignRight)
        x = box.right() + 1 - width;
    else if (a & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    // Without a top or bottom flag the lines are centred: a box with top 0 and height 30 holding
    // one 16-pixel line gives y = 7.
    int y = box.top() + (box.height() - height) / 2;
    if (a & Qt::AlignTop)
        y = box.top();
    else if (a & Qt::AlignBottom)
        y = box.bottom() + 1 - height;
    // The result is in the parent's coordinates so it can be compared with sibling geometry.
    return QRect(label.mapToParent(QPoint(x, y)), QSize(width, height));
}

// A control the user reads or types in: frames, group boxes and bare
// placeholders lie behind texts by design.
bool isControl(const QWidget& w)
{
    // Any other widget class counts as background and never clashes with a label's text.
    return qobject_cast<const QLabel*>(&w) || qobject_cast<const QLineEdit*>(&w) ||
        qobject_cast<const QComboBox*>(&w) || qobject_cast<const QAbstractButton*>(&w) ||
        qobject_cast<const QAbstractSpinBox*>(&w) || qobject_cast<const QAbstractItemView*>(&w) ||
        qobject_cast<const QPlainTextEdit*>(&w) || qobject_cast<const QTextEdit*>(&w);
}

QString oneLine(QString text)
{
    // Keeps each report on a single line.
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

namespace {
// Declared here because clippedTexts uses it before its definition further down; every unnamed
// namespace in this file is the same one.
QString labelShownText(const QLabel& label);
} // namespace

// Runs three checks: one-line width for labels and push buttons, height for labels of several
// lines, and a label's text area overlapping a sibling control.
std::vector<std::string> clippedTexts(QWidget& window)
{
    window.ensurePolished();
    std::vector<std::string> out;
    const auto check = [&out](QWidget* w, const QString& text, int padding) {
        // Visibility is taken against the widget's own top-level window; need is the widest line
        // plus the padding, compared with the widget's full width.
        if (!w->isVisibleTo(w->window()) || text.trimmed().isEmpty())
            return;
        const int need = widestLine(w->fontMetrics(), text) + padding;
        if (need > w->width())
            out.push_back(QStringLiteral("\"%1\": %2 pixels wide, the text needs %3")
                              .arg(oneLine(text))
                              .arg(w->width())
                              .arg(need)
                              .toStdString());
    };
    // A label Qt takes for rich text shows its text drawn, not its markup.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (!label->wordWrap() && label->textFormat() != Qt::RichText)
            check(label, label->textFormat() == Qt::AutoText ? labelShownText(*label) : label->text(), label->margin() * 2);
    // A text of several lines needs a line's height for each: a box of one
    // line's height shows the first alone.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const QString text = label->text();
        // Rich-text labels and labels without a '\n' are left to the other checks.
        if (!label->isVisibleTo(label->window()) || label->textFormat() == Qt::RichText || !text.contains(QLatin1Char('\n'))
            || text.trimmed().isEmpty())
            continue;
        // Two '\n' make three lines; at a 16-pixel font height they need 48 pixels, against the
        // contents height less the label's margin on both sides.
        const int need = static_cast<int>(text.count(QLatin1Char('\n')) + 1) * label->fontMetrics().height();
        const int room = label->contentsRect().height() - 2 * label->margin();
        if (need > room)
            out.push_back(QStringLiteral("\"%1\": %2 pixels high, its lines need %3")
                              .arg(oneLine(text))
                              .arg(room)
                              .arg(need)
                              .toStdString());
    }
    // Each '&' is taken out as a mnemonic marker before measuring; the padding is a fixed 8
    // pixels.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        check(button, button->text().remove(QLatin1Char('&')), 8);

    // A label's text must not run into a control beside it.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Word-wrapped labels are skipped because their text folds to the width; parentless labels
        // have no siblings to run into.
        if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty() || label->wordWrap() ||
            !label->parentWidget())
            continue;
        const QRect text = labelTextArea(*label);
        // Only direct children of the label's own parent are compared, so controls in other
        // containers never clash with it.
        for (QObject* o : label->parentWidget()->children()) {
            auto* other = qobject_cast<QWidget*>(o);
            if (!other || other == label || other->isWindow() || !other->isVisibleTo(&window) || !isControl(*other))
                continue;
            auto* otherLabel = qobject_cast<QLabel*>(other);
            if (otherLabel && otherLabel->text().trimmed().isEmpty())
                continue;
            // Another label shows only its text; a control all of its box.
            const QRect area = otherLabel ? labelTextArea(*otherLabel) : other->geometry();
            if (!text.intersects(area))
                continue;
            // Each pair once.
            if (otherLabel && otherLabel < label && labelTextArea(*otherLabel).intersects(text))
                continue;
            // When both sides are labels the overlap is reported from the one at the lower address
            // and skipped from the other. The message names the other widget's class, then its
            // text if it is a label, else its object name.
            out.push_back(QStringLiteral("\"%1\" runs into %2 \"%3\"")
                              .arg(oneLine(label->text()), QString::fromLatin1(other->metaObject()->className()),
                                   otherLabel ? oneLine(otherLabel->text()) : other->objectName())
                              .toStdString());
        }
    }
    return out;
}

// Estimates the width a title bar needs and compares it with the window's width.
std::vector<std::string> clippedTitle(QWidget& window)
{
    // A document window's title is in its frame's title bar.
    QWidget* top = &window;
    // Stops at the first top-level window or MDI sub-window going up, whichever comes first.
    while (top->parentWidget() && !top->isWindow() && !qobject_cast<QMdiSubWindow*>(top))
        top = top->parentWidget();
    // "[*]" is Qt's placeholder for the modified marker and takes no room when not shown.
    const QString title = top->windowTitle().remove(QStringLiteral("[*]"));
    if (title.trimmed().isEmpty())
        return {};
    // The bold application font stands for the title bar's font; kTitleBarRoom is added for the
    // frame's buttons and icon.
    QFont font = QApplication::font();
    font.setBold(true);
    const int need = QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
    // Before it is shown a window may not be laid out yet, so its size hint counts too: a width of
    // 100 with a hint of 400 is judged at 400.
    const int width = std::max(top->width(), top->isVisible() ? 0 : top->sizeHint().width());
    if (need <= width)
        return {};
    return {QStringLiteral("title \"%1\": the window is %2 pixels wide, the title bar needs %3")
                .arg(title)
                .arg(width)
                .arg(need)
                .toStdString()};
}

} // namespace testkit

namespace testkit {

namespace {

// The window itself comes first if it is a GridView, followed by every GridView below it.
std::vector<ui::GridView*> gridsOf(QWidget& window)
{
    std::vector<ui::GridView*> grids;
    if (auto* self = qobject_cast<ui::GridView*>(&window))
        grids.push_back(self);
    for (ui::GridView* g : window.findChildren<ui::GridView*>())
        grids.push_back(g);
    return grids;
}

QString gridName(const ui::GridView& grid)
{
    // Falls back to the class name so that reports still say which grid is meant.
    return grid.objectName().isEmpty() ? QString::fromLatin1(grid.metaObject()->className()) : grid.objectName();
}

} // namespace

// Compares each shown grid column's header name, using its widest line, with the label rect the
// style gives that section.
std::vector<std::string> clippedHeaders(QWidget& window)
{
    window.ensurePolished();
    std::vector<std::string> out;
    for (ui::GridView* grid : gridsOf(window)) {
        QHeaderView* header = grid->tree()->header();
        // The attribute is set only by an explicit show or hide, so a header that is hidden merely
        // because its window has not been shown is still checked.
        if (header->isHidden() && header->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue; // switched off, not merely not shown yet
        header->ensurePolished();
        const QFontMetrics fm = header->fontMetrics();
        // Before the window is shown the header's height may be too small, so its size hint is
        // used when that is larger.
        const int height = std::max(header->height(), header->sizeHint().height());
        for (int column = 0; column < grid->model().columns(); ++column) {
            const int width = header->sectionSize(column);
            if (header->isSectionHidden(column) || width <= 0)
                continue;
            const QString text = grid->model().columnName(column);
            int widest = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                widest = std::max(widest, fm.horizontalAdvance(line));
            // A column name that is empty, or made only of line breaks, measures 0 and is skipped.
            if (widest == 0)
                continue;
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.text = text;
            opt.orientation = Qt::Horizontal;
            opt.state |= QStyle::State_Horizontal;
            // The label rect is requested with a sort indicator on, so any room the style keeps
            // for the arrow is taken off; a name that fits only while unsorted is still reported.
            opt.sortIndicator = QStyleOptionHeader::SortDown;
            opt.rect = QRect(0, 0, width, height);
            const int room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header).width();
            if (widest > room)
                out.push_back(QStringLiteral("%1 column %2 \"%3\": %4 pixels for the text, it needs %5")
                                  .arg(gridName(*grid))
                                  .arg(column)
                                  .arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                                  .arg(room)
                                  .arg(widest)
                                  .toStdString());
        }
    }
    return out;
}

namespace {

// The headers of the window's plain lists (not a GridView's, which the
// check above reads by its model): each shown section's text with the
// style's header margins.
void clippedPlainHeaders(QWidget& window, std::vector<std::string>& out)
{
    // Covers every visible QTreeView with a shown header and a model, leaving out any tree that
    // sits inside a GridView at any depth. Each section's text must fit in the section width less
    // the header margin on both sides.
    const QList<QTreeView*> trees = window.findChildren<QTreeView*>();
    for (QTreeView* tree : trees) {
        // The direct-parent test is a quick path; the loop below walks the remaining ancestors.
        if (qobject_cast<ui::GridView*>(tree->parentWidget()) || tree->isHeaderHidden() || !tree->isVisibleTo(&window))
            continue;
        bool inGrid = false;
        for (QWidget* p = tree->parentWidget(); p && !inGrid; p = p->parentWidget())
            inGrid = qobject_cast<ui::GridView*>(p) != nullptr;
        if (inGrid || !tree->model())
            continue;
        QHeaderView* header = tree->header();
        const QFontMetrics fm = header->fontMetrics();
        for (int section = 0; section < header->count(); ++section) {
            const int width = header->sectionSize(section);
            if (header->isSectionHidden(section) || width <= 0)
                continue;
            const QString text = tree->model()->headerData(section, Qt::Horizontal).toString();
            if (text.isEmpty())
                continue;
            QStyleOptionHeader opt;
            opt.initFrom(header);
            const int need =
                fm.horizontalAdvance(text) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, header);
            if (need > width)
                out.push_back(QStringLiteral("%1 column %2 \"%3\": %4 pixels, it needs %5")
                                  .arg(tree->objectName().isEmpty() ? QString::fromLatin1(tree->metaObject()->className())
                                                                    : tree->objectName())
                                  .arg(section)
                                  .arg(text)
                                  .arg(width)
                                  .arg(need)
                                  .toStdString());
        }
    }
}

} // namespace

// Checks each grid's plain cells against their column widths. Merged cells and group rows are
// skipped, and at most 300 shown rows are read per grid.
std::vector<std::string> clippedCells(QWidget& window)
{
    window.ensurePolished();
    std::vector<std::string> out;
    for (ui::GridView* grid : gridsOf(window)) {
        QTreeView* tree = grid->tree();
        tree->ensurePolished();
        // The item view's text margin on each side.
        const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        const ui::GridModel& model = grid->model();
        int rows = 0;
        for (int rowId : grid->shownRows()) {
            if (++rows > 300)
                break;
            for (int column = 0; column < model.columns(); ++column) {
                const int width = grid->columnWidth(column);
                if (grid->isColumnHidden(column) || width <= 0 || model.mergeAt(rowId, column))
                    continue;
                if (model.isAutoGroup(rowId) || model.isGroup(rowId))
                    continue; // a group row's caption runs across the row
                const QString text = model.text(rowId, column);
                if (text.trimmed().isEmpty())
                    continue;
                // A cell's own font, when the model has one, replaces the tree's font for
                // measuring.
                const QFont* own = model.font(rowId, column);
                const QFontMetrics fm(own ? *own : tree->font());
                int need = widestLine(fm, text) + margin;
                // Visual index 0 is the column drawn first, even after sections have been moved,
                // and only that column is indented.
                if (tree->header()->visualIndex(column) == 0) {
                    // The first column is indented by the row's depth.
                    int depth = tree->rootIsDecorated() ? 1 : 0;
                    // With the root decorated and an indentation of 20, a row whose parent is a
                    // top-level row gets a depth of 2 and needs 40 pixels more.
                    for (int p = model.parentOf(rowId); p != ui::GridModel::kRoot; p = model.parentOf(p))
                        ++depth;
                    need += depth * tree->indentation();
                }
                if (need > width)
                    out.push_back(QStringLiteral("%1 column %2 \"%3\": %4 pixels for \"%5\", it needs %6")
                                      .arg(gridName(*grid))
                                      .arg(column)
                                      .arg(oneLine(model.columnName(column)))
                                      .arg(width)
                                      .arg(text)
                                      .arg(need)
                                      .toStdString());
            }
        }
    }
    return out;
}

// True when a shown string still looks like a tag or a character entity. "<b>", "</ i >", "<br/>",
// "&amp;" and "&#x26;" all match, while "a < b" and "Fish & chips" do not.
bool holdsMarkup(const QString& shown)
{
    static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*[A-Za-z][A-Za-z0-9]*(\\s[^<>]*)?/?\\s*>"));
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);"));
    return tag.match(shown).hasMatch() || entity.match(shown).hasMatch();
}

namespace {

// What a label shows: rich text as drawn, anything else as it is.
QString labelShownText(const QLabel& label)
{
    const QString text = label.text();
    // An AutoText label counts as rich only when Qt's own heuristic would render it as rich text.
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    // Rendering turns "<b>Hi</b>" into "Hi", which holdsMarkup passes. The same string in a
    // plain-text label is returned unchanged and then reported.
    QTextDocument drawn;
    drawn.setHtml(text);
    return drawn.toPlainText();
}

} // namespace

// Looks for markup in the title and in shown labels, buttons and tabs. For grids it checks every
// column name and the cells of at most 300 shown rows in unhidden columns.
std::vector<std::string> markupShownAsText(QWidget& window)
{
    std::vector<std::string> out;
    const auto check = [&out](const QString& where, const QString& shown) {
        if (holdsMarkup(shown))
            out.push_back(QStringLiteral("%1 shows markup: \"%2\"").arg(where, oneLine(shown)).toStdString());
    };
    check(QStringLiteral("title"), window.windowTitle());
    // The window counts as shown even before it is shown; its children must be visible relative to
    // it.
    const auto shown = [&window](QWidget* w) { return w == &window || w->isVisibleTo(&window); };
    for (QLabel* label : window.findChildren<QLabel*>())
        if (shown(label))
            check(QStringLiteral("label"), labelShownText(*label));
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (shown(button))
            check(QStringLiteral("button"), button->text());
    for (QTabBar* tabs : window.findChildren<QTabBar*>())
        if (shown(tabs))
            for (int i = 0; i < tabs->count(); ++i)
                check(QStringLiteral("tab"), tabs->tabText(i));
    for (ui::GridView* grid : gridsOf(window)) {
        const ui::GridModel& model = grid->model();
        for (int column = 0; column < model.columns(); ++column)
            check(gridName(*grid) + QStringLiteral(" header"), model.columnName(column));
        int rows = 0;
        for (int rowId : grid->shownRows()) {
            if (++rows > 300)
                break;
            for (int column = 0; column < model.columns(); ++column)
                if (!grid->isColumnHidden(column))
                    check(QStringLiteral("%1 column %2").arg(gridName(*grid)).arg(column), model.text(rowId, column));
        }
    }
    return out;
}

// Messages come in a fixed order: the title, then labels and buttons, then grid headers, grid
// cells and markup, and the plain list headers last.
std::vector<std::string> textsThatDoNotFit(QWidget& window)
{
    std::vector<std::string> out = clippedTitle(window);
    for (auto part : {clippedTexts(window), clippedHeaders(window), clippedCells(window), markupShownAsText(window)})
        out.insert(out.end(), part.begin(), part.end());
    clippedPlainHeaders(window, out);
    return out;
}

// Low-contrast grid cells are returned, except those whose colours the user picked. Those are
// printed once per fore and back pair and are not returned.
std::vector<std::string> unreadableGridCells(QWidget& window, double minimum,
                                             const std::vector<ColourPair>& usersChoice)
{
    std::vector<std::string> out;
    std::set<std::string> reported;
    for (ui::GridView* grid : gridsOf(window))
        for (const CellColours& c : cellColours(*grid)) {
            if (c.ratio >= minimum)
                continue;
            const std::string line = QStringLiteral("%1 column %2 \"%3\": %4 on %5, %6:1")
                                         .arg(gridName(*grid), grid->model().columnName(c.column), c.text,
                                              c.fore.name(), c.back.name())
                                         .arg(c.ratio, 0, 'f', 2)
                                         .toStdString();
            const bool users = std::any_of(usersChoice.begin(), usersChoice.end(), [&](const ColourPair& p) {
                // A pair with an invalid back colour matches its fore colour on any background.
                return p.fore.rgb() == c.fore.rgb() && (!p.back.isValid() || p.back.rgb() == c.back.rgb());
            });
            // The key joins the two colour names, as in "#112233#ffffff", so a pair seen again
            // prints nothing.
            if (!users)
                out.push_back(line);
            else if (reported.insert(c.fore.name().toStdString() + c.back.name().toStdString()).second)
                std::printf("the user's colours, reported only: %s\n", line.c_str());
        }
    return out;
}

} // namespace testkit

namespace testkit {

namespace {

// The strongest contrast between a pixel of the text in `area` and the
// pixel under it (the same place painted without texts); 1 when no pixel of
// the text shows at all.
double strongestContrast(const QImage& shown, const QImage& bare, const QRect& area)
{
    // Only pixels that differ between the two images hold text, so those are the only ones
    // compared; the starting value of 1 is what is returned when none differ.
    double best = 1;
    // The area is clipped to both images so every pixel read lies inside them.
    const QRect r = area.intersected(shown.rect()).intersected(bare.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (shown.pixel(x, y) != bare.pixel(x, y))
                best = std::max(best, contrastRatio(shown.pixelColor(x, y), bare.pixelColor(x, y)));
    return best;
}

} // namespace

// Measures each tool button, label and tab against what is actually painted under it. The
// best-contrast text pixel must reach minimum, and every style sheet is restored afterwards.
std::vector<std::string> unreadablePaintedTexts(QWidget& root, double minimum)
{
    root.ensurePolished();
    // The whole window painted twice, as it is and with every text
    // transparent: what differs is text, and what lies under it is what the
    // user reads it on (a checked button's face, a bar's colour).
    const QImage shown = root.grab().toImage();
    // A widget's own sheet outranks its parent's: each one with a sheet of its
    // own gets the transparent text in it too (a bare list of declarations
    // made a rule first).
    const QString transparent = QStringLiteral("* { color: transparent; }"
                                               " QTabBar::tab, QTabBar::tab:selected, QTabBar::tab:!selected"
                                               " { color: transparent; }");
    std::vector<std::pair<QPointer<QWidget>, QString>> kept;
    // The root is always kept, even with an empty sheet, so it goes back to exactly what it had.
    kept.emplace_back(&root, root.styleSheet());
    for (QWidget* w : root.findChildren<QWidget*>())
        if (!w->styleSheet().isEmpty())
            kept.emplace_back(w, w->styleSheet());
    for (const auto& [w, sheet] : kept) {
        // A sheet without '{' is a bare list of declarations, so it is wrapped first: "color: red"
        // becomes "* { color: red }". The transparent rules are appended after it and win over
        // rules of equal weight.
        const QString rules = sheet.contains(QLatin1Char('{')) ? sheet : QStringLiteral("* { %1 }").arg(sheet);
        w->setStyleSheet((sheet.isEmpty() ? QString() : rules + QLatin1Char(' ')) + transparent);
    }
    const QImage bare = root.grab().toImage();
    // A widget destroyed since its sheet was kept has a null pointer here and is skipped.
    for (const auto& [w, sheet] : kept)
        if (w)
            w->setStyleSheet(sheet);
    std::vector<std::string> out;
    // The area is mapped into root coordinates because both grabs are of the root. "checked" only
    // marks the report; it does not change the test.
    const auto check = [&](QWidget* w, const QRect& local, const QString& text, bool checked) {
        if (!w->isVisible() || text.trimmed().isEmpty() || local.isEmpty())
            return;
        const double ratio =
            strongestContrast(shown, bare, QRect(w->mapTo(&root, local.topLeft()), local.size()));
        if (ratio < minimum)
            out.push_back(QStringLiteral("%1 \"%2\"%3: %4:1")
                              .arg(QString::fromLatin1(w->metaObject()->className()),
                                   QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                   checked ? QStringLiteral(" (checked)") : QString())
                              .arg(ratio, 0, 'f', 2)
                              .toStdString());
    };
    // Tool buttons and labels are measured over their whole rect, and each tab over its own rect,
    // with the current tab marked checked.
    for (QToolButton* b : root.findChildren<QToolButton*>())
        check(b, b->rect(), b->text().remove(QLatin1Char('&')), b->isChecked());
    for (QLabel* l : root.findChildren<QLabel*>())
        check(l, l->rect(), l->text(), false);
    for (QTabBar* t : root.findChildren<QTabBar*>())
        for (int i = 0; i < t->count(); ++i)
            check(t, t->tabRect(i), t->tabText(i).remove(QLatin1Char('&')), i == t->currentIndex());
    return out;
}

} // namespace testkit

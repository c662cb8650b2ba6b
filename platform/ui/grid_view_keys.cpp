/*
 * Handles the grid's keyboard and mouse input. GridTree turns Space, Return or Enter on a button
 * cell into a press and handles the copy shortcut; GridDelegate turns a left-button release on a
 * button cell into a press. GridView::pressButton routes key presses to commandToGrid and mouse
 * presses to commandToParent. RowHeader is a strip beside the rows: it rebuilds the shown rows'
 * positions from the tree on demand and turns clicks there into row selections. GridHeader handles
 * the header's menu buttons and frozen columns that stand over scrolled ones, and turns a header
 * pulled into the group-by box into a group drag that ends in GroupByBox::insertPositionAt and
 * GridView::groupByColumn.
 */
#include "ui/grid_view.h"

#include "ui/grid_view_detail.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <vector>

// The keyboard and the mouse on the grid: button cells, copying, the row
// header's clicks, the header's menu buttons and a header dragged into the
// group-by box, and selecting rows.

namespace ui {

namespace detail {

// A cell with a nonzero ButtonRole takes Space, Return and Enter as a press with byKey true, and
// the key goes no further. Every other key except the copy shortcut falls through to QTreeView's
// own navigation.
void GridTree::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        current.isValid() && current.data(GridModel::ButtonRole).toInt() != 0) {
        m_view->pressButton(current.data(GridModel::RowIdRole).toInt(), current.column(), true);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        m_view->copySelection();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// WA_OpaquePaintEvent tells Qt the strip paints all of itself, so Qt does not clear its background
// before each paint.
RowHeader::RowHeader(GridView* view, QTreeView* tree) : QWidget(view), m_view(view), m_tree(tree)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Every repaint of the rows (scrolling, selection, new rows) repaints the strip.
    m_tree->viewport()->installEventFilter(this);
}

// Builds one Section per row visible in the viewport, from the row at the viewport's top edge
// downward through indexBelow. It stops at the first row whose top lies at or past the viewport's
// bottom.
std::vector<RowHeader::Section> RowHeader::sections() const
{
    std::vector<Section> out;
    QWidget* vp = m_tree->viewport();
    // Tops are moved from viewport coordinates into the strip's own. Example: viewport at y 40 in
    // the view, strip at y 0, a row at viewport y 20 gives a section top of 60.
    const int offset = vp->mapTo(m_view, QPoint(0, 0)).y() - y();
    // The column at the left edge of the rows (scrolled sideways or not).
    int column = m_tree->header()->logicalIndexAt(0);
    // logicalIndexAt(0) is -1 when no section covers the left pixel. The leftmost shown column is
    // used instead, and with no shown column the strip has no sections.
    if (column < 0)
        column = firstShownColumn();
    if (column < 0)
        return out;
    // sectionViewportPosition is negative for a column partly scrolled off the left, so the probe
    // is clamped to x 0.
    const int x = std::max(0, m_tree->header()->sectionViewportPosition(column));
    for (QModelIndex idx = m_tree->indexAt(QPoint(x, 0));
         idx.isValid(); idx = m_tree->indexBelow(idx)) {
        const QRect r = m_tree->visualRect(idx.siblingAtColumn(column));
        if (r.top() >= vp->height())
            break;
        out.push_back({idx, r.top() + offset, r.height()});
    }
    return out;
}

void RowHeader::clickAt(int yPos, Qt::KeyboardModifiers mods)
{
    for (const Section& s : sections()) {
        // A section that starts above rowsTop() is only hit from rowsTop() down.
        if (yPos < std::max(s.top, rowsTop()) || yPos >= s.top + s.height)
            continue;
        QItemSelectionModel* sel = m_tree->selectionModel();
        const QModelIndex current = sel->currentIndex();
        // Shift with a valid current row selects every shown row between the current row and the
        // clicked one, in view order, and replaces the old selection.
        if ((mods & Qt::ShiftModifier) && current.isValid()) {
            // Every shown row from the current one to the clicked one, in view order.
            QItemSelection range;
            // The walk goes down when the clicked row is drawn at or below the current one,
            // otherwise up.
            const bool down = m_tree->visualRect(current).top() <= m_tree->visualRect(s.index).top();
            for (QModelIndex i = current; i.isValid(); i = down ? m_tree->indexBelow(i) : m_tree->indexAbove(i)) {
                range.select(i, i);
                // Rows are matched by row number and parent rather than by index equality, so the
                // walk stops at the clicked row whichever column each index carries.
                if (i.row() == s.index.row() && i.parent() == s.index.parent())
                    break;
            }
            sel->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // The current index moves to the clicked row in the current column; NoUpdate keeps the
            // selection just made.
            sel->setCurrentIndex(s.index.siblingAtColumn(current.column()), QItemSelectionModel::NoUpdate);
        } else if (mods & Qt::ControlModifier) {
            // Ctrl toggles only the clicked row and keeps the rest of the selection.
            sel->select(s.index, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            sel->setCurrentIndex(s.index, QItemSelectionModel::NoUpdate);
        } else {
            // A plain click leaves the clicked row as the only selected row.
            sel->setCurrentIndex(s.index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // Focus goes to the tree so the keyboard then acts on the new selection.
        m_tree->setFocus(Qt::MouseFocusReason);
        update();
        return;
    }
}

bool RowHeader::eventFilter(QObject* watched, QEvent* event)
{
    // Returning the base result lets the viewport still receive its own paint and resize events.
    if (watched == m_tree->viewport() && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
        update();
    return QWidget::eventFilter(watched, event);
}

void RowHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event->position().toPoint().y(), event->modifiers());
}

// Walks the header in visual order and returns the logical index of the leftmost section not
// hidden, or -1 when every section is hidden.
int RowHeader::firstShownColumn() const
{
    const QHeaderView* h = m_tree->header();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int col = h->logicalIndex(visual);
        if (col >= 0 && !h->isSectionHidden(col))
            return col;
    }
    return -1;
}

// Hits only inside the button rectangle of a shown section whose headerMenuButtonImage is 0 or
// more. GridView's own headerMenuButtonImage returns -1 for every column.
int GridHeader::buttonSectionAt(const QPoint& pos) const
{
    const int logical = shownSectionAt(pos);
    if (logical < 0 || m_view->headerMenuButtonImage(logical) < 0)
        return -1;
    return buttonRect(shownSectionRect(logical)).contains(pos) ? logical : -1;
}

// A press is tried in order as a menu button, a frozen section's resize edge, and a click on a
// frozen section. Each of these consumes the press before QHeaderView sees it.
void GridHeader::mousePressEvent(QMouseEvent* event)
{
    const int logical = event->button() == Qt::LeftButton ? buttonSectionAt(event->position().toPoint()) : -1;
    if (logical >= 0) {
        m_view->onHeaderMenuButtonClick(logical);
        return;
    }
    // A frozen section standing over scrolled ones is resized by its own
    // edge where it stands, as at the left edge.
    const int x = event->position().toPoint().x();
    m_frozenResizing = event->button() == Qt::LeftButton ? frozenHandleAt(x) : -1;
    if (m_frozenResizing >= 0) {
        m_resizeStartX = x;
        // The start x and size let mouseMoveEvent set the width to the start size plus the
        // distance moved.
        m_resizeStartSize = sectionSize(m_frozenResizing);
        return;
    }
    // A frozen section standing over scrolled ones is clicked where it
    // stands; it is neither moved nor dragged.
    m_frozenPressed = event->button() == Qt::LeftButton ? m_view->frozenColumnAt(x) : -1;
    if (m_frozenPressed >= 0)
        return;
    m_groupDrag = false;
    // m_pressed remembers the column for a later group drag. QHeaderView still gets the press, so
    // ordinary clicks, moves and resizes work.
    m_pressed = event->button() == Qt::LeftButton ? logicalIndexAt(event->position().toPoint()) : -1;
    m_pressPos = event->position().toPoint();
    QHeaderView::mousePressEvent(event);
}

// A header pulled up into the group-by box leaves the header's own
// dragging (put back where it was, no click) and becomes a group drag.
void GridHeader::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (m_frozenResizing >= 0) {
        // Example: a press at x 80 on a 100-pixel section, moved to x 60, gives 80 pixels, never
        // below minimumSectionSize.
        resizeSection(m_frozenResizing, std::max(minimumSectionSize(), m_resizeStartSize + x - m_resizeStartX));
        return;
    }
    if (m_frozenPressed >= 0)
        return;
    // With no button held, over the frozen overlay and 4 pixels past it, only frozen handles set
    // the resize cursor. Returning early keeps QHeaderView from showing the handle of a section
    // scrolled beneath.
    if (!(event->buttons() & Qt::LeftButton) && m_view->frozenOverlayWidth() > 0 && x < m_view->frozenOverlayWidth() + 4) {
        // Over the frozen sections the handle is theirs, not that of a
        // section scrolled beneath them.
        if (frozenHandleAt(x) >= 0)
            setCursor(Qt::SplitHCursor);
        else
            unsetCursor();
        return;
    }
    // The first move over a visible group-by box ends the header's own drag once, guarded by
    // m_groupDrag. Later moves are swallowed until release.
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) && overGroupBox(event->globalPosition().toPoint())) {
        if (!m_groupDrag) {
            m_groupDrag = true;
            abandonHeaderDrag();
            setCursor(Qt::DragMoveCursor);
        }
        return;
    }
    if (m_groupDrag)
        return;
    QHeaderView::mouseMoveEvent(event);
}

void GridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_frozenResizing >= 0) {
        m_frozenResizing = -1;
        return;
    }
    if (m_frozenPressed >= 0) {
        const int pressed = m_frozenPressed;
        m_frozenPressed = -1;
        // The click counts only when released over the same frozen column, and only when sections
        // are clickable.
        if (m_view->frozenColumnAt(event->position().toPoint().x()) == pressed && sectionsClickable())
            emit sectionClicked(pressed);
        return;
    }
    // Without a group drag the release is ordinary: m_pressed is cleared and QHeaderView finishes
    // its click or move.
    if (!m_groupDrag) {
        m_pressed = -1;
        QHeaderView::mouseReleaseEvent(event);
        return;
    }
    const int column = m_pressed;
    m_groupDrag = false;
    m_pressed = -1;
    unsetCursor();
    const QPoint global = event->globalPosition().toPoint();
    // A group drag released outside the box only restores the cursor. Inside, the column is
    // grouped at the chip position under the release point.
    if (column >= 0 && overGroupBox(global)) {
        auto* box = static_cast<GroupByBox*>(m_view->groupByBox());
        m_view->groupByColumn(column, box->insertPositionAt(box->mapFromGlobal(global)));
    }
}

// Returns the frozen column whose right edge, as drawn over the scrolled columns, lies within the
// style's grip margin of x, and only if that section is interactively resizable. It returns -1
// while nothing is scrolled, because the overlay width is then 0.
int GridHeader::frozenHandleAt(int x) const
{
    if (m_view->frozenOverlayWidth() <= 0)
        return -1;
    const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    for (const int logical : m_view->shownFrozenColumns()) {
        const int right = m_view->shownColumnPosition(logical) + sectionSize(logical);
        if (std::abs(x - right) <= margin && sectionResizeMode(logical) == QHeaderView::Interactive)
            return logical;
    }
    return -1;
}

bool GridHeader::viewportEvent(QEvent* event)
{
    // A tooltip over a menu button shows that column's tooltip and is consumed. Elsewhere the
    // header shows its own.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int logical = buttonSectionAt(help->pos());
        if (logical >= 0) {
            QToolTip::showText(help->globalPos(), m_view->headerMenuButtonTooltip(logical), this);
            return true;
        }
    }
    return QHeaderView::viewportEvent(event);
}

bool GridHeader::overGroupBox(const QPoint& global) const
{
    QWidget* box = m_view->groupByBox();
    // The global point is tested in the box's own coordinates. There is no hit when the box is
    // missing or hidden.
    return box && box->isVisible() && box->rect().contains(box->mapFromGlobal(global));
}

// Ends the header's own press: a release where it started moves nothing,
// and its click is not taken as a sort.
void GridHeader::abandonHeaderDrag()
{
    const QPointF local(m_pressPos);
    const QPointF global(mapToGlobal(m_pressPos));
    // A move back to the press point with the left button still held puts the dragged section back
    // where it was. The release at the same point then ends QHeaderView's press.
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QHeaderView::mouseMoveEvent(&move);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The flag is set only around this release, so whatever reacts to the click it produces sees
    // it as suppressed.
    m_view->m_suppressHeaderClick = true;
    QHeaderView::mouseReleaseEvent(&release);
    m_view->m_suppressHeaderClick = false;
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    // A left release on a button cell presses with byKey false and is consumed, so the release
    // goes no further into QStyledItemDelegate.
    if (event->type() == QEvent::MouseButtonRelease && index.data(GridModel::ButtonRole).toInt() != 0 &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_view->pressButton(index.data(GridModel::RowIdRole).toInt(), index.column(), false);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace detail

void GridView::setRowHeaderWidth(int width)
{
    // Negative widths become 0. Width 0 hides the strip, and rowHeader() then returns nullptr.
    m_rowHeaderWidth = std::max(0, width);
    m_rowHeader->setFixedWidth(m_rowHeaderWidth);
    m_rowHeader->setVisible(m_rowHeaderWidth > 0);
}

QWidget* GridView::rowHeader() const { return m_rowHeaderWidth > 0 ? m_rowHeader : nullptr; }

// Maps a y in strip coordinates to a row id through the current sections and the proxy. It gives
// -1 when the strip is off, y is above rowsTop(), or no row is there.
int GridView::rowHeaderRowAt(int y) const
{
    if (m_rowHeaderWidth <= 0 || y < m_rowHeader->rowsTop())
        return -1;
    for (const detail::RowHeader::Section& s : m_rowHeader->sections())
        if (y >= s.top && y < s.top + s.height)
            return m_model->rowIdOf(m_proxy->mapToSource(s.index));
    return -1;
}

void GridView::clickRowHeader(int y, Qt::KeyboardModifiers modifiers)
{
    if (m_rowHeaderWidth > 0)
        m_rowHeader->clickAt(y, modifiers);
}

// With these defaults no column has a menu button image, tooltip or click action.
int GridView::headerMenuButtonImage(int) const { return -1; }

QString GridView::headerMenuButtonTooltip(int) const { return {}; }

void GridView::onHeaderMenuButtonClick(int) {}

// A row the proxy filters out has no valid index and is ignored. Otherwise add extends the
// selection or replaces it, and the current index moves without changing the selection.
void GridView::selectRow(int rowId, bool add)
{
    const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(rowId, 0));
    if (!index.isValid())
        return;
    auto flags = QItemSelectionModel::Rows | (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    m_tree->selectionModel()->select(index, flags);
    m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

QString GridView::copySelection(bool withHeader)
{
    std::vector<int> columns;
    // Cells follow the header's visual order and leave out hidden columns.
    for (int visual = 0; visual < m_model->columns(); ++visual) {
        const int col = m_header->logicalIndex(visual);
        if (col >= 0 && !m_header->isSectionHidden(col))
            columns.push_back(col);
    }
    // One flag per row id. Ids outside the vector are never marked and never copied.
    std::vector<char> selected(m_hidden.size() + size_t(m_model->rowTotal()) + 1, 0);
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows()) {
        const int id = m_model->rowIdOf(m_proxy->mapToSource(index));
        if (id >= 0 && size_t(id) < selected.size())
            selected[size_t(id)] = 1;
    }
    QStringList lines;
    if (withHeader) {
        QStringList cells;
        for (int col : columns)
            cells << m_model->columnName(col).simplified();
        lines << cells.join(QLatin1Char('\t'));
    }
    // Rows come out in shownRows() order, not in the order they were selected.
    for (int id : shownRows()) {
        if (size_t(id) >= selected.size() || !selected[size_t(id)])
            continue;
        QStringList cells;
        for (int col : columns)
            cells << m_model->text(id, col);
        lines << cells.join(QLatin1Char('\t'));
    }
    // Cells are tab-separated and lines end with a newline. Example: header with columns A and B
    // and one selected row x, y gives "A\tB\nx\ty\n". With no line at all the text is empty.
    QString text = lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty())
        text += QLatin1Char('\n');
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    return text;
}

// A command of 0 means the cell has no command, and nothing is emitted.
void GridView::pressButton(int rowId, int column, bool byKey)
{
    const int command = m_model->buttonCommand(rowId, column);
    if (command == 0)
        return;
    if (byKey)
        emit commandToGrid(command, rowId);
    else
        emit commandToParent(command, rowId);
}

} // namespace ui

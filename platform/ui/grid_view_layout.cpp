/*
 * Lays out the grid's columns on a QTreeView and its header. GridTree puts the filter bar between
 * header and rows by enlarging the viewport's top margin. With frozen columns scrolled sideways,
 * GridTree shifts their cell rectangles, hit tests and scrolling by the header's offset, so the
 * first m_frozen visual columns stay at the left. fitHeaderTexts and fitCellTexts only widen
 * sections narrower than their header text or measured cells. applyAutoSize shares the viewport's
 * width in proportion to base widths captured when auto-size is switched on, never below those
 * needs. Saved layouts hold column order, widths, hidden flags, sort and grouping, and apply only
 * when their column names match the model's.
 */
#include "ui/grid_view.h"

#include "pf/profile_store.h"
#include "ui/grid_view_detail.h"
#include "ui/prompter.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The columns' layout: the filter bar's place, widths fitted to headers and
// cells, frozen, hidden and moved columns, the column chooser, auto-size and
// the layouts saved by name.

namespace ui {

namespace detail {

// While m_holdGeometries is set, as around each slice of group expanding, this does nothing at
// all.
void GridTree::updateGeometries()
{
    if (m_holdGeometries)
        return;
    QTreeView::updateGeometries();
    if (!m_view->m_filterBarOn || !m_view->m_filterBar)
        return;
    // A hidden header counts as 0 high, so the bar sits at the top. Example: header 24 and bar 22
    // give a top margin of 46, with the header placed 46 above the viewport.
    const int headerHeight = header()->isHidden() ? 0 : header()->sizeHint().height();
    const int barHeight = m_view->m_filterBar->minimumHeight();
    setViewportMargins(0, headerHeight + barHeight, 0, 0);
    // The header stays on top, the bar goes between it and the rows.
    const QRect vg = viewport()->geometry();
    header()->setGeometry(vg.left(), vg.top() - barHeight - headerHeight, vg.width(), headerHeight);
    m_view->layoutFilterBar();
}

void GridTree::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Auto-size shares the viewport's width, so every resize of the tree shares it again.
    if (m_view->m_autoSize)
        m_view->applyAutoSize();
}

void GridTree::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // The filter edits follow their columns when scrolled sideways.
    if (dx && m_view->m_filterBarOn)
        m_view->layoutFilterBar();
    // A sideways scroll moves the pixels the frozen columns were drawn in:
    // they are drawn again at their place.
    if (dx && m_view->m_frozen > 0) {
        viewport()->update();
        header()->viewport()->update();
    }
}

QRect GridTree::visualRect(const QModelIndex& index) const
{
    QRect r = QTreeView::visualRect(index);
    // A standing frozen column is drawn where the header shows it. Example: at offset 150, a
    // frozen column at position 0 gets x -150 from QTreeView and is moved back to 0.
    if (r.isValid() && m_view->standsFrozen(index.column()))
        r.translate(header()->offset(), 0);
    return r;
}

void GridTree::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QScrollBar* across = horizontalScrollBar();
    const int before = across->value();
    QTreeView::scrollTo(index, hint);
    if (!index.isValid() || m_view->m_frozen <= 0)
        return;
    // A frozen target is always in view, so the horizontal scroll QTreeView made is undone.
    if (header()->visualIndex(index.column()) < m_view->m_frozen) {
        across->setValue(before);
        return;
    }
    // The frozen columns stand over the left of the rows once scrolled: a
    // cell beneath them is scrolled back until it clears them.
    const int covered = m_view->frozenOverlayWidth() - header()->sectionViewportPosition(index.column());
    // Example: an overlay 120 wide and a column at viewport x 50 give 70, so the scroll goes back
    // 70 and the column starts at 120.
    if (covered > 0)
        across->setValue(std::max(0, across->value() - covered));
}

QModelIndex GridTree::indexAt(const QPoint& point) const
{
    const QModelIndex under = QTreeView::indexAt(point);
    // Over the frozen overlay the index belongs to the frozen column there, in the row under the
    // point.
    const int frozen = m_view->frozenColumnAt(point.x());
    if (frozen < 0)
        return under;
    // The row under the point, whatever column scrolled beneath it.
    QModelIndex row = under;
    // When QTreeView finds no index there, the row is sought again at the same height at the
    // rightmost pixel of the columns' drawn span.
    if (!row.isValid()) {
        const int width = std::max(0, header()->length() - header()->offset());
        row = QTreeView::indexAt(QPoint(std::max(0, width - 1), point.y()));
    }
    return row.isValid() ? row.siblingAtColumn(frozen) : row;
}

QSize GridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // Several header lines multiply the height of one section laid out for a single line of sample
    // text.
    if (m_view->m_headerLines > 1) {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.text = QStringLiteral("Xg");
        const int one = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this).height();
        s.setHeight(one * m_view->m_headerLines);
    }
    return s;
}

int GridHeader::textWidth(int logical) const
{
    // Hidden on purpose (a header the owner switched off), not merely
    // not shown yet.
    if ((isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) || !model())
        return 0;
    // Each line of a multi-line header is measured and the widest counts.
    const QString text = model()->headerData(logical, Qt::Horizontal).toString();
    if (text.trimmed().isEmpty())
        return 0;
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logical;
    opt.text = text;
    opt.sortIndicator = QStyleOptionHeader::SortDown;
    opt.rect = QRect(0, 0, 1000, std::max(height(), sizeHint().height()));
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    int need = widest + opt.rect.width() - label.width();
    if (m_view->headerMenuButtonImage(logical) >= 0)
        need += 2 * (kButton + 2);
    return need;
}

void GridHeader::changeEvent(QEvent* event)
{
    QHeaderView::changeEvent(event);
    // Only once the tree carries this header: the view is still being built before.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) &&
        m_view->tree()->header() == this)
        m_view->fitHeaderTexts();
}

} // namespace detail

int GridView::cellNeed(int column) const
{
    // Columns outside the last measurement need 0.
    return column >= 0 && size_t(column) < m_cellNeed.size() ? m_cellNeed[size_t(column)] : 0;
}

void GridView::fitCellTexts()
{
    const int columns = m_model->columns();
    m_cellNeed.assign(size_t(columns), 0);
    const QFontMetrics viewFont(m_tree->font());
    // The cell's text box is 3 pixels in from each side (GridDelegate), and a
    // pixel more keeps the last letter clear of the grid line.
    constexpr int kMargins = 8;
    // The logical column at visual position 0 also gets the tree's indentation.
    const int firstShown = m_header->logicalIndex(0);
    int measured = 0;
    for (int id : m_model->preorder()) {
        // At most kMeasuredRows shown rows are looked at, in preorder. Group rows count toward
        // that limit but are not measured.
        if (measured >= kMeasuredRows)
            break;
        if (!isRowShown(id))
            continue;
        ++measured;
        if (m_model->isAutoGroup(id) || m_model->isGroup(id))
            continue; // a group row's caption runs across the row
        for (int col = 0; col < columns; ++col) {
            // Hidden columns, button cells and merged cells are not measured.
            if (m_header->isSectionHidden(col) || m_model->buttonCommand(id, col) != 0 || m_model->mergeAt(id, col))
                continue;
            const QString text = m_model->text(id, col);
            if (text.isEmpty())
                continue;
            const QFont* own = m_model->font(id, col);
            int need = (own ? QFontMetrics(*own) : viewFont).horizontalAdvance(text) + kMargins;
            if (m_model->icon(id, col) >= 0)
                need += m_tree->iconSize().width() > 0 ? m_tree->iconSize().width() + 4 : 20;
            if (col == firstShown) {
                // Example: text 50 gives 58, an icon of width 16 adds 20, and one parent below the
                // root with a decorated root and indentation 20 adds 40, for 118.
                int depth = m_tree->rootIsDecorated() ? 1 : 0;
                for (int p = m_model->parentOf(id); p != GridModel::kRoot; p = m_model->parentOf(p))
                    ++depth;
                need += depth * m_tree->indentation();
            }
            m_cellNeed[size_t(col)] = std::max(m_cellNeed[size_t(col)], need);
        }
    }
    // A fit already running, including fitHeaderTexts, takes only the measurement; the widening is
    // left to that running pass.
    if (m_fittingHeaders)
        return;
    m_fittingHeaders = true;
    const bool applying = m_applyingAutoSize;
    m_applyingAutoSize = true; // the owner's shares stay as they were set
    bool widened = false;
    for (int col = 0; col < std::min(columns, m_header->count()); ++col) {
        const int width = m_header->sectionSize(col);
        // Sections of width 0 are left alone, and no section is ever narrowed.
        if (width > 0 && width < m_cellNeed[size_t(col)]) {
            m_header->resizeSection(col, m_cellNeed[size_t(col)]);
            widened = true;
        }
    }
    m_applyingAutoSize = applying;
    m_fittingHeaders = false;
    // After widening, auto-size shares the remaining width again.
    if (widened && m_autoSize)
        applyAutoSize();
}

void GridView::setFrozenColumns(int count)
{
    // The count is of visual positions from the left; negative counts become 0.
    m_frozen = std::max(0, count);
    m_tree->viewport()->update();
    m_header->viewport()->update();
    layoutFilterBar();
}

std::vector<int> GridView::shownFrozenColumns() const
{
    std::vector<int> out;
    for (int visual = 0; visual < m_frozen && visual < m_header->count(); ++visual)
        if (!m_header->isSectionHidden(m_header->logicalIndex(visual)))
            out.push_back(m_header->logicalIndex(visual));
    return out;
}

int GridView::frozenOverlayWidth() const
{
    // The overlay exists only while scrolled sideways, with offset above 0. Its width is the sum
    // of the shown frozen sections.
    if (m_frozen <= 0 || m_header->offset() <= 0)
        return 0;
    int width = 0;
    for (const int logical : shownFrozenColumns())
        width += m_header->sectionSize(logical);
    return width;
}

bool GridView::standsFrozen(int column) const
{
    return m_header->visualIndex(column) < m_frozen && frozenOverlayWidth() > 0;
}

int GridView::shownColumnPosition(int column) const
{
    // A standing frozen column keeps its unscrolled position; any other column is placed at its
    // position minus the scroll offset.
    return standsFrozen(column) ? m_header->sectionPosition(column) : m_header->sectionViewportPosition(column);
}

int GridView::frozenColumnAt(int x) const
{
    // Points beyond the overlay get -1 even when a frozen column is there unscrolled.
    if (x < 0 || x >= frozenOverlayWidth())
        return -1;
    for (const int logical : shownFrozenColumns()) {
        const int left = m_header->sectionPosition(logical);
        if (x >= left && x < left + m_header->sectionSize(logical))
            return logical;
    }
    return -1;
}

// Both compare the logical column number with the frozen count, so logical columns below m_frozen
// can be neither hidden nor moved.
bool GridView::canHideColumn(int column) const { return column >= m_frozen; }

bool GridView::canMoveColumn(int column) const { return column >= m_frozen; }

bool GridView::setColumnHidden(int column, bool hidden)
{
    if (column < 0 || column >= m_model->columns())
        return false;
    // Showing is always allowed. Hiding fails for a frozen column or an index out of range.
    if (hidden && !canHideColumn(column))
        return false;
    m_header->setSectionHidden(column, hidden);
    layoutFilterBar();
    return true;
}

bool GridView::isColumnHidden(int column) const { return m_header->isSectionHidden(column); }

void GridView::setColumnWidth(int column, int width)
{
    m_header->resizeSection(column, std::max(0, width));
    // With auto-size on, the given width becomes that column's base share and all columns are
    // shared again, so the final width can differ from the one given.
    if (m_autoSize && column >= 0 && size_t(column) < m_autoSizeBase.size()) {
        m_autoSizeBase[size_t(column)] = std::max(0, width);
        applyAutoSize();
    }
}

int GridView::columnWidth(int column) const { return m_header->sectionSize(column); }

int GridView::headerTextWidth(int column) const
{
    if (column < 0 || column >= m_model->columns())
        return 0;
    return m_header->textWidth(column);
}

void GridView::fitHeaderTexts()
{
    if (m_fittingHeaders)
        return;
    m_fittingHeaders = true;
    const bool applying = m_applyingAutoSize;
    m_applyingAutoSize = true; // the owner's shares stay as they were set
    bool widened = false;
    for (int col = 0; col < std::min(m_model->columns(), m_header->count()); ++col) {
        const int width = m_header->sectionSize(col);
        const int need = m_header->textWidth(col);
        if (width > 0 && width < need) {
            m_header->resizeSection(col, need);
            widened = true;
        }
    }
    m_applyingAutoSize = applying;
    m_fittingHeaders = false;
    if (widened && m_autoSize)
        applyAutoSize();
}

bool GridView::moveColumn(int column, int toVisual)
{
    if (column < 0 || column >= m_model->columns() || toVisual < 0 || toVisual >= m_model->columns())
        return false;
    const int from = m_header->visualIndex(column);
    m_header->moveSection(from, toVisual);
    // The result is false when onSectionMoved put the column back, for example when it was moved
    // into the frozen columns.
    return m_header->visualIndex(column) == toVisual;
}

int GridView::visualIndex(int column) const { return m_header->visualIndex(column); }

void GridView::onSectionMoved(int logical, int oldVisual, int newVisual)
{
    if (m_revertingMove)
        return;
    // A move of a frozen column, or into the frozen columns, is undone. m_revertingMove keeps the
    // undo's own sectionMoved signal from being handled again.
    if (!canMoveColumn(logical) || newVisual < m_frozen) {
        m_revertingMove = true;
        m_header->moveSection(newVisual, oldVisual);
        m_revertingMove = false;
    }
    layoutFilterBar();
}

std::vector<int> GridView::columnChooserColumns() const
{
    std::vector<int> out;
    for (int visual = 0; visual < m_model->columns(); ++visual) {
        const int col = m_header->logicalIndex(visual);
        if (col >= 0 && canHideColumn(col))
            out.push_back(col);
    }
    return out;
}

// The menu opens under the header's left edge and lists only hideable columns.
void GridView::showColumnChooser() { pickColumns(QPoint(0, m_header->height()), false); }

// The header's own menu lists every column, the frozen ones greyed, so the
// user sees why they stay; the "Select Columns" command offers only the
// columns that may go.
void GridView::showColumnChooser(const QPoint& pos) { pickColumns(pos, true); }

void GridView::pickColumns(const QPoint& pos, bool listFrozen)
{
    MenuSpec menu;
    const std::vector<int> offered = columnChooserColumns();
    for (int col = 0; col < m_model->columns(); ++col) {
        const bool may = std::find(offered.begin(), offered.end(), col) != offered.end();
        if (!may && !listFrozen)
            continue;
        MenuItem item;
        // Ids are column + 1. Only a result whose column is offered is acted on, so a disabled
        // frozen entry or any other result changes nothing.
        item.id = col + 1;
        item.text = m_model->columnName(col).simplified().toStdString();
        item.checked = !isColumnHidden(col);
        item.enabled = may;
        menu.items.push_back(item);
    }
    if (menu.items.empty())
        return;
    const QPoint global = m_header->mapToGlobal(pos);
    const int chosen = prompter().pickMenuCommand(menu, global.x(), global.y());
    if (std::find(offered.begin(), offered.end(), chosen - 1) != offered.end())
        setColumnHidden(chosen - 1, !isColumnHidden(chosen - 1));
}

void GridView::setColumnAutoSize(bool on)
{
    m_autoSize = on;
    if (!on)
        return;
    // The widths at this moment become the base shares.
    captureAutoSizeBase();
    applyAutoSize();
}

void GridView::captureAutoSizeBase()
{
    m_autoSizeBase.assign(size_t(m_model->columns()), 0);
    for (int col = 0; col < m_model->columns(); ++col)
        m_autoSizeBase[size_t(col)] = m_header->sectionSize(col);
}

void GridView::applyAutoSize()
{
    if (!m_autoSize || m_applyingAutoSize)
        return;
    // The bases are captured again when the column count has changed.
    if (m_autoSizeBase.size() != size_t(m_model->columns()))
        captureAutoSizeBase();
    const int available = m_tree->viewport()->width();
    long long total = 0;
    int lastShown = -1;
    for (int col = 0; col < m_model->columns(); ++col) {
        if (m_header->isSectionHidden(col))
            continue;
        total += std::max(1, m_autoSizeBase[size_t(col)]);
        // The rightmost shown column in visual order takes whatever width is left, so the columns
        // fill the viewport exactly unless a need forces scrolling.
        if (lastShown < 0 || m_header->visualIndex(col) > m_header->visualIndex(lastShown))
            lastShown = col;
    }
    if (total <= 0 || available <= 0)
        return;
    m_applyingAutoSize = true;
    int used = 0;
    for (int col = 0; col < m_model->columns(); ++col) {
        if (m_header->isSectionHidden(col) || col == lastShown)
            continue;
        // A share never cuts the header's text: the grid scrolls instead.
        const int share = int(std::max(1, m_autoSizeBase[size_t(col)]) * (long long)available / total);
        const int w = std::max({share, m_header->textWidth(col), cellNeed(col)});
        m_header->resizeSection(col, w);
        used += w;
    }
    if (lastShown >= 0)
        m_header->resizeSection(lastShown,
                                std::max({1, available - used, m_header->textWidth(lastShown), cellNeed(lastShown)}));
    m_applyingAutoSize = false;
}

void GridView::layoutFilterBar()
{
    if (!m_filterBar || !m_filterBarOn)
        return;
    const QRect vp = m_tree->viewport()->geometry();
    const int barHeight = m_filterBar->minimumHeight();
    // The bar is placed just above the viewport, in the band GridTree's margin leaves free.
    m_filterBar->setGeometry(vp.left(), vp.top() - barHeight, vp.width(), barHeight);
    for (size_t col = 0; col < m_filterEdits.size(); ++col) {
        QLineEdit* edit = m_filterEdits[col];
        if (m_header->isSectionHidden(int(col))) {
            edit->hide();
            continue;
        }
        // A frozen column's box stands with its column, over the boxes of
        // the columns scrolled under it.
        edit->setGeometry(shownColumnPosition(int(col)), 0, m_header->sectionSize(int(col)), barHeight);
        edit->show();
        if (standsFrozen(int(col)))
            edit->raise();
    }
}

GridLayoutState GridView::captureLayout() const
{
    GridLayoutState s;
    for (const QString& n : m_model->columnNames())
        s.names.push_back(n.toStdString());
    for (int col = 0; col < m_model->columns(); ++col)
        s.columns.push_back({m_header->visualIndex(col), m_header->sectionSize(col), m_header->isSectionHidden(col)});
    s.sortColumn = m_sortColumn;
    s.ascending = m_ascending;
    s.groupColumns = m_model->groupColumns();
    return s;
}

bool GridView::applyLayout(const GridLayoutState& state)
{
    std::vector<std::string> names;
    for (const QString& n : m_model->columnNames())
        names.push_back(n.toStdString());
    if (state.names != names || state.columns.size() != names.size())
        return false;
    // The guard also keeps onSectionMoved from undoing these moves.
    m_revertingMove = true; // the saved order keeps frozen columns in front already
    // Each visual position from the left receives the column saved there. Positions already filled
    // are not disturbed by later moves.
    for (int visual = 0; visual < int(names.size()); ++visual) {
        for (int col = 0; col < int(names.size()); ++col) {
            if (state.columns[size_t(col)].visualIndex == visual) {
                m_header->moveSection(m_header->visualIndex(col), visual);
                break;
            }
        }
    }
    m_revertingMove = false;
    for (int col = 0; col < int(names.size()); ++col) {
        const GridLayoutState::Column& c = state.columns[size_t(col)];
        // A saved width of 0 keeps the current width, and a saved hidden flag is honoured only for
        // hideable columns.
        if (c.width > 0)
            m_header->resizeSection(col, c.width);
        m_header->setSectionHidden(col, c.hidden && canHideColumn(col));
    }
    m_sortColumn = state.sortColumn;
    m_ascending = state.ascending;
    // Changed grouping regroups and sorts. Otherwise a saved sort column of 0 or more is sorted
    // again.
    if (state.groupColumns != m_model->groupColumns())
        setGroupColumns(state.groupColumns); // sorts again with the groups
    else if (m_sortColumn >= 0)
        sortRows();
    layoutFilterBar();
    return true;
}

bool GridView::saveLayout(const std::string& name, pf::ProfileStore* store) const
{
    // Without a store given, the default store is used, and the result is false when there is none
    // either.
    if (!store)
        store = GridLayoutState::defaultStore();
    return store && captureLayout().save(*store, name);
}

bool GridView::loadLayout(const std::string& name, pf::ProfileStore* store)
{
    if (!store)
        store = GridLayoutState::defaultStore();
    if (!store)
        return false;
    std::vector<std::string> names;
    for (const QString& n : m_model->columnNames())
        names.push_back(n.toStdString());
    // The current column names go to load, and nothing is applied when no state comes back or
    // applyLayout refuses it.
    const std::optional<GridLayoutState> state = GridLayoutState::load(*store, name, names);
    return state && applyLayout(*state);
}

} // namespace ui

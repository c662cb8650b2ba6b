#include "ui/grid_view.h"

#include "ui/grid_view_detail.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

// Grouping: the group-by box, group captions and which groups are open,
// kept by key across refills and opened in slices when there are many.

namespace ui {

namespace detail {

GroupByBox::GroupByBox(GridView* view) : QWidget(view), m_view(view)
{
    setMinimumHeight(fontMetrics().height() + 14);
    setMouseTracking(false);
}

QSize GroupByBox::sizeHint() const { return QSize(200, fontMetrics().height() + 14); }

std::vector<QRect> GroupByBox::chipRects() const
{
    std::vector<QRect> out;
    int x = 6;
    int level = 0;
    const int h = fontMetrics().height() + 6;
    for (int col : m_view->groupColumns()) {
        const int w = fontMetrics().horizontalAdvance(chipText(col)) + 16;
        out.emplace_back(x, 3 + std::min(level, 2) * 2, w, h - 4);
        x += w + 8;
        ++level;
    }
    return out;
}

int GroupByBox::insertPositionAt(const QPoint& pos) const
{
    const std::vector<QRect> chips = chipRects();
    for (size_t i = 0; i < chips.size(); ++i)
        if (pos.x() < chips[i].center().x())
            return int(i);
    return int(chips.size());
}

QString GroupByBox::chipText(int column) const { return m_view->model().columnName(column).simplified(); }

void GroupByBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor background = palette().color(QPalette::Dark).lighter(150);
    p.fillRect(rect(), background);
    const std::vector<int> cols = m_view->groupColumns();
    if (cols.empty()) {
        // The hint's colour follows the band, not the theme's text: a dark
        // theme's light text vanished on the lightened band.
        p.setPen(background.lightness() > 128 ? QColor(70, 70, 70) : QColor(215, 215, 215));
        p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   tr("Drag a column header here to group by that column"));
        return;
    }
    const std::vector<QRect> chips = chipRects();
    for (size_t i = 0; i < chips.size(); ++i) {
        p.fillRect(chips[i], palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(chips[i].adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(chips[i], Qt::AlignCenter, chipText(cols[i]));
    }
}

void GroupByBox::mousePressEvent(QMouseEvent* event)
{
    m_dragColumn = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const std::vector<QRect> chips = chipRects();
    const std::vector<int> cols = m_view->groupColumns();
    for (size_t i = 0; i < chips.size() && i < cols.size(); ++i)
        if (chips[i].contains(event->position().toPoint()))
            m_dragColumn = cols[i];
    m_pressPos = event->position().toPoint();
}

void GroupByBox::mouseReleaseEvent(QMouseEvent* event)
{
    const int column = m_dragColumn;
    m_dragColumn = -1;
    if (column < 0 || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (!rect().contains(pos))
        m_view->ungroupColumn(column);
    else if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        m_view->groupByColumn(column, insertPositionAt(pos));
}

} // namespace detail

void GridView::onRegrouped()
{
    if (m_groupBox)
        m_groupBox->update();
    if (!m_refiltering) // refilter() goes on with the new groups itself
        refilter();
}

QString GridView::groupKey(int rowId) const
{
    QString key;
    for (int id = rowId; m_model->isAutoGroup(id); id = m_model->parentOf(id)) {
        const int col = m_model->groupColumnOf(id);
        key.prepend(QString::number(col) + QLatin1Char('=') + m_model->text(id, col) + QChar(0x1f));
    }
    return key;
}

void GridView::restoreExpansion()
{
    ++m_expandGeneration; // a pass still opening groups gives way to this one
    if (m_model->groupColumns().empty()) {
        settleExpansion();
        return;
    }
    std::vector<int> groups;
    for (int id : m_model->preorder())
        if (m_model->isAutoGroup(id))
            groups.push_back(id);
    if (groups.size() <= kGroupsOpenedAtOnce) {
        m_restoringExpansion = true;
        m_tree->expandAll();
        m_restoringExpansion = false;
        collapseUserClosed(groups);
        settleExpansion();
        return;
    }
    // Thousands of groups take the view a long time to open at once (every
    // group's rows are mapped and laid out). They are opened top down in
    // slices of a few milliseconds with the event loop running between, so
    // the window keeps answering; isSettling() holds until the last slice.
    collapseUserClosed(groups);
    m_toExpand = std::move(groups);
    m_expandAt = 0;
    m_settling = true;
    m_tree->layoutNow();
    nextExpandSlice();
}

void GridView::collapseUserClosed(const std::vector<int>& groups)
{
    if (m_collapsed.empty())
        return;
    m_restoringExpansion = true;
    for (int id : groups) {
        if (!m_collapsed.count(groupKey(id)))
            continue;
        const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(id, 0));
        if (index.isValid())
            m_tree->collapse(index);
    }
    m_restoringExpansion = false;
}

void GridView::expandSlice(uint64_t generation)
{
    if (generation != m_expandGeneration)
        return;
    QElapsedTimer clock;
    clock.start();
    m_restoringExpansion = true;
    m_tree->holdGeometries(true);
    while (m_expandAt < m_toExpand.size() && clock.nsecsElapsed() < kExpandSliceNs) {
        const int id = m_toExpand[m_expandAt++];
        // A group the user closed meanwhile stays closed.
        if (!m_model->isAutoGroup(id) || (!m_collapsed.empty() && m_collapsed.count(groupKey(id))))
            continue;
        const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(id, 0));
        if (index.isValid())
            m_tree->expand(index);
    }
    m_tree->holdGeometries(false);
    m_restoringExpansion = false;
    if (m_expandAt < m_toExpand.size())
        nextExpandSlice();
    else
        settleExpansion();
}

void GridView::nextExpandSlice()
{
    // A timer rather than a posted call: input and other timers due meanwhile
    // go first.
    QTimer::singleShot(1, this, [this, generation = m_expandGeneration] { expandSlice(generation); });
}

void GridView::settleExpansion()
{
    m_toExpand.clear();
    m_expandAt = 0;
    if (!m_settling)
        return;
    m_settling = false;
    emit expansionSettled();
}

void GridView::setGroupColumns(std::vector<int> columns)
{
    m_model->setGroupColumns(std::move(columns)); // regroups at once when they changed
    m_groupBox->update();
}

std::vector<int> GridView::groupColumns() const { return m_model->groupColumns(); }

void GridView::groupByColumn(int column, int position)
{
    if (column < 0 || column >= m_model->columns())
        return;
    std::vector<int> cols = m_model->groupColumns();
    const auto it = std::find(cols.begin(), cols.end(), column);
    if (it != cols.end()) {
        if (position > int(it - cols.begin()))
            --position; // the column leaves its old place first
        cols.erase(it);
    }
    if (position < 0 || position > int(cols.size()))
        position = int(cols.size());
    cols.insert(cols.begin() + position, column);
    setGroupColumns(std::move(cols));
}

void GridView::ungroupColumn(int column)
{
    std::vector<int> cols = m_model->groupColumns();
    cols.erase(std::remove(cols.begin(), cols.end(), column), cols.end());
    setGroupColumns(std::move(cols));
}

void GridView::setGroupByBoxVisible(bool on) { m_groupBox->setVisible(on); }

bool GridView::groupByBoxVisible() const { return !m_groupBox->isHidden(); }

QWidget* GridView::groupByBox() const { return m_groupBox; }

QString GridView::groupCaption(int rowId) const
{
    if (!m_model->isAutoGroup(rowId))
        return m_model->text(rowId, 0);
    const int col = m_model->groupColumnOf(rowId);
    return QStringLiteral("%1: %2 (%3)")
        .arg(m_model->columnName(col).simplified(), m_model->text(rowId, col))
        .arg(m_model->groupCount(rowId));
}

bool GridView::isGroupExpanded(int rowId) const
{
    const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(rowId, 0));
    return index.isValid() && m_tree->isExpanded(index);
}

void GridView::setGroupExpanded(int rowId, bool expanded)
{
    const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(rowId, 0));
    if (index.isValid())
        m_tree->setExpanded(index, expanded); // the expanded/collapsed signal records it
}

void GridView::expandAll(bool expand)
{
    m_collapsed.clear();
    if (expand && !m_model->groupColumns().empty()) {
        restoreExpansion(); // many groups open in slices
        return;
    }
    if (!expand)
        for (int id : m_model->preorder())
            if (m_model->isAutoGroup(id))
                m_collapsed.insert(groupKey(id));
    ++m_expandGeneration;
    m_restoringExpansion = true;
    if (expand)
        m_tree->expandAll(); // the owner's own groups
    else
        m_tree->collapseAll();
    m_restoringExpansion = false;
    settleExpansion();
}

} // namespace ui

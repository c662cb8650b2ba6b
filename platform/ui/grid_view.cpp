#include "ui/grid_view.h"

#include "ui/grid_time.h"
#include "ui/grid_view_detail.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

// The view's construction, sorting, filtering and the rows it shows; its
// painting, keys and mouse, grouping and column layout are in the
// grid_view_*.cpp files beside this one.

namespace ui {

GridView::GridView(QWidget* parent)
    : QWidget(parent), m_model(new GridModel(this)), m_proxy(new detail::GridProxy(this)),
      m_tree(new detail::GridTree(this)), m_header(new detail::GridHeader(this)),
      m_delegate(new detail::GridDelegate(this)), m_filterBar(nullptr)
{
    // Connected before the proxy's own slots so a new row's visibility is
    // known when the proxy asks for it. A new row is judged by the filter bar
    // only: the row filter may depend on the rows above and runs in refilter().
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        const int parentId = parent.isValid() ? m_model->rowIdOf(parent) : GridModel::kRoot;
        for (int pos = first; pos <= last; ++pos) {
            const int id = m_model->idAt(pos, parentId);
            if (id < 0)
                continue;
            if (size_t(id) >= m_hidden.size())
                m_hidden.resize(size_t(id) + 1, 0);
            m_hidden[size_t(id)] = hiddenByFilterBar(id) ? 1 : 0;
        }
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_hidden.clear();
        // A regroup resets the model too: the edits stay (with the focus and
        // the text being typed) unless the column count changed.
        if (m_filterEdits.size() == size_t(m_model->columns()))
            return;
        m_filterTexts.resize(size_t(m_model->columns()));
        for (QLineEdit* e : m_filterEdits)
            delete e;
        m_filterEdits.clear();
        for (int col = 0; col < m_model->columns(); ++col) {
            auto* edit = new QLineEdit(m_filterBar);
            edit->setText(m_filterTexts[size_t(col)]);
            edit->setPlaceholderText(m_filterEmptyText);
            connect(edit, &QLineEdit::textEdited, this, [this, col](const QString& t) { setFilterBarText(col, t); });
            m_filterEdits.push_back(edit);
        }
        layoutFilterBar();
    });
    connect(m_model, &GridModel::regrouped, this, &GridView::onRegrouped);
    // Rows an owner adds one by one, without a filter pass, get their
    // columns' widths once the adding is done.
    const auto fitLater = [this] {
        if (m_cellFitPending)
            return;
        m_cellFitPending = true;
        QTimer::singleShot(0, this, [this] {
            m_cellFitPending = false;
            fitCellTexts();
        });
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, fitLater);
    connect(m_model, &QAbstractItemModel::modelReset, this, fitLater);
    m_proxy->setSourceModel(m_model);

    m_filterBar = new QWidget(m_tree);
    m_filterBar->setMinimumHeight(QLineEdit().sizeHint().height());
    m_filterBar->hide();

    m_tree->setHeader(m_header);
    m_tree->setModel(m_proxy);
    // New columns and renamed ones get room for their header's text.
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this] { fitHeaderTexts(); });
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, [this] { fitHeaderTexts(); });
    m_tree->setItemDelegate(m_delegate);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSortingEnabled(false);
    m_header->setSectionsMovable(true);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_header->setStretchLastSection(false);
    m_header->setMinimumSectionSize(1); // computed widths may be narrower than the style's minimum
    m_header->setDefaultAlignment(Qt::AlignCenter);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (!m_suppressHeaderClick)
            clickHeader(column);
    });
    connect(m_header, &QHeaderView::sectionMoved, this, &GridView::onSectionMoved);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // A column is never narrower than its header's text, however it got
        // its width (the owner, a saved layout, the user's drag); 0 stays the
        // owner's way of folding a column away.
        if (!m_fittingHeaders && width > 0) {
            const int need = headerTextWidth(column);
            if (width < need) {
                m_fittingHeaders = true;
                m_header->resizeSection(column, need);
                m_fittingHeaders = false;
            }
        }
        layoutFilterBar();
        if (m_autoSize && !m_applyingAutoSize)
            captureAutoSizeBase(); // the user's new width becomes its share
    });
    connect(m_header, &QWidget::customContextMenuRequested, this,
            qOverload<const QPoint&>(&GridView::showColumnChooser));
    const auto noteExpansion = [this](const QModelIndex& index, bool expanded) {
        if (m_restoringExpansion)
            return;
        const int id = m_model->rowIdOf(m_proxy->mapToSource(index));
        if (!m_model->isAutoGroup(id))
            return;
        if (expanded)
            m_collapsed.erase(groupKey(id));
        else
            m_collapsed.insert(groupKey(id));
    };
    connect(m_tree, &QTreeView::expanded, this, [noteExpansion](const QModelIndex& i) { noteExpansion(i, true); });
    connect(m_tree, &QTreeView::collapsed, this, [noteExpansion](const QModelIndex& i) { noteExpansion(i, false); });

    m_groupBox = new detail::GroupByBox(this);
    m_groupBox->hide();

    m_rowHeader = new detail::RowHeader(this, m_tree);
    m_rowHeader->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupBox);
    auto* rows = new QHBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(m_rowHeader);
    rows->addWidget(m_tree);
    layout->addLayout(rows);
}

GridView::~GridView()
{
    // The tree, its header and the filter bar call back into this view; they
    // go first, while the view is still whole.
    m_model->disconnect(this);
    m_filterEdits.clear();
    m_filterBar = nullptr;
    delete m_rowHeader; // it watches the tree
    m_rowHeader = nullptr;
    delete m_tree;
    m_tree = nullptr;
}

QTreeView* GridView::tree() const { return m_tree; }

void GridView::setSortState(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending;
}

void GridView::sortRows()
{
    m_model->flush();
    m_header->setSortIndicator(m_sortColumn, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_proxy->sort(m_sortColumn, Qt::AscendingOrder); // the compare rule carries the direction
}

void GridView::clickHeader(int column)
{
    onHeaderColumnClick(column);
    sortRows();
    emit headerClicked(column);
}

void GridView::onHeaderColumnClick(int column)
{
    if (column == m_sortColumn) {
        m_ascending = !m_ascending;
    } else {
        m_sortColumn = column;
        m_ascending = true;
    }
}

int GridView::compareRows(int rowA, int rowB, int column) const
{
    const QString a = m_model->text(rowA, column);
    const QString b = m_model->text(rowB, column);
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    int r;
    if (const std::optional<int> t = compareCellTimes(a, b))
        r = *t;
    else if (okA && okB)
        r = x < y ? -1 : (x > y ? 1 : 0);
    else
        r = QString::localeAwareCompare(a, b);
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return m_ascending ? r : -r;
}

void GridView::setRowFilter(RowFilter filter)
{
    m_rowFilter = std::move(filter);
    refilter();
}

void GridView::setFilterBarVisible(bool on)
{
    m_filterBarOn = on;
    m_filterBar->setVisible(on);
    m_tree->relayout();
    layoutFilterBar();
    refilter();
}

void GridView::setFilterBarText(int column, const QString& text)
{
    if (column < 0 || column >= m_model->columns())
        return;
    if (m_filterTexts.size() < size_t(m_model->columns()))
        m_filterTexts.resize(size_t(m_model->columns()));
    m_filterTexts[size_t(column)] = text;
    if (size_t(column) < m_filterEdits.size() && m_filterEdits[size_t(column)]->text() != text)
        m_filterEdits[size_t(column)]->setText(text);
    refilter();
}

void GridView::setFilterBarEmptyText(const QString& text)
{
    m_filterEmptyText = text;
    for (QLineEdit* edit : m_filterEdits)
        edit->setPlaceholderText(text);
}

QString GridView::filterBarText(int column) const
{
    return column >= 0 && size_t(column) < m_filterTexts.size() ? m_filterTexts[size_t(column)] : QString();
}

bool GridView::isRowHiddenByFilterBar(int rowId, int column, const QString& filter) const
{
    return !m_model->text(rowId, column).contains(filter, Qt::CaseInsensitive);
}

bool GridView::hiddenByFilterBar(int rowId) const
{
    if (!m_filterBarOn)
        return false;
    for (size_t col = 0; col < m_filterTexts.size() && int(col) < m_model->columns(); ++col)
        if (!m_filterTexts[col].isEmpty() && isRowHiddenByFilterBar(rowId, int(col), m_filterTexts[col]))
            return true;
    return false;
}

void GridView::refilter()
{
    m_refiltering = true;
    m_model->flush(); // may regroup
    m_refiltering = false;
    const std::vector<int> rows = m_model->preorder();
    int maxId = -1;
    for (int id : rows)
        maxId = std::max(maxId, id);
    m_hidden.assign(size_t(maxId + 1), 0);
    beginFilterPass();
    bool grouped = false;
    for (int id : rows) { // top to bottom: a filter may remember the rows above
        if (m_model->isAutoGroup(id)) {
            grouped = true; // judged by its rows below
            continue;
        }
        m_hidden[size_t(id)] = ((m_rowFilter && m_rowFilter(id)) || hiddenByFilterBar(id)) ? 1 : 0;
    }
    if (grouped) {
        // Bottom up, so inner groups are settled before the groups around them:
        // a group none of whose rows is shown is not shown either.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (!m_model->isAutoGroup(*it))
                continue;
            bool any = false;
            for (int child : m_model->childrenOf(*it))
                any = any || !m_hidden[size_t(child)];
            m_hidden[size_t(*it)] = any ? 0 : 1;
        }
    }
    m_proxy->refilter();
    if (m_sortColumn >= 0)
        sortRows();
    restoreExpansion();
    fitCellTexts();
}

bool GridView::takeRows(GridModel& built)
{
    m_refiltering = true; // a regroup's own filter pass waits for the one below
    const bool taken = m_model->adoptRows(built);
    m_refiltering = false;
    refilter();
    return taken;
}

bool GridView::isRowShown(int rowId) const
{
    if (!m_model->isRow(rowId))
        return false;
    for (int id = rowId; id != GridModel::kRoot; id = m_model->parentOf(id))
        if (size_t(id) < m_hidden.size() && m_hidden[size_t(id)])
            return false;
    return true;
}

std::vector<int> GridView::shownRows() const
{
    std::vector<int> out;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int n = m_proxy->rowCount(parent);
        for (int row = 0; row < n; ++row) {
            const QModelIndex index = m_proxy->index(row, 0, parent);
            out.push_back(m_model->rowIdOf(m_proxy->mapToSource(index)));
            walk(index);
        }
    };
    walk(QModelIndex());
    return out;
}

} // namespace ui

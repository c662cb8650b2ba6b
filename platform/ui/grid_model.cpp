/*
 * Keeps a tree of rows for a Qt grid in one vector indexed by row id, reusing the ids of freed
 * rows, and serves it through QAbstractItemModel. Each row records its parent and its position in
 * the parent's child list, and views address rows by that position. Cell writes do not notify
 * views at once: they widen one dirty span per parent, and flush turns each span into a single
 * dataChanged, either on a zero-delay timer or when called. When group columns are set, the rows
 * the owner put at the top are kept in their own order, and the shown top level is rebuilt as
 * group rows the model makes itself, each followed by its members. Every regroup resets the model.
 * Merged cell ranges sit in a slot table that the cells refer to by number.
 */
#include "ui/grid_model.h"

#include "pf/log.h"

#include <QBrush>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Returned by childrenOf for a missing parent, so callers still get a reference that outlives the
// call.
const std::vector<int> kNoRows;

// A group key with its number read once: groups sort by number when both
// keys are numbers, numbers before texts, texts regardless of case first.
struct GroupKey {
    QString text;
    double number = 0;
    bool isNumber = false;
};

// Example: "9" and "10" are both numbers, so "9" comes first, where text order would put "10"
// first. For "A" and "a" the case-insensitive compare ties, and the case-sensitive compare then
// puts "A" first, so equal-looking keys still get a fixed order.
bool keyBefore(const GroupKey& a, const GroupKey& b)
{
    if (a.isNumber && b.isNumber)
        return a.number < b.number;
    if (a.isNumber != b.isNumber)
        return a.isNumber;
    const int r = a.text.compare(b.text, Qt::CaseInsensitive);
    return r != 0 ? r < 0 : a.text < b.text;
}

// Used by alignment to right-align numeric values. Only the integer types and Double count here.
bool isNumberKind(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

// Example: 1234.5 shows as "1234.50" and -0.004 as "0.00". Infinity and NaN show as empty text.
// Types other than Double and Float use QVariant::toString.
QString GridModel::shownText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double x = value.toDouble();
        if (!std::isfinite(x))
            return QString();
        // Two decimals, and never "-0.00" for a figure that rounds to zero.
        QString text = QString::number(x, 'f', 2);
        return text == QLatin1String("-0.00") ? QStringLiteral("0.00") : text;
    }
    default:
        return value.toString();
    }
}

GridModel::GridModel(QObject* parent) : QAbstractItemModel(parent) {}

GridModel::~GridModel() = default;

// The flush comes first so that pending spans, which name old column numbers, go out before the
// reset. Live rows keep their cells in the columns that remain, get empty cells in new columns and
// lose the cells of dropped columns. Freed rows have no cells and are skipped.
void GridModel::setColumns(const QStringList& names)
{
    flush();
    beginResetModel();
    m_columns = names;
    // Merges name columns by number; a new column set starts without them.
    m_merges.clear();
    for (Row& r : m_rows) {
        if (!r.alive)
            continue;
        r.cells.resize(size_t(names.size()));
        for (Cell& c : r.cells)
            c.merge = -1;
    }
    endResetModel();
    // Group columns past the new count are dropped. A regroup runs only if that actually removed
    // one.
    std::vector<int> kept;
    for (int col : m_groupColumns)
        if (col < columns())
            kept.push_back(col);
    if (kept != m_groupColumns)
        setGroupColumns(std::move(kept));
}

// Out-of-range columns are ignored. Only the one header section is told to repaint.
void GridModel::setColumnName(int column, const QString& name)
{
    if (column < 0 || column >= columns())
        return;
    m_columns[column] = name;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString GridModel::columnName(int column) const
{
    return column >= 0 && column < columns() ? m_columns[column] : QString();
}

// A parent id of kRoot means the shown top list, which holds the group rows while grouped. The
// parent must be a live row. The returned reference is into m_rows and is lost if m_rows grows.
std::vector<int>& GridModel::siblings(int parentId)
{
    return parentId == kRoot ? m_top : m_rows[size_t(parentId)].children;
}

// Keeps each row's pos equal to its index in its parent's list, which indexOf and the dirty spans
// rely on. A negative start counts as zero.
void GridModel::renumber(std::vector<int>& list, int from)
{
    for (size_t i = size_t(std::max(from, 0)); i < list.size(); ++i)
        m_rows[size_t(list[i])].pos = int(i);
}

// insertRow clamps the very large position to the end of the list.
int GridModel::addRow(int parentId) { return insertRow(INT32_MAX, parentId); }

// The most recently freed id is reused first. Appending may reallocate m_rows, so any Row
// reference held across this call is lost.
int GridModel::newRow(int cellCount)
{
    int id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        id = int(m_rows.size());
        m_rows.emplace_back();
    }
    Row& r = m_rows[size_t(id)];
    r = Row{};
    r.alive = true;
    r.cells.resize(size_t(cellCount));
    ++m_liveRows;
    return id;
}

// Returns the new row id, or -1 when the parent is missing or is a group row the model made.
// Example: while grouped with three group rows at the top, inserting at position 1 shows the row
// at position 3 of the top list, places it at index 1 of the owner's order, and queues a regroup
// that moves it into its group.
int GridModel::insertRow(int position, int parentId)
{
    if (parentId != kRoot && !isRow(parentId)) {
        pf::logLine(0, "GridModel: insert under a missing row");
        return -1;
    }
    if (isAutoGroup(parentId)) {
        pf::logLine(0, "GridModel: insert under a group row the grid made; refused");
        return -1;
    }
    flushSpans(); // pending spans name positions that are about to shift
    const bool grouped = parentId == kRoot && !m_groupColumns.empty();
    std::vector<int>& list = siblings(parentId);
    // Grouped, a new top row shows at the end until the next regroup puts it
    // in its group; its place in the owner's order is kept apart.
    const int pos = grouped ? int(list.size()) : std::clamp(position, 0, int(list.size()));
    const QModelIndex parentIndex = parentId == kRoot ? QModelIndex() : indexOf(parentId, 0);
    beginInsertRows(parentIndex, pos, pos);
    const int id = newRow(columns());
    m_rows[size_t(id)].parent = parentId;
    std::vector<int>& list2 = siblings(parentId); // m_rows may have grown
    list2.insert(list2.begin() + pos, id);
    // Rows after the new one shift down by one.
    renumber(list2, pos);
    if (grouped) {
        // The owner's order is clamped on its own, since it can be longer or shorter than the
        // shown top list.
        const int ownerPos = std::clamp(position, 0, int(m_ownerTop.size()));
        m_ownerTop.insert(m_ownerTop.begin() + ownerPos, id);
    }
    endInsertRows();
    if (grouped)
        needRegroup();
    return id;
}

// Merges are dropped first because that reads the row's cells, which the reset below wipes.
// Children are freed recursively. Their ids are not removed from any list because the list belongs
// to the row being reset.
void GridModel::freeRow(int rowId)
{
    dropMerges(rowId);
    Row& r = m_rows[size_t(rowId)];
    for (int child : r.children)
        freeRow(child);
    r = Row{};
    m_free.push_back(rowId);
    --m_liveRows;
}

// Returns false for missing rows and for group rows the model made. isOwnerTop is read before the
// row is freed, because it needs the row's parent. The owner's order is searched linearly to find
// the row.
bool GridModel::removeRow(int rowId)
{
    if (!isRow(rowId))
        return false;
    if (m_rows[size_t(rowId)].autoGroup) {
        pf::logLine(0, "GridModel: a group row the grid made cannot be removed; refused");
        return false;
    }
    flushSpans();
    const bool ownerTop = !m_groupColumns.empty() && isOwnerTop(rowId);
    const int parentId = m_rows[size_t(rowId)].parent;
    const int pos = m_rows[size_t(rowId)].pos;
    const QModelIndex parentIndex = parentId == kRoot ? QModelIndex() : indexOf(parentId, 0);
    beginRemoveRows(parentIndex, pos, pos);
    std::vector<int>& list = siblings(parentId);
    list.erase(list.begin() + pos);
    renumber(list, pos);
    freeRow(rowId);
    if (ownerTop) {
        const auto it = std::find(m_ownerTop.begin(), m_ownerTop.end(), rowId);
        if (it != m_ownerTop.end())
            m_ownerTop.erase(it);
    }
    endRemoveRows();
    if (ownerTop)
        needRegroup(); // its group's count changed, or the group is empty now
    return true;
}

// Pending spans are discarded because the reset repaints everything. Columns, group columns and
// the font table are kept.
void GridModel::clearRows()
{
    m_dirty.clear();
    m_pendingWrites = 0;
    beginResetModel();
    m_rows.clear();
    m_free.clear();
    m_top.clear();
    m_ownerTop.clear();
    m_merges.clear();
    m_regroupNeeded = false;
    m_liveRows = 0;
    endResetModel();
}

// Takes over the rows of a model filled separately and leaves that model empty with the same
// columns. Example: the other model has the same group columns and no regroup pending, so its
// group rows are used as they are, inside one reset. Otherwise the owner order is regrouped here.
// The font table moves along with the rows because cells refer to fonts by slot number.
bool GridModel::adoptRows(GridModel& built)
{
    if (&built == this)
        return true;
    if (built.columns() != columns()) {
        pf::logLine(0, "GridModel: rows of another column count refused");
        return false;
    }
    const bool takeGroups = built.m_groupColumns == m_groupColumns && !built.m_regroupNeeded;
    // The owner's order is the built model's top list when it is ungrouped, and its separate owner
    // list when it is grouped.
    std::vector<int> ownerOrder = built.m_groupColumns.empty() ? std::move(built.m_top) : std::move(built.m_ownerTop);
    m_dirty.clear();
    m_pendingWrites = 0;
    if (takeGroups)
        beginResetModel();
    m_rows = std::move(built.m_rows);
    m_free = std::move(built.m_free);
    m_fonts = std::move(built.m_fonts);
    m_merges = std::move(built.m_merges);
    m_liveRows = built.m_liveRows;
    if (takeGroups) {
        // Ungrouped here, the owner order becomes the shown top list. Grouped, the built model's
        // group rows are shown and the owner order is kept apart.
        m_top = m_groupColumns.empty() ? std::move(ownerOrder) : std::move(built.m_top);
        m_ownerTop = m_groupColumns.empty() ? std::vector<int>{} : std::move(ownerOrder);
    } else {
        // The built model's groups (if any) go in the regroup below, which
        // resets the model itself.
        m_top = std::move(built.m_top);
        m_ownerTop = std::move(ownerOrder);
    }
    // Any regroup the built model had pending is covered by the regroup below or by its groups
    // being taken over.
    m_regroupNeeded = false;
    built.m_rows.clear();
    built.m_free.clear();
    built.m_top.clear();
    built.m_ownerTop.clear();
    built.m_merges.clear();
    built.m_dirty.clear();
    built.m_pendingWrites = 0;
    built.m_liveRows = 0;
    built.m_regroupNeeded = false;
    if (!takeGroups) {
        regroupNow();
        return true;
    }
    endResetModel();
    // The group rows came in with the adopted rows, so listeners learn of the new groups.
    if (!m_groupColumns.empty())
        emit regrouped();
    return true;
}

// Freed ids fail the alive check even though they are still in range.
bool GridModel::isRow(int rowId) const
{
    return rowId >= 0 && size_t(rowId) < m_rows.size() && m_rows[size_t(rowId)].alive;
}

// A missing row reports kRoot as its parent, just like a top row does.
int GridModel::parentOf(int rowId) const { return isRow(rowId) ? m_rows[size_t(rowId)].parent : kRoot; }

int GridModel::positionOf(int rowId) const { return isRow(rowId) ? m_rows[size_t(rowId)].pos : -1; }

const std::vector<int>& GridModel::childrenOf(int parentId) const
{
    if (parentId == kRoot)
        return m_top;
    return isRow(parentId) ? m_rows[size_t(parentId)].children : kNoRows;
}

// Returns -1 when the position is out of range.
int GridModel::idAt(int position, int parentId) const
{
    const std::vector<int>& list = childrenOf(parentId);
    return position >= 0 && size_t(position) < list.size() ? list[size_t(position)] : -1;
}

// Walks the shown tree depth-first with an explicit stack, putting each parent before its
// children. Example: while grouped, the result is a group row, then its members and their
// children, then the next group row.
std::vector<int> GridModel::preorder() const
{
    std::vector<int> out;
    out.reserve(size_t(m_liveRows));
    std::vector<std::pair<const std::vector<int>*, size_t>> stack{{&m_top, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before a child list is pushed, because the push can move the
        // stack's storage and leave the bound reference dangling.
        const int id = (*list)[next++];
        out.push_back(id);
        const Row& r = m_rows[size_t(id)];
        if (!r.children.empty())
            stack.emplace_back(&r.children, 0);
    }
    return out;
}

QModelIndex GridModel::indexOf(int rowId, int column) const
{
    if (!isRow(rowId) || column < 0 || column >= columns())
        return {};
    const Row& r = m_rows[size_t(rowId)];
    // The internal id holds the parent id plus one, and rowIdOf and parent subtract that one
    // again.
    return createIndex(r.pos, column, quintptr(r.parent + 1));
}

// Indexes from other models give -1. The row is found by position, so an index made before rows
// shifted names whatever row now sits at that position.
int GridModel::rowIdOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    return idAt(index.row(), int(index.internalId()) - 1);
}

GridModel::Cell* GridModel::cellAt(int rowId, int column)
{
    if (!isRow(rowId) || column < 0 || column >= columns())
        return nullptr;
    std::vector<Cell>& cells = m_rows[size_t(rowId)].cells;
    // Example: a group row made for column 2 has three cells, so cellAt for column 4 of that row
    // is null and every accessor falls back to its default.
    return size_t(column) < cells.size() ? &cells[size_t(column)] : nullptr; // group rows keep only their key
}

const GridModel::Cell* GridModel::cellAt(int rowId, int column) const
{
    return const_cast<GridModel*>(this)->cellAt(rowId, column);
}

// The row must be live; callers check this through cellAt or isRow. Example: writes at position 2
// column 1 and position 5 column 4 under the same parent give one span covering positions 2..5 and
// columns 1..4. Later writes before the timer runs only widen the spans.
void GridModel::markDirty(int rowId, int column)
{
    const Row& r = m_rows[size_t(rowId)];
    auto [it, inserted] = m_dirty.try_emplace(r.parent, Span{r.pos, r.pos, column, column});
    if (!inserted) {
        Span& s = it->second;
        s.firstPos = std::min(s.firstPos, r.pos);
        s.lastPos = std::max(s.lastPos, r.pos);
        s.firstCol = std::min(s.firstCol, column);
        s.lastCol = std::max(s.lastCol, column);
    }
    ++m_pendingWrites;
    if (m_autoFlush && !m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, [this] { flush(); });
    }
}

// A pending regroup replaces the span flush, because its reset re-reads every cell. batchApplied
// reports the write count in both cases.
void GridModel::flush()
{
    m_flushQueued = false;
    if (m_regroupNeeded) {
        const int writes = m_pendingWrites;
        m_pendingWrites = 0;
        regroupNow(); // a reset: every cell is read again
        emit batchApplied(writes);
        return;
    }
    flushSpans();
}

// Called before rows are inserted or removed and before grouping changes, so the spans still name
// current positions.
void GridModel::flushSpans()
{
    if (m_dirty.empty())
        return;
    // Move the spans out first: a slot reacting to dataChanged may write again.
    std::unordered_map<int, Span> dirty;
    dirty.swap(m_dirty);
    const int writes = m_pendingWrites;
    m_pendingWrites = 0;
    for (const auto& [parentId, s] : dirty) {
        // Spans under a parent that has been freed are skipped.
        if (parentId != kRoot && !isRow(parentId))
            continue;
        const QModelIndex parentIndex = parentId == kRoot ? QModelIndex() : indexOf(parentId, 0);
        const int n = rowCount(parentIndex);
        // Example: a span over positions 3..7 under a parent with 5 rows becomes 3..4, and a span
        // over 6..7 is skipped. batchApplied is emitted even when every span was skipped.
        const int last = std::min(s.lastPos, n - 1);
        if (s.firstPos > last)
            continue;
        emit dataChanged(index(s.firstPos, s.firstCol, parentIndex), index(last, s.lastCol, parentIndex));
    }
    emit batchApplied(writes);
}

// Non-empty text marks the cell as owner-formatted so setValue leaves it alone. Empty text hands
// the text back to value formatting. This flag is set even when the text is unchanged.
void GridModel::setText(int rowId, int column, const QString& text)
{
    Cell* c = cellAt(rowId, column);
    if (!c)
        return;
    c->ownText = !text.isEmpty();
    if (c->text == text)
        return;
    c->text = text;
    markDirty(rowId, column);
    if (isGroupKeyCell(rowId, column))
        needRegroup();
}

QString GridModel::text(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c ? c->text : QString();
}

// Without owner text, the value is formatted by shownText. A regroup is queued only when the shown
// key text changes. Example: 12.0 then 12.001 both show "12.00", so no regroup happens.
void GridModel::setValue(int rowId, int column, const QVariant& value)
{
    Cell* c = cellAt(rowId, column);
    if (!c)
        return;
    c->value = value;
    if (c->ownText) {
        // The owner formatted the text itself (its instrument's decimals): the
        // value only sorts and filters.
        markDirty(rowId, column);
        return;
    }
    QString text = shownText(value);
    const bool keyChanged = c->text != text && isGroupKeyCell(rowId, column);
    c->text = std::move(text);
    markDirty(rowId, column);
    if (keyChanged)
        needRegroup();
}

QVariant GridModel::value(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c ? c->value : QVariant();
}

// Colours compare by their bgr field, so setting the same colour marks nothing dirty.
void GridModel::setTextColour(int rowId, int column, Rgb colour)
{
    Cell* c = cellAt(rowId, column);
    if (!c || c->fg == colour.bgr)
        return;
    c->fg = colour.bgr;
    markDirty(rowId, column);
}

void GridModel::setBackColour(int rowId, int column, Rgb colour)
{
    Cell* c = cellAt(rowId, column);
    if (!c || c->bg == colour.bgr)
        return;
    c->bg = colour.bgr;
    markDirty(rowId, column);
}

// Only the cells whose colour actually changes are marked dirty.
void GridModel::setRowColours(int rowId, Rgb text, Rgb back)
{
    for (int col = 0; col < columns(); ++col) {
        setTextColour(rowId, col, text);
        setBackColour(rowId, col, back);
    }
}

Rgb GridModel::textColour(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return Rgb{c ? c->fg : kDefaultColour};
}

Rgb GridModel::backColour(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return Rgb{c ? c->bg : kDefaultColour};
}

// An explicit colour wins. A cell left at the default is passed to the colour rule, with false for
// the text colour and true for the back colour. Missing cells get defaultColour().
Rgb GridModel::effectiveTextColour(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    if (!c)
        return defaultColour();
    if (c->fg != kDefaultColour || !m_colourRule)
        return Rgb{c->fg};
    return m_colourRule(rowId, column, false);
}

Rgb GridModel::effectiveBackColour(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    if (!c)
        return defaultColour();
    if (c->bg != kDefaultColour || !m_colourRule)
        return Rgb{c->bg};
    return m_colourRule(rowId, column, true);
}

// Equal fonts share one slot, found by a linear search. The table stops at 32000 entries so a slot
// fits the cell's int16_t. When full, -1 is returned and the cell ends up with no font.
int GridModel::fontSlot(const QFont& font)
{
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font)
            return int(i);
    if (m_fonts.size() >= 32000)
        return -1;
    m_fonts.push_back(font);
    return int(m_fonts.size()) - 1;
}

// The cell is marked dirty even when it already used this slot.
void GridModel::setFont(int rowId, int column, const QFont& font)
{
    Cell* c = cellAt(rowId, column);
    if (!c)
        return;
    c->font = int16_t(fontSlot(font));
    markDirty(rowId, column);
}

// Only the cell's slot number is reset; the font stays in the table.
void GridModel::clearFont(int rowId, int column)
{
    Cell* c = cellAt(rowId, column);
    if (!c || c->font < 0)
        return;
    c->font = -1;
    markDirty(rowId, column);
}

// The pointer is into the font table and is lost when a new font is added.
const QFont* GridModel::font(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c && c->font >= 0 ? &m_fonts[size_t(c->font)] : nullptr;
}

int GridModel::icon(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c ? c->icon : -1;
}

// The checks run in this order: button cells are centred, then any non-zero column alignment
// applies, then numeric values align right, and everything else aligns left.
Qt::Alignment GridModel::alignment(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    if (c && c->button)
        return Qt::AlignCenter;
    if (column >= 0 && size_t(column) < m_columnAlignment.size() && m_columnAlignment[size_t(column)] != 0)
        return Qt::Alignment(m_columnAlignment[size_t(column)]);
    if (c && isNumberKind(c->value))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The table grows with zeros, and zero means the column has no alignment set. The table is not
// tied to the column count, and no change is emitted here.
void GridModel::setColumnAlignment(int column, Qt::Alignment alignment)
{
    if (column < 0)
        return;
    if (size_t(column) >= m_columnAlignment.size())
        m_columnAlignment.resize(size_t(column) + 1, 0);
    m_columnAlignment[size_t(column)] = int(alignment);
}

void GridModel::setIcon(int rowId, int column, int iconIndex)
{
    Cell* c = cellAt(rowId, column);
    if (!c || c->icon == iconIndex)
        return;
    // The value is clamped so it fits the cell's int16_t.
    c->icon = int16_t(std::clamp(iconIndex, -1, 32000));
    markDirty(rowId, column);
}

// The caption replaces the cell text. A command id of zero reads back as no button.
void GridModel::setButton(int rowId, int column, int commandId, const QString& caption)
{
    Cell* c = cellAt(rowId, column);
    if (!c)
        return;
    c->button = commandId;
    c->text = caption;
    markDirty(rowId, column);
}

int GridModel::buttonCommand(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c ? c->button : 0;
}

void GridModel::setRowData(int rowId, std::any data)
{
    if (isRow(rowId))
        m_rows[size_t(rowId)].data = std::move(data);
}

// Null for missing rows and for rows with no payload. The pointer is into m_rows.
const std::any* GridModel::rowData(int rowId) const
{
    if (!isRow(rowId) || !m_rows[size_t(rowId)].data.has_value())
        return nullptr;
    return &m_rows[size_t(rowId)].data;
}

// The preview shows as column 0's tooltip and through PreviewRole, so only column 0 is marked
// dirty.
void GridModel::setPreview(int rowId, const QString& text)
{
    if (!isRow(rowId))
        return;
    m_rows[size_t(rowId)].preview = text;
    if (columns() > 0)
        markDirty(rowId, 0);
}

QString GridModel::preview(int rowId) const { return isRow(rowId) ? m_rows[size_t(rowId)].preview : QString(); }

// Group rows the model made keep their flag.
void GridModel::setGroup(int rowId, bool group)
{
    if (isRow(rowId) && !m_rows[size_t(rowId)].autoGroup)
        m_rows[size_t(rowId)].group = group;
}

bool GridModel::isGroup(int rowId) const { return isRow(rowId) && m_rows[size_t(rowId)].group; }

bool GridModel::isAutoGroup(int rowId) const { return isRow(rowId) && m_rows[size_t(rowId)].autoGroup; }

int GridModel::groupColumnOf(int rowId) const { return isAutoGroup(rowId) ? m_rows[size_t(rowId)].groupColumn : -1; }

int GridModel::groupCount(int rowId) const { return isAutoGroup(rowId) ? m_rows[size_t(rowId)].groupCount : 0; }

// True for rows sitting directly at the top, which includes new rows parked at the end before a
// regroup, and for rows directly under a group row the model made.
bool GridModel::isOwnerTop(int rowId) const
{
    if (!isRow(rowId) || m_rows[size_t(rowId)].autoGroup)
        return false;
    const int parent = m_rows[size_t(rowId)].parent;
    return parent == kRoot || m_rows[size_t(parent)].autoGroup;
}

bool GridModel::isGroupKeyCell(int rowId, int column) const
{
    return !m_groupColumns.empty() && std::find(m_groupColumns.begin(), m_groupColumns.end(), column) != m_groupColumns.end() &&
           isOwnerTop(rowId);
}

// Returns a copy of the owner's order: the shown top list when ungrouped, the separate owner list
// when grouped.
std::vector<int> GridModel::ownerTopRows() const { return m_groupColumns.empty() ? m_top : m_ownerTop; }

// Out-of-range and repeated columns are dropped, keeping the first occurrence. Example: {2, 7, 2,
// 0} with 5 columns becomes {2, 0}, grouping by column 2 first and then by column 0. An empty list
// ungroups the model.
void GridModel::setGroupColumns(std::vector<int> columns)
{
    std::vector<int> valid;
    for (int col : columns)
        if (col >= 0 && col < this->columns() && std::find(valid.begin(), valid.end(), col) == valid.end())
            valid.push_back(col);
    if (valid == m_groupColumns)
        return;
    flushSpans();
    // When grouping starts, the current top rows become the owner's order.
    if (m_groupColumns.empty())
        m_ownerTop = m_top; // not grouped until now: the top rows are the owner's
    m_groupColumns = std::move(valid);
    regroupNow();
}

// Does nothing when the model is ungrouped and no regroup is pending.
void GridModel::regroup()
{
    if (m_groupColumns.empty() && !m_regroupNeeded)
        return;
    flushSpans();
    regroupNow();
}

// The regroup itself runs in flush, so many key changes in a row cost one reset.
void GridModel::needRegroup()
{
    m_regroupNeeded = true;
    if (m_autoFlush && !m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, [this] { flush(); });
    }
}

// Group rows are reset directly rather than through freeRow, because freeRow would also free their
// children, which are the owner's rows. Ungrouped, the owner's order becomes the top list again
// with fresh parents and positions.
void GridModel::regroupNow()
{
    m_regroupNeeded = false;
    m_dirty.clear(); // the reset below repaints everything
    beginResetModel();
    for (size_t id = 0; id < m_rows.size(); ++id) {
        if (m_rows[id].alive && m_rows[id].autoGroup) {
            m_rows[id] = Row{};
            m_free.push_back(int(id));
            --m_liveRows;
        }
    }
    m_top.clear();
    if (m_groupColumns.empty()) {
        m_top.swap(m_ownerTop);
        m_ownerTop.clear();
        for (size_t i = 0; i < m_top.size(); ++i) {
            m_rows[size_t(m_top[i])].parent = kRoot;
            m_rows[size_t(m_top[i])].pos = int(i);
        }
    } else {
        buildGroups(m_ownerTop, 0, kRoot);
    }
    endResetModel();
    emit regrouped();
}

// Recurses once per group column. At the last level the owner's rows are attached in the order
// given. Example: keys "B", "10", "a", "9" give groups 9, 10, a, B. An empty key does not parse as
// a number, so it is treated as text and comes first among the texts.
void GridModel::buildGroups(const std::vector<int>& rows, size_t level, int parentId)
{
    const auto attach = [this](int id, int parent) {
        std::vector<int>& list = siblings(parent);
        m_rows[size_t(id)].parent = parent;
        m_rows[size_t(id)].pos = int(list.size());
        list.push_back(id);
    };
    if (level == m_groupColumns.size()) {
        for (int id : rows)
            attach(id, parentId);
        return;
    }
    const int column = m_groupColumns[level];
    // Buckets in the order their keys first appear, then sorted by key.
    std::unordered_map<QString, size_t> bucketOf;
    std::vector<std::pair<GroupKey, std::vector<int>>> buckets;
    bucketOf.reserve(rows.size());
    for (int id : rows) {
        // Owner rows have a full set of cells, so the key column is always present in them.
        const QString& key = m_rows[size_t(id)].cells[size_t(column)].text;
        const auto [it, inserted] = bucketOf.try_emplace(key, buckets.size());
        if (inserted) {
            GroupKey k{key};
            k.number = key.toDouble(&k.isNumber);
            buckets.emplace_back(std::move(k), std::vector<int>{});
        }
        buckets[it->second].second.push_back(id);
    }
    // The stable sort keeps first-appearance order between keys that compare equal, such as "1"
    // and "1.0".
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const auto& a, const auto& b) { return keyBefore(a.first, b.first); });
    for (auto& [groupKey, members] : buckets) {
        const QString& key = groupKey.text;
        // A group row holds only its key cell: it shows one caption, and a
        // regroup of many groups stays cheap. May move m_rows: no references
        // are held across it.
        const int group = newRow(column + 1);
        Row& g = m_rows[size_t(group)];
        g.group = true;
        g.autoGroup = true;
        g.groupColumn = column;
        // The count covers the owner rows in the bucket at every deeper level. Example: with two
        // group columns, a group holding five rows split over two subgroups has a count of 5.
        g.groupCount = int(members.size());
        g.cells[size_t(column)].text = key;
        attach(group, parentId);
        buildGroups(members, level + 1, group);
    }
}

// Merges a rectangle of sibling rows, from the first row's position to the last row's, across the
// given columns. It is refused for group rows the model made, for rows under different parents,
// for a reversed order, for a single cell, and for any cell already in a merge. The range stores
// row ids taken at merge time.
bool GridModel::mergeCells(int firstRowId, int lastRowId, int firstColumn, int lastColumn)
{
    if (!isRow(firstRowId) || !isRow(lastRowId) || firstColumn < 0 || lastColumn < firstColumn ||
        lastColumn >= columns())
        return false;
    const Row& first = m_rows[size_t(firstRowId)];
    const Row& last = m_rows[size_t(lastRowId)];
    if (first.autoGroup || last.autoGroup || first.parent != last.parent || first.pos > last.pos)
        return false;
    if (firstRowId == lastRowId && firstColumn == lastColumn)
        return false;
    const std::vector<int>& list = childrenOf(first.parent);
    MergeRange range{{list.begin() + first.pos, list.begin() + last.pos + 1}, firstColumn, lastColumn};
    for (int id : range.rows)
        for (int col = firstColumn; col <= lastColumn; ++col)
            if (m_rows[size_t(id)].cells[size_t(col)].merge >= 0)
                return false;
    // The first emptied slot is reused, otherwise a new slot is added at the end.
    size_t slot = 0;
    while (slot < m_merges.size() && !m_merges[slot].rows.empty())
        ++slot;
    if (slot == m_merges.size())
        m_merges.emplace_back();
    for (int id : range.rows) {
        for (int col = firstColumn; col <= lastColumn; ++col) {
            m_rows[size_t(id)].cells[size_t(col)].merge = int(slot);
            markDirty(id, col);
        }
    }
    m_merges[slot] = std::move(range);
    return true;
}

// Any cell of the range undoes the whole merge. The slot is emptied rather than erased, so other
// cells' slot numbers stay valid. Rows freed since the merge are skipped.
void GridModel::unmergeCells(int rowId, int column)
{
    const Cell* c = cellAt(rowId, column);
    if (!c || c->merge < 0)
        return;
    const size_t slot = size_t(c->merge);
    MergeRange range = std::move(m_merges[slot]);
    m_merges[slot] = MergeRange{};
    for (int id : range.rows) {
        if (!isRow(id))
            continue;
        for (int col = range.firstColumn; col <= range.lastColumn; ++col) {
            m_rows[size_t(id)].cells[size_t(col)].merge = -1;
            markDirty(id, col);
        }
    }
}

// Works like unmergeCells but marks nothing dirty, since the row is being removed inside a row
// removal.
void GridModel::dropMerges(int rowId)
{
    for (int col = 0; col < int(m_rows[size_t(rowId)].cells.size()); ++col) {
        const int slot = m_rows[size_t(rowId)].cells[size_t(col)].merge;
        if (slot < 0)
            continue;
        MergeRange range = std::move(m_merges[size_t(slot)]);
        m_merges[size_t(slot)] = MergeRange{};
        for (int id : range.rows)
            if (isRow(id))
                for (int c = range.firstColumn; c <= range.lastColumn; ++c)
                    m_rows[size_t(id)].cells[size_t(c)].merge = -1;
    }
}

// The pointer is into the slot table and is lost when a merge appends a slot.
const GridModel::MergeRange* GridModel::mergeAt(int rowId, int column) const
{
    const Cell* c = cellAt(rowId, column);
    return c && c->merge >= 0 ? &m_merges[size_t(c->merge)] : nullptr;
}

// The rule can change any cell left at the default colour, so every cell is touched.
void GridModel::setColourRule(ColourRule rule)
{
    m_colourRule = std::move(rule);
    touchAll();
}

// Marking each list's first row at column 0 and its last row at the last column widens that
// parent's span over the whole list. Example: a top list of 40 rows gives one dataChanged for
// positions 0..39 across all columns.
void GridModel::touchAll()
{
    if (columns() == 0)
        return;
    const auto touch = [this](const std::vector<int>& list) {
        if (!list.empty()) {
            markDirty(list.front(), 0);
            markDirty(list.back(), columns() - 1);
        }
    };
    touch(m_top);
    for (const Row& r : m_rows)
        if (r.alive)
            touch(r.children);
}

// A parent from another model gives an invalid index, and so does a row past the parent's child
// count.
QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columns() || row < 0)
        return {};
    const int parentId = parent.isValid() ? rowIdOf(parent) : kRoot;
    if (parent.isValid() && parentId < 0)
        return {};
    if (size_t(row) >= childrenOf(parentId).size())
        return {};
    return createIndex(row, column, quintptr(parentId + 1));
}

// The parent is always reported at column 0. Top rows and rows whose parent has been freed get the
// invalid root index.
QModelIndex GridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int parentId = int(child.internalId()) - 1;
    if (parentId == kRoot || !isRow(parentId))
        return {};
    return indexOf(parentId, 0);
}

// Only column 0 carries children, as Qt tree views expect.
int GridModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(rowIdOf(parent)).size());
}

int GridModel::columnCount(const QModelIndex&) const { return columns(); }

// A missing cell, such as a group row past its key column, gives an empty value for every role,
// RowIdRole included. A colour that toQColor reports as invalid gives no brush, so the view uses
// its own colour.
QVariant GridModel::data(const QModelIndex& index, int role) const
{
    const int rowId = rowIdOf(index);
    const Cell* c = cellAt(rowId, index.column());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return c->text;
    case Qt::ForegroundRole: {
        const QColor colour = toQColor(effectiveTextColour(rowId, index.column()));
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::BackgroundRole: {
        const QColor colour = toQColor(effectiveBackColour(rowId, index.column()));
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::FontRole:
        return c->font >= 0 ? QVariant(m_fonts[size_t(c->font)]) : QVariant();
    case Qt::ToolTipRole:
        return index.column() == 0 && !m_rows[size_t(rowId)].preview.isEmpty() ? QVariant(m_rows[size_t(rowId)].preview)
                                                                               : QVariant();
    case Qt::TextAlignmentRole:
        return int(alignment(rowId, index.column()));
    case ValueRole:
        return c->value;
    case RowIdRole:
        return rowId;
    case PreviewRole:
        return m_rows[size_t(rowId)].preview;
    case ButtonRole:
        return c->button;
    case IconRole:
        return int(c->icon);
    case GroupRole:
        return m_rows[size_t(rowId)].group;
    case GroupCountRole:
        return m_rows[size_t(rowId)].groupCount;
    default:
        return {};
    }
}

// Only horizontal display labels are given; rows have no labels.
QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnName(section);
    return {};
}

// No editable flag is set, so views cannot edit cells in place.
Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ui

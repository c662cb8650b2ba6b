#include "ui/grid_view.h"
#include "ui/grid_header_items.h"

#include "ui/grid_view_detail.h"

#include <QApplication>
#include <QGlyphRun>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QStyleOption>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// How the grid looks: rows, group rows, preview lines, cells, merged cells,
// the row header and the header's menu buttons.

namespace ui {

namespace detail {

// A batch of cell changes arrives as one wide span. With rows of one
// height nothing about the layout can change, and the view's own handling
// would measure every changed cell; repainting the span's visible part is
// enough. Live grids repaint several times a second and most of their
// cells stay as they were, so the rest of the viewport is left alone.
//
// Finding where a cell is on screen lays the rows out first. While rows are
// being added one by one (a report filled from its reply writes each new
// row's cells before adding the next), that is a layout of every row per
// row added; the layout that is due repaints the viewport anyway.
void GridTree::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (m_layoutPending) {
        scheduleDelayedItemsLayout(); // not every insertion schedules one (a collapsed group's)
        viewport()->update();
        return;
    }
    if (uniformRowHeights() && topLeft.isValid() && bottomRight.isValid() &&
        (topLeft.row() != bottomRight.row() || topLeft.column() != bottomRight.column())) {
        const std::optional<QRect> area = spanArea(topLeft, bottomRight);
        if (!area)
            viewport()->update();
        else if (!area->isEmpty())
            viewport()->update(*area);
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void GridTree::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : m_layoutWatch)
        disconnect(c);
    m_layoutWatch.clear();
    QTreeView::setModel(model);
    m_layoutPending = true;
    if (!model)
        return;
    const auto pending = [this] { m_layoutPending = true; };
    m_layoutWatch = {
        connect(model, &QAbstractItemModel::rowsInserted, this, pending),
        connect(model, &QAbstractItemModel::rowsRemoved, this, pending),
        connect(model, &QAbstractItemModel::rowsMoved, this, pending),
        connect(model, &QAbstractItemModel::columnsInserted, this, pending),
        connect(model, &QAbstractItemModel::columnsRemoved, this, pending),
        connect(model, &QAbstractItemModel::columnsMoved, this, pending),
        connect(model, &QAbstractItemModel::layoutChanged, this, pending),
        connect(model, &QAbstractItemModel::modelReset, this, pending),
    };
}

void GridTree::doItemsLayout()
{
    m_layoutPending = false;
    QTreeView::doItemsLayout();
}

// The viewport's part showing a span of top-level rows: the shown rows of
// the span across its columns, wherever the header put them (empty when
// none is on screen). None (repaint it all) where a cell can paint beyond
// itself: group rows, children of a group, merged cells.
std::optional<QRect> GridTree::spanArea(const QModelIndex& topLeft, const QModelIndex& bottomRight) const
{
    if (topLeft.parent().isValid() || topLeft.siblingAtColumn(0).data(GridModel::GroupRole).toBool())
        return std::nullopt;
    const int shownColumn = header()->logicalIndexAt(0);
    if (shownColumn < 0)
        return std::nullopt;
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!firstShown.isValid() || firstShown.parent().isValid())
        return std::nullopt;
    const int top = std::max(topLeft.row(), firstShown.row());
    const int rowHeight = visualRect(firstShown).height();
    if (rowHeight <= 0)
        return std::nullopt;
    const int bottom = std::min(bottomRight.row(), firstShown.row() + viewport()->height() / rowHeight + 1);
    if (top > bottom)
        return QRect();
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    for (int c = topLeft.column(); c <= bottomRight.column(); ++c) {
        if (header()->isSectionHidden(c) || columnWidth(c) <= 0)
            continue;
        left = std::min(left, columnViewportPosition(c));
        right = std::max(right, columnViewportPosition(c) + columnWidth(c));
    }
    if (left >= right)
        return QRect();
    const GridModel& model = m_view->model();
    for (int r = top; r <= bottom; ++r) {
        const QModelIndex shown = topLeft.siblingAtRow(r);
        if (!shown.isValid())
            break;
        const int rowId = model.rowIdOf(m_view->m_proxy->mapToSource(shown));
        for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
            if (model.mergeAt(rowId, c))
                return std::nullopt;
    }
    const QRect first = visualRect(topLeft.siblingAtRow(top).siblingAtColumn(shownColumn));
    const QRect last = visualRect(topLeft.siblingAtRow(bottom).siblingAtColumn(shownColumn));
    if (!first.isValid() || !last.isValid())
        return std::nullopt;
    const int y0 = std::min(first.top(), last.top()), y1 = std::max(first.bottom(), last.bottom());
    return QRect(left, y0, right - left, y1 - y0 + 1).intersected(viewport()->rect());
}

void GridTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.siblingAtColumn(0).data(GridModel::GroupRole).toBool()) {
        drawGroupRow(painter, option, index);
        return;
    }
    const QString preview = m_view->shownPreview(index);
    if (preview.isEmpty()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // The row keeps its own line at full height (buttons and icons are
    // sized for it); the preview takes the line reserved below it.
    QStyleOptionViewItem top = option;
    const int own = std::max(1, option.rect.height() - m_view->previewLineHeight());
    top.rect.setHeight(own);
    QTreeView::drawRow(painter, top, index);
    int depth = rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    const int indent = indentation() * std::max(depth, 1);
    const QRect line(option.rect.left() + indent, option.rect.top() + own, viewport()->width() - indent,
                     option.rect.height() - own);
    painter->save();
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawText(line.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      fontMetrics().elidedText(preview, Qt::ElideRight, line.width() - 8));
    painter->restore();
}

void GridTree::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    const int width = m_view->frozenOverlayWidth();
    if (width <= 0)
        return;
    QPainter painter(viewport());
    const QRect area = QRect(0, 0, width, viewport()->height()) & event->rect();
    if (area.isEmpty())
        return;
    painter.setClipRect(area);
    const std::vector<int> frozen = m_view->shownFrozenColumns();
    for (QModelIndex row = QTreeView::indexAt(QPoint(width, area.top())).siblingAtColumn(0); row.isValid();
         row = indexBelow(row)) {
        const QRect own = QTreeView::visualRect(row);
        if (own.top() > area.bottom())
            break;
        if (row.data(GridModel::GroupRole).toBool())
            continue; // drawn across the whole row, its caption at the left
        const QRect line(0, own.top(), width, own.height());
        painter.fillRect(line, palette().color(QPalette::Base));
        const bool selected = selectionModel() && selectionModel()->isRowSelected(row.row(), row.parent());
        for (const int logical : frozen) {
            const QModelIndex cell = row.siblingAtColumn(logical);
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = QRect(header()->sectionPosition(logical), own.top(), header()->sectionSize(logical), own.height());
            if (selected)
                option.state |= QStyle::State_Selected;
            if (header()->visualIndex(logical) == 0) {
                // The tree's own column: its branch marks, then the cell.
                int depth = rootIsDecorated() ? 1 : 0;
                for (QModelIndex p = row.parent(); p.isValid(); p = p.parent())
                    ++depth;
                const int indent = indentation() * depth;
                if (indent > 0) {
                    drawBranches(&painter, QRect(option.rect.left(), own.top(), indent, own.height()), row);
                    option.rect.setLeft(option.rect.left() + indent);
                }
            }
            itemDelegate()->paint(&painter, option, cell);
        }
    }
    // Where the scrolled columns pass under the frozen ones.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(width - 1, area.top(), width - 1, area.bottom());
}

// A group row is one cell across the whole row: the branch mark, then
// the caption, in the row's own colours when it has them.
void GridTree::drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridModel& model = m_view->model();
    const int rowId = model.rowIdOf(m_view->m_proxy->mapToSource(index.siblingAtColumn(0)));
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    QColor back = toQColor(model.effectiveBackColour(rowId, 0));
    if (!back.isValid())
        back = palette().color(QPalette::Button);
    QColor text = toQColor(model.effectiveTextColour(rowId, 0));
    if (!text.isValid())
        text = palette().color(QPalette::ButtonText);
    if (selected) {
        back = palette().color(QPalette::Highlight);
        text = palette().color(QPalette::HighlightedText);
    }
    painter->fillRect(row, back);
    int depth = rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    // The caption stays with the frozen columns while the rest scrolls.
    const int x = m_view->frozenOverlayWidth() > 0 ? 0 : header()->sectionViewportPosition(header()->logicalIndex(0));
    const QRect branch(x, row.top(), indentation() * depth, row.height());
    if (branch.width() > 0)
        drawBranches(painter, branch, index);
    const QRect caption = row.adjusted(branch.right() + 5, 0, -4, 0);
    painter->save();
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(m_view->groupCaption(rowId), Qt::ElideRight, caption.width()));
    painter->restore();
}

void RowHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int top = rowsTop();
    QStyleOptionHeader corner;
    corner.initFrom(this);
    corner.orientation = Qt::Horizontal;
    corner.rect = QRect(0, 0, width(), top);
    corner.state |= QStyle::State_Raised;
    if (top > 0)
        style()->drawControl(QStyle::CE_HeaderSection, &corner, &p, this);
    p.setClipRect(QRect(0, top, width(), m_tree->viewport()->height()));
    const QItemSelectionModel* sel = m_tree->selectionModel();
    const QModelIndex current = sel ? sel->currentIndex() : QModelIndex();
    for (const Section& s : sections()) {
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.orientation = Qt::Vertical;
        opt.rect = QRect(0, s.top, width(), s.height);
        opt.state |= QStyle::State_Raised;
        const bool selected = sel && sel->isRowSelected(s.index.row(), s.index.parent());
        if (selected)
            opt.state |= QStyle::State_On | QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        if (selected) {
            // Styles differ in how (and whether) they draw a pressed section.
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlpha(110);
            p.fillRect(opt.rect.adjusted(1, 1, -1, -1), tint);
        }
        if (current.isValid() && current.row() == s.index.row() && current.parent() == s.index.parent()) {
            // The current row's mark: a small arrow pointing at the row.
            const int h = std::min(8, s.height - 4);
            const int cx = width() / 2 - h / 4, cy = s.top + s.height / 2;
            const QPointF arrow[3] = {QPointF(cx - h / 4.0, cy - h / 2.0), QPointF(cx + h / 2.0, cy),
                                      QPointF(cx - h / 4.0, cy + h / 2.0)};
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::WindowText));
            p.drawPolygon(arrow, 3);
            p.restore();
        }
    }
}

void GridHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    const int width = m_view->frozenOverlayWidth();
    if (width <= 0)
        return;
    QPainter painter(viewport());
    painter.setClipRect(QRect(0, 0, width, viewport()->height()) & event->rect());
    for (const int logical : m_view->shownFrozenColumns())
        paintSection(&painter, shownSectionRect(logical), logical);
}

int GridHeader::shownSectionAt(const QPoint& pos) const
{
    const int frozen = m_view->frozenColumnAt(pos.x());
    return frozen >= 0 ? frozen : logicalIndexAt(pos);
}

QRect GridHeader::shownSectionRect(int logical) const
{
    return QRect(m_view->shownColumnPosition(logical), 0, sectionSize(logical), viewport()->height());
}

QRect GridHeader::buttonRect(const QRect& section) const
{
    return QRect(section.right() - kButton - 1, section.top() + (section.height() - kButton) / 2, kButton, kButton);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const int image = m_view->headerMenuButtonImage(logicalIndex);
    if (image < 0)
        return;
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = buttonRect(rect).adjusted(2, 2, -2, -2);
    if (image >= 3) // a value filter is applied: mark the button
        painter->fillRect(buttonRect(rect), palette().color(QPalette::Highlight).lighter(160));
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, this);
}

// Glyphs and advances of the printable ASCII characters of one font, so that
// the common cell texts (prices, quantities, symbols) are drawn without
// running the text shaper for every cell of every repaint. Kerning is left
// out, as the grid's fixed-width figures do not use it.
class AsciiGlyphs {
public:
    explicit AsciiGlyphs(const QFont& font) : m_raw(QRawFont::fromFont(font))
    {
        if (!m_raw.isValid())
            return;
        QString all;
        for (char c = 32; c < 127; ++c)
            all += QLatin1Char(c);
        const QList<quint32> glyphs = m_raw.glyphIndexesForString(all);
        const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
        if (glyphs.size() != all.size() || advances.size() != all.size())
            return;
        for (int i = 0; i < all.size(); ++i) {
            if (glyphs[i] == 0 && all[i] != QLatin1Char(' '))
                return; // the font lacks a character: leave it to the shaper
            m_glyph[size_t(i + 32)] = glyphs[i];
            m_advance[size_t(i + 32)] = advances[i].x();
        }
        m_valid = true;
    }

    // False when the text needs the shaper (other characters, no raw font).
    bool measure(const QString& text, qreal* width) const
    {
        if (!m_valid)
            return false;
        qreal w = 0;
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u < 32 || u >= 127)
                return false;
            w += m_advance[u];
        }
        *width = w;
        return true;
    }

    void draw(QPainter* painter, const QPointF& baseline, const QString& text) const
    {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        glyphs.reserve(text.size());
        positions.reserve(text.size());
        qreal x = 0;
        for (const QChar c : text) {
            const ushort u = c.unicode();
            glyphs.push_back(m_glyph[u]);
            positions.push_back(QPointF(x, 0));
            x += m_advance[u];
        }
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter->drawGlyphRun(baseline, run);
    }

private:
    QRawFont m_raw;
    std::array<quint32, 128> m_glyph{};
    std::array<qreal, 128> m_advance{};
    bool m_valid = false;
};

GridDelegate::GridDelegate(GridView* view) : QStyledItemDelegate(view), m_view(view) {}

GridDelegate::~GridDelegate() = default; // here, where AsciiGlyphs is whole

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridModel& model = m_view->model();
    const QModelIndex source = m_view->m_proxy->mapToSource(index);
    const int rowId = model.rowIdOf(source);
    const int column = source.column();
    if (const GridModel::MergeRange* merge = model.mergeAt(rowId, column)) {
        paintMerged(painter, option, model, rowId, column, *merge);
        return;
    }
    if (model.buttonCommand(rowId, column) == 0 && model.icon(rowId, column) < 0) {
        paintPlain(painter, option, model, rowId, column);
        return;
    }
    if (model.buttonCommand(rowId, column) == 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(2, 2, -2, -2);
    button.text = index.data(Qt::DisplayRole).toString();
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

// The common cell, painted directly: a grid repaints hundreds of cells
// many times a second, and the style's general item painting (text
// layout, elision, focus frames) costs several times more.
void GridDelegate::paintPlain(QPainter* painter, const QStyleOptionViewItem& option, const GridModel& model, int rowId,
                              int column) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor back = selected ? option.palette.color(group, QPalette::Highlight)
                                 : toQColor(model.effectiveBackColour(rowId, column));
    if (back.isValid())
        painter->fillRect(option.rect, back);
    QColor text = selected ? option.palette.color(group, QPalette::HighlightedText)
                           : toQColor(model.effectiveTextColour(rowId, column));
    if (!text.isValid())
        text = option.palette.color(group, QPalette::Text);
    const QString value = model.text(rowId, column);
    if (value.isEmpty())
        return;
    painter->setPen(text);
    const QFont* font = model.font(rowId, column);
    painter->setFont(font ? *font : option.font);
    const QRect box = option.rect.adjusted(3, 0, -3, 0);
    const Qt::Alignment align = model.alignment(rowId, column);
    // Plain ASCII that fits is drawn from cached glyphs; anything else
    // (other scripts, a text too wide for its cell) takes the laid-out,
    // clipped way.
    const AsciiGlyphs& glyphs = glyphsFor(painter->font());
    qreal width = 0;
    if (!glyphs.measure(value, &width) || width > box.width()) {
        painter->drawText(box, int(align) | Qt::TextSingleLine, value);
        return;
    }
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    const QFontMetrics fm = painter->fontMetrics();
    const int y = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    glyphs.draw(painter, QPointF(std::round(x), y), value);
}

// Each cell of a merged area paints its own part of the area: the first
// cell's colours, and the first cell's text placed in the whole area.
void GridDelegate::paintMerged(QPainter* painter, const QStyleOptionViewItem& option, const GridModel& model, int rowId,
                               int column, const GridModel::MergeRange& merge) const
{
    const int anchorRow = merge.rows.front();
    const int anchorColumn = merge.firstColumn;
    QRect area = m_view->mergedCellRect(rowId, column);
    if (!area.isValid())
        area = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setClipRect(option.rect);
    QColor back = selected ? option.palette.color(group, QPalette::Highlight)
                           : toQColor(model.effectiveBackColour(anchorRow, anchorColumn));
    if (!back.isValid())
        back = option.palette.color(group, QPalette::Base);
    painter->fillRect(option.rect, back);
    QColor text = selected ? option.palette.color(group, QPalette::HighlightedText)
                           : toQColor(model.effectiveTextColour(anchorRow, anchorColumn));
    if (!text.isValid())
        text = option.palette.color(group, QPalette::Text);
    painter->setPen(text);
    const QFont* font = model.font(anchorRow, anchorColumn);
    painter->setFont(font ? *font : option.font);
    painter->drawText(area.adjusted(3, 0, -3, 0), int(model.alignment(anchorRow, anchorColumn)) | Qt::TextSingleLine,
                      model.text(anchorRow, anchorColumn));
    painter->restore();
}

const AsciiGlyphs& GridDelegate::glyphsFor(const QFont& font) const
{
    if (m_lastGlyphs && font == m_lastFont)
        return *m_lastGlyphs;
    m_lastFont = font;
    m_lastGlyphs = &glyphsByKey(font);
    return *m_lastGlyphs;
}

const AsciiGlyphs& GridDelegate::glyphsByKey(const QFont& font) const
{
    const QString key = font.key();
    auto it = m_glyphs.find(key);
    if (it == m_glyphs.end()) {
        if (m_glyphs.size() > 16) {
            m_glyphs.clear(); // fonts change rarely; keep the cache small
            m_lastGlyphs = nullptr;
        }
        it = m_glyphs.emplace(key, std::make_unique<AsciiGlyphs>(font)).first;
    }
    return *it->second;
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(GridModel::ButtonRole).toInt() != 0)
        s.setHeight(s.height() + 6);
    // Every column asks for the preview line, so the row gets it whatever
    // columns are shown (a grouped key column is usually hidden).
    if (!m_view->shownPreview(index).isEmpty())
        s.setHeight(s.height() + m_view->previewLineHeight());
    return s;
}

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const int icon = index.data(GridModel::IconRole).toInt();
    if (icon >= 0 && icon < m_view->m_icons.size()) {
        option->icon = m_view->m_icons[icon];
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
    }
}

} // namespace detail

QRect GridView::mergedCellRect(int rowId, int column) const
{
    const GridModel::MergeRange* merge = m_model->mergeAt(rowId, column);
    if (!merge)
        return {};
    const QModelIndex own = m_proxy->mapFromSource(m_model->indexOf(rowId, column));
    if (!own.isValid())
        return {};
    const QRect ownRect = m_tree->visualRect(own);
    if (!ownRect.isValid())
        return {};
    int left = INT32_MAX, right = INT32_MIN;
    for (int col = merge->firstColumn; col <= merge->lastColumn; ++col) {
        if (m_header->isSectionHidden(col))
            continue;
        const int x = m_header->sectionViewportPosition(col);
        left = std::min(left, x);
        right = std::max(right, x + m_header->sectionSize(col) - 1);
    }
    if (left > right)
        return {};
    // In the tree's first column a row's cell starts after its indentation:
    // text placed from the section's edge would be clipped away.
    const QModelIndex first = m_proxy->mapFromSource(m_model->indexOf(rowId, merge->firstColumn));
    if (const QRect firstRect = first.isValid() ? m_tree->visualRect(first) : QRect(); firstRect.isValid())
        left = std::max(left, firstRect.left());
    // The rows count as one area only while they are shown one under another.
    std::vector<QRect> rows;
    for (int id : merge->rows) {
        const QModelIndex index = m_proxy->mapFromSource(m_model->indexOf(id, column));
        const QRect r = index.isValid() ? m_tree->visualRect(index) : QRect();
        if (r.isValid())
            rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    bool together = !rows.empty();
    for (size_t i = 1; i < rows.size(); ++i)
        together = together && rows[i].top() == rows[i - 1].bottom() + 1;
    const int top = together ? rows.front().top() : ownRect.top();
    const int bottom = together ? rows.back().bottom() : ownRect.bottom();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void GridView::setHeaderLineCount(int lines)
{
    m_headerLines = std::clamp(lines, 1, 8);
    m_header->updateGeometry();
    m_tree->doItemsLayout();
    fitHeaderTexts(); // a taller header leaves the sort mark more room
}

void GridView::setHeaderItems(const GridHeaderItems* items)
{
    m_headerItems = const_cast<GridHeaderItems*>(items);
}

const GridHeaderItems* GridView::headerItems() const { return m_headerItems.data(); }

void GridView::setDataIcons(const QList<QIcon>& icons)
{
    m_icons = icons;
    m_tree->viewport()->update();
}

void GridView::setPreviewShown(bool on)
{
    m_previewShown = on;
    m_tree->setUniformRowHeights(!on);
    m_tree->doItemsLayout();
}

QString GridView::shownPreview(const QModelIndex& index) const
{
    if (!m_previewShown || !index.isValid())
        return {};
    return index.siblingAtColumn(0).data(GridModel::PreviewRole).toString();
}

int GridView::previewLineHeight() const
{
    return m_tree->fontMetrics().height() + 4;
}

void GridView::setDefaultColours(Rgb text, Rgb back)
{
    QPalette p = m_tree->palette();
    if (const QColor c = toQColor(text); c.isValid())
        p.setColor(QPalette::Text, c);
    if (const QColor c = toQColor(back); c.isValid()) {
        p.setColor(QPalette::Base, c);
        p.setColor(QPalette::AlternateBase, c);
    }
    m_tree->setPalette(p);
}

void GridView::setGridFont(const QFont& font)
{
    m_tree->setFont(font);
    fitCellTexts();
}

} // namespace ui

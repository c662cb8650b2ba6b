/*
 * Draws a band of labels that span ranges of a GridView's columns on one or more rows above its
 * header. The band repaints whenever header sections resize, move or change count, the header's
 * geometry changes, or the tree scrolls sideways. itemRect turns an item's column range into band
 * coordinates from the view's shown column positions and frozen-column width; paintEvent draws
 * every item whose rectangle is not empty. The band also hands itself to the view so printing
 * includes it.
 */
#include "ui/grid_header_items.h"

#include "ui/grid_model.h"
#include "ui/grid_view.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <climits>

namespace ui {

// The line count is at least 1, so the height divisions by m_lines are safe.
GridHeaderItems::GridHeaderItems(GridView& view, int lines, QWidget* parent)
    : QWidget(parent), m_view(view), m_lines(std::max(1, lines))
{
    setObjectName(QStringLiteral("headerItems"));
    QHeaderView* header = view.tree()->header();
    auto repaint = [this] { update(); };
    connect(header, &QHeaderView::sectionResized, this, repaint);
    connect(header, &QHeaderView::sectionMoved, this, repaint);
    connect(header, &QHeaderView::geometriesChanged, this, repaint);
    connect(header, &QHeaderView::sectionCountChanged, this, repaint);
    connect(view.tree()->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The grid prints its header items with its own header.
    view.setHeaderItems(this);
}

bool GridHeaderItems::AddHeaderItem(int line, int firstColumn, int lastColumn, const QString& text,
                                    Qt::Alignment alignment)
{
    const int columns = m_view.model().columns();
    if (line < 0 || line >= m_lines || firstColumn < 0 || lastColumn < firstColumn || lastColumn >= columns)
        return false;
    m_items.push_back({line, firstColumn, lastColumn, text, alignment});
    update();
    return true;
}

QSize GridHeaderItems::sizeHint() const
{
    // Each line takes the font height plus 6 pixels; the width is nominal since the band expands
    // sideways.
    return {100, m_lines * (fontMetrics().height() + 6)};
}

QRect GridHeaderItems::itemRect(size_t index) const
{
    if (index >= m_items.size())
        return {};
    const HeaderItem& item = m_items[index];
    const QHeaderView* header = m_view.tree()->header();
    // The band sits over the tree: map header positions into the band.
    const int offset = mapFromGlobal(header->viewport()->mapToGlobal(QPoint(0, 0))).x();
    // A frozen column's item stands with it; the others scroll under the
    // frozen columns, cut at their edge.
    const int frozen = m_view.frozenOverlayWidth();
    // The span runs between the outermost shown sections, hidden ones skipped, so moved columns
    // widen it; all hidden gives an empty rectangle.
    int left = INT_MAX, right = INT_MIN;
    for (int c = item.firstColumn; c <= item.lastColumn; ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int x = m_view.shownColumnPosition(c);
        left = std::min(left, x);
        right = std::max(right, x + header->sectionSize(c));
    }
    if (left == INT_MAX)
        return {};
    // With a frozen width of 120, an unfrozen item from 80 to 200 is cut to start at 120, 80 wide;
    // one ending before 120 is not drawn.
    if (frozen > 0 && header->visualIndex(item.firstColumn) >= m_view.frozenColumns()) {
        left = std::max(left, frozen);
        if (right <= left)
            return {};
    }
    const int lineHeight = height() / m_lines;
    return QRect(offset + left, item.line * lineHeight, right - left, lineHeight);
}

void GridHeaderItems::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QRect r = itemRect(i);
        if (r.isEmpty())
            continue;
        // Shrinking by one pixel keeps the border inside the item's rectangle; the text is inset 4
        // pixels and always vertically centred.
        p.fillRect(r.adjusted(0, 0, -1, -1), palette().button());
        p.setPen(palette().mid().color());
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().buttonText().color());
        p.drawText(r.adjusted(4, 0, -4, 0), int(m_items[i].alignment | Qt::AlignVCenter), m_items[i].text);
    }
}

} // namespace ui

#pragma once
// The widgets a GridView is made of, shared by the view's source files only
// (grid_view*.cpp): the proxy, the tree, the row header, the group-by box,
// the column header and the cell delegate. Each file defines the members of
// its own concern.
#include "ui/grid_view.h"

#include <QFont>
#include <QHeaderView>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ui {

namespace detail {

// Asks the view for order and visibility; its own rules are never used.
class GridProxy : public QSortFilterProxyModel {
public:
    explicit GridProxy(GridView* view) : QSortFilterProxyModel(view), m_view(view)
    {
        setDynamicSortFilter(false);
        setRecursiveFilteringEnabled(false);
    }
    void refilter() { invalidateFilter(); }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const GridModel& m = m_view->model();
        return m_view->compareRows(m.rowIdOf(left), m.rowIdOf(right), left.column()) < 0;
    }
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        const GridModel& m = m_view->model();
        const int parentId = sourceParent.isValid() ? m.rowIdOf(sourceParent) : GridModel::kRoot;
        const int id = m.idAt(sourceRow, parentId);
        return id < 0 || size_t(id) >= m_view->m_hidden.size() || !m_view->m_hidden[size_t(id)];
    }

private:
    GridView* m_view;
};

// Lays the filter bar under the header, draws preview lines and routes the
// keyboard of button cells. Its layout is in grid_view_layout.cpp, its
// painting in grid_view_paint.cpp, its keys in grid_view_keys.cpp.
class GridTree : public QTreeView {
public:
    explicit GridTree(GridView* view) : QTreeView(view), m_view(view) {}
    void relayout() { updateGeometries(); }
    // Lays the rows out now, so that the expansions that follow each lay out
    // only their own group's rows.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Every expansion would fit the scroll bars and header again; a slice of
    // expansions does it once, at its end.
    void holdGeometries(bool hold)
    {
        m_holdGeometries = hold;
        if (!hold)
            updateGeometries();
    }

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    std::optional<QRect> spanArea(const QModelIndex& topLeft, const QModelIndex& bottomRight) const;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The frozen columns drawn at their place over what scrolled under them.
    void paintEvent(QPaintEvent* event) override;

public:
    // A frozen column's cell is where it stands, not where the scroll
    // would put it; a point over the frozen columns is theirs.
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    // A frozen column's cell is always in view: bringing it into view moves
    // the rows alone, never the columns scrolled beside it; another column's
    // cell is brought out from under the frozen ones.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void drawGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool m_holdGeometries = false;
    // Rows or columns came or went since the rows were last laid out: the
    // layout to come repaints every row.
    bool m_layoutPending = false;
    std::vector<QMetaObject::Connection> m_layoutWatch;
    GridView* m_view;
};

// The strip left of the rows: one header section per shown row beside it,
// the current row marked with an arrow and selected rows drawn pressed, and
// a blank corner beside the column header. A click selects the row (Shift
// extends from the current row, Ctrl toggles it) and gives the rows the focus.
// Its painting is in grid_view_paint.cpp, the rest in grid_view_keys.cpp.
class RowHeader : public QWidget {
public:
    RowHeader(GridView* view, QTreeView* tree);

    // The shown rows beside the strip: (index, top, height) in strip coordinates.
    struct Section {
        QModelIndex index;
        int top = 0;
        int height = 0;
    };
    std::vector<Section> sections() const;
    int rowsTop() const { return m_tree->viewport()->mapTo(m_view, QPoint(0, 0)).y() - y(); }

    void clickAt(int yPos, Qt::KeyboardModifiers mods);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    int firstShownColumn() const;

    GridView* m_view;
    QTreeView* m_tree;
};

// The strip above the header that lists the group columns as boxes: a header
// dropped on it groups by that column, a box dragged out of it ungroups
// (grid_view_group.cpp).
class GroupByBox : public QWidget {
public:
    explicit GroupByBox(GridView* view);

    QSize sizeHint() const override;

    // The boxes of the group columns, outer level first, each a little lower.
    std::vector<QRect> chipRects() const;

    // The level a column dropped at pos takes.
    int insertPositionAt(const QPoint& pos) const;

protected:
    QString chipText(int column) const;

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GridView* m_view;
    int m_dragColumn = -1;
    QPoint m_pressPos;
};

// Several text lines high, with a menu button on the sections that have one.
// Its size and text widths are in grid_view_layout.cpp, its painting in
// grid_view_paint.cpp, its mouse in grid_view_keys.cpp.
class GridHeader : public QHeaderView {
public:
    explicit GridHeader(GridView* view) : QHeaderView(Qt::Horizontal, view), m_view(view) {}

    QSize sizeHint() const override;

    // The width a section needs to show its whole text: the widest of its
    // lines at the header's font, the style's margins and the sort mark any
    // column may get, and room for a menu button on either side of the
    // centred text. 0 for a column without text or a hidden header.
    int textWidth(int logical) const;

protected:
    static constexpr int kButton = 14;

    void changeEvent(QEvent* event) override;
    QRect buttonRect(const QRect& section) const;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    int buttonSectionAt(const QPoint& pos) const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The frozen sections drawn at their place over those scrolled under.
    void paintEvent(QPaintEvent* event) override;
    // The section at a point of the header, a frozen one standing over the
    // scrolled ones included, and a section's place as shown.
    int shownSectionAt(const QPoint& pos) const;
    QRect shownSectionRect(int logical) const;

private:
    bool overGroupBox(const QPoint& global) const;
    void abandonHeaderDrag();

    GridView* m_view;
    int m_pressed = -1;
    // The frozen section whose right edge is at x where it stands over
    // scrolled ones (its resize handle), -1 for none.
    int frozenHandleAt(int x) const;

    int m_frozenPressed = -1; // a frozen section pressed where it stands over scrolled ones
    int m_frozenResizing = -1; // a frozen section resized by its handle where it stands
    int m_resizeStartX = 0;
    int m_resizeStartSize = 0;
    QPoint m_pressPos;
    bool m_groupDrag = false;
};

class AsciiGlyphs; // grid_view_paint.cpp

// Data icons, push-button cells and the taller rows of preview lines
// (grid_view_paint.cpp; a button cell's click in grid_view_keys.cpp).
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(GridView* view);
    ~GridDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintPlain(QPainter* painter, const QStyleOptionViewItem& option, const GridModel& model, int rowId,
                    int column) const;
    void paintMerged(QPainter* painter, const QStyleOptionViewItem& option, const GridModel& model, int rowId,
                     int column, const GridModel::MergeRange& merge) const;
    const AsciiGlyphs& glyphsFor(const QFont& font) const;
    const AsciiGlyphs& glyphsByKey(const QFont& font) const;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    GridView* m_view;
    mutable std::unordered_map<QString, std::unique_ptr<AsciiGlyphs>> m_glyphs;
    mutable QFont m_lastFont;
    mutable const AsciiGlyphs* m_lastGlyphs = nullptr;
};

} // namespace detail

} // namespace ui

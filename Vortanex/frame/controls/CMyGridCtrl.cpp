/*
 * A grid control for the program's lists, built on ui::GridView, that sorts and filters rows by
 * rules keyed on the column number. It also sizes columns from the grid font, chooses data icon
 * sets and saves its layout under a remembered section. compareRows and isRowHiddenByFilterBar
 * choose by m_compareMode: mode 0 sorts on cell text through CompareTexts, and mode 1 hands
 * order-record columns to the GridRules functions. Every case those do not handle falls back to
 * the base view. GridRules takes the model, or a field reader, as a parameter rather than a grid
 * instance.
 */
#include "frame/controls/CMyGridCtrl.h"

#include "app/base/AppSettings.h"
#include "pf/log.h"
#include "ui/grid_time.h"

#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QTreeView>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The number at the front of a text, as a C reader of decimal text would take
// it: leading blanks skipped, trailing text ignored, 0 when there is none.
// Independent of the process locale.
double LeadingDouble(const QString& text)
{
    // std::from_chars accepts neither leading blanks nor a '+', so both are skipped first. "
    // +12.5kg" gives 12.5, and "abc" gives 0.
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() ? v : 0.0;
}

// Unlike LeadingDouble this skips no blanks, so " 5" gives 0; NumberFilterHides strips blanks
// before calling it.
long long LeadingInteger(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    if (p < end && *p == '+')
        ++p;
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() ? v : 0;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

} // namespace

CMyGridCtrl::CMyGridCtrl(QWidget* parent) : ui::GridView(parent)
{
    // Marks the sorted column, as every program grid does.
    tree()->header()->setSortIndicatorShown(true);
}

CMyGridCtrl::~CMyGridCtrl() = default;

bool CMyGridCtrl::LoadGridState(const std::string& section)
{
    // Remembered so that SaveGridState writes back to the same section.
    m_stateSection = section;
    return loadLayout(m_stateSection);
}

// False until a section has been set by LoadGridState.
bool CMyGridCtrl::SaveGridState() { return !m_stateSection.empty() && saveLayout(m_stateSection); }

// Times compare by moment first. Columns 0 to 3 compare by UTF-8 bytes, so case counts and "10"
// sorts before "9". Later columns compare by the leading number, so there "10 lots" sorts after "9
// lots". A descending sort flips the sign.
int CMyGridCtrl::CompareTexts(const QString& a, const QString& b, int column, bool ascending)
{
    int r;
    if (const std::optional<int> t = ui::compareCellTimes(a, b)) {
        r = *t; // a time sorts by the moment, not by the day at its front
    } else if (column <= 3) {
        const QByteArray x = a.toUtf8();
        const QByteArray y = b.toUtf8();
        r = Sign(std::strcmp(x.constData(), y.constData()));
    } else {
        const double x = LeadingDouble(a), y = LeadingDouble(b);
        r = x < y ? -1 : (x > y ? 1 : 0);
    }
    return ascending ? r : -r;
}

bool CMyGridCtrl::TextFilterHides(const QString& cellText, const QString& filter)
{
    const QString cell = cellText.toLower();
    // The filter is cut at each "or", so "ab or cd" gives "ab " and " cd". The row is shown when
    // the cell contains any trimmed piece before the last one, or the last one.
    const QStringList pieces = filter.toLower().split(QStringLiteral("or"));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString piece = pieces[i].trimmed();
        if (!piece.isEmpty() && cell.contains(piece))
            return false;
    }
    const QString last = pieces.back().trimmed();
    // A filter ending in "or" with no earlier match hides the row. A lone empty filter is one
    // piece that every cell contains, so it shows the row.
    if (last.isEmpty() && pieces.size() > 1)
        return true;
    return !cell.contains(last);
}

bool CMyGridCtrl::NumberFilterHides(const QVariant& cellValue, const QString& filter)
{
    long long value = 0;
    // Only Int and UInt values are read; a text or double cell filters as 0.
    switch (cellValue.typeId()) {
    case QMetaType::Int:
        value = cellValue.toInt();
        break;
    case QMetaType::UInt:
        value = cellValue.toUInt();
        break;
    default:
        value = 0; // any other kind counts as 0
        break;
    }
    qsizetype start = 0;
    // Leading blanks and '<', '>' and '=' are skipped, so a filter made only of these shows every
    // row.
    while (start < filter.size()) {
        const QChar c = filter[start];
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('<') && c != QLatin1Char('>') &&
            c != QLatin1Char('='))
            break;
        ++start;
    }
    const QString rest = filter.mid(start);
    if (rest.isEmpty())
        return false;
    const long long n = LeadingInteger(rest);
    // '<' wins if both signs appear anywhere, and no sign means equality. "> 100" shows a value of
    // 150 and hides 100.
    if (filter.contains(QLatin1Char('<')))
        return !(value < n);
    if (filter.contains(QLatin1Char('>')))
        return !(value > n);
    return value != n;
}

std::optional<int> CMyGridCtrl::ScaledColumnWidth(int fontHeight, int column, const QString& name,
                                                  const std::vector<QString>& cellTexts)
{
    // No width for column 3, so applyScaledWidths leaves it as it is.
    if (column == 3)
        return std::nullopt;
    // For example, font height -12 gives f = 13. Column 0 named "Symbol" (6 characters) takes m =
    // 10, a header width of 60. A 20-character cell then needs 20 * 8 = 160, and the wider value
    // wins.
    const int f = std::abs(fontHeight) + 1;
    const int n = int(name.size());
    int m;
    if (column <= 3 && n < 7)
        m = f - 3;
    else if (n > 10)
        m = f - 6;
    else
        m = f - 5;
    int width = n * m > 0 ? n * m : 0;
    if (column == 2)
        return cellTexts.empty() ? width : f + 10;
    for (const QString& text : cellTexts) {
        const int l = int(text.size());
        int w;
        if (column == 0)
            w = l > 15 ? l * (f - 5) : l * (f - 4);
        else if (column == 1)
            w = l * (f - 2);
        else if (l > 10)
            w = l * (f - 6);
        else if (l >= 6)
            w = l * (f - 5);
        else
            w = l * (f - 3);
        width = std::max(width, w);
    }
    return width;
}

void CMyGridCtrl::SetFontScaledColumnWidths(bool on)
{
    m_fontScaledWidths = on;
    // On: the widths are set once now and the user may drag them. Off: the columns stretch to
    // share the view's width.
    if (on) {
        applyScaledWidths();
        tree()->header()->setSectionResizeMode(QHeaderView::Interactive);
    } else {
        tree()->header()->setSectionResizeMode(QHeaderView::Stretch); // columns share the width
    }
}

void CMyGridCtrl::applyScaledWidths()
{
    const ui::GridModel& m = model();
    // Each column's texts are gathered in preorder and sized in one pass, with the font height
    // read from the app settings.
    const std::vector<int> rows = m.preorder();
    for (int col = 0; col < m.columns(); ++col) {
        std::vector<QString> texts;
        texts.reserve(rows.size());
        for (int id : rows)
            texts.push_back(m.text(id, col));
        if (const std::optional<int> w =
                ScaledColumnWidth(g_AppSettings.grid_font.height, col, m.columnName(col), texts))
            setColumnWidth(col, *w);
    }
}

// The data icons by value: 90 up, 10 down, 45 unchanged, 20 square-off only.
QList<QIcon> DirectionDataIcons()
{
    QList<QIcon> icons;
    // 91 empty entries, so a data value indexes its icon directly; only 90, 10, 45 and 20 get a
    // drawing.
    for (int i = 0; i <= 90; ++i)
        icons << QIcon();
    auto draw = [](QColor colour, int shape) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        if (shape == 0)
            p.drawPolygon(QPolygon({QPoint(8, 3), QPoint(14, 12), QPoint(2, 12)}));
        else if (shape == 1)
            p.drawPolygon(QPolygon({QPoint(2, 4), QPoint(14, 4), QPoint(8, 13)}));
        else if (shape == 2)
            p.drawRect(3, 7, 10, 3);
        else
            p.drawRect(4, 4, 8, 8);
        return QIcon(pm);
    };
    icons[90] = draw(QColor(0, 160, 0), 0);
    icons[10] = draw(QColor(210, 0, 0), 1);
    icons[45] = draw(QColor(128, 128, 128), 2);
    icons[20] = draw(QColor(230, 140, 0), 3);
    return icons;
}

void CMyGridCtrl::SetDataIconSet(int set, int /*value*/)
{
    // Stored even for a set that is then ignored.
    m_dataIconSet = set;
    static const int kBitmaps[3] = {275, 276, 286};
    if (set == -1) {
        setDataIcons({});
        return;
    }
    // Sets outside -1 to 2 change no icons; -1 clears them, and 0 uses the drawn direction icons.
    if (set < 0 || set > 2)
        return;
    if (set == 0) {
        setDataIcons(DirectionDataIcons());
        return;
    }
    // A strip of 16 x 16 images; without the artwork the grid shows no icons.
    const QString path = QStringLiteral(":/toolbars/toolbar_%1.png").arg(kBitmaps[set]);
    const QImage strip(path);
    if (strip.isNull()) {
        pf::logLine(0, "Data icon set " + std::to_string(set) + " has no image strip; no icons shown");
        setDataIcons({});
        return;
    }
    QList<QIcon> icons;
    // Cut left to right in 16-pixel steps; a tail narrower than 16 pixels is dropped.
    for (int x = 0; x + 16 <= strip.width(); x += 16)
        icons << QIcon(QPixmap::fromImage(strip.copy(x, 0, 16, 16)));
    setDataIcons(icons);
}

void CMyGridCtrl::onHeaderColumnClick(int column)
{
    m_headerClickValue = 0;
    ui::GridView::onHeaderColumnClick(column);
}

int CMyGridCtrl::compareRows(int rowA, int rowB, int column) const
{
    if (m_compareMode == 0)
        return CompareTexts(model().text(rowA, column), model().text(rowB, column), column, m_ascending);
    // Mode 1 uses the order rules only for the columns they handle. Every other column, and every
    // other mode, sorts as the base view does.
    if (m_compareMode == 1) {
        bool handled = false;
        const int r =
            GridRules::CompareOrderRecords(m_orderFields, GridRules::OrderRecordIndex(model(), rowA),
                                           GridRules::OrderRecordIndex(model(), rowB), column, m_ascending, &handled);
        if (handled)
            return r;
    }
    return ui::GridView::compareRows(rowA, rowB, column);
}

bool CMyGridCtrl::isRowHiddenByFilterBar(int rowId, int column, const QString& filter) const
{
    if (m_compareMode == 1) {
        bool handled = false;
        const bool hidden = GridRules::FilterBarHides(model(), rowId, column, filter, &handled);
        if (handled)
            return hidden;
    }
    return ui::GridView::isRowHiddenByFilterBar(rowId, column, filter);
}

namespace GridRules {

int OrderRecordIndex(const ui::GridModel& model, int rowId)
{
    // -1 when the row carries no int data, which CompareOrderRecords treats as equal.
    const int* index = model.rowDataAs<int>(rowId);
    return index ? *index : -1;
}

int CompareOrderRecords(const OrderFieldReader& reader, int indexA, int indexB, int column, bool ascending,
                        bool* handled)
{
    *handled = false;
    // Only columns 3, 7 and 8 are handled. For these, a missing reader, index or value still
    // counts as handled and compares equal, so the base never sorts them.
    if (column != 3 && column != 7 && column != 8)
        return 0;
    *handled = true;
    if (!reader || indexA < 0 || indexB < 0)
        return 0;
    const std::optional<double> a = reader(indexA, column);
    const std::optional<double> b = reader(indexB, column);
    if (!a || !b)
        return 0; // outside the store: equal, never read past it
    const int r = *a < *b ? -1 : (*a > *b ? 1 : 0);
    return ascending ? r : -r;
}

bool FilterBarHides(const ui::GridModel& model, int rowId, int column, const QString& filter, bool* handled)
{
    *handled = true;
    // Column 0 filters as text and columns 6 to 9 as numbers; any other column is left to the base
    // view.
    if (column == 0)
        return CMyGridCtrl::TextFilterHides(model.text(rowId, 0), filter);
    if (column >= 6 && column <= 9)
        return CMyGridCtrl::NumberFilterHides(model.value(rowId, column), filter);
    *handled = false;
    return false;
}

} // namespace GridRules

/*
 * Keeps numbered panes in a QStatusBar, each a box holding a hidden 16×16 icon and a text label.
 * Panes are stored by id, with their order of addition kept separately for paneIds(). A pane's
 * width decides its place once, when it is added: kStretch panes join the bar's stretching part,
 * others its permanent part. setWidth turns a width into box limits scaled by m_scale, and
 * setWidthScale re-runs it for every pane. Clicks reach onClick through the event filter, which
 * reads the id from the box's paneId property.
 */
#include "ui/status_panes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>

namespace ui {

// Parented to the bar, so it is deleted with it.
StatusPanes::StatusPanes(QStatusBar* bar) : QObject(bar), m_bar(bar) {}

StatusPanes::~StatusPanes() = default;

// Null for an unknown id, which each setter below treats as nothing to do and each getter as
// empty, false or 0.
StatusPanes::Pane* StatusPanes::find(int id)
{
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : &it->second;
}

const StatusPanes::Pane* StatusPanes::find(int id) const
{
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : &it->second;
}

namespace status_panes_detail {
namespace {
// A pane's box: as wide as its pane's width where there is room, and able
// to give way on a narrow screen.
class PaneBox final : public QWidget {
public:
    using QWidget::QWidget;
    // Zero keeps the layout's own hint; a positive value replaces its width.
    int wanted = 0;
    QSize sizeHint() const override
    {
        const QSize own = QWidget::sizeHint();
        return wanted > 0 ? QSize(wanted, own.height()) : own;
    }
};
} // namespace
} // namespace status_panes_detail

void StatusPanes::addPane(int id, int width, const QString& text)
{
    // A second pane with an id already in use is ignored, and the first stays.
    if (find(id))
        return;
    Pane p;
    p.box = new status_panes_detail::PaneBox(m_bar);
    auto* row = new QHBoxLayout(p.box);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(3);
    p.icon = new QLabel(p.box);
    p.icon->setFixedSize(16, 16);
    p.icon->setVisible(false);
    p.label = new QLabel(text, p.box);
    p.label->setMinimumWidth(1); // a narrow pane cuts its text rather than widen the window
    row->addWidget(p.icon);
    row->addWidget(p.label, 1);
    p.box->installEventFilter(this);
    p.box->setProperty("paneId", id);
    if (width == kStretch)
        m_bar->addWidget(p.box, 1);
    else
        m_bar->addPermanentWidget(p.box);
    m_panes[id] = p;
    m_order.push_back(id);
    // Runs after the pane is stored, since setWidth finds it by id.
    setWidth(id, width);
}

bool StatusPanes::hasPane(int id) const
{
    return find(id) != nullptr;
}

std::vector<int> StatusPanes::paneIds() const
{
    return m_order;
}

void StatusPanes::setText(int id, const QString& text)
{
    if (Pane* p = find(id))
        p->label->setText(text);
}

QString StatusPanes::text(int id) const
{
    const Pane* p = find(id);
    return p ? p->label->text() : QString();
}

void StatusPanes::setWidth(int id, int width)
{
    Pane* p = find(id);
    if (!p)
        return;
    p->width = width;
    if (width == kStretch) {
        static_cast<status_panes_detail::PaneBox*>(p->box)->wanted = 0;
        p->box->setMinimumWidth(0);
        p->box->setMaximumWidth(QWIDGETSIZE_MAX);
        p->box->setVisible(true);
    } else if (width <= 0) {
        p->box->setVisible(false);
    } else {
        // Its width where there is room; on a narrow screen the panes give
        // way (down to a sliver) rather than make the window wider than it.
        const int wanted = int(width * m_scale + 0.5);
        static_cast<status_panes_detail::PaneBox*>(p->box)->wanted = wanted;
        p->box->setMinimumWidth(std::min(wanted, 24));
        p->box->setMaximumWidth(wanted);
        p->box->setSizePolicy(QSizePolicy::Preferred, p->box->sizePolicy().verticalPolicy());
        p->box->updateGeometry();
        p->box->setVisible(true);
    }
}

void StatusPanes::setWidthScale(double scale)
{
    // A scale of zero or less resets to 1.0.
    m_scale = scale > 0 ? scale : 1.0;
    for (const auto& [id, pane] : m_panes)
        setWidth(id, pane.width);
}

int StatusPanes::width(int id) const
{
    const Pane* p = find(id);
    return p ? p->width : 0;
}

void StatusPanes::setIcon(int id, const QIcon& icon)
{
    Pane* p = find(id);
    if (!p)
        return;
    p->hasIcon = !icon.isNull();
    p->icon->setPixmap(icon.pixmap(16, 16));
    p->icon->setVisible(p->hasIcon);
}

bool StatusPanes::hasIcon(int id) const
{
    const Pane* p = find(id);
    return p && p->hasIcon;
}

void StatusPanes::setToolTip(int id, const QString& tip)
{
    if (Pane* p = find(id))
        p->box->setToolTip(tip);
}

QString StatusPanes::toolTip(int id) const
{
    const Pane* p = find(id);
    return p ? p->box->toolTip() : QString();
}

bool StatusPanes::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only reports the release and passes the event on to the box unconsumed.
    if (event->type() == QEvent::MouseButtonRelease && onClick) {
        const QVariant id = watched->property("paneId");
        if (id.isValid())
            onClick(id.toInt());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui

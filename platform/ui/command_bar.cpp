/*
 * Builds a ribbon-style command bar: a quick-access toolbar above a tab widget whose tabs are
 * categories, each a scrollable row of titled panels holding buttons. Every button, menu item and
 * quick-access entry of one command id shares a single QAction made by actionFor and wired to
 * Commands::invoke. refreshStates copies each command's enabled and checked state into its action
 * on tab change, menu opening, showing, after each trigger and every 250 ms while visible.
 * Categories and panels are addressed by handles from one counter, found by name, and kept in maps
 * plus ordered handle lists used for listing. Popup buttons carry a PopupMenu that builds its
 * content as it opens.
 */
#include "ui/command_bar.h"

#include "ui/commands.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {
// While visible, states follow the program the way a ribbon does on idle.
constexpr int kRefreshMs = 250;

// A large ribbon button shows a text of several words on two lines, broken at
// the space nearest its middle, as a ribbon does: twelve one-line buttons
// would not fit a 1280 pixels wide frame and be cut. The action keeps its
// one-line text for menus and tips.
class LargeButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // The base handling runs first and may put the action's one-line text on the button; the text
    // is rewrapped after it.
    void actionEvent(QActionEvent* event) override
    {
        QToolButton::actionEvent(event);
        if (event->type() == QEvent::ActionChanged || event->type() == QEvent::ActionAdded)
            setText(twoLines(text()));
    }

private:
    static QString twoLines(QString text)
    {
        if (text.contains(QLatin1Char('\n')))
            return text;
        // Picks the space nearest the middle, the earlier one on a tie. Example: "New Order Book"
        // (14 characters, middle 7) has spaces at 3 and 9, distances 4 and 2, so it becomes "New
        // Order" over "Book".
        int best = -1;
        for (int i = 0; i < text.size(); ++i)
            if (text[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
                best = i;
        // best > 0: a text without a space, or whose only space leads, stays on one line.
        if (best > 0)
            text[best] = QLatin1Char('\n');
        return text;
    }
};

// The menu of a popup button. The popup widget is made as the menu opens; a
// popup dialog is kept, with what the user entered, until it ends (a box it
// shows closes the menu, and the next opening shows it again), any other
// widget is made anew each time.
class PopupMenu final : public QMenu {
public:
    explicit PopupMenu(QWidget* parent) : QMenu(parent)
    {
        setObjectName(QStringLiteral("PopupMenu"));
        connect(this, &QMenu::aboutToShow, this, [this] { build(); });
    }
    std::function<QWidget*(QWidget* parent)> factory;

private:
    void build()
    {
        // A dialog left open by an earlier opening is shown again with its entries rather than
        // being rebuilt.
        if (m_dialog && !m_ended) {
            m_dialog->show();
            return;
        }
        // clear() deletes the previous QWidgetAction, which is owned by this menu, and with it the
        // widget it held.
        clear();
        m_dialog = nullptr;
        m_ended = false;
        auto* wa = new QWidgetAction(this);
        QWidget* w = factory ? factory(this) : nullptr;
        if (w) {
            // A popup dialog that ends (its OK, Cancel or Escape) closes the popup.
            if (auto* dialog = qobject_cast<QDialog*>(w)) {
                m_dialog = dialog;
                // The close is queued to the event loop instead of running inside the dialog's
                // finished signal.
                connect(dialog, &QDialog::finished, this, [this] {
                    m_ended = true;
                    QTimer::singleShot(0, this, &QMenu::close);
                });
            }
            wa->setDefaultWidget(w);
        }
        addAction(wa);
        // The action hid the widget as it took it; in the menu it shows.
        if (w && w->parentWidget() == this)
            w->show();
    }

    // Turns null when the dialog is deleted, so the next build() makes a new one.
    QPointer<QDialog> m_dialog;
    bool m_ended = false;
};
} // namespace

CommandBar::CommandBar(Commands& commands, QWidget* parent)
    : QWidget(parent),
      m_commands(commands),
      m_tabs(new QTabWidget(this)),
      m_quick(new QToolBar(this)),
      m_mainButton(new QToolButton(this)),
      m_mainMenu(new QMenu(this)),
      m_tabRow(new QWidget(this)),
      m_tabRowLayout(new QHBoxLayout(m_tabRow)),
      m_refresh(new QTimer(this))
{
    setObjectName("CommandBar");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_quick->setIconSize(QSize(16, 16));
    m_quick->setObjectName("QuickAccess");
    m_tabRow->setObjectName("RibbonTabRow"); // the links right of the tabs
    m_quick->setVisible(false); // shown once it holds a command
    outer->addWidget(m_quick);
    outer->addWidget(m_tabs);

    m_mainButton->setPopupMode(QToolButton::InstantPopup);
    m_mainButton->setMenu(m_mainMenu);
    m_mainButton->setVisible(false);
    m_tabs->setCornerWidget(m_mainButton, Qt::TopLeftCorner);
    m_tabRowLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs->setCornerWidget(m_tabRow, Qt::TopRightCorner);
    m_tabs->setDocumentMode(true);
    m_tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Switching tabs refreshes states, so the newly shown buttons are current at once.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { refreshStates(); });
    connect(m_mainMenu, &QMenu::aboutToShow, this, [this] { refreshStates(); });

    m_refresh->setInterval(kRefreshMs);
    // The timer is started once and keeps ticking; a tick refreshes only while the bar is visible.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (isVisible())
            refreshStates();
    });
    m_refresh->start();
}

CommandBar::~CommandBar() = default;

int CommandBar::findCategory(const QString& name) const
{
    for (const auto& [handle, c] : m_categories)
        if (c.name == name)
            return handle;
    return -1;
}

int CommandBar::findPanel(int category, const QString& name) const
{
    for (const auto& [handle, p] : m_panels)
        if (p.category == category && p.name == name)
            return handle;
    return -1;
}

int CommandBar::addCategory(const QString& name)
{
    // An existing name returns its handle, so adding the same category twice makes one tab.
    if (int found = findCategory(name); found >= 0)
        return found;
    // Categories and panels draw from one counter, so no handle is both a category and a panel.
    const int handle = m_nextHandle++;
    Category c;
    c.name = name;
    c.page = new QWidget;
    c.row = new QHBoxLayout(c.page);
    c.row->setContentsMargins(4, 2, 4, 2);
    c.row->setSpacing(4);
    // The stretch stays last so panels pack to the left; addPanel inserts in front of it.
    c.row->addStretch(1);
    auto* holder = new QScrollArea;
    holder->setObjectName("RibbonPage");
    holder->setFrameShape(QFrame::NoFrame);
    holder->setWidgetResizable(true);
    holder->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    holder->setWidget(c.page);
    // The holder shows the bar's own colours (the theme's), not a view's.
    holder->viewport()->setAutoFillBackground(false);
    c.page->setObjectName("RibbonPageRow");
    c.tab = holder;
    m_tabs->addTab(c.tab, name);
    m_categories[handle] = c;
    m_categoryOrder.push_back(handle);
    return handle;
}

int CommandBar::addPanel(int category, const QString& name)
{
    auto it = m_categories.find(category);
    if (it == m_categories.end())
        return -1;
    if (int found = findPanel(category, name); found >= 0)
        return found;
    const int handle = m_nextHandle++;
    Panel p;
    p.category = category;
    p.name = name;
    p.box = new QWidget;
    p.box->setObjectName("RibbonPanel");
    auto* v = new QVBoxLayout(p.box);
    v->setContentsMargins(2, 2, 2, 0);
    v->setSpacing(0);
    auto* body = new QWidget(p.box);
    p.row = new QHBoxLayout(body);
    p.row->setContentsMargins(0, 0, 0, 0);
    p.row->setSpacing(2);
    v->addWidget(body, 1);
    auto* title = new QLabel(name, p.box);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName("RibbonPanelTitle");
    v->addWidget(title);
    // Before the stretch that closes the category's row.
    it->second.row->insertWidget(it->second.row->count() - 1, p.box);
    it->second.panels.push_back(handle);
    m_panels[handle] = p;
    return handle;
}

bool CommandBar::removePanel(int category, const QString& name)
{
    const int handle = findPanel(category, name);
    if (handle < 0)
        return false;
    // Deleting the box takes its buttons and columns with it; the shared actions stay in m_actions
    // for other buttons and menus.
    auto& cat = m_categories[category];
    std::erase(cat.panels, handle);
    delete m_panels[handle].box;
    m_panels.erase(handle);
    return true;
}

bool CommandBar::removeCategory(const QString& name)
{
    const int handle = findCategory(name);
    if (handle < 0)
        return false;
    Category& c = m_categories[handle];
    // Panel entries leave the map only; their boxes are children of the page and go with the tab's
    // delete.
    for (int p : c.panels)
        m_panels.erase(p);
    m_tabs->removeTab(m_tabs->indexOf(c.tab));
    delete c.tab; // the page with it
    m_categories.erase(handle);
    std::erase(m_categoryOrder, handle);
    return true;
}

QAction* CommandBar::actionFor(int id, const QString& text, const QIcon& icon, bool checkable)
{
    // A later caller of the same id gets the first action: its first text stays, checkable can
    // only be turned on, and a missing icon is filled in.
    if (auto it = m_actions.find(id); it != m_actions.end()) {
        if (checkable)
            it->second->setCheckable(true);
        // A menu item made first has no icon; the ribbon button brings one.
        if (it->second->icon().isNull() && !icon.isNull())
            it->second->setIcon(icon);
        return it->second;
    }
    auto* a = new QAction(icon, text, this);
    a->setCheckable(checkable);
    a->setData(id);
    // The command runs first and every state is refreshed after, so changes it made to other
    // commands show at once.
    connect(a, &QAction::triggered, this, [this, id] {
        m_commands.invoke(id);
        refreshStates();
    });
    m_actions[id] = a;
    return a;
}

void CommandBar::addToPanel(Panel& panel, QWidget* w)
{
    panel.row->addWidget(w);
}

QToolButton* CommandBar::makeButton(Panel& panel, QAction* action, ButtonKind kind)
{
    auto* b = kind == ButtonKind::Large ? new LargeButton(panel.box) : new QToolButton(panel.box);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    switch (kind) {
    case ButtonKind::Large:
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        break;
    case ButtonKind::Small:
    case ButtonKind::Check:
    case ButtonKind::Radio: {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(16, 16));
        // Small buttons stand three to a column, as a ribbon's do: a row of
        // eleven would be squeezed and cut their texts ("Mar...ver").
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        QWidget* column = nullptr;
        // Joins the row's last item only when it is a RibbonColumn holding fewer than three
        // buttons; a large button in between ends the column. Example: five small buttons in a row
        // make columns of three and two.
        if (QLayoutItem* last = panel.row->count() ? panel.row->itemAt(panel.row->count() - 1) : nullptr)
            if (QWidget* w = last->widget(); w && w->objectName() == QLatin1String("RibbonColumn") && w->layout()->count() < 3)
                column = w;
        if (!column) {
            column = new QWidget(panel.box);
            column->setObjectName(QStringLiteral("RibbonColumn"));
            auto* stack = new QVBoxLayout(column);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            stack->setAlignment(Qt::AlignTop);
            addToPanel(panel, column);
        }
        b->setParent(column);
        column->layout()->addWidget(b);
        return b;
    }
    }
    // Only Large reaches here; the other kinds returned inside the switch.
    addToPanel(panel, b);
    return b;
}

void CommandBar::addButton(int panel, int id, const QString& text, ButtonKind kind, const QIcon& icon,
                           const QString& tooltip)
{
    auto it = m_panels.find(panel);
    if (it == m_panels.end())
        return;
    const bool checkable = kind == ButtonKind::Check || kind == ButtonKind::Radio;
    QAction* a = actionFor(id, text, icon, checkable);
    if (!tooltip.isEmpty())
        a->setToolTip(tooltip);
    if (kind == ButtonKind::Radio) {
        if (!it->second.radios) {
            // One group per panel, made at its first radio button.
            it->second.radios = new QActionGroup(this);
            // The update functions own the checks; the group only draws them as radios.
            it->second.radios->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        }
        it->second.radios->addAction(a);
    }
    makeButton(it->second, a, kind);
    it->second.ids.push_back(id);
}

void CommandBar::addGroupButton(int panel, int id, const QString& text, const std::vector<SubItem>& items,
                                const QIcon& icon)
{
    auto it = m_panels.find(panel);
    if (it == m_panels.end())
        return;
    QAction* a = actionFor(id, text, icon, false);
    auto* menu = new QMenu(it->second.box);
    for (const SubItem& s : items) {
        // An id of 0 stands for a separator.
        if (s.id == 0)
            menu->addSeparator();
        else
            menu->addAction(actionFor(s.id, s.text, {}, false));
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { refreshStates(); });
    QToolButton* b = makeButton(it->second, a, ButtonKind::Large);
    b->setMenu(menu);
    // With id 0 the whole button opens the menu; otherwise the button runs its command and its
    // arrow opens the menu.
    b->setPopupMode(id == 0 ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    // The button's id first, then each sub-item's, separators left out.
    it->second.ids.push_back(id);
    for (const SubItem& s : items)
        if (s.id)
            it->second.ids.push_back(s.id);
}

void CommandBar::addPopupButton(int panel, int id, const QString& text,
                                std::function<QWidget*(QWidget* parent)> factory, const QIcon& icon)
{
    auto it = m_panels.find(panel);
    if (it == m_panels.end())
        return;
    QAction* a = actionFor(id, text, icon, false);
    QToolButton* b = makeButton(it->second, a, ButtonKind::Large);
    attachPopup(b, std::move(factory));
    it->second.ids.push_back(id);
}

void CommandBar::attachPopup(QToolButton* b, std::function<QWidget*(QWidget* parent)> factory)
{
    // One menu per button for its life: detaching only takes it off the
    // button, so a popup whose own handler detaches it is never deleted
    // under itself.
    PopupMenu* menu = nullptr;
    // Finds a menu an earlier attach made, by its object name among direct children; the last one
    // found is used.
    for (QMenu* m : b->findChildren<QMenu*>(QStringLiteral("PopupMenu"), Qt::FindDirectChildrenOnly))
        menu = dynamic_cast<PopupMenu*>(m);
    // An empty factory detaches: the menu is kept but loses its factory, leaves the button and
    // closes.
    if (!factory) {
        if (menu) {
            menu->factory = {};
            if (b->menu() == menu)
                b->setMenu(nullptr);
            menu->close();
        }
        // A button whose popup was open stays drawn pressed otherwise.
        b->setDown(false);
        b->setPopupMode(QToolButton::DelayedPopup);
        return;
    }
    if (!menu)
        menu = new PopupMenu(b);
    menu->factory = std::move(factory);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
}

void CommandBar::reopenPopup(QWidget* content)
{
    // Walks up from the content to its PopupMenu; the first one found settles the call, reopened
    // or not.
    for (QWidget* w = content; w; w = w->parentWidget()) {
        if (auto* menu = dynamic_cast<PopupMenu*>(w)) {
            // Only while the popup is still its button's (not detached meanwhile).
            auto* button = qobject_cast<QToolButton*>(menu->parentWidget());
            // Reopens where the menu last stood.
            if (!menu->isVisible() && button && button->menu() == menu && button->isVisible())
                menu->popup(menu->pos());
            return;
        }
    }
}

std::vector<QToolButton*> CommandBar::buttonsOf(int id) const
{
    std::vector<QToolButton*> out;
    QAction* a = action(id);
    if (!a)
        return out;
    // Every QToolButton under the bar whose default action is the id's, so one command may have
    // several buttons.
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->defaultAction() == a)
            out.push_back(b);
    return out;
}

void CommandBar::setPopup(int id, std::function<QWidget*(QWidget* parent)> factory)
{
    for (QToolButton* b : buttonsOf(id))
        attachPopup(b, factory);
}

bool CommandBar::hasPopup(int id) const
{
    for (QToolButton* b : buttonsOf(id))
        if (b->menu())
            return true;
    return false;
}

bool CommandBar::showPopup(int id)
{
    QToolButton* chosen = nullptr;
    for (QToolButton* b : buttonsOf(id)) {
        if (!b->menu())
            continue;
        // A visible button wins over a hidden one; among equals the first found stays.
        if (!chosen || (b->isVisible() && !chosen->isVisible()))
            chosen = b;
    }
    if (!chosen)
        return false;
    // Below the button, without waiting for the popup to close (the command
    // that asked returns at once).
    chosen->menu()->popup(chosen->mapToGlobal(QPoint(0, chosen->height())));
    return true;
}

void CommandBar::setMainMenu(const QString& title, const std::vector<SubItem>& items)
{
    // clear() here deletes only what the menu owns, its separators; the shared actions belong to
    // the bar and survive.
    m_mainMenu->clear();
    m_mainIds.clear();
    m_mainButton->setText(title);
    m_mainButton->setVisible(true);
    for (const SubItem& s : items) {
        if (s.id == 0) {
            m_mainMenu->addSeparator();
            continue;
        }
        m_mainMenu->addAction(actionFor(s.id, s.text, {}, false));
        m_mainIds.push_back(s.id);
    }
}

void CommandBar::addQuickAccess(int id)
{
    // An id no button or menu has made yet has no action and is skipped without notice.
    if (QAction* a = action(id)) {
        m_quick->addAction(a);
        m_quick->setVisible(true);
        m_quickIds.push_back(id);
    }
}

void CommandBar::setQuickAccess(const std::vector<int>& ids)
{
    m_quick->clear();
    m_quickIds.clear();
    // Hidden again until addQuickAccess finds at least one known id.
    m_quick->setVisible(false);
    for (int id : ids)
        addQuickAccess(id);
}

std::vector<int> CommandBar::panelCommandIds() const
{
    std::vector<int> out;
    // In category and panel order, each id once: a command on two panels is listed at its first
    // place.
    for (int c : m_categoryOrder)
        for (int p : m_categories.at(c).panels)
            for (int id : m_panels.at(p).ids)
                if (id != 0 && std::find(out.begin(), out.end(), id) == out.end())
                    out.push_back(id);
    return out;
}

void CommandBar::addTabRowButton(int id, const QString& text, const std::vector<SubItem>& items)
{
    QAction* a = actionFor(id, text, {}, false);
    auto* b = new QToolButton(m_tabRow);
    b->setDefaultAction(a);
    b->setAutoRaise(true);
    // A tab-row button given an icon later keeps its text beside it.
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (!items.empty()) {
        auto* menu = new QMenu(b);
        for (const SubItem& s : items)
            menu->addAction(actionFor(s.id, s.text, {}, false));
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
    }
    m_tabRowLayout->addWidget(b);
}

QAction* CommandBar::action(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QStringList CommandBar::categoryNames() const
{
    QStringList out;
    // Ordered by tab position, not by handle, matching each tab's widget.
    for (int i = 0; i < m_tabs->count(); ++i)
        for (const auto& [handle, c] : m_categories)
            if (c.tab == m_tabs->widget(i))
                out << c.name;
    return out;
}

QStringList CommandBar::panelNames(int category) const
{
    QStringList out;
    auto it = m_categories.find(category);
    if (it != m_categories.end())
        for (int p : it->second.panels)
            out << m_panels.at(p).name;
    return out;
}

std::vector<int> CommandBar::panelCommands(int panel) const
{
    auto it = m_panels.find(panel);
    // A copy of the panel's ids; empty for an unknown handle.
    return it == m_panels.end() ? std::vector<int>{} : it->second.ids;
}

std::vector<int> CommandBar::mainMenuCommands() const
{
    return m_mainIds;
}

QString CommandBar::textOf(int id) const
{
    QAction* a = action(id);
    return a ? a->text() : QString();
}

void CommandBar::setCurrentCategory(int category)
{
    auto it = m_categories.find(category);
    if (it != m_categories.end())
        m_tabs->setCurrentWidget(it->second.tab);
}

int CommandBar::currentCategory() const
{
    for (const auto& [handle, c] : m_categories)
        if (c.tab == m_tabs->currentWidget())
            return handle;
    return -1;
}

void CommandBar::refreshStates()
{
    for (const auto& [id, a] : m_actions) {
        // Every action is refreshed, those on hidden tabs and closed menus included.
        const CommandState s = m_commands.state(id);
        a->setEnabled(s.enabled);
        if (a->isCheckable())
            a->setChecked(s.checked);
    }
}

bool CommandBar::trigger(int id)
{
    QAction* a = action(id);
    if (!a)
        return false;
    // Refreshed first, so a command disabled since the last tick is refused with false instead of
    // running.
    refreshStates();
    if (!a->isEnabled())
        return false;
    a->trigger();
    return true;
}

void CommandBar::showEvent(QShowEvent* event)
{
    // States are brought up to date as the bar shows, not only at the next tick.
    refreshStates();
    QWidget::showEvent(event);
}

} // namespace ui

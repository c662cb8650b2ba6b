#include "ui/theme_manager.h"

#include "pf/text_contrast.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace ui {

QColor ThemeManager::textOn(const QColor& back)
{
    return pf::blackTextReadsOn(back.red(), back.green(), back.blue()) ? QColor(Qt::black) : QColor(Qt::white);
}

QString ThemeManager::styleSheet(const ThemeLook& look)
{
    const QString accentText = textOn(look.accent).name();
    QString css = QString("#CommandBar QTabBar::tab:selected { background: %1; color: %2; }"
                          "#CommandBar QTabBar::tab { padding: 3px 10px; }"
                          "#RibbonPanel { border-right: 1px solid %3; }"
                          "#RibbonPanelTitle { color: %4; }"
                          "QDockWidget::title { background: %1; color: %2; padding: 2px; }"
                          // A box that takes no typing shows so: the window's face, not the
                          // base of the boxes that do.
                          "QLineEdit[readOnly=\"true\"] { background: %5; }")
                      .arg(look.accent.name(), accentText, look.button.darker(130).name(), look.text.name(),
                           look.window.name());
    if (look.chrome.isValid()) {
        // The bars take the chrome colour with a text colour chosen against
        // it; the windows inside keep the window colour and its text.
        const QString bar = look.chrome.name(), barText = textOn(look.chrome).name();
        // A checked, pressed, hovered or open button (Connect, the pane
        // switches, a menu's button) and the main menu's button, which
        // always shows its face, get a face of their own a little lighter
        // than the bar with a text colour chosen against it; the style's
        // own faces are the light window colour.
        const QColor face = look.chrome.lighter(260);
        css += QString("#CommandBar > QTabWidget, #CommandBar > QTabWidget > QStackedWidget > QWidget,"
                       " #RibbonPage QWidget#qt_scrollarea_viewport, #RibbonPageRow,"
                       " #CommandBar QTabBar, #RibbonTabRow, #QuickAccess, QStatusBar, QMdiArea > QTabBar,"
                       " ui--DocumentArea QTabBar"
                       " { background: %1; color: %2; }"
                       "#CommandBar QTabBar::tab:!selected { background: %1; color: %2; }"
                       "#CommandBar QToolButton, #CommandBar QLabel, #RibbonPanelTitle, QStatusBar QLabel"
                       " { color: %2; }"
                       "#CommandBar QToolButton:checked, #CommandBar QToolButton:pressed,"
                       " #CommandBar QToolButton:hover, #CommandBar QToolButton:open,"
                       " #CommandBar > QTabWidget > QToolButton"
                       " { background: %4; color: %5; border: 1px solid %3; border-radius: 2px; }"
                       "#RibbonPanel { border-right: 1px solid %3; }")
                   .arg(bar, barText, look.chrome.lighter(160).name(), face.name(), textOn(face).name());
    }
    if (!look.background.isEmpty())
        css += QString("#CommandBar > QTabWidget { background-image: url(%1); }").arg(look.background);
    return css;
}

void ThemeManager::apply(const ThemeLook& look, QWidget* target)
{
    QPalette p;
    p.setColor(QPalette::Window, look.window);
    p.setColor(QPalette::Base, look.base);
    p.setColor(QPalette::AlternateBase, look.base.darker(105));
    p.setColor(QPalette::Text, look.text);
    p.setColor(QPalette::WindowText, look.text);
    p.setColor(QPalette::ButtonText, look.text);
    p.setColor(QPalette::Button, look.button);
    p.setColor(QPalette::Highlight, look.highlight);
    p.setColor(QPalette::HighlightedText, textOn(look.highlight));
    p.setColor(QPalette::ToolTipBase, look.base);
    p.setColor(QPalette::ToolTipText, look.text);
    // A hint ("<ALL>" in a filter bar) is set back from the text but still
    // reads on the edit: most of the way from the base to the text colour.
    const auto toward = [](int from, int to) { return from + (to - from) * 7 / 10; };
    p.setColor(QPalette::PlaceholderText,
               QColor(toward(look.base.red(), look.text.red()), toward(look.base.green(), look.text.green()),
                      toward(look.base.blue(), look.text.blue())));
    // A disabled item (a menu's command that does not apply, a radio button
    // that is off) must read as such, yet still be read: two thirds of the
    // way from the background to the text, and without the light etching
    // that made it look bolder than an enabled one on a dark look.
    const auto faded = [](const QColor& from, const QColor& to) {
        const auto mix = [](int a, int b) { return a + (b - a) * 2 / 3; };
        return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
    };
    p.setColor(QPalette::Disabled, QPalette::Text, faded(look.base, look.text));
    p.setColor(QPalette::Disabled, QPalette::WindowText, faded(look.window, look.text));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded(look.button, look.text));
    p.setColor(QPalette::Disabled, QPalette::Light, look.window);
    if (target) {
        target->setPalette(p);
        target->setStyleSheet(styleSheet(look));
    } else if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(p);
        app->setStyleSheet(styleSheet(look));
    }
}

} // namespace ui

/*
 * Builds, when shown, an unparented always-on-top window with a wrapping label and a single-shot
 * timer. waitingFor logs each text, then updates the label and either refits the visible window or
 * arms the timer, which centres and shows it after kShowAfterMs. done stops and hides both.
 * Unshown, only the log line is written.
 */
#include "app/ExitWait.h"

#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

ExitWait::ExitWait(bool shown) : m_shown(shown)
{
    if (!m_shown)
        return;
    m_window = std::make_unique<QWidget>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    m_window->setObjectName(QStringLiteral("ExitWait"));
    m_window->setWindowTitle(QString::fromLatin1(kProductCaption));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(m_window.get());
    m_text = new QLabel(m_window.get());
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(360);
    layout->addWidget(m_text);
    m_timer = new QTimer(m_window.get());
    m_timer->setSingleShot(true);
    // The window is the connection's context, so the pending show cannot run once the window is
    // destroyed.
    QObject::connect(m_timer, &QTimer::timeout, m_window.get(), [this] {
        m_window->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center() - m_window->rect().center());
        }
        m_window->show();
    });
}

ExitWait::~ExitWait() = default;

void ExitWait::waitingFor(const std::string& text)
{
    WriteLog(0, "Exit: " + text);
    if (!m_shown)
        return;
    m_text->setText(QString::fromStdString(text));
    // An already-armed timer is left running, so texts arriving every 100 ms still show the window
    // 250 ms after the first.
    if (m_window->isVisible())
        m_window->adjustSize();
    else if (!m_timer->isActive())
        m_timer->start(kShowAfterMs);
}

void ExitWait::done()
{
    if (!m_shown)
        return;
    // Stopping first keeps a pending show from bringing the window back after the wait ended.
    m_timer->stop();
    m_window->hide();
}

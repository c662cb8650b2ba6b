#pragma once
// What the exit waits for, on screen for a user who chose to leave: the main
// window has gone, and a small window in its place names the wait (the
// replies of what was sent, the logout) and how long it may last, while it
// lasts. A forced end shows nothing. UI thread.
#include <memory>
#include <string>

class QLabel;
class QTimer;
class QWidget;

class ExitWait {
public:
    // Nothing is ever shown when `shown` is false.
    explicit ExitWait(bool shown);
    ~ExitWait();
    ExitWait(const ExitWait&) = delete;
    ExitWait& operator=(const ExitWait&) = delete;

    // Says what is waited for now. The window comes after a moment, so a
    // wait that ends at once does not flash one.
    void waitingFor(const std::string& text);
    // The wait is over: the window goes.
    void done();

    // How long a wait lasts before the window shows it.
    static constexpr int kShowAfterMs = 250;

private:
    bool m_shown;
    std::unique_ptr<QWidget> m_window;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};

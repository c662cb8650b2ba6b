#pragma once
// The program's end as the UI layer carries it out. The program's event loop
// runs here and is ended by the program's own close path, never by the last
// window closing: a window that stays (a form waiting for its reply, a
// question nobody answers) must not keep a closed program running, nor may
// the program end behind a window that still sends. UI thread.
#include <string>

class QWidget;

namespace ui {

// Runs the program's event loop until endProgramLoop(); returns its code.
int runProgramLoop();

// No question opens from now on (ui::endQuestions), and every top-level
// window but `keep` and the floating panes (which go with their frame) is
// hidden without being asked to close: an open question, dialog or menu
// ends its own loop and returns its closing answer; a window that would
// refuse to close goes all the same.
void closeWindows(const QWidget* keep = nullptr);

// Closes every message box open now with its closing answer (No for a
// question, OK for a notice), as if the trader had closed it unanswered;
// later boxes open as usual. The lock uses it: a question left up when the
// terminal locks is not the locked terminal's to answer. Returns how many
// were closed. UI thread.
int closeOpenQuestions(const std::string& why);

// The lock's cover: while the terminal is locked, `keep` (the unlock window)
// is the one window shown and taking input. Every other top-level window of
// the program but `frame` (whose commands the lock refuses itself) takes no
// input and is hidden without being closed: a dialog waiting in its own loop
// keeps waiting, hidden, and comes back as it was; an open menu is closed; a
// floating pane stays in place with its frame, taking no input. A window
// that opens while covered is covered too (not the unlock window's own
// boxes, nor the end's boxes once questions have ended). Covering again adds
// what opened since. UI thread.
void coverWindows(const QWidget* frame, const QWidget* keep);
// Every covered window back as it was: shown again where it was shown, and
// taking input again where it did. UI thread.
void uncoverWindows();
// True between coverWindows and uncoverWindows.
bool windowsCovered();

// Ends the program's loop and every loop running inside it; the code after
// the loop then runs the exit. Without the program's loop (a start that
// gave up, tests) it does nothing: a loop told to end before it runs would
// end every later one at once.
void endProgramLoop();

} // namespace ui

#pragma once
// Everything that asks the user and waits for the answer: message boxes, file,
// colour and font pickers, context menus. Callable from any thread: the
// production prompter runs the question on the UI thread and blocks the caller.
// Tests install a scripted prompter.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// Button results, numbered as the terminal's callers expect them.
enum Outcome : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

enum class Icon { None, Error, Question, Warning, Information };

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel, Custom };

struct Ask {
    std::string text;
    std::string caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    int defaultIndex = 0; // which button is the default, 0 = first
    // The text is a layout of the program's own in rich text (a table of
    // labels and values) whose every value from the server or the user is
    // escaped; any other text is shown as the characters it is.
    bool richText = false;
    // With Buttons::Custom: the buttons' texts and the results they give
    // (for example {"Login Again", 1000}).
    std::vector<std::pair<std::string, int>> custom;
};

struct FilePrompt {
    std::string caption;
    std::string filter;           // "CSV Files (*.csv)"
    std::string defaultSuffix;    // "csv"
    std::string initialPath;      // folder or file
    bool confirmOverwrite = true; // save only
};

struct Rgb {
    uint32_t bgr = 0; // 0x00BBGGRR
};

struct MenuItem {
    int id = 0;          // 0 = separator
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> children;
};

struct MenuSpec {
    std::vector<MenuItem> items;
};

// The page the print commands lay out on: the paper, orientation and margins
// in millimetres. The paper is kept by the toolkit's page size id (any size
// the dialogs offer), with its name for the log; a custom paper by its size.
// Without an id (-1) the name says which paper ("A4", "Letter").
struct PageSetup {
    std::string paper = "A4";
    int paperId = -1;
    double paperWidthMm = 0, paperHeightMm = 0; // a custom paper's
    bool landscape = false;
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10;
    bool operator==(const PageSetup&) const = default;
};

// Where a print job goes: a printer by name (empty: the default one) or,
// when outputFile is set, a PDF file; the copies, the pages (fromPage to
// toPage, counted from 1; 0 for every page) and the page.
struct PrintChoice {
    std::string printer;
    std::string outputFile;
    int copies = 1;
    int fromPage = 0, toPage = 0;
    PageSetup page;
    bool operator==(const PrintChoice&) const = default;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual int ask(const Ask& ask) = 0;
    virtual std::optional<std::string> pickSavePath(const FilePrompt& prompt) = 0;
    virtual std::optional<std::string> pickOpenPath(const FilePrompt& prompt) = 0;
    virtual std::optional<Rgb> pickColour(Rgb initial) = 0;
    // Font as a family and a pixel height; empty when cancelled.
    virtual std::optional<std::pair<std::string, int>> pickFont(const std::string& family, int pixelHeight) = 0;
    // The chosen item's id, 0 when none was chosen. Position in global pixels.
    virtual int pickMenuCommand(const MenuSpec& menu, int x, int y) = 0;
    // The page set-up dialog from the current choice; empty when cancelled
    // (and where no dialog exists).
    virtual std::optional<PageSetup> pickPageSetup(const PageSetup& current)
    {
        (void)current;
        return std::nullopt;
    }
    // The print dialog from the current choice; empty when cancelled (and
    // where no dialog exists).
    virtual std::optional<PrintChoice> pickPrint(const PrintChoice& current)
    {
        (void)current;
        return std::nullopt;
    }
};

// The answer a question gets when its box is closed without a button
// (Escape or the window's close): Ok for an Ok box, No for yes/no, Abort for
// abort/retry/ignore, else Cancel; for custom buttons the one that means
// Cancel, else the last.
int closingAnswer(const Ask& ask);

// The process-wide prompter. Defaults to the Qt prompter once the UI layer is
// up; tests install a scripted one. The prompter must outlive its installation.
// Once the program's end has begun (endQuestions) it is the closing prompter:
// every question gets its closing answer at once, logged and never shown,
// every picker its cancel, every menu no choice.
Prompter& prompter();

// The program's end has begun: nobody is there to answer (a forced close),
// or the user already chose to leave. From here no question opens. Any thread.
void endQuestions();
bool questionsEnded();
// A new run of the program (a login in the same process) asks again.
void reopenQuestions();
// The exit's last word to a user who chose to leave: what it could not
// learn before the end (an order whose reply never came), in a box with
// one OK button, shown although no question opens any more. Only the exit
// calls it, and only after a close the user chose, never a forced one.
// UI thread.
void tellAtTheEnd(const std::string& text, const std::string& caption);
// The end's own question (the idle logout's "Logged Out" box with its
// Login Again and Exit), asked although no other question opens: every
// reply path's box after the end began is answered unshown, so none waits
// in front of it. Only the end calls it. UI thread.
int askAtTheEnd(const Ask& ask);
void setPrompter(Prompter* p); // nullptr restores the default
// Called by the UI layer's start-up and shut-down (ui::UiLayer) only.
void setDefaultPrompter(Prompter* p);

} // namespace ui

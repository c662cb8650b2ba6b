/*
 * Finds, in C++ source, each token run that names a way to make, hold or run a thread, and reports
 * those that no list entry excuses. tokens() first joins line splices, then cuts the text into
 * names, "::", whole literals and single marks, skipping comments and include lines; each token
 * keeps the line of its first character. checkSource walks those tokens and flags using-directives
 * and aliases of std or QtConcurrent, token pasting, and each match from names(); a match whose
 * qualified use begins one of the file's Allowed entries uses up one of that entry's listed counts
 * instead of becoming a fault. checkTree gathers the C++ files under root/Vortanex in sorted order
 * and runs checkSource on each; readAllowed parses the list those entries come from.
 */
#include "thread_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace thread_check {

namespace {

// For a path equal to either string, checkSource returns no faults; the comparison is on the exact
// relative string that checkTree builds with forward slashes.
const char* const kHome[] = {"Vortanex/server/OffUiExchange.h", "Vortanex/server/OffUiExchange.cpp"};

// The names that make, hold or run a thread, as tokens.
struct Name {
    // The name as tokens() cuts it, so "std::thread" is three tokens and matches however it is
    // spaced or split across lines.
    std::vector<std::string> tokens;
    std::string shown;
};
// Built once, on the first call; checkSource tries every entry at every token position.
const std::vector<Name>& names()
{
    static const std::vector<Name> list = {
        {{"std", "::", "thread"}, "std::thread"},
        {{"std", "::", "jthread"}, "std::jthread"},
        {{"std", "::", "async"}, "std::async"},
        {{"std", "::", "execution"}, "std::execution"},
        {{"QThread"}, "QThread"},
        {{"QThreadPool"}, "QThreadPool"},
        {{"QRunnable"}, "QRunnable"},
        {{"QtConcurrent"}, "QtConcurrent"},
        {{"HandlerPool"}, "HandlerPool"},
        {{"Worker"}, "Worker"},
        {{"pthread_create"}, "pthread_create"},
        {{"thrd_create"}, "thrd_create"},
        // The launch policy that makes a thread, however the call is found
        // (an unqualified async found by its argument's namespace).
        {{"launch", "::", "async"}, "std::launch::async"},
    };
    return list;
}

// Namespaces whose names a using-directive or an alias would hide.
bool hidingNamespace(const std::string& name) { return name == "std" || name == "QtConcurrent"; }

// Bytes at or above 0x80 count as identifier characters, so a UTF-8 name stays one token instead
// of breaking into marks.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }
// Tells a name from "::", marks, numbers and literals; a number token starts with a digit, so it
// is not one.
bool isIdent(const std::string& t) { return !t.empty() && identStart(static_cast<unsigned char>(t[0])); }

// The text with every line splice (a backslash ending a line) joined, and
// each character's line in the original.
struct Spliced {
    std::string code;
    // line[k] is the original line of code[k], so a token after a splice still reports the line
    // where it stands in the file.
    std::vector<int> line;
};
Spliced splice(const std::string& s)
{
    Spliced out;
    out.code.reserve(s.size());
    out.line.reserve(s.size());
    int line = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            size_t j = i + 1;
            // A \r between the backslash and the newline is also joined, for CRLF files; a
            // backslash followed by anything else is copied as it is.
            if (j < s.size() && s[j] == '\r')
                ++j;
            if (j < s.size() && s[j] == '\n') {
                ++line;
                i = j;
                continue;
            }
        }
        out.code.push_back(s[i]);
        out.line.push_back(line);
        if (s[i] == '\n')
            ++line;
    }
    return out;
}

// The end of a quoted literal starting at `open` (the quote): past its
// closing quote, or at the line's end when it has none.
size_t quotedEnd(const std::string& c, size_t open)
{
    const char quote = c[open];
    size_t i = open + 1;
    while (i < c.size() && c[i] != quote && c[i] != '\n')
        i += c[i] == '\\' ? 2 : 1;
    return std::min(c.size(), i + 1);
}

// The end of a raw text whose opening quote is at `open`.
size_t rawEnd(const std::string& c, size_t open)
{
    const size_t paren = c.find('(', open + 1);
    if (paren == std::string::npos)
        return c.size();
    const std::string close = ")" + c.substr(open + 1, paren - open - 1) + "\"";
    const size_t end = c.find(close, paren + 1);
    return end == std::string::npos ? c.size() : end + close.size();
}

} // namespace

std::vector<Token> tokens(const std::string& source)
{
    const Spliced sp = splice(source);
    const std::string& c = sp.code;
    std::vector<Token> out;
    // Stays true until the first token of a line is pushed, so '#' opens a directive only when it
    // comes first on its line.
    bool lineStart = true;
    size_t i = 0;
    // Cuts c[from, to) into one token at the line of its first character, moves i to `to` and
    // clears lineStart.
    const auto push = [&](size_t from, size_t to) {
        out.push_back({c.substr(from, to - from), sp.line[from]});
        lineStart = false;
        i = to;
    };
    while (i < c.size()) {
        const unsigned char ch = static_cast<unsigned char>(c[i]);
        if (ch == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(ch)) {
            ++i;
        } else if (c.compare(i, 2, "//") == 0) {
            // The newline is left for the next step, so it still sets lineStart.
            i = c.find('\n', i);
            if (i == std::string::npos)
                i = c.size();
        } else if (c.compare(i, 2, "/*") == 0) {
            const size_t end = c.find("*/", i + 2);
            // A block comment with no close swallows the rest of the text.
            i = end == std::string::npos ? c.size() : end + 2;
        } else if (ch == '#' && lineStart) {
            // A directive: an include names a file, not code; any other
            // directive's tokens are read as code (a macro can make a thread).
            size_t j = i + 1;
            while (j < c.size() && (c[j] == ' ' || c[j] == '\t'))
                ++j;
            size_t k = j;
            while (k < c.size() && identChar(static_cast<unsigned char>(c[k])))
                ++k;
            const std::string directive = c.substr(j, k - j);
            // Include-like lines are skipped to their end so the file name is not read as code.
            // For any other directive only "#" is pushed, and the rest is read as code; "a##b"
            // later gives two "#" tokens, since lineStart is false by then.
            if (directive == "include" || directive == "include_next" || directive == "import") {
                i = c.find('\n', k);
                if (i == std::string::npos)
                    i = c.size();
            } else {
                push(i, i + 1);
            }
        } else if (identStart(ch)) {
            size_t j = i;
            while (j < c.size() && identChar(static_cast<unsigned char>(c[j])))
                ++j;
            const std::string word = c.substr(i, j - i);
            const bool next = j < c.size();
            // A prefix directly followed by a quote joins the literal as one token: raw prefixes
            // use rawEnd, encoding prefixes use quotedEnd, so u8"Worker" names nothing.
            if (next && c[j] == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR"))
                push(i, rawEnd(c, j));
            else if (next && (c[j] == '"' || c[j] == '\'') && (word == "u8" || word == "u" || word == "U" || word == "L"))
                push(i, quotedEnd(c, j));
            else
                push(i, j);
        } else if (std::isdigit(ch) || (ch == '.' && i + 1 < c.size() && std::isdigit(static_cast<unsigned char>(c[i + 1])))) {
            // A number, digit separators and exponent signs included, so
            // that 1'000 opens no character.
            size_t j = i + 1;
            while (j < c.size()) {
                const unsigned char d = static_cast<unsigned char>(c[j]);
                if (identChar(d) || d == '.') {
                    ++j;
                } else if (d == '\'' && j + 1 < c.size() && identChar(static_cast<unsigned char>(c[j + 1]))) {
                    j += 2;
                } else if ((d == '+' || d == '-') && std::strchr("eEpP", c[j - 1]) != nullptr) {
                    ++j;
                } else {
                    break;
                }
            }
            push(i, j);
        } else if (ch == '"' || ch == '\'') {
            push(i, quotedEnd(c, i));
        } else if (c.compare(i, 2, "::") == 0) {
            // "::" is one token, so qualified names match as token runs.
            push(i, i + 2);
        } else {
            push(i, i + 1);
        }
    }
    return out;
}

std::vector<Allowed> readAllowed(const std::string& text, std::string* error)
{
    std::vector<Allowed> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines are counted too, so the error names the line as it stands in the list.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> parts;
        size_t start = 0;
        // Only the first three bars split, so the "why" field may itself hold bars.
        for (int n = 0; n < 3; ++n) {
            const size_t bar = line.find('|', start);
            if (bar == std::string::npos)
                break;
            parts.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        parts.push_back(line.substr(start));
        int count = 0;
        if (parts.size() == 4)
            count = std::atoi(parts[2].c_str());
        if (parts.size() != 4 || count < 1 || parts[1].empty() || parts[3].empty()) {
            if (error)
                *error = "line " + std::to_string(number) + " is not file|use|count|why: " + line;
            // One bad line drops every entry read so far.
            return {};
        }
        out.push_back({parts[0], parts[1], count, parts[3]});
    }
    return out;
}

std::vector<Fault> checkSource(const std::string& file, const std::string& source, const std::vector<Allowed>& allowed)
{
    std::vector<Fault> faults;
    if (std::find(std::begin(kHome), std::end(kHome), file) != std::end(kHome))
        return faults;
    const std::vector<Token> t = tokens(source);
    std::vector<std::string> lines;
    {
        std::istringstream in(source);
        std::string l;
        while (std::getline(in, l))
            lines.push_back(l);
    }
    // The original line, trimmed of spaces and tabs (and a trailing \r) and cut to 120 characters;
    // a line out of range gives an empty text.
    const auto shown = [&lines](int line) {
        std::string s = line >= 1 && line <= static_cast<int>(lines.size()) ? lines[line - 1] : std::string();
        const size_t a = s.find_first_not_of(" \t");
        s = a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
        return s.substr(0, 120);
    };
    // Past the end this returns an empty string, so lookahead like at(i + 3) never reads out of
    // range.
    const auto at = [&t](size_t k) -> const std::string& {
        static const std::string none;
        return k < t.size() ? t[k].text : none;
    };

    // This file's entries, their uses as tokens, and how often each is met.
    struct Entry {
        // Points into the caller's vector, which must outlive this call.
        const Allowed* allowed;
        std::vector<std::string> use;
        // Lines where this entry absorbed a match; their number is compared with the entry's
        // count.
        std::vector<int> lines;
    };
    std::vector<Entry> entries;
    for (const Allowed& a : allowed) {
        if (a.file != file)
            continue;
        Entry e{&a, {}, {}};
        // The use is cut by the same tokens(), so its spacing in the list does not matter.
        for (const Token& tok : tokens(a.use))
            e.use.push_back(tok.text);
        entries.push_back(std::move(e));
    }

    for (size_t i = 0; i < t.size(); ++i) {
        // using namespace std; namespace s = std; (a leading "::" too)
        if (at(i) == "using" && at(i + 1) == "namespace") {
            // A leading "::" is skipped; ";" must follow the name itself, so "using namespace
            // std::chrono;" passes.
            const size_t n = at(i + 2) == "::" ? i + 3 : i + 2;
            if (hidingNamespace(at(n)) && at(n + 1) == ";")
                faults.push_back({file, t[i].line,
                                  "a using-directive of " + at(n) +
                                      " hides the thread-making names from the check: name them in full: " +
                                      shown(t[i].line)});
        }
        if (at(i) == "namespace" && isIdent(at(i + 1)) && at(i + 2) == "=") {
            const size_t n = at(i + 3) == "::" ? i + 4 : i + 3;
            if (hidingNamespace(at(n)) && at(n + 1) == ";")
                faults.push_back({file, t[i].line,
                                  "an alias of " + at(n) + " hides the thread-making names from the check: name them in full: " +
                                      shown(t[i].line)});
        }
        // A pasted token could spell a thread-making name the check never
        // sees as one.
        if (at(i) == "#" && at(i + 1) == "#")
            faults.push_back({file, t[i].line,
                              "token pasting (##) could make a thread-making name the check cannot see: " +
                                  shown(t[i].line)});
        for (const Name& name : names()) {
            bool match = true;
            for (size_t k = 0; k < name.tokens.size() && match; ++k)
                match = at(i + k) == name.tokens[k];
            if (!match)
                continue;
            // The use starts at the qualifiers before the name (pf::Worker).
            size_t start = i;
            // Steps back over each "name ::" pair, so pf :: Worker starts at pf; at the start of
            // the text nothing precedes.
            while (start >= 2 && t[start - 1].text == "::" && isIdent(t[start - 2].text))
                start -= 2;
            Entry* best = nullptr;
            // Picks the longest entry whose tokens all match from `start`, so a more specific
            // listed use is charged before a shorter one.
            for (Entry& e : entries) {
                bool same = !e.use.empty();
                for (size_t k = 0; k < e.use.size() && same; ++k)
                    same = at(start + k) == e.use[k];
                if (same && (!best || e.use.size() > best->use.size()))
                    best = &e;
            }
            // An entry with uses left absorbs the match; once its count is spent, each further
            // match is a fault that notes the listed count.
            if (best && static_cast<int>(best->lines.size()) < best->allowed->count) {
                best->lines.push_back(t[i].line);
                continue;
            }
            std::string what = name.shown + " makes a thread outside StartOffUiExchange and OffUiThread: " + shown(t[i].line);
            if (best)
                what += " (a use beyond the " + std::to_string(best->allowed->count) + " listed)";
            // Reported at the first qualifier's line, so a name broken over two lines is named
            // where its use begins.
            faults.push_back({file, t[start].line, what});
        }
    }
    for (const Entry& e : entries)
        if (static_cast<int>(e.lines.size()) < e.allowed->count)
            faults.push_back({file, 0,
                              "listed for \"" + e.allowed->use + "\" " + std::to_string(e.allowed->count) +
                                  " time(s), found " + std::to_string(e.lines.size()) + ": correct or remove its entry"});
    return faults;
}

std::vector<Fault> checkTree(const std::string& root, const std::vector<Allowed>& allowed)
{
    std::vector<std::string> files;
    // Only files under root/Vortanex are read; when that directory is absent, no files are read
    // and no faults follow. Errors from the directory test go into ec instead of being thrown.
    const fs::path base = fs::path(root) / "Vortanex";
    std::error_code ec;
    if (fs::is_directory(base, ec))
        for (const auto& entry : fs::recursive_directory_iterator(base, ec)) {
            const std::string ext = entry.path().extension().string();
            // Every C++ file the program may hold, whatever its extension.
            if (entry.is_regular_file()
                && (ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".hh" || ext == ".hxx" || ext == ".cc"
                    || ext == ".cxx" || ext == ".c" || ext == ".inl" || ext == ".ipp" || ext == ".tpp"))
                files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    // Sorted, so faults come out in the same order on every run.
    std::sort(files.begin(), files.end());
    std::vector<Fault> faults;
    for (const std::string& file : files) {
        // Read in binary, so \r stays in the text; splice and shown allow for it.
        std::ifstream in(fs::path(root) / file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (Fault& f : checkSource(file, text.str(), allowed))
            faults.push_back(std::move(f));
    }
    // An entry of a file that is gone names nothing; one of a file that is
    // there but lacks the use was reported with the file.
    return faults;
}

} // namespace thread_check

// Fails when the program's code reads or writes a number in a way that
// depends on the desktop's locale, or reads a number box around its one
// reading. Run as
//   check_number_calls <tree> [library or object...]
// Numbers in files, requests, replies, sheet cells and on screen go through
// pf/number_text (or the formats built on it), which names the "C" locale
// itself; the C library's own strtod, atof, scanf's and printf's floating
// conversions, std::to_string of a floating value and a stream of one follow
// whatever locale the process runs in, and a comma-decimal desktop cuts
// "2500.50" to 2500 or writes "2500,50". No file is excepted but
// platform/pf/number_text.
//
// In the sources under Vortanex/, platform/ and Ornwick/ of <tree>:
//   - strtod, strtof, strtold, atof, std::stod, std::stof, std::stold, and
//     strftime and std::put_time (AM and PM vanish under de_DE);
//   - a scanf or printf family call whose format is not a string literal
//     (what it converts cannot be told) or holds a floating conversion;
//   - std::to_string of an evidently floating argument;
//   - a number box's text taken anywhere but inside one of its readers,
//     BoxFigure / BoxSignedFigure / BoxWholeNumber / BoxNumberText
//     (app/base/BoxNumber.h): a box is a number box when any source reads
//     it through one (text(kPrice), m_lots->text()), and from then on no
//     code takes its text any other way, whatever it does with it (a
//     helper, a local, a ternary, a conversion on the next line);
//   - a number written by the desktop's locale: QLocale() or
//     QLocale::system() converting, a locale of the desktop's kept in a
//     variable and converting, a widget's locale() converting, and a "%L1"
//     argument;
//   - a plot (QCustomPlot) made without the program's fixed figures
//     (UseFixedFigures, market/PlotFigures.h) given to it, by the name that
//     holds it, on its next lines (new, std::make_unique; a second plot
//     beside a fixed one is not fixed), and a plot held by value that no
//     source gives them;
//   - a box of another object's ("m_other->text(kPrice)") taken outside its
//     readers, when a form's box of that name is a number box;
//   - a number conversion of a box's text (text(id), a widget's text())
//     other than the one reading.
// In the libraries and objects given (built at -O0, so the standard
// library's inline conversions are there by name): std::to_string, std::stod
// and its kin of a floating value, strtod and its kin, and a stream's
// insertion or extraction of a floating value.
//
// Prints one line per fault and a count; exits 1 when there is any.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Fault {
    std::string where; // file:line, or library(object)
    std::string what;
};

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments blanked (line breaks kept), string and character
// literals as they are.
std::string withoutComments(const std::string& s)
{
    std::string out = s;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            // A raw string is not used for formats; a literal ends at its
            // unescaped quote.
            ++i;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\')
                    ++i;
                ++i;
            }
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] != '\n')
                    out[i] = ' ';
                ++i;
            }
            if (i + 1 < s.size())
                out[i] = out[i + 1] = ' ';
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

// The arguments of the call whose '(' is at `open`, split at top-level
// commas; empty when the parentheses do not close.
std::vector<std::string> callArguments(const std::string& s, size_t open)
{
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const size_t start = i;
            ++i;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\')
                    ++i;
                ++i;
            }
            current += s.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ > 0)
                current += c;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                args.push_back(current);
                return args;
            }
            current += c;
            continue;
        }
        if (c == ',' && depth == 1) {
            args.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

// The text of an argument made only of string literals ("a" "b"), or
// nothing when it is anything else.
bool literalText(const std::string& arg, std::string& text)
{
    size_t i = 0;
    bool any = false;
    text.clear();
    while (i < arg.size()) {
        if (std::isspace(static_cast<unsigned char>(arg[i]))) {
            ++i;
            continue;
        }
        if (arg[i] != '"')
            return false;
        ++i;
        while (i < arg.size() && arg[i] != '"') {
            if (arg[i] == '\\' && i + 1 < arg.size())
                text += arg[i++];
            text += arg[i++];
        }
        ++i;
        any = true;
    }
    return any;
}

bool hasFloatingConversion(const std::string& format)
{
    static const std::regex conversion(R"(%[-+ #0']*(\*|[0-9]+)?(\.(\*|[0-9]*))?(hh|h|ll|l|L|q|j|z|t)?[fFeEgGaA])");
    std::string rest;
    // "%%" is a percent sign, not a conversion.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        rest += format[i];
    }
    return std::regex_search(rest, conversion);
}

// A call of `name` (plain, std:: or ::, never a member or another
// namespace's) at each position; the position of its '('.
std::vector<size_t> callsOf(const std::string& code, std::string_view name, bool anyQualifier = false)
{
    std::vector<size_t> out;
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        if (at > 0 && identChar(code[at - 1]))
            continue;
        const size_t after = at + name.size();
        if (after < code.size() && identChar(code[after]))
            continue;
        size_t open = after;
        while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open])))
            ++open;
        if (open >= code.size() || code[open] != '(')
            continue;
        // What precedes: nothing that makes it a member, or a qualifier
        // other than std:: or the global one.
        size_t p = at;
        while (p > 0 && std::isspace(static_cast<unsigned char>(code[p - 1])))
            --p;
        if (p > 0 && (code[p - 1] == '.' || (p > 1 && code[p - 1] == '>' && code[p - 2] == '-')))
            continue;
        if (p > 1 && code[p - 1] == ':' && code[p - 2] == ':') {
            size_t q = p - 2;
            size_t start = q;
            while (start > 0 && identChar(code[start - 1]))
                --start;
            const std::string qualifier = code.substr(start, q - start);
            if (!anyQualifier && !qualifier.empty() && qualifier != "std")
                continue;
        }
        // A declaration or definition of our own of that name is no call.
        size_t b = p;
        while (b > 0 && identChar(code[b - 1]))
            --b;
        const std::string before = code.substr(b, p - b);
        if (before == "int" || before == "double" || before == "void" || before == "auto" || before == "string")
            continue;
        out.push_back(open);
    }
    return out;
}

int lineOf(const std::string& s, size_t pos)
{
    int line = 1;
    for (size_t i = 0; i < pos && i < s.size(); ++i)
        line += s[i] == '\n';
    return line;
}

std::string trimmed(std::string s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string oneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\t')
            c = ' ';
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out += c;
    return trimmed(out);
}

// A box's text: text(<id>) of a form, a widget's text() or currentText().
bool readsABoxText(const std::string& arg)
{
    static const std::regex box(R"((^|[^\w])text\(\s*[A-Za-z_][\w:]*(\s*[+-]\s*\w+)?\s*\)|(\.|->)(text|currentText)\(\s*\))");
    return std::regex_search(arg, box);
}

// The readers of a number box's text (app/base/BoxNumber.h).
constexpr const char* kBoxReaders[] = {"BoxFigure", "BoxSignedFigure", "BoxWholeNumber", "BoxNumberText"};
// The other conversions of a text to a number: the C library's, the
// standard library's, pf/number_text's and QString's.
constexpr const char* kTextConversions[] = {
    "strtol", "strtoll", "strtoul", "strtoull", "atoi", "atol", "atoll", "stoi", "stol", "stoll", "stoul", "c_strtod",
    "c_atof", "c_sscanf", "toInt", "toDouble", "toLong", "toLongLong", "toFloat", "toUInt", "toULong", "toULongLong",
    "toShort"};

// What a source names as a box whose text it takes: the id of a form's
// text(<id>) (its first identifier: "kQuantity + k" is kQuantity), or the
// widget of a "<widget>->text()" / "<widget>.text()" (its last name:
// "row.lots->text()" is lots).
struct BoxTake {
    size_t at = 0; // where "text" stands
    std::string box;
    bool widget = false;
    bool other = false; // another object's box: "m_other->text(kPrice)"
};

std::vector<BoxTake> boxTakes(const std::string& code)
{
    std::vector<BoxTake> out;
    static const std::regex formText(R"((^|[^\w.>:])text\(\s*([^()]*?)\s*\))");
    static const std::regex widgetText(R"(([A-Za-z_]\w*)\s*(->|\.)\s*(text|currentText)\(\s*\))");
    static const std::regex firstIdent(R"([A-Za-z_][\w:]*)");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), formText); it != std::sregex_iterator(); ++it) {
        const std::string inside = (*it)[2].str();
        std::smatch id;
        // Every identifier of the argument names a box it may take (a
        // ternary names two).
        for (auto i = std::sregex_iterator(inside.begin(), inside.end(), firstIdent); i != std::sregex_iterator(); ++i) {
            const std::string name = (*i)[0].str();
            if (name.rfind("k", 0) == 0 || name.find("::k") != std::string::npos)
                out.push_back({static_cast<size_t>(it->position(0) + (*it)[1].length()), name, false});
        }
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), widgetText); it != std::sregex_iterator(); ++it)
        out.push_back({static_cast<size_t>(it->position(0)), (*it)[1].str(), true});
    // A box of another object's: whose it is cannot be told here, so it is
    // a number box when some form's box of that name is one.
    static const std::regex otherText(R"((->|\.)\s*text\(\s*([^()]*?)\s*\))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), otherText); it != std::sregex_iterator(); ++it) {
        const std::string inside = (*it)[2].str();
        for (auto i = std::sregex_iterator(inside.begin(), inside.end(), firstIdent); i != std::sregex_iterator(); ++i) {
            const std::string name = (*i)[0].str();
            if (name.rfind("k", 0) == 0 || name.find("::k") != std::string::npos) {
                BoxTake t{static_cast<size_t>(it->position(0) + (*it)[1].length()), name, false, true};
                // "Form::kPrice" and "kPrice" are one box's names.
                const size_t colons = t.box.rfind("::");
                if (colons != std::string::npos)
                    t.box = t.box.substr(colons + 2);
                out.push_back(t);
            }
        }
    }
    return out;
}

// The spans of the calls of these functions in a source.
template <typename Names>
std::vector<std::pair<size_t, size_t>> callSpans(const std::string& code, const Names& names, bool anyQualifier = false)
{
    std::vector<std::pair<size_t, size_t>> spans;
    for (const auto& name : names)
        for (size_t open : callsOf(code, name, anyQualifier)) {
            int depth = 0;
            size_t i = open;
            for (; i < code.size(); ++i) {
                if (code[i] == '(')
                    ++depth;
                else if (code[i] == ')' && --depth == 0)
                    break;
            }
            spans.emplace_back(open, i);
        }
    return spans;
}

std::vector<std::pair<size_t, size_t>> readerSpans(const std::string& code)
{
    return callSpans(code, kBoxReaders);
}

// The functions of a source that read a text parameter through a reader:
// a box's text handed to one is read around the one reading (a helper such
// as "long quantityOf(const std::string& text)").
void learnReaderWrappers(const std::string& code, std::set<std::string>& wrappers)
{
    // A reader, or any conversion to a number, of a text parameter.
    static const std::vector<std::string> numberReaders = [] {
        std::vector<std::string> all(std::begin(kBoxReaders), std::end(kBoxReaders));
        all.insert(all.end(), std::begin(kTextConversions), std::end(kTextConversions));
        return all;
    }();
    static const std::regex paramName(R"((?:std::string|std::string_view|string_view|QString)\s*&?\s*([A-Za-z_]\w*))");
    static const std::regex word(R"([A-Za-z_]\w*)");
    // Each "name(params) {" whose parameters hold a text: a definition.
    for (size_t brace = code.find('{'); brace != std::string::npos; brace = code.find('{', brace + 1)) {
        size_t p = brace;
        while (p > 0 && std::isspace(static_cast<unsigned char>(code[p - 1])))
            --p;
        if (p >= 5 && code.compare(p - 5, 5, "const") == 0) {
            p -= 5;
            while (p > 0 && std::isspace(static_cast<unsigned char>(code[p - 1])))
                --p;
        }
        if (p == 0 || code[p - 1] != ')')
            continue;
        size_t close = p - 1;
        int depth = 0;
        size_t open = close;
        for (;; --open) {
            if (code[open] == ')')
                ++depth;
            else if (code[open] == '(' && --depth == 0)
                break;
            if (open == 0)
                break;
        }
        if (depth != 0)
            continue;
        const std::string params = code.substr(open + 1, close - open - 1);
        if (params.find("string") == std::string::npos && params.find("QString") == std::string::npos)
            continue;
        size_t nameEnd = open;
        while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(code[nameEnd - 1])))
            --nameEnd;
        size_t nameStart = nameEnd;
        while (nameStart > 0 && identChar(code[nameStart - 1]))
            --nameStart;
        const std::string name = code.substr(nameStart, nameEnd - nameStart);
        if (name.empty() || std::find(std::begin(kBoxReaders), std::end(kBoxReaders), name) != std::end(kBoxReaders)
            || name == "if" || name == "for" || name == "while" || name == "switch" || name == "catch")
            continue;
        size_t bodyEnd = brace;
        depth = 0;
        for (; bodyEnd < code.size(); ++bodyEnd) {
            if (code[bodyEnd] == '{')
                ++depth;
            else if (code[bodyEnd] == '}' && --depth == 0)
                break;
        }
        const std::string body = code.substr(brace, bodyEnd - brace);
        const auto calls = callSpans(body, numberReaders);
        for (auto it = std::sregex_iterator(params.begin(), params.end(), paramName); it != std::sregex_iterator(); ++it) {
            const std::string param = (*it)[1].str();
            for (const auto& [from, to] : calls) {
                const std::string args = body.substr(from, to - from);
                for (auto w = std::sregex_iterator(args.begin(), args.end(), word); w != std::sregex_iterator(); ++w)
                    if ((*w)[0].str() == param)
                        wrappers.insert(name);
            }
        }
    }
}

bool insideAny(const std::vector<std::pair<size_t, size_t>>& spans, size_t at)
{
    for (const auto& [from, to] : spans)
        if (at > from && at < to)
            return true;
    return false;
}

// Whose box a take names: the class of the method it stands in (a form's
// methods may spread over several sources, and two forms may give one id
// name to different controls), or the source's own name outside a class.
// The definitions' starts of a source, in order, with their classes.
struct Owners {
    std::vector<std::pair<size_t, std::string>> starts;
    std::string fileStem;
};

Owners ownersOf(const std::string& code, const std::string& fileStem)
{
    static const std::regex definition(R"(^(?:[A-Za-z_][\w:<>,*&]*\s+)*[*&]?([A-Za-z_]\w*)::~?[A-Za-z_]\w*\s*\()");
    Owners o;
    o.fileStem = fileStem;
    size_t from = 0;
    while (from < code.size()) {
        size_t end = code.find('\n', from);
        if (end == std::string::npos)
            end = code.size();
        if (end > from && !std::isspace(static_cast<unsigned char>(code[from])) && code.find("::", from) < end) {
            const std::string line = code.substr(from, end - from);
            std::smatch m;
            if (std::regex_search(line, m, definition))
                o.starts.emplace_back(from, m[1].str());
        }
        from = end + 1;
    }
    return o;
}

std::string ownerAt(const Owners& owners, size_t at)
{
    const auto it = std::upper_bound(owners.starts.begin(), owners.starts.end(), at,
                                     [](size_t pos, const std::pair<size_t, std::string>& s) { return pos < s.first; });
    return it == owners.starts.begin() ? owners.fileStem : std::prev(it)->second;
}

std::string boxKey(const std::string& owner, const BoxTake& t)
{
    return owner + (t.widget ? "|widget|" : "|id|") + t.box;
}

// The number boxes of a tree: every box some source takes inside a reader,
// or hands to a function that reads its text through one, by its owner.
struct NumberBoxes {
    std::set<std::string> keys;
    std::set<std::string> wrappers;
    std::set<std::string> names; // the ids of the forms' number boxes, whoever's
    std::set<std::string> fixedPlots; // what UseFixedFigures is given, anywhere
};

std::string lastNamePart(const std::string& name)
{
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

void learnNumberBoxes(const std::string& code, const std::string& fileStem, NumberBoxes& boxes)
{
    const Owners owners = ownersOf(code, fileStem);
    auto spans = readerSpans(code);
    // A helper may stand in a namespace of its own.
    const auto wrapped = callSpans(code, boxes.wrappers, true);
    spans.insert(spans.end(), wrapped.begin(), wrapped.end());
    for (const BoxTake& t : boxTakes(code))
        if (insideAny(spans, t.at)) {
            if (!t.other)
                boxes.keys.insert(boxKey(ownerAt(owners, t.at), t));
            if (!t.widget)
                boxes.names.insert(lastNamePart(t.box));
        }
    // The plots given the fixed figures, by the name they are held under.
    static const std::regex fixedPlot(R"(UseFixedFigures\s*\(\s*[*&]?\s*([A-Za-z_][\w.>-]*))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), fixedPlot); it != std::sregex_iterator(); ++it) {
        std::string held = (*it)[1].str();
        for (const char* sep : {"->", "."})
            if (const size_t at = held.rfind(sep); at != std::string::npos)
                held = held.substr(at + std::strlen(sep));
        boxes.fixedPlots.insert(held);
    }
}

// `code`: the source's text without its comments.
void checkSource(const fs::path& root, const fs::path& file, const std::string& code, const NumberBoxes& boxes,
                 std::vector<Fault>& faults)
{
    const std::string rel = fs::relative(file, root).generic_string();
    const auto fault = [&](size_t pos, const std::string& what) {
        faults.push_back({rel + ":" + std::to_string(lineOf(code, pos)), what});
    };

    for (const char* name : {"strtod", "strtof", "strtold", "atof", "stod", "stof", "stold"})
        for (size_t open : callsOf(code, name))
            fault(open, std::string(name) + " follows the process locale: read through pf/number_text");
    // A time's AM and PM (and day and month names) follow the locale too.
    for (const char* name : {"strftime", "put_time"})
        for (size_t open : callsOf(code, name))
            fault(open, std::string(name) + " follows the process locale: write times through pf::c_strftime");

    // A Qt number validator reads what is typed by the desktop's locale and
    // drops or rewrites it ("1,5" becomes 15 under de_DE) before the box's
    // one reading sees it: a number box keeps its text and refuses it.
    static const std::regex validator(R"(\b(QIntValidator|QDoubleValidator)\b)");
    static const std::regex include(R"(^\s*#\s*include)");
    for (std::sregex_iterator it(code.begin(), code.end(), validator), end; it != end; ++it) {
        const size_t at = static_cast<size_t>(it->position());
        const size_t lineStart = code.rfind('\n', at) + 1; // npos + 1 is the first line
        if (!std::regex_search(code.substr(lineStart, at - lineStart), include))
            fault(at, "a " + (*it)[1].str() + " rewrites a number box's text by the desktop's locale: keep the text and "
                                             "refuse it through the box's reading and BoxRefusal");
    }
    struct Family {
        const char* name;
        size_t format;
    };
    const Family scans[] = {{"sscanf", 1}, {"fscanf", 1}, {"scanf", 0}, {"vsscanf", 1}, {"vfscanf", 1}, {"vscanf", 0}};
    const Family prints[] = {{"printf", 0},   {"vprintf", 0},  {"fprintf", 1},  {"vfprintf", 1},
                             {"dprintf", 1},  {"vdprintf", 1}, {"sprintf", 1},  {"vsprintf", 1},
                             {"asprintf", 1}, {"vasprintf", 1}, {"snprintf", 2}, {"vsnprintf", 2}};
    const auto checkFormats = [&](const Family* begin, const Family* end, const char* kind) {
        for (const Family* f = begin; f != end; ++f)
            for (size_t open : callsOf(code, f->name)) {
                const std::vector<std::string> args = callArguments(code, open);
                std::string format;
                if (args.size() <= f->format || !literalText(args[f->format], format))
                    fault(open, std::string(f->name) + " with a format that is not a string literal: " + kind
                                    + " through pf/number_text");
                else if (hasFloatingConversion(format))
                    fault(open, std::string(f->name) + " of a floating value (\"" + format + "\") follows the process locale: "
                                    + kind + " through pf/number_text");
            }
    };
    checkFormats(std::begin(scans), std::end(scans), "read");
    checkFormats(std::begin(prints), std::end(prints), "write");

    static const std::regex floating(R"((^|[^\w.])([0-9]+\.[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?[fFlL]?([^\w]|$)|\b(double|float)\b)");
    for (size_t open : callsOf(code, "to_string")) {
        const std::vector<std::string> args = callArguments(code, open);
        if (args.size() == 1 && std::regex_search(args[0], floating))
            fault(open, "std::to_string of a floating value (" + oneLine(args[0]) + ") follows the process locale: "
                        "write through pf/number_text");
    }

    // A number box's text taken anywhere but inside one of its readers.
    if (rel != "Vortanex/app/base/BoxNumber.h") {
        const auto spans = readerSpans(code);
        const Owners owners = ownersOf(code, file.stem().string());
        std::set<size_t> told;
        for (const BoxTake& t : boxTakes(code)) {
            const bool numberBox = t.other ? boxes.names.count(t.box) != 0
                                           : boxes.keys.count(boxKey(ownerAt(owners, t.at), t)) != 0;
            if (!numberBox || insideAny(spans, t.at) || !told.insert(t.at).second)
                continue;
            fault(t.at, "the text of the number box " + t.box
                            + " taken outside its readers: read it through BoxFigure, BoxSignedFigure, "
                              "BoxWholeNumber or BoxNumberText (app/base/BoxNumber.h)");
        }
    }

    // Numbers written by the desktop's locale.
    static const std::regex localeWriter(
        R"(QLocale\s*(\(\s*\)|::system\s*\(\s*\))\s*\.\s*(toString|toDouble|toFloat|toInt|toLong|toLongLong|toUInt|toULong|toShort|formattedDataSize)\s*\()");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), localeWriter); it != std::sregex_iterator(); ++it)
        fault(static_cast<size_t>(it->position(0)),
              "a number through the desktop's locale (QLocale()): write and read it through pf/number_text");
    // The same through a locale kept in a variable (the desktop's: made
    // without arguments, or from QLocale::system()), or a widget's own.
    {
        static const std::regex kept(
            R"(\b(?:QLocale|auto)\s*&?\s+([A-Za-z_]\w*)\s*(;|=\s*QLocale\s*(?:::system\s*)?\(\s*\)|\{\s*\}|\(\s*\)\s*;))");
        static const std::regex conversions(
            R"(^\s*\.\s*(toString|toDouble|toFloat|toInt|toLong|toLongLong|toUInt|toULong|toShort|formattedDataSize)\s*\()");
        std::set<std::string> names;
        for (auto it = std::sregex_iterator(code.begin(), code.end(), kept); it != std::sregex_iterator(); ++it) {
            const std::string type = code.substr(static_cast<size_t>(it->position(0)), 4);
            // An auto is a locale only when it is the desktop's made here.
            if (type == "auto" && (*it)[2].str().find("QLocale") == std::string::npos)
                continue;
            names.insert((*it)[1].str());
        }
        for (const std::string& name : names) {
            const std::regex use("\\b" + name + "\\b");
            for (auto it = std::sregex_iterator(code.begin(), code.end(), use); it != std::sregex_iterator(); ++it) {
                const size_t after = static_cast<size_t>(it->position(0) + it->length(0));
                if (std::regex_search(code.substr(after, 40), conversions))
                    fault(static_cast<size_t>(it->position(0)),
                          "a number through the desktop's locale kept in " + name
                              + ": write and read it through pf/number_text");
            }
        }
        static const std::regex widgetLocale(
            R"(\blocale\s*\(\s*\)\s*\.\s*(toString|toDouble|toFloat|toInt|toLong|toLongLong|toUInt|toULong|toShort)\s*\()");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), widgetLocale); it != std::sregex_iterator(); ++it)
            fault(static_cast<size_t>(it->position(0)),
                  "a number through a widget's locale (locale()): write and read it through pf/number_text");
    }
    {
        static const std::regex localArg(R"(%L[0-9])");
        for (size_t q = code.find('"'); q != std::string::npos; q = code.find('"', q + 1)) {
            size_t end = q + 1;
            while (end < code.size() && code[end] != '"') {
                if (code[end] == '\\')
                    ++end;
                ++end;
            }
            const std::string literal = code.substr(q + 1, end > q + 1 ? end - q - 1 : 0);
            if (std::regex_search(literal, localArg))
                fault(q, "a \"%L\" argument writes a number by the desktop's locale: write it through pf/number_text");
            q = end;
        }
    }

    // A plot made without the program's fixed figures: its tick labels
    // would follow the desktop's locale.
    // The plot made is the one given them: a second plot beside a fixed one
    // is no fixed plot. A plot made where it is held is named by what holds
    // it; one held as a member (by value) is fixed when some source gives
    // that member to UseFixedFigures.
    static const std::regex made(R"(new\s+QCustomPlot\b|(?:std\s*::\s*)?make_unique\s*<\s*QCustomPlot\s*>)");
    static const std::regex heldAs(R"(([A-Za-z_]\w*)\s*(?:=|\()\s*$)");
    static const std::regex resetAs(R"(([A-Za-z_]\w*)\s*(?:\.|->)\s*reset\s*\(\s*$)");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), made); it != std::sregex_iterator(); ++it) {
        const size_t at = static_cast<size_t>(it->position(0));
        const size_t lineStart = code.rfind('\n', at) == std::string::npos ? 0 : code.rfind('\n', at) + 1;
        const std::string before = code.substr(lineStart, at - lineStart);
        std::smatch holder;
        std::string name;
        if (std::regex_search(before, holder, resetAs) || std::regex_search(before, holder, heldAs))
            name = holder[1].str();
        const std::string after = code.substr(at, 600);
        const bool fixed = name.empty()
            ? after.find("UseFixedFigures") != std::string::npos
            : std::regex_search(after, std::regex(R"(UseFixedFigures\s*\(\s*[*&]?\s*(?:[\w.>-]*(?:\.|->))?)" + name
                                                   + R"(\b)"));
        if (!fixed)
            fault(at, "a plot made without UseFixedFigures (market/PlotFigures.h): its ticks follow the desktop's locale");
    }
    static const std::regex member(R"(\bQCustomPlot\s+([A-Za-z_]\w*)\s*(;|\{|\())");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), member); it != std::sregex_iterator(); ++it)
        if (!boxes.fixedPlots.count((*it)[1].str()))
            fault(static_cast<size_t>(it->position(0)),
                  "a plot held as " + (*it)[1].str()
                      + " never given UseFixedFigures (market/PlotFigures.h): its ticks follow the desktop's locale");

    // A box's text converted as a number anywhere but in the one reading.
    for (const char* name : kTextConversions)
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
            if (at > 0 && identChar(code[at - 1]))
                continue;
            size_t open = at + std::strlen(name);
            if (open < code.size() && identChar(code[open]))
                continue;
            while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open])))
                ++open;
            if (open >= code.size() || code[open] != '(')
                continue;
            const std::vector<std::string> args = callArguments(code, open);
            // QString's own conversions hang off the text: "->text().toInt(".
            const size_t lineStart = code.rfind('\n', at) == std::string::npos ? 0 : code.rfind('\n', at) + 1;
            const std::string before = code.substr(lineStart, at - lineStart);
            static const std::regex chainedOnText(R"((text|currentText)\(\s*\)\s*\.\s*$)");
            const bool chained = std::regex_search(before, chainedOnText);
            if (chained || (!args.empty() && readsABoxText(args[0])))
                fault(at, std::string(name) + " of a box's text: read it through BoxFigure, BoxSignedFigure or "
                                              "BoxWholeNumber (app/base/BoxNumber.h)");
        }
}

// The symbols of a library or object that follow the process locale.
void checkSymbols(const std::string& library, std::vector<Fault>& faults)
{
    const std::string command = "nm -C -A '" + library + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        faults.push_back({library, "could not be read with nm"});
        return;
    }
    static const std::regex banned(
        R"( [TtWwUuVv] (std::__cxx11::to_string\((float|double|long double)\)|std::__cxx11::sto(f|d|ld)\(.*|strtod|strtof|strtold|atof|.*::_M_insert<(double|long double)>\(.*|.*::_M_extract<(float|double|long double)>\(.*|std::[a-z_]*ostream[^ ]*::operator<<\((float|double|long double)\)|std::[a-z_]*istream[^ ]*::operator>>\((float|double|long double)&\))$)");
    std::set<std::string> seen;
    char line[4096];
    bool any = false;
    while (std::fgets(line, sizeof line, pipe)) {
        any = true;
        std::string l = trimmed(line);
        // Most lines name nothing of the kind: skip them before the pattern.
        bool candidate = false;
        for (const char* part : {"to_string(", "::sto", "strto", "atof", "_M_insert<", "_M_extract<", "operator<<(",
                                 "operator>>("})
            candidate = candidate || l.find(part) != std::string::npos;
        std::smatch m;
        if (!candidate || !std::regex_search(l, m, banned))
            continue;
        // "library:member.o:address T symbol", the address blank when undefined.
        static const std::regex where(R"(^(.*?):[ 0-9a-fA-F]*[A-Za-z] )");
        std::smatch w;
        const std::string object = std::regex_search(l, w, where) ? w[1].str() : library;
        if (object.find("number_text") != std::string::npos)
            continue;
        const std::string key = object + "|" + m[1].str();
        if (seen.insert(key).second)
            faults.push_back({object, m[1].str() + " follows the process locale: read and write through pf/number_text"});
    }
    const int status = ::pclose(pipe);
    if (!any || status != 0)
        faults.push_back({library, "could not be read with nm"});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: check_number_calls <tree> [library or object...]\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    std::vector<fs::path> sources;
    for (const char* top : {"Vortanex", "platform", "Ornwick"}) {
        std::error_code ec;
        if (!fs::exists(root / top, ec))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(root / top, ec)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string rel = fs::relative(e.path(), root).generic_string();
            if (rel == "platform/pf/number_text.cpp" || rel == "platform/pf/number_text.h")
                continue;
            sources.push_back(e.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    NumberBoxes boxes;
    std::vector<std::string> codes;
    for (const fs::path& file : sources) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        codes.push_back(withoutComments(buffer.str()));
        learnReaderWrappers(codes.back(), boxes.wrappers);
    }
    for (size_t i = 0; i < sources.size(); ++i)
        learnNumberBoxes(codes[i], sources[i].stem().string(), boxes);
    std::vector<Fault> faults;
    for (size_t i = 0; i < sources.size(); ++i)
        checkSource(root, sources[i], codes[i], boxes, faults);
    const size_t inSources = faults.size();
    for (int i = 2; i < argc; ++i)
        if (argv[i][0] != '\0')
            checkSymbols(argv[i], faults);
    for (const Fault& f : faults)
        std::cout << f.where << ": " << f.what << "\n";
    std::cout << sources.size() << " source(s), " << argc - 2 << " library(ies): " << inSources
              << " fault(s) in the sources, " << faults.size() - inSources << " in the built code\n";
    return faults.empty() ? 0 : 1;
}

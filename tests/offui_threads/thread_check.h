#pragma once
// The check that every thread the program makes starts through
// StartOffUiExchange or OffUiThread (Vortanex/server/OffUiExchange), whose
// threads hold an exchange of their kind for their whole run, so a forced
// end cuts their requests short.
//
// It reads the code as the compiler does before it looks for a name: line
// splices joined, comments, texts (raw ones too) and characters known as
// such, so "/*" or "//" inside a text hides nothing and a name inside a
// text or a comment makes nothing; names are tokens, so a name broken over
// lines or spaced around its "::" is the same name. A using-directive or a
// namespace alias of std or QtConcurrent is refused in the program: through
// one, a thread could be made under a name the check cannot see.
//
// A file outside OffUiExchange may use a thread-making name only in the
// exact uses its entries list (the tokens from the name on), each as many
// times as listed: an entry for the UI thread's id excuses no thread beside
// it.
#include <string>
#include <vector>

namespace thread_check {

struct Token {
    std::string text; // a name, "::", a text's or character's whole spelling, one mark
    int line = 0;
};

// The tokens of C++ source text, with preprocessor include lines left out.
std::vector<Token> tokens(const std::string& source);

// file|use|count|why: `file` may hold `use` (tokens from its first name on,
// written as code) exactly `count` times.
struct Allowed {
    std::string file;
    std::string use;
    int count = 1;
    std::string why;
};
// The entries of a list file: one a line, '#' lines and blank lines skipped.
std::vector<Allowed> readAllowed(const std::string& text, std::string* error);

struct Fault {
    std::string file; // relative to the tree
    int line = 0;     // 0 for a file-wide fault (a listed use not found)
    std::string what;
};

// The faults of one source file, by its path below the tree (the home files
// are not judged).
std::vector<Fault> checkSource(const std::string& file, const std::string& source, const std::vector<Allowed>& allowed);

// Every .cpp and .h below <root>/Vortanex, and the entries whose files exist
// but whose uses are not there as listed.
std::vector<Fault> checkTree(const std::string& root, const std::vector<Allowed>& allowed);

} // namespace thread_check

// Run as
//   check_thread_starts <tree> <list>
// Prints each thread made, or named, outside StartOffUiExchange and
// OffUiThread that <list> does not excuse, and their count; exits 1 when
// there is any (thread_check.h says what it reads and how).
#include "thread_check.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: check_thread_starts <tree> <list>\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::cerr << "check_thread_starts: cannot read " << argv[2] << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const std::vector<thread_check::Allowed> allowed = thread_check::readAllowed(text.str(), &error);
    if (!error.empty()) {
        std::cerr << argv[2] << ": " << error << "\n";
        return 2;
    }
    const std::vector<thread_check::Fault> faults = thread_check::checkTree(argv[1], allowed);
    for (const thread_check::Fault& f : faults)
        std::cout << f.file << (f.line > 0 ? ":" + std::to_string(f.line) : std::string()) << ": " << f.what << "\n";
    std::cout << faults.size() << " thread-making name(s) outside StartOffUiExchange and OffUiThread\n";
    if (!faults.empty())
        std::cout << "start a thread through StartOffUiExchange or OffUiThread, or list the file and the exact use with its reason in "
                  << argv[2] << "\n";
    return faults.empty() ? 0 : 1;
}

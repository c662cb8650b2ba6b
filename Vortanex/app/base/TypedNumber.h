#pragma once
// A price, a spread or any other figure typed into a box whose value goes
// into a request: the whole text is one number, or it is refused. Reading
// only a leading part would send "2.00" for "2.001.50" and 1.5 for "1.5a";
// so digits with at most one full stop and nothing else: no sign, no blank,
// no exponent, no separator. "5." and ".5" are numbers; "", ".", "-", " 1",
// "1..5" and "1e3" are not. Every order form reads its figures here, after
// its own checks have chosen the message a refusal shows, from the box's
// text as BoxNumberText gives it.
#include "pf/number_text.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// A number box's text as it is read: the blanks around it (a paste often
// brings them) dropped, nothing else changed. Every form reads its number
// boxes through it before its checks, so " 12" is 12 and "1 2" still no
// number.
inline std::string BoxNumberText(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

inline std::optional<double> ParseTypedNumber(std::string_view text)
{
    bool digit = false;
    bool dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    const double value = pf::c_strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

#pragma once
// A price, a spread or any other figure typed into a box whose value goes
// into a request: the whole text is one number, or it is refused. Reading
// only a leading part would send "2.00" for "2.001.50" and 1.5 for "1.5a";
// so digits with at most one full stop and nothing else: no sign, no blank,
// no exponent, no separator. "5." and ".5" are numbers; "", ".", "-", " 1",
// "1..5" and "1e3" are not. Every order form reads its figures here, after
// its own checks have chosen the message a refusal shows.
#include "pf/number_text.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

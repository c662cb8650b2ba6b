#pragma once
// The one reading of a number box. Whatever a box is read for (the check at
// OK, a trigger that follows the price, a spin step, a figure a panel
// derives, a query), its text is read here: the blanks around it (a paste
// often brings them) dropped, then the whole of it one number, or nothing.
// Reading only a leading part would send "2.00" for "2.001.50" and 1.5 for
// "1.5a"; reading the untrimmed text would make " 110.00" a price at OK and
// 0 for the trigger beside it. The caller refuses nothing with its own
// message for its field.
#include "pf/number_text.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

// A number box's text as it is read: the blanks and tabs around it dropped,
// nothing else changed (" 12" is 12, "1 2" still no number). A form that
// carries the text itself on (into a request's text) carries this.
inline std::string BoxNumberText(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// What a number box holds: a figure with decimals (a price, a spread, a
// percentage) or a whole number (a quantity, lots).
enum class BoxKind { Figure, Whole };

// The refusal of a number box's text: the field's own message, and, when
// the text has a comma (or, in a whole-number box, a full stop), what to
// type instead. A grouped figure ("1,000.50", "1,00,000") is told to leave
// the thousands commas out; a comma-decimal desktop's habit ("819,50") to
// type the decimals after a full stop; a whole number ("1,000", "1,5",
// "5.0", "1.000") to type the digits alone. An example fits the box: a
// whole number's is within `most`. Every box that refuses what was typed in
// it says so through this; any other text keeps the message as it is.
inline std::string BoxRefusal(std::string message, std::string_view boxText, BoxKind kind = BoxKind::Figure,
                              long long most = 1000)
{
    const size_t comma = boxText.find(',');
    if (kind == BoxKind::Whole) {
        const size_t stop = boxText.find('.');
        if (comma == std::string_view::npos && stop == std::string_view::npos)
            return message;
        const long long example = most >= 1000 ? 1000 : (most >= 1 ? most : 0);
        const char* mark = comma == std::string_view::npos ? "a full stop"
                           : stop == std::string_view::npos ? "a comma"
                                                            : "a comma or a full stop";
        return message + "\nPlease type the digits alone, without " + mark + " (for example " + std::to_string(example)
            + ").";
    }
    if (comma == std::string_view::npos)
        return message;
    const bool grouped = boxText.find('.', comma) != std::string_view::npos || boxText.find(',', comma + 1) != std::string_view::npos;
    if (grouped)
        return message + "\nPlease leave out the thousands commas (for example 1000.50).";
    return message + "\nPlease type the decimals after a full stop (for example 819.50).";
}

namespace box_number_detail {

// Digits with at most one full stop and nothing else: no sign, no blank, no
// exponent, no separator. "5." and ".5" are numbers; "", ".", "-", "1..5"
// and "1e3" are not.
inline std::optional<double> figure(std::string_view text)
{
    bool digit = false;
    bool dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    const double value = pf::c_strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// One or more ASCII digits (leading zeros allowed), at most `most`.
inline std::optional<long long> wholeNumber(std::string_view text, long long most)
{
    if (text.empty() || most < 0)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // value * 10 + digit > most, checked without overflowing.
        if (digit > most || value > (most - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace box_number_detail

// A price, a spread, a trigger, a percentage: digits with at most one full
// stop, read whole after the blanks around it are dropped.
inline std::optional<double> BoxFigure(std::string_view boxText)
{
    return box_number_detail::figure(BoxNumberText(boxText));
}

// The same with an optional leading sign (a loss percentage, a change).
inline std::optional<double> BoxSignedFigure(std::string_view boxText)
{
    const std::string text = BoxNumberText(boxText);
    std::string_view t(text);
    const bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    const std::optional<double> v = box_number_detail::figure(t);
    if (!v)
        return std::nullopt;
    return negative ? -*v : *v;
}

// A quantity, lots, a disclosed quantity: one or more digits and at most
// `most`, read whole after the blanks around it are dropped. "1,000",
// "10.5", "2OO", "+5", "-5", an empty box and a number beyond the bound are
// refusals, never 1, 10, 2, 5, 0 or the bound.
inline std::optional<long long> BoxWholeNumber(std::string_view boxText, long long most = INT_MAX)
{
    return box_number_detail::wholeNumber(BoxNumberText(boxText), most);
}

/*
 * Turns figures into fixed-point text: figureDecimals picks 4 or 2 decimals, and figureText prints
 * with them.
 */
#include "app/base/FigureText.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string figureText(double value, int decimals)
{
    // NaN and infinities print as 0.
    if (!std::isfinite(value))
        value = 0;
    char text[352]; // the largest double has 309 digits before the point
    pf::c_snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 8), value);
    std::string out(text);
    // A negative that rounds to zero, such as -0.001 at 2 decimals, prints "-0.00"; the sign is
    // dropped to give "0.00".
    if (out.front() == '-' && out.find_first_of("123456789") == std::string::npos)
        out.erase(0, 1);
    return out;
}

int figureDecimals(int currencyFlag, std::string_view exchange)
{
    if (currencyFlag >= 0)
        return currencyFlag != 0 ? 4 : 2;
    return exchange == "CN" || exchange == "CB" || exchange == "MC" ? 4 : 2;
}

std::string securityFigureText(double value, int currencyFlag, std::string_view exchange)
{
    return figureText(value, figureDecimals(currencyFlag, exchange));
}

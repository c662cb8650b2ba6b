/*
 * Prices a European call or put with the Black-Scholes formula and checks the five typed inputs
 * that feed it. CheckOptionInputs trims each text and refuses the first bad one with a message and
 * a focus id. It converts the rest, days to years and percents to fractions. CheckOptionValues
 * then refuses a price or strike that is not a positive finite number. OptionPriceText formats the
 * result.
 */
#include "market/OptionPricing.h"

#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "pf/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// A polynomial approximation of the standard normal CDF: the tail is computed for |x| and mirrored
// for negative x. Example: x = 0 gives t = 1, a polynomial of about 1.2533 and a result of 0.5.
double NormalCdf(double x)
{
    constexpr double p = 0.2316419;
    constexpr double b1 = 0.31938153, b2 = -0.356563782, b3 = 1.781477937, b4 = -1.821255978, b5 = 1.330274429;
    constexpr double twoPi = 6.283185307179586;
    const double t = 1.0 / (1.0 + p * std::fabs(x));
    const double poly = t * (b1 + t * (b2 + t * (b3 + t * (b4 + t * b5))));
    const double n = 1.0 - (1.0 / std::sqrt(twoPi)) * std::exp(-x * x / 2.0) * poly;
    return x < 0 ? 1.0 - n : n;
}

// The price comes back through the reference. Kind 'c' is a call, and any other character is a
// put.
void BlackScholes(char kind, double T, double r, double sigma, double& price, double S, double K)
{
    const double sqrtT = std::sqrt(T);
    if (sigma * sqrtT == 0 && S > 0 && K > 0) {
        // No volatility left: the option is worth what it is in the money
        // against the discounted strike (d1 would be 0/0 at the money).
        const double strike = K * std::exp(-r * T);
        price = kind == 'c' ? std::max(S - strike, 0.0) : std::max(strike - S, 0.0);
        return;
    }
    const double d1 = (std::log(S / K) + (r + sigma * sigma * 0.5) * T) / (sigma * sqrtT);
    const double d2 = d1 - sigma * sqrtT;
    if (kind == 'c')
        price = S * NormalCdf(d1) - K * std::exp(-r * T) * NormalCdf(d2);
    else
        price = K * std::exp(-r * T) * NormalCdf(-d2) - S * NormalCdf(-d1);
}

namespace option_pricing_detail {
namespace {

// Upper-case letters, the blank and 31 punctuation characters: no value can
// be negative or carry a unit.
bool refused(char c)
{
    // Lower-case letters and the full stop are not in the set, so decimal points pass this test.
    static const char* const punctuation = "`~!@#$%^&*()_-=+\\|;:'\"[]{}<,>/?";
    return (c >= 'A' && c <= 'Z') || c == ' ' || std::strchr(punctuation, c) != nullptr;
}

std::string trimmed(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// No refused character, and the whole text one number: "2.001.50" is not
// read as 2.
bool clean(const std::string& s)
{
    for (char c : s)
        if (refused(c))
            return false;
    return BoxFigure(s).has_value();
}

double value(const std::string& s)
{
    return BoxFigure(s).value_or(0);
}

} // namespace
} // namespace option_pricing_detail

OptionCheck CheckOptionInputs(const OptionInputs& in)
{
    using option_pricing_detail::clean;
    using option_pricing_detail::trimmed;
    OptionCheck c;
    const std::string s = trimmed(in.price), k = trimmed(in.strike), d = trimmed(in.days), r = trimmed(in.rate),
                      v = trimmed(in.volatility);
    // A figure typed with a comma says so.
    const auto refuse = [](const char* message, const std::string& typed, int focus) {
        OptionCheck refused;
        refused.message = BoxRefusal(message, typed);
        refused.focus = focus;
        return refused;
    };
    if (s.empty() || !clean(s))
        return refuse("Please enter Valid Underline Security LTP", s, 1032);
    if (k.empty())
        return refuse("Please enter Valid Underline Strike Price", k, 1052);
    if (!clean(k))
        return refuse("Please enter Valid Strike Price", k, 1052);
    if (d.empty() || !clean(d))
        return refuse("Please enter Valid Days from Expiry", d, 1048);
    if (r.empty() || !clean(r))
        return refuse("Please enter Valid Interest Rate", r, 1049);
    if (v.empty() || !clean(v))
        return refuse("Please enter Valid Volatility", v, 1050);
    c.ok = true;
    c.S = option_pricing_detail::value(s);
    c.K = option_pricing_detail::value(k);
    // One day is added before converting: 29 days from expiry gives T = 30/365, about 0.082 years.
    // A rate of 7 becomes 0.07.
    c.T = (option_pricing_detail::value(d) + 1) / 365;
    c.r = option_pricing_detail::value(r) / 100;
    c.sigma = option_pricing_detail::value(v) / 100;
    return c;
}

OptionCheck CheckOptionValues(const OptionCheck& read)
{
    // The negated comparison also refuses NaN, which fails every comparison.
    if (!(read.S > 0) || !std::isfinite(read.S))
        return {false, "Please enter Valid Underline Security LTP", 1032};
    if (!(read.K > 0) || !std::isfinite(read.K))
        return {false, "Please enter Valid Strike Price", 1052};
    return read;
}

std::string OptionPriceText(double price)
{
    if (!std::isfinite(price))
        return "-";
    // Zero, negative zero included, prints as "0.00", never "-0.00".
    return formatText("%0.2lf", price == 0 ? 0.0 : price);
}

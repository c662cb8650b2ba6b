#include "pf/number_text.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace pf {
namespace number_text_detail {
namespace {

// Made once and never freed: every thread may use it to the end.
locale_t cLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The calling thread reads and writes numbers in the "C" locale while this
// lives; the thread's own setting comes back after, whatever it was.
class CNumbers {
public:
    CNumbers() : m_before(uselocale(cLocale())) {}
    ~CNumbers() { uselocale(m_before); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t m_before;
};

} // namespace
} // namespace number_text_detail

double c_strtod(const char* text, char** end)
{
    return strtod_l(text, end, number_text_detail::cLocale());
}

double c_atof(const char* text) { return text ? c_strtod(text, nullptr) : 0.0; }

double c_atof(std::string_view text) { return c_atof(std::string(text).c_str()); }

int c_vsnprintf(char* out, std::size_t size, const char* format, va_list args)
{
    number_text_detail::CNumbers c;
    return std::vsnprintf(out, size, format, args);
}

int c_snprintf(char* out, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = c_vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

int c_sscanf(const char* text, const char* format, ...)
{
    number_text_detail::CNumbers c;
    va_list args;
    va_start(args, format);
    const int n = std::vsscanf(text, format, args);
    va_end(args);
    return n;
}

std::string c_fixed(double value, int decimals)
{
    char text[64];
    const int n = c_snprintf(text, sizeof text, "%.*f", decimals, value);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof text)
        return std::string(text, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n), '\0');
    c_snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
    return out;
}

std::string c_strftime(const char* format, const std::tm& time)
{
    char text[256];
    const std::size_t n = strftime_l(text, sizeof text, format, &time, number_text_detail::cLocale());
    return std::string(text, n);
}

} // namespace pf

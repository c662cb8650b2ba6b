#pragma once
// Numbers as files, requests and replies hold them: always with the full
// stop, whatever locale the process runs in. Qt applies the desktop's locale
// to the C library at start-up, and a plugin may do it again later, so the C
// library's own strtod, atof, sscanf and "%f" would read "2.50" as 2 and
// write "200,00" under a comma-decimal desktop. Every reader and formatter of
// data goes through these instead; each is right however and on whichever
// thread it is called, as it names the "C" locale itself.
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace pf {

// strtod in the "C" locale: leading blanks skipped, the longest number read,
// `end` (when given) set after it; 0 and `end` = `text` when there is none.
double c_strtod(const char* text, char** end = nullptr);

// atof in the "C" locale: the number at the start of the text, 0 when none.
double c_atof(const char* text);
double c_atof(std::string_view text);

// printf and scanf families in the "C" locale.
int c_vsnprintf(char* out, std::size_t size, const char* format, va_list args);
int c_snprintf(char* out, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int c_sscanf(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// The number in fixed notation with `decimals` decimals, the full stop
// between ("%.*f" in the "C" locale).
std::string c_fixed(double value, int decimals);

// strftime in the "C" locale: AM and PM, and day and month names, as the
// program's formats write them whatever the desktop's locale ("%p" is empty
// under de_DE). At most 255 characters.
std::string c_strftime(const char* format, const std::tm& time);

} // namespace pf

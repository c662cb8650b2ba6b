// Faults the number check must name, one of each kind, in this order. Built
// as an object for the check and never linked.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

namespace number_faults {

constexpr int kPrice = 1;
struct QuantityText {
    int toInt() const { return 0; }
};
struct QuantityBox {
    QuantityText text() const { return {}; }
};
struct Form {
    std::string text(int) const { return " 12"; }
};

double readPrice(const char* s) { return std::strtod(s, nullptr); }

std::string afternoon(const std::tm& t)
{
    char b[32];
    std::strftime(b, sizeof b, "%I %p", &t);
    return b;
}

double readPrice2(const char* s)
{
    double v = 0;
    std::sscanf(s, "%lf", &v);
    return v;
}

std::string writeAny(const char* format, double v)
{
    char b[32];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string writePrice(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

std::string writeHalf() { return std::to_string(2.5); }

std::string streamed()
{
    std::ostringstream o;
    o << 2.5;
    return o.str();
}

int quantity(const QuantityBox& box) { return box.text().toInt(); }

long lots(const Form& form) { return std::strtol(form.text(kPrice).c_str(), nullptr, 10); }

} // namespace number_faults

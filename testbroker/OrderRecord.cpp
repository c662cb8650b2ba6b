/*
 * Turns the pipe-separated order records the terminal sends into typed records. A record is split
 * into fields, and each reader picks its fields by position according to the record's code: single
 * orders, trailing and bracket records (121, 122, 123) and conversions (110). Numbers are read
 * strictly, as digit strings within bounds. The number fields of trailing and bracket records go
 * through TsloFields, which reads "-1" or an absent field as -1 and keeps the first unreadable
 * field's refusal in the record's invalid text. Also builds the rejection reply and the tick
 * refusal.
 */
#include "OrderRecord.h"

#include "BrokerText.h"

#include "pf/number_text.h"

#include <cmath>
#include <cstdlib>

namespace tb {

namespace {

// An index past the end gives an empty string, so a short record reads its missing fields as empty
// instead of faulting; every reader below relies on this.
std::string at(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }
// The record's code, kind and tokens: plain whole numbers (a code that does
// not read is no known code, a token no listed security).
int whole(const std::string& s) { return static_cast<int>(recordWhole(s, 0, kMostRecordQuantity).value_or(0)); }

// The number fields of a trailing or bracket record: a value that does not
// apply travels as -1, written as the field's other values are ("-1",
// "-1.00"; an absent field is one too); any other text is read by the one
// reading, and the first that does not read names the record's refusal.
bool notApplying(const std::string& text)
{
    // Only text starting with '-' can be the -1 marker. The rest goes through recordAmount, so
    // "-1", "-1." and "-1.00" match, while "-2" or a bare "-" fall through to the normal reading,
    // which refuses the sign.
    if (text.empty() || text[0] != '-')
        return false;
    const std::optional<double> v = recordAmount(std::string_view(text).substr(1), 10);
    return v && *v == 1;
}

// Borrows the record's fields and its invalid text by reference; it lives only inside
// readTsloRecord, while both are alive.
struct TsloFields {
    const std::vector<std::string>& f;
    std::string& invalid;

    // Returns -1 both for a field that does not apply and for one that does not read; only the
    // second sets the refusal. With least 1, a Quantity of "0" is refused, while a disclosed
    // quantity (least 0) takes it.
    int quantity(size_t i, const char* name, long long least) const
    {
        if (i >= f.size() || notApplying(f[i]))
            return -1;
        const std::optional<long long> v = recordWhole(f[i], least, kMostRecordQuantity);
        if (!v)
            refuse(name, f[i]);
        return v ? static_cast<int>(*v) : -1;
    }
    double amount(size_t i, const char* name, double most) const
    {
        if (i >= f.size() || notApplying(f[i]))
            return -1;
        const std::optional<double> v = recordAmount(f[i], most);
        if (!v)
            refuse(name, f[i]);
        return v ? *v : -1;
    }
    void refuse(const char* name, const std::string& text) const
    {
        // Keeps the first refusal only; later bad fields leave it unchanged. The echoed text is
        // cut to 40 characters.
        if (invalid.empty())
            invalid = std::string("Invalid ") + name + " (" + text.substr(0, 40) + ")";
    }
};

} // namespace

std::optional<long long> recordWhole(std::string_view text, long long least, long long most)
{
    // At most 18 digits, so the value stays under 10^18 and the accumulation below cannot overflow
    // a long long. There is no sign, space or empty text: "0042" reads as 42, "-5" and "" as
    // nothing.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

std::optional<double> recordAmount(std::string_view text, double most)
{
    // Takes digits with at most one dot and needs at least one digit: ".5" and "5." read, "." and
    // "1.2.3" do not, and no sign is possible, so no lower bound is checked.
    bool digit = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return std::nullopt;
    }
    if (!digit || text.size() > 24)
        return std::nullopt;
    const double value = pf::c_strtod(std::string(text).c_str(), nullptr);
    // Infinite or over-`most` values are refused after parsing; the 24-character cap keeps the
    // text short before it is converted.
    if (!std::isfinite(value) || value > most)
        return std::nullopt;
    return value;
}

std::string orderRejection(int code, const std::string& why)
{
    // For example, code 101 with "Invalid Quantity" gives "101|1|0|1|Invalid Quantity".
    return std::to_string(code) + "|1|0|1|" + why;
}

std::string tickRefusal(double paise, long long tick, bool tickInPaise)
{
    // Without a tick or a price there is nothing to check, so a market order's price of 0 always
    // passes.
    if (tick <= 0 || paise <= 0)
        return {};
    // In the tick's own unit, where a price on the tick is a whole number.
    const double units = tickInPaise ? paise : paise * 100;
    // The 1e-6 tolerance absorbs floating error in a price sent with decimals. For example,
    // 150005.00 paise with a tick of 5 paise gives 150005, a multiple of 5, so it passes; with a
    // tick of 10 it leaves 5 and is refused.
    const double rounded = std::round(units);
    if (std::fabs(units - rounded) > 1e-6 || std::fmod(rounded, static_cast<double>(tick)) != 0)
        return "Price not in multiples of tick size";
    return {};
}

// Every bar starts a new field, so "a||b" gives three fields, a trailing bar gives a trailing
// empty field, and empty text gives one empty field.
std::vector<std::string> recordFields(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

bool SingleOrderRecord::known() const
{
    switch (code) {
    case 101: case 201: case 106: case 204: case 102: case 202: case 103: case 203: return true;
    default: return false;
    }
}

SingleOrderRecord readSingleOrder(const std::vector<std::string>& f)
{
    SingleOrderRecord r;
    r.code = whole(at(f, 0));
    r.session = at(f, 1);
    // The device id travels in its percent form: the broker reads it whole.
    r.environment = f.empty() ? std::string() : detail::percentDecoded(f.back());
    if (r.modify()) {
        // code|session|order no|N|time|token|exch|side|prev qty|prev price|qty|price|user|client|client|date|disc|trigger|...|mark
        r.orderNo = at(f, 2);
        r.sentToken = whole(at(f, 5));
        r.exchange = at(f, 6);
        r.side = at(f, 7);
        r.quantity = at(f, 10);
        r.price = at(f, 11);
        r.user = at(f, 12);
        r.client = at(f, 13);
        r.disclosed = at(f, 16);
        r.trigger = at(f, 17);
        return r;
    }
    if (r.cancel()) {
        // code|session|order no|N|time|user|client|...
        r.orderNo = at(f, 2);
        r.user = at(f, 5);
        r.client = at(f, 6);
        return r;
    }
    // code|session|N|time|token|exch|side|qty|price|...
    r.sentToken = whole(at(f, 4));
    r.exchange = at(f, 5);
    r.side = at(f, 6);
    r.quantity = at(f, 7);
    r.price = at(f, 8);
    // A square-off record carries no trigger, so one is set to "0.00" for the code that reads it.
    if (r.squareOff()) {
        // ...|mark|user|client|client|amo||sor|4|env
        r.mark = whole(at(f, 9));
        r.user = at(f, 10);
        r.client = at(f, 11);
        r.amo = at(f, 13);
        r.trigger = "0.00";
        return r;
    }
    // ...|user|client|client|date|disc|trigger|0|validity|C|mark|amo|...
    r.user = at(f, 9);
    r.client = at(f, 10);
    r.disclosed = at(f, 13);
    r.trigger = at(f, 14);
    r.validity = at(f, 16);
    r.mark = whole(at(f, 18));
    r.amo = at(f, 19);
    return r;
}

TsloRecord readTsloRecord(const std::vector<std::string>& f)
{
    TsloRecord r;
    r.code = whole(at(f, 0));
    r.session = at(f, 1);
    r.user = at(f, 2);
    r.client = at(f, 3);
    r.kind = whole(at(f, 5));
    // The record counts as whole only when it reaches the auto square-off field at index 24.
    if (r.code == 121) {
        // code|session|user|client|client|kind|derivatives|token|exch|side|qty|price|disc|trigger|trail side|spread|
        // trail when|book profit|bp disc|1|info|order type||4|auto square-off
        r.whole = f.size() >= 25;
        const TsloFields n{f, r.invalid};
        r.sentToken = whole(at(f, 7));
        r.exchange = at(f, 8);
        r.side = at(f, 9);
        r.quantity = n.quantity(10, "Quantity", 1);
        r.pricePaise = n.amount(11, "Price", kMostRecordPaise);
        r.disclosed = n.quantity(12, "Disclosed Quantity", 0);
        r.triggerPaise = n.amount(13, "Trigger Price", kMostRecordPaise);
        r.trailSide = at(f, 14);
        r.spread = n.amount(15, "Spread", kMostRecordRupees);
        r.trailWhenPaise = n.amount(16, "Trailing Price", kMostRecordPaise);
        r.bookProfitPaise = n.amount(17, "Book Profit Price", kMostRecordPaise);
        r.bookProfitDisclosed = n.quantity(18, "Book Profit Disclosed Quantity", 0);
        r.info = detail::percentDecoded(at(f, 20));
        r.orderType = at(f, 21);
        r.autoSquareOff = whole(at(f, 24));
        return r;
    }
    r.specialNo = whole(at(f, 6));
    // Here whole means reaching index 22, the auto square-off field.
    if (r.code == 122) {
        // code|session|user|client|client|kind|special no|derivatives|qty|leg 1 traded|price|disc|trigger|spread|
        // trail when|book profit|bp disc|1|info|order type||4|auto square-off
        r.whole = f.size() >= 23;
        const TsloFields n{f, r.invalid};
        r.quantity = n.quantity(8, "Quantity", 1);
        r.firstLegTraded = n.quantity(9, "Traded Quantity", 0);
        r.pricePaise = n.amount(10, "Price", kMostRecordPaise);
        r.disclosed = n.quantity(11, "Disclosed Quantity", 0);
        r.triggerPaise = n.amount(12, "Trigger Price", kMostRecordPaise);
        r.spread = n.amount(13, "Spread", kMostRecordRupees);
        r.trailWhenPaise = n.amount(14, "Trailing Price", kMostRecordPaise);
        r.bookProfitPaise = n.amount(15, "Book Profit Price", kMostRecordPaise);
        r.bookProfitDisclosed = n.quantity(16, "Book Profit Disclosed Quantity", 0);
        r.info = detail::percentDecoded(at(f, 18));
        r.orderType = at(f, 19);
        r.autoSquareOff = whole(at(f, 22));
        return r;
    }
    // 123: code|session|user|client|client|kind|special no|info||4
    r.whole = f.size() >= 7;
    r.info = detail::percentDecoded(at(f, 7));
    return r;
}

ConversionRecord readConversion(const std::vector<std::string>& f)
{
    // 110|session|user|client|client|token|exch|side|qty||4|info
    ConversionRecord r;
    r.session = at(f, 1);
    r.user = at(f, 2);
    r.client = at(f, 3);
    r.token = whole(at(f, 5));
    r.exchange = at(f, 6);
    r.side = at(f, 7);
    // A quantity outside 1 to kMostRecordQuantity becomes 0, and the refusal keeps at most 40
    // characters of the sent text.
    const std::optional<long long> qty = recordWhole(at(f, 8), 1, kMostRecordQuantity);
    r.quantity = qty ? static_cast<long>(*qty) : 0;
    if (!qty)
        r.invalid = "Invalid Quantity (" + at(f, 8).substr(0, 40) + ")";
    return r;
}

} // namespace tb

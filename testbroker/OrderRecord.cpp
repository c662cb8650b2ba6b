#include "OrderRecord.h"

#include "BrokerText.h"

#include "pf/number_text.h"

#include <cstdlib>

namespace tb {

namespace {

std::string at(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }
int whole(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }
double real(const std::string& s) { return pf::c_strtod(s.c_str(), nullptr); }
// A value that does not apply travels as -1; an absent field is one too.
int wholeOr(const std::vector<std::string>& f, size_t i) { return i < f.size() ? whole(f[i]) : -1; }
double realOr(const std::vector<std::string>& f, size_t i) { return i < f.size() ? real(f[i]) : -1; }

} // namespace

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
    if (r.code == 121) {
        // code|session|user|client|client|kind|derivatives|token|exch|side|qty|price|disc|trigger|trail side|spread|
        // trail when|book profit|bp disc|1|info|order type||4|auto square-off
        r.whole = f.size() >= 25;
        r.sentToken = whole(at(f, 7));
        r.exchange = at(f, 8);
        r.side = at(f, 9);
        r.quantity = wholeOr(f, 10);
        r.pricePaise = realOr(f, 11);
        r.disclosed = wholeOr(f, 12);
        r.triggerPaise = realOr(f, 13);
        r.trailSide = at(f, 14);
        r.spread = realOr(f, 15);
        r.trailWhenPaise = realOr(f, 16);
        r.bookProfitPaise = realOr(f, 17);
        r.bookProfitDisclosed = wholeOr(f, 18);
        r.info = detail::percentDecoded(at(f, 20));
        r.orderType = at(f, 21);
        r.autoSquareOff = whole(at(f, 24));
        return r;
    }
    r.specialNo = whole(at(f, 6));
    if (r.code == 122) {
        // code|session|user|client|client|kind|special no|derivatives|qty|leg 1 traded|price|disc|trigger|spread|
        // trail when|book profit|bp disc|1|info|order type||4|auto square-off
        r.whole = f.size() >= 23;
        r.quantity = wholeOr(f, 8);
        r.firstLegTraded = wholeOr(f, 9);
        r.pricePaise = realOr(f, 10);
        r.disclosed = wholeOr(f, 11);
        r.triggerPaise = realOr(f, 12);
        r.spread = realOr(f, 13);
        r.trailWhenPaise = realOr(f, 14);
        r.bookProfitPaise = realOr(f, 15);
        r.bookProfitDisclosed = wholeOr(f, 16);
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
    r.quantity = std::strtol(at(f, 8).c_str(), nullptr, 10);
    return r;
}

} // namespace tb

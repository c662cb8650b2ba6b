#pragma once
// One reading of each order record the broker takes, by the meaning of its
// fields: every desk, the account check and the odd-record rule read a
// record through these, so no desk spells a layout of its own.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The one reading of a number an order record carries, whichever desk
// books it (single orders and basket legs, trailing and bracket orders and
// their modifies, conversions, pledges). A whole number is digits alone; a
// price in paise, or a spread in rupees, digits with at most one full stop;
// finite and within the field's bounds. No sign, blank, exponent or word:
// " 80000", "+80000", "1e3", "nan", "inf" and "-500.00" are refused, never
// read as something else, and so is a figure past what the field holds.
inline constexpr long long kMostRecordQuantity = 999999999;
inline constexpr double kMostRecordPaise = 1e10;  // a hundred crore rupees: far above any price
inline constexpr double kMostRecordRupees = 1e8;  // a spread: far above any price
std::optional<long long> recordWhole(std::string_view text, long long least, long long most);
std::optional<double> recordAmount(std::string_view text, double most);
// Why a price in paise is not on its security's tick (the tick in 1/10000
// of a rupee, a commodity's in paise), as an exchange refuses it; empty when
// it is, or when the security has no tick.
std::string tickRefusal(double paise, long long tick, bool tickInPaise);

// A refusal the trader can act on (an account that is not the user's, an
// order not found or not open, a field that is no number, insufficient
// margin), as a broker rejects an order: the request's own code, status 1,
// no order number, a non-zero state and the reason where the terminal shows
// the server's message. 9999 stays for a record the broker cannot read.
std::string orderRejection(int code, const std::string& why);

// A single order's record: 101/201 new, 106/204 square-off, 102/202 modify,
// 103/203 cancel (a basket leg is turned into one of these).
struct SingleOrderRecord {
    int code = 0;
    std::string session;      // the client id the terminal sends first
    std::string user;
    std::string client;       // the account the order is for
    std::string exchange;
    std::string side;
    int sentToken = 0;        // as the record carries it
    std::string orderNo;      // modify and cancel
    std::string quantity;     // new, square-off: the order's; modify: the new one
    std::string price;        // paise as sent
    std::string trigger;      // paise as sent; a square-off has none
    std::string disclosed;    // new and modify: the disclosed quantity as sent
    std::string validity;
    int mark = 0;
    std::string amo;
    std::string environment;  // the client-environment text (the device id), the last field, decoded
    bool squareOff() const { return code == 106 || code == 204; }
    bool modify() const { return code == 102 || code == 202; }
    bool cancel() const { return code == 103 || code == 203; }
    bool known() const;       // one of the codes above
};
SingleOrderRecord readSingleOrder(const std::vector<std::string>& f);

// A trailing stop-loss or bracket order's record: 121 new, 122 modify,
// 123 cancel. Values that do not apply travel as -1.
struct TsloRecord {
    int code = 0;
    std::string session;
    std::string user;
    std::string client;
    int kind = 0;
    int specialNo = 0;        // modify and cancel
    int sentToken = 0;        // new
    std::string exchange;     // new
    std::string side;         // new
    int quantity = -1;
    int firstLegTraded = -1;  // modify
    double pricePaise = -1;
    int disclosed = -1;
    double triggerPaise = -1;
    std::string trailSide;    // new
    double spread = -1;       // rupees
    double trailWhenPaise = -1;
    double bookProfitPaise = -1;
    int bookProfitDisclosed = -1;
    std::string info;         // the build and the device id, decoded
    std::string orderType;
    int autoSquareOff = 0;
    bool whole = false;       // it has every field of its layout
    std::string invalid;      // the first number it carries that is none (the reason), empty when all read
};
TsloRecord readTsloRecord(const std::vector<std::string>& f);

// A position conversion's record (110).
struct ConversionRecord {
    std::string session, user, client, exchange, side;
    int token = 0;
    long quantity = 0;
    std::string invalid; // the quantity is no whole number of its range (the reason)
};
ConversionRecord readConversion(const std::vector<std::string>& f);

// The '|' fields of a record, empty ones kept.
std::vector<std::string> recordFields(const std::string& text);

} // namespace tb

#pragma once
// One reading of each order record the broker takes, by the meaning of its
// fields: every desk, the account check and the odd-record rule read a
// record through these, so no desk spells a layout of its own.
#include <cstddef>
#include <string>
#include <vector>

namespace tb {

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
};
TsloRecord readTsloRecord(const std::vector<std::string>& f);

// A position conversion's record (110).
struct ConversionRecord {
    std::string session, user, client, exchange, side;
    int token = 0;
    long quantity = 0;
};
ConversionRecord readConversion(const std::vector<std::string>& f);

// The '|' fields of a record, empty ones kept.
std::vector<std::string> recordFields(const std::string& text);

} // namespace tb

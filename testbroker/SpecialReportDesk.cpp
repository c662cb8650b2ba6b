/*
 * Serves three canned "ReportData" replies: bulk deals for code 1000, and two eight-row activity
 * tables for codes 1002 and 1004, all dated from the universe's master date. The constructor
 * builds both activity tables once through activityRows, with salt 1 and salt 2. Bulk deals are
 * rebuilt on each request from the exchange named in field 3. reply first checks for a one-shot
 * refusal armed by refuseNext, which is kept under the mutex because tests arm it from another
 * thread. Otherwise reply joins the rows with '^' behind "code|0|OK~".
 */
#include "SpecialReportDesk.h"
#include "pf/number_text.h"

#include <cstdio>
#include <ctime>

namespace tb {

namespace special_report_desk_detail {
namespace {

const char* const kClients[] = {"Saranya Traders LLP", "Rao, Mehta & Co", "Kestrel Capital Fund",
                                "Vihaan Securities Pvt Ltd", "Northgate Investments"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats with two decimals, so 12.5 becomes "12.50" and -155.95 stays "-155.95".
std::string money(double v)
{
    char buf[48];
    pf::c_snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The master's date ("ddmmyyyy") as a UTC day.
std::time_t masterDay(const std::string& ddmmyyyy)
{
    // Fields not set below stay zero. A string that is not exactly eight characters falls back to
    // a fixed day 1. The hour is 12 so that the value sits in the middle of its UTC day.
    std::tm t{};
    if (ddmmyyyy.size() == 8) {
        t.tm_mday = std::stoi(ddmmyyyy.substr(0, 2));
        t.tm_mon = std::stoi(ddmmyyyy.substr(2, 2)) - 1;
        t.tm_year = std::stoi(ddmmyyyy.substr(4, 4)) - 1900;
    } else {
        t.tm_mday = 1;
        t.tm_year = 126;
    }
    t.tm_hour = 12;
    return timegm(&t);
}

// With named set the text reads "dd-Mon-yyyy" using the kMonths abbreviation; otherwise it reads
// "dd/mm/yyyy".
std::string dayText(std::time_t day, bool named)
{
    std::tm t{};
    gmtime_r(&day, &t);
    char buf[32];
    if (named)
        std::snprintf(buf, sizeof buf, "%02d-%s-%04d", t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return buf;
}

// Puts '^' between records with none leading or trailing, so {"a","b"} gives "a^b" and an empty
// vector gives an empty string.
std::string joined(const std::vector<std::string>& records)
{
    std::string out;
    for (size_t i = 0; i < records.size(); ++i)
        out += (i ? "^" : "") + records[i];
    return out;
}

} // namespace
} // namespace special_report_desk_detail

// Both activity tables are fixed for the desk's lifetime, because the master date they are
// computed from does not change here.
SpecialReportDesk::SpecialReportDesk(const Universe& universe) : m_universe(universe)
{
    m_fii = activityRows(1);
    m_mf = activityRows(2);
}

// Only these three codes under the "ReportData" keyword belong to this desk; every other request
// is left to the caller's other routes.
bool SpecialReportDesk::handles(const RequestText& request)
{
    const std::string code = request.code();
    return request.keyword == "ReportData" && (code == "1000" || code == "1002" || code == "1004");
}

// Each code holds at most one pending refusal, so arming the same code twice keeps only the later
// text.
void SpecialReportDesk::refuseNext(const std::string& code, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_refusals[code] = text;
}

std::string SpecialReportDesk::reply(const RequestText& request)
{
    const std::string code = request.code();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_refusals.find(code);
        if (it != m_refusals.end()) {
            // The text is copied before erase because the iterator is invalid afterwards. Each
            // refusal answers exactly one request with status 1.
            const std::string text = it->second;
            m_refusals.erase(it);
            return code + "|1|" + text;
        }
    }
    // When field 3 is missing, the exchange is empty and bulkDeals rejects it, so the reply is
    // just "1000|0|OK~".
    if (code == "1000")
        return "1000|0|OK~" + special_report_desk_detail::joined(bulkDeals(request.fields.size() > 3 ? request.fields[3] : std::string()));
    if (code == "1002")
        return "1002|0|OK~" + special_report_desk_detail::joined(m_fii);
    if (code == "1004")
        return "1004|0|OK~" + special_report_desk_detail::joined(m_mf);
    // Codes not handled here give an empty reply.
    return {};
}

std::vector<std::string> SpecialReportDesk::bulkDeals(const std::string& exchange) const
{
    std::vector<std::string> out;
    // Only these five exchange codes produce rows; any other gives an empty list.
    if (exchange != "NN" && exchange != "BN" && exchange != "CN" && exchange != "CB" && exchange != "CM")
        return out;
    const std::string date = special_report_desk_detail::dayText(special_report_desk_detail::masterDay(m_universe.date()), false);
    size_t n = 0;
    for (const Security& s : m_universe.securities()) {
        if (s.exchange != exchange || s.isIndex())
            continue;
        // Bulk deals on the stock exchanges are deals in shares, not contracts.
        if ((exchange == "NN" || exchange == "BN") && !s.expiry.empty())
            continue;
        // Rows are numbered by n, counting only the securities that pass the filters. For example
        // n=0 gives 250000 BUY with the first client, and n=3 gives 287500 SELL with the fourth.
        // Sides alternate by parity and clients cycle every five rows.
        const long quantity = 250000 + static_cast<long>(n) * 12500;
        // The stored price is divided by 100 for the two-decimal text, so 123450 becomes
        // "1234.50".
        out.push_back(std::to_string(s.token) + "|" + date + "|" + (n % 2 ? "SELL" : "BUY") + "|"
                      + special_report_desk_detail::kClients[n % 5] + "|" + std::to_string(quantity) + "|"
                      + special_report_desk_detail::money(static_cast<double>(s.price) / 100.0));
        // At most six rows come from the master, taken in the universe's order.
        if (++n == 6)
            break;
    }
    // A deal in a security the master no longer lists.
    if (exchange == "NN")
        out.push_back(std::to_string(kUnlistedToken) + "|" + date + "|BUY|" + special_report_desk_detail::kClients[4] + "|300000|12.50");
    return out;
}

// Walks back from the master date one day at a time, skipping Saturdays and Sundays, until eight
// rows exist. For salt 1 and k=0: purchase = 9200+97+0.35 = 9297.35, sales = 9400+53+0.30 =
// 9453.30, net = -155.95, and the last column is -1559.5/83.2, printed as "-18.74". For salt 2,
// the category alternates Equity/Debt with k; for salt 1 it is always Equity.
std::vector<std::string> SpecialReportDesk::activityRows(int salt) const
{
    std::vector<std::string> out;
    std::time_t day = special_report_desk_detail::masterDay(m_universe.date());
    while (out.size() < 8) {
        // The decrement comes before the first row, so the newest row is the trading day before
        // the master date, never the master date itself.
        day -= 24 * 3600;
        std::tm t{};
        gmtime_r(&day, &t);
        if (t.tm_wday == 0 || t.tm_wday == 6)
            continue; // reported on trading days only
        const int k = static_cast<int>(out.size());
        const double purchase = (salt == 1 ? 9200.0 : 4100.0) + ((k * 731 + salt * 97) % 2900) + 0.35 * (k + 1);
        const double sales = (salt == 1 ? 9400.0 : 3900.0) + ((k * 577 + salt * 53) % 3100) + 0.15 * (k + 2);
        const double net = purchase - sales;
        out.push_back(special_report_desk_detail::dayText(day, true) + "|" + (salt == 1 ? "Equity" : (k % 2 ? "Debt" : "Equity")) + "|"
                      + special_report_desk_detail::money(purchase) + "|" + special_report_desk_detail::money(sales) + "|" + special_report_desk_detail::money(net) + "|"
                      + special_report_desk_detail::money(net * 10.0 / 83.2));
    }
    return out;
}

} // namespace tb

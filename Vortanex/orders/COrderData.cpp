/*
 * Builds a single order request string from an order's data, its security and a calling context.
 * chooseCode picks a numeric request code from the context mode, in the 200s when the security is
 * a derivative and in the 100s otherwise. That code then decides which fields a Record appends and
 * in what order. An unknown mode or an invalid security yields an untouched OrderRequest. A
 * process-wide atomic counter hands out request numbers separately.
 */
#include "orders/COrderData.h"

#include "app/base/MachineDetails.h"

#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "pf/number_text.h"

#include <atomic>
#include <cstdio>

namespace order_data_detail {
namespace {

// Shared by every thread through atomic operations and starts at zero.
std::atomic<int> g_nOrdReqNo{0};

std::string num(const char* format, double v)
{
    char buf[64];
    pf::c_snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Joins the code and each added field with '|', so Record(101).add("N").add(5) yields "101|N|5".
class Record {
public:
    explicit Record(int code) { m_text = std::to_string(code); }
    Record& add(std::string_view field)
    {
        m_text += '|';
        m_text += field;
        return *this;
    }
    Record& add(int v) { return add(std::to_string(v)); }
    Record& add(char c) { return add(std::string_view(&c, 1)); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Derivative mode 2 gives 202 and cash mode 3 gives 103. Mode 1 with a qualifying square-off gives
// 204 or 106 instead of 201 or 101. Any other mode gives 0.
int chooseCode(const COrderData& d, const OrderSecurity& sec, int mode)
{
    const int base = sec.derivative == 1 ? 200 : 100;
    switch (mode) {
    case 1: {
        // Order mark 12 counts as square-off only with a zero trigger.
        const bool squareOffRecord =
            d.square_off && (d.order_mark == 5 || d.order_mark == 8 || (d.order_mark == 12 && d.trigger == 0));
        if (squareOffRecord)
            return sec.derivative == 1 ? 204 : 106;
        return base + 1;
    }
    case 2: return base + 2;
    case 3: return base + 3;
    default: return 0;
    }
}

} // namespace
} // namespace order_data_detail

OrderRequest BuildOrderRequest(const COrderData& d, const OrderSecurity& sec, const OrderRequestContext& ctx)
{
    OrderRequest out;
    const int code = order_data_detail::chooseCode(d, sec, ctx.mode);
    // Callers can treat code 0 in the result as "no request built".
    if (code == 0 || !sec.valid())
        return out;
    const bool fno = code >= 200;
    // Four decimals apply only to derivative codes with a nonzero currency, so 101.5 becomes
    // "101.5000" rather than "101.50".
    const char* priceFormat = fno && sec.currency ? "%0.4lf" : "%0.2lf";
    auto price = [priceFormat](double v) { return order_data_detail::num(priceFormat, v); };
    // A 'G' user type sends wtoken instead of token.
    const int token = ctx.userType == 'G' ? sec.wtoken : sec.token;
    const std::string_view clientId = FixedTextView(d.client_id);
    const std::string_view client = FixedTextView(d.client_code);
    const std::string_view exch = FixedTextView(d.exchange);
    const std::string_view validity = FixedTextView(d.validity);
    const std::string orderNo = order_data_detail::num("%.0lf", d.order_no);
    const std::string sor = std::to_string(static_cast<long>(d.sor));

    if (code == 101 && ctx.mode == 1) {
        char line[64];
        pf::c_snprintf(line, sizeof line, "Trigger price = %.2lf", d.trigger);
        WriteLog(0, line);
    }

    order_data_detail::Record r(code);
    switch (code) {
    case 101:
    case 201:
        r.add(clientId).add("N").add("00:00:00:00").add(token).add(exch).add(d.side).add(d.quantity)
            .add(price(d.price)).add(ctx.userId).add(client).add(client).add("00-00-0000").add(d.disclosed)
            .add(price(d.trigger)).add("0").add(validity).add("C").add(d.order_mark).add(d.amo);
        // Derivative placements carry three extra trailing fields, while cash placements carry one
        // empty field.
        if (code == 201)
            r.add("0").add("").add("");
        else
            r.add("");
        r.add(sor);
        break;
    case 106:
    case 204:
        r.add(clientId).add("N").add("00:00:00:00").add(token).add(exch).add(d.side).add(d.quantity)
            .add(price(d.price)).add(d.order_mark).add(ctx.userId).add(client).add(client).add(d.amo).add("")
            .add(sor);
        break;
    case 102:
    case 202:
        // Modify records send the previous quantity and price before the new ones.
        r.add(clientId).add(orderNo).add("N").add("00:00:00:00").add(token).add(exch).add(d.side).add(d.prev_qty)
            .add(price(d.prev_price)).add(d.quantity).add(price(d.price)).add(ctx.userId).add(client).add(client)
            .add("00-00-0000").add(d.disclosed).add(price(d.trigger)).add("0").add(validity).add("C");
        if (code == 202)
            r.add("0");
        r.add("");
        break;
    default: // 103, 203
        r.add(clientId).add(orderNo).add(token).add(exch).add(ctx.userId).add(client).add(client).add("");
        break;
    }
    // Every code, including the default branch, ends with "4" and the device id.
    r.add("4").add(DeviceIdInRequest(ctx.environment));
    out.code = code;
    out.text = "NoOfOrders=1&OrderData1=" + r.text();
    return out;
}

// fetch_add returns the value before incrementing, so successive calls give 0, 1, 2. Peek reads
// without advancing, and Reset restarts at 0.
int TakeOrderRequestNumber() { return order_data_detail::g_nOrdReqNo.fetch_add(1); }
int PeekOrderRequestNumber() { return order_data_detail::g_nOrdReqNo.load(); }
void ResetOrderRequestNumber() { order_data_detail::g_nOrdReqNo.store(0); }

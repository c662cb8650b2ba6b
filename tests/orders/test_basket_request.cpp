// The basket request without its window: the checks in their order, the
// records of the three modes, the placing lines, the alert question and the
// reply's records.
#include "orders/BasketMargin.h"
#include "orders/BasketRequest.h"
#include "orders/ConvertPositionRequest.h"
#include "orders/OrderReply.h"

#include "BasketDesk.h"
#include "ConversionDesk.h"
#include "OrderDesk.h"

#include <gtest/gtest.h>

#include <map>

namespace test_basket_request {

namespace {

// Derives the token as 1000+index and the scrip code as 5000+index, so security 1 has token 1001
// and scrip 5001, which is the code its order record carries.
OrderSecurity security(int index, const std::string& exch, int tick, int lot = 1)
{
    OrderSecurity s;
    s.index = index;
    s.token = 1000 + index;
    s.scripCode = 5000 + index; // legs send the scrip code, never the token
    s.exchange = exch;
    s.displayKey = "SEC" + std::to_string(index);
    s.tickSize = tick;
    s.marketLot = lot;
    s.lotUnits = 1;
    s.denominator = 1;
    return s;
}

// Five securities, quantity and value limits of 1000 and 1000000, and request numbers handed out
// from 41 upward.
class BasketRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        secs[0] = security(0, "NN", 500);          // NSE equity, tick 0.05
        secs[1] = security(1, "BN", 5, 25);        // BSE derivative, tick in paise
        secs[1].derivative = 1;
        secs[2] = security(2, "CN", 25, 1);        // currency, four decimals
        secs[2].currency = 1;
        secs[2].lotUnits = 1000;
        secs[3] = security(3, "NN", 500);
        // Both alert flags are set together with a text, and the alert test reads them from this
        // security.
        secs[3].alertFlag1 = secs[3].alertFlag2 = 1;
        secs[3].alertText = "Surveillance";
        secs[4] = security(4, "NN", 50);           // a tick the equity rule cannot use
        ctx.userId = "U1";
        ctx.sessionId = "CID01";
        ctx.environment = "DEV";
        ctx.qtyLimit = 1000;
        ctx.valueLimit = 1000000;
        // An unknown index yields a default OrderSecurity rather than an insertion into secs.
        ctx.security = [this](int i) { return secs.count(i) ? secs[i] : OrderSecurity {}; };
        // Marks other than Delivery and Normal map to -1.
        ctx.markCode = [](const std::string& m) { return m == "Delivery" ? 1 : m == "Normal" ? 0 : -1; };
        // Each call returns the current number and then increments it, so the tests can count how
        // many numbers were used by reading next.
        ctx.takeRequestNumber = [this] { return next++; };
        form.client = "ABC12";
    }
    // Ticks row k and ties it to security sec, turning the exchange code into the form's name: NN
    // gives NSE, BN gives BSE and anything else NSE-FX.
    BasketLegRow& leg(int k, int sec, const std::string& qty, const std::string& price, const std::string& action = "BUY")
    {
        BasketLegRow& r = form.legs[size_t(k)];
        r.selected = true;
        r.secIndex = sec;
        r.name = secs[sec].displayKey;
        r.action = action;
        r.exchange = secs[sec].exchange == "NN" ? "NSE" : secs[sec].exchange == "BN" ? "BSE" : "NSE-FX";
        r.mark = "Normal";
        r.quantity = qty;
        r.price = price;
        return r;
    }
    // EXPECT_FALSE records a test failure if the build succeeds, and the function still returns
    // whatever text the failure holds.
    std::string failure()
    {
        BasketRequest req;
        BasketFailure f;
        EXPECT_FALSE(BuildBasketRequest(form, ctx, req, f));
        return f.text;
    }
    std::map<int, OrderSecurity> secs;
    BasketContext ctx;
    BasketForm form;
    int next = 41;
};

// Only rows 1 and 3 are ticked; they become OrderData1 and OrderData2, and req.legs keeps their
// row numbers.
TEST_F(BasketRequestTest, TickedRowsTwoAndFourMakeRecordsOneAndTwo)
{
    leg(1, 0, "10", "100.05");
    leg(3, 1, "50", "100.05", "SELL").trigger = "";
    BasketRequest req;
    BasketFailure f;
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
    EXPECT_EQ(req.code, 301);
    EXPECT_EQ(req.requestNumber, 41);
    // The whole two-leg request takes a single request number.
    EXPECT_EQ(next, 42);
    // Prices go out multiplied by 100 with two decimals, so 100.05 is sent as 10005.00, and each
    // leg carries its scrip code (5000, 5001), not its token.
    EXPECT_EQ(req.text,
              "OrdReqNo=41&DDSId=0&NoOfOrders=2&TransCode=301&UserId=U1&ClientId=ABC12&ClientGrp=ABC12&SessionId=CID01"
              "&TPassword="
              "&OrderData1=0|N|00:00:00:00|5000|NN|B|10|10005.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|DEV"
              "&OrderData2=1|N|00:00:00:00|5001|BN|S|50|10005.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|DEV"
              "&AClient=N");
    ASSERT_EQ(req.lines.size(), 2u);
    EXPECT_EQ(req.legs, (std::vector<int>{1, 3}));
    // The placing line numbers legs from 1 and names the security as its display key followed by
    // "|" and the exchange code.
    EXPECT_EQ(req.lines[0], "Placing Basket Order No :1, Normal BUY Order for Client ABC12, Security SEC0|NN, Qty 10, "
                            "Price 100.05 Trigger Price 0.00");
    EXPECT_EQ(req.lines[1].rfind("Placing Basket Order No :2, Normal SELL", 0), 0u);
    EXPECT_TRUE(req.alertText.empty());
}

TEST_F(BasketRequestTest, TheChecksRunInOrderAndOnlyLegFailuresUseARequestNumber)
{
    // The checks on the form as a whole come before any leg check and take no request number, so
    // next stays at 41.
    EXPECT_EQ(failure(), "Please select checkbox for placing the Order");
    EXPECT_EQ(next, 41);
    form.client = "AB 12";
    leg(0, 0, "10", "100.05");
    EXPECT_EQ(failure(), "Please Select proper Client for the Order");
    // A client code with spaces only around it is accepted by the cases below, whereas one with an
    // inner space was refused above.
    form.client = "  ABC12 ";

    struct Case {
        const char* qty;
        const char* price;
        const char* trigger;
        const char* disclosed;
        const char* expected; // empty: passes
    };
    // For security 0 the tick is 0.05, so 100.03 fails, while 4.35 passes as 87 ticks. The value
    // case gives 1000 × 1000.05 = 1000050, which is above the limit of 1000000.
    const Case cases[] = {
        {"0", "100.05", "", "", "Please enter Quantity for the Order"},
        {"-5", "100.05", "", "", "Please enter Quantity for the Order"},
        {"10", "100.05", "", "-1", "Please enter Disclosed Quantity in mulitple of Market Lot :1"},
        {"10", "", "", "", "Please enter Price for the Order"},
        {"10", "1O0", "", "", "Please enter Valid Price for the Order"},
        {"10", "12.5.0", "", "", "Please enter Valid Price for the Order"},
        {"10", "100.055", "", "", "Please enter Valid Price for the Order. Only 2 decimal position is allowed."},
        {"10", "100.03", "", "", "Please enter Price in mulitple of Tick Size :0.05"},
        {"10", "4.35", "", "", ""},
        {"10", "100.05", "1#", "", "Please enter Valid Trigger Price for the Order"},
        {"10", "100.05", "99.01", "", "Please enter Trigger Price in mulitple of Tick Size :0.05"},
        {"1001", "100.05", "", "", "Please enter Quantity less than Order Qty Limit :1000"},
        {"1000", "1000.05", "", "", "Please enter Order Value less than Order Value Limit :1000000"},
    };
    for (const Case& c : cases) {
        BasketLegRow& r = form.legs[0];
        r.quantity = c.qty;
        r.price = c.price;
        r.trigger = c.trigger;
        r.disclosed = c.disclosed;
        const int before = next;
        BasketRequest req;
        BasketFailure f;
        const bool ok = BuildBasketRequest(form, ctx, req, f);
        EXPECT_EQ(ok, std::string(c.expected).empty()) << c.qty << " " << c.price << " " << f.text;
        EXPECT_EQ(f.text, c.expected) << c.qty << " " << c.price;
        // A leg check takes a request number even when the leg passes, as the "4.35" case shows.
        EXPECT_EQ(next, before + 1) << "a leg check uses a request number";
    }

    // A lot multiple, and a three-decimal price on a currency leg passes the
    // decimal test and meets the tick test.
    BasketLegRow& fut = leg(0, 1, "30", "100.05");
    fut.trigger = "";
    EXPECT_EQ(failure(), "Please enter Quantity in mulitple of Market Lot :25");
    // The quantity is 3000 with lots of 1000 units, so 3 lots. 83.123 passes the currency decimal
    // test but is 33249.2 ticks of 0.0025, while 83.1225 is exactly 33249 ticks.
    BasketLegRow& fx = leg(0, 2, "3000", "83.123");
    fx.lots = "3";
    EXPECT_EQ(failure(), "Please enter Price in mulitple of Tick Size :0.0025");
    fx.price = "83.1225";
    // The limit is raised because a quantity of 3000 is above the fixture's limit of 1000.
    ctx.qtyLimit = 5000;
    BasketRequest req;
    BasketFailure f;
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
    // The currency leg sends its lot count, 3, and its price with four decimals: 83.1225 × 100 =
    // 8312.2500.
    EXPECT_NE(req.text.find("&OrderData1=0|N|00:00:00:00|5002|CN|B|3|8312.2500|00-00-0000|0|0.0000|"),
              std::string::npos)
        << req.text;
    // A currency leg goes out in lots: a Lot box of 0 (or empty) is refused.
    fx.lots = "0";
    EXPECT_EQ(failure(), "Please enter at least one Lot for the Order");
    fx.lots = "";
    EXPECT_EQ(failure(), "Please enter at least one Lot for the Order");
    // A tick below 100 in the equity rule would divide by zero: refused.
    leg(0, 4, "10", "100.05");
    EXPECT_EQ(failure(), "Please enter Price in mulitple of Tick Size :0.01");
}

// Modify sends TransCode 311, and each record holds the order number, the old and new quantity
// (10, 20) and the old and new price (10005.00, 10150.00). Cancel sends 321.
TEST_F(BasketRequestTest, ModifyAndCancelRecordsAndTheirLimits)
{
    form.mode = kBasketModify;
    BasketLegRow& m = leg(0, 0, "20", "101.50");
    m.orderNo = 1000123;
    m.previousQty = 10;
    m.previousPrice = 100.05;
    BasketRequest req;
    BasketFailure f;
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
    EXPECT_NE(req.text.find("TransCode=311"), std::string::npos);
    EXPECT_NE(req.text.find("&OrderData1=0|1000123|N|00:00:00:00|5000|NN|B|10|20|10005.00|10150.00|00-00-0000|0|0.00|"),
              std::string::npos)
        << req.text;
    EXPECT_NE(req.lines[0].find("Old Qty 10, New Qty 20, Old Price 100.05, New Price 101.50"), std::string::npos);

    form.mode = kBasketCancel;
    m.legClient = "XYZ99";
    m.quantity = "5000"; // the limits are not tested in cancel mode
    m.price = "20000.00";
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
    EXPECT_NE(req.text.find("TransCode=321"), std::string::npos);
    // The cancel record takes the leg's own client, XYZ99, instead of the form's client.
    EXPECT_NE(req.text.find("&OrderData1=XYZ99|0|1000123|5000|NN|DEV&AClient=N"), std::string::npos) << req.text;
    EXPECT_NE(req.lines[0].find("Placing Cancel Basket Order No :1, Normal BUY Order for Client XYZ99"),
              std::string::npos);
}

// Two legs on the same alerted security produce a single alert text that names SEC3 once.
TEST_F(BasketRequestTest, AnAlertedSecurityIsAskedOnceAndUnsafeTextsAreRefused)
{
    leg(0, 3, "1", "100.05");
    leg(2, 3, "2", "100.05");
    BasketRequest req;
    BasketFailure f;
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
    EXPECT_EQ(req.alertText, "Surveillance\nSEC3\n would you like to continue ?\n ");

    form.passwordAsked = true;
    // A password holding '&' and '=' is refused, and focus is sent to the password field.
    form.password = "ab&TransCode=1";
    EXPECT_FALSE(BuildBasketRequest(form, ctx, req, f));
    EXPECT_EQ(f.focus, BasketField::Password);
    form.password = "secret";
    ASSERT_TRUE(BuildBasketRequest(form, ctx, req, f));
    EXPECT_NE(req.text.find("&TPassword=secret&OrderData1="), std::string::npos);

    // Five long legs do not fit the RSA block: refused, never cut.
    ctx.encryption = 2;
    // An environment of 150 characters in every leg makes the request text longer than encryption
    // mode 2 accepts.
    ctx.environment = std::string(150, 'E');
    for (int k = 0; k < kBasketLegCount; ++k)
        leg(k, 0, "1", "100.05");
    EXPECT_FALSE(BuildBasketRequest(form, ctx, req, f));
    EXPECT_NE(f.text.find("too long"), std::string::npos);
}

// Records are split on '~'. The record "301|" still counts but yields an empty message.
TEST(BasketReply, RecordsResultsAndShortRecords)
{
    const auto r = ReadBasketReply("301||1000001|0|Order Placed~9999||0|5|Insufficient margin~301|");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_DOUBLE_EQ(r[0].orderNo, 1000001);
    EXPECT_EQ(BasketResultLine(1, r[0]), "Basket Order :1, Message :Order Placed");
    EXPECT_EQ(r[1].result, 9999);
    EXPECT_EQ(BasketResultLine(3, r[2]), "Basket Order :3, Message :");
    // Here the result is 0 even though one record holds 9999, and it is 9999 when that record
    // stands alone.
    EXPECT_EQ(BasketReplyResult(r), 0);
    EXPECT_EQ(BasketReplyResult(ReadBasketReply("9999||0|0|No")), 9999);

    // An empty record answers no leg: the records after it keep the number
    // of the leg they answer.
    const auto gap = ReadBasketReply("301||1000001|0|First~~301||1000003|0|Third");
    ASSERT_EQ(gap.size(), 2u);
    // The empty record is skipped, but gap[1].record keeps index 2, so its line is numbered 3.
    EXPECT_EQ(BasketResultLine(gap[1].record + 1, gap[1]), "Basket Order :3, Message :Third");
}

} // namespace

// The broker's side: each leg becomes the desk's order, a refused one 9999.
namespace {

TEST(BasketDesk, LegsBecomeDeskOrdersAndCancelLegsCancelThem)
{
    // The desk is given callbacks that do nothing and always return 0.
    tb::OrderDesk desk([](const std::string&, const std::string&) {}, [](const std::string&, int) { return 0LL; });
    // Legs name their security by scrip code; the desk's orders by token.
    const tb::ScripTokens tokenOf = [](const std::string&, int scripCode) {
        // A scrip above 7000000 maps to its token, so 7001000 gives 1000; any other scrip, such as
        // the 0 in the second leg, maps to token 0.
        return scripCode > 7000000 ? scripCode - 7000000 : 0;
    };
    const std::string head
        = "OrdReqNo=7&DDSId=0&NoOfOrders=3&TransCode=301&UserId=U1&ClientId=ABC12&ClientGrp=ABC12&SessionId=CID01"
          "&TPassword=";
    std::string reply = tb::basketReply(
        tb::splitRequest(head + "&OrderData1=0|N|00:00:00:00|7001000|NN|B|10|10005.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|D"
                         + "&OrderData2=0|N|00:00:00:00|0|NN|S|5|10005.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|D"
                         + "&OrderData3=1|N|00:00:00:00|7001001|BN|S|50|10005.00|00-00-0000|0|0.00|0|GFD|C|0|N|0|NA|D"
                         + "&AClient=N"),
        desk, "U1", tokenOf);
    const auto legs = ReadBasketReply(reply);
    ASSERT_EQ(legs.size(), 3u) << reply;
    EXPECT_EQ(legs[0].status, 101);
    // The leg with no token is refused with 9999 and makes no desk order, which is why only two
    // orders exist.
    EXPECT_EQ(legs[1].status, 9999);
    EXPECT_EQ(legs[2].status, 201);
    const auto orders = desk.orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].clientCode, "ABC12");
    EXPECT_EQ(orders[0].quantity, 10);
    EXPECT_EQ(orders[0].requestNumber, 7);
    EXPECT_EQ(orders[0].token, 1000);

    // The cancel leg names the first desk order by its order number.
    reply = tb::basketReply(tb::splitRequest("OrdReqNo=8&DDSId=0&NoOfOrders=1&TransCode=321&UserId=U1&ClientId=ABC12"
                                             "&ClientGrp=ABC12&SessionId=CID01&TPassword=&OrderData1=ABC12|0|"
                                             + std::to_string(orders[0].orderNo) + "|7001000|NN|D&AClient=N"),
                            desk, "U1", tokenOf);
    EXPECT_EQ(ReadBasketReply(reply).at(0).status, 103) << reply;
    EXPECT_EQ(desk.orders()[0].status, "CAN");
}

} // namespace

// Position conversion: the query and request texts, the replies, and the
// broker's conversion desk.
namespace {

TEST(ConvertPosition, QueryRequestAndReplies)
{
    ConversionQuery q;
    q.sessionId = "SESS01";
    q.userId = "U1";
    q.clientCode = "ABC12";
    q.side = 'S';
    q.token = 1594;
    q.exchange = "NN";
    q.product = 5;
    q.allowableQty = 7;
    q.avgPrice = 101.5;
    q.netValue = -507.5;
    q.quantity = -5;
    q.field38 = 2;
    // BuildConversionQuery writes the fields of the query in this order after the code 420.
    EXPECT_EQ(BuildConversionQuery(q), "RiskData=420|SESS01|U1|ABC12|4|1|S~1594|NN|5|7|101.50|-507.50|-5|1|2");

    EXPECT_TRUE(ReadConversionQuery("420|0|||1500.25|||-5").ok);
    // The convertible quantity is the size of the last field, so -5 gives 5.
    EXPECT_EQ(ReadConversionQuery("420|0|||1500.25|||-5").convertible, 5);
    EXPECT_DOUBLE_EQ(ReadConversionQuery("420|0|||1500.25|||-5").margin, 1500.25);
    EXPECT_FALSE(ReadConversionQuery("420|0|||1500.25").ok); // short: failed
    // A non-zero status in the second field is not ok even when every field is present.
    EXPECT_FALSE(ReadConversionQuery("420|1|||1500.25|||5").ok);
    // A quantity whose size is no int is no answer: never a negative
    // convertible quantity that no conversion could meet.
    EXPECT_EQ(ReadConversionQuery("420|0|||1.0|||-2147483647").convertible, 2147483647);
    // Each of these quantities has a size that does not fit an int: -2147483648 cannot be negated
    // within int, and the other two are out of range.
    for (const char* quantity : {"-2147483648", "2147483648", "-99999999999999999999"}) {
        const ConversionQueryResult r = ReadConversionQuery(std::string("420|0|||1.0|||") + quantity);
        EXPECT_FALSE(r.ok) << quantity;
        EXPECT_EQ(r.convertible, 0) << quantity;
    }

    EXPECT_EQ(ConversionExchangeCode("MCX-CM"), "MC");
    EXPECT_EQ(ConversionExchangeCode("BSE-CDX"), "CB");
    // A quantity is valid only from 1 up to the allowable quantity.
    EXPECT_FALSE(ConversionQuantityValid(6, 5));
    EXPECT_FALSE(ConversionQuantityValid(0, 5));
    EXPECT_FALSE(ConversionQuantityValid(-1, 5));
    EXPECT_TRUE(ConversionQuantityValid(5, 5));

    ConversionRequest r;
    r.sessionId = "SESS01";
    r.userId = "U1";
    r.clientCode = "ABC12";
    r.token = 1594;
    r.exchange = "MC";
    r.side = 'S';
    r.quantity = 5;
    r.infoText = "INFO";
    EXPECT_EQ(BuildConversionRequest(r), "NoOfOrders=1&OrderData1=110|SESS01|U1|ABC12|ABC12|1594|MC|S|5||4|INFO");

    struct Case {
        int status;
        const char* reply;
        std::string text;
        const char* caption;
        bool unknown;
    };
    // A reply that failed after the request left leaves the conversion's
    // state unknown; one that never left is a plain connection error.
    const Case cases[] = {
        {200, "160|0|Converted||", "Converted", "Success", false},
        {200, "160|3|Not allowed||", "Not allowed", "Error", false},
        {200, "160|0|Converted", "Invalid response received from server", "", false},
        {200, "161|0|x||", "Invalid response received from server", "", false},
        {200, "", OrderStateUnknownText(200), "", true},
        {407, "", OrderStateUnknownText(407), "", true},
        {500, "", OrderStateUnknownText(500), "", true},
        {-1, "", "Internet Connectivity Error [-1]. Pls contact System Administrator", "", false},
    };
    // The text, the caption and the unknown-state flag are checked for every case.
    for (const Case& c : cases) {
        const ConversionOutcome o = ReadConversionReply(c.status, c.reply);
        EXPECT_EQ(o.text, c.text) << c.status << " " << c.reply;
        EXPECT_EQ(o.caption, c.caption) << c.reply;
        EXPECT_EQ(o.stateUnknown, c.unknown) << c.status << " " << c.reply;
    }
}

TEST(ConvertPosition, TheBrokerAnswersFromTheRiskBook)
{
    tb::Universe universe(1, 0, 2026, 12, 10);
    tb::RiskDesk desk(universe, [](const std::string&) { return std::vector<tb::DeskOrder> {}; });
    std::vector<std::string> row(tb::RiskDesk::kPositionFields, "0");
    // The position row puts token 777 in field 0, exchange MC in field 1, -3 in field 6 and 5 in
    // field 10.
    row[0] = "777";
    row[1] = "MC";
    row[6] = "-3";
    row[10] = "5";
    desk.editBook("XYZ99", [&](tb::RiskBook& b) { b.positions = {row}; });
    EXPECT_EQ(tb::conversionQueryReply(tb::splitRequest("RiskData=420|S|U1|XYZ99|4|1|B~777|MC|5|0|0.00|0.00|-3|1|0"),
                                       desk),
              "420|0|||6350000.00|||3"); // the limits' available: a new account's whole total
    // Token 778 has no position in the book, and the query reply for it does not read as ok.
    EXPECT_EQ(ReadConversionQuery(tb::conversionQueryReply(
                                      tb::splitRequest("RiskData=420|S|U1|XYZ99|4|1|B~778|MC|5|0|0.00|0.00|-3|1|0"), desk))
                  .ok,
              false);
    // Converting 4 is answered with Error, while converting 3 succeeds and changes field 10 of the
    // position.
    const std::string over = tb::conversionReply(
        tb::splitRequest("NoOfOrders=1&OrderData1=110|S|U1|XYZ99|XYZ99|777|MC|B|4||4|I"), desk);
    EXPECT_EQ(ReadConversionReply(200, over).caption, "Error");
    const std::string ok = tb::conversionReply(
        tb::splitRequest("NoOfOrders=1&OrderData1=110|S|U1|XYZ99|XYZ99|777|MC|B|3||4|I"), desk);
    EXPECT_EQ(ReadConversionReply(200, ok).caption, "Success");
    EXPECT_EQ(desk.book("XYZ99").positions.at(0)[10], "1");
}

} // namespace

// The basket's margin: legs taking part, the option purchase, the echo check.
namespace {

// The option leg is a purchase, so its margin is known at once: 50 × 12.50 = 625, and no query is
// needed. The future leg gets a RiskData=405 query with token 1001.
TEST(BasketMargin, LegsOptionPurchaseAndEchoCheck)
{
    std::map<int, OrderSecurity> secs;
    secs[0] = security(0, "NN", 5, 25);
    secs[0].derivative = 1;
    secs[0].series = "OC";
    secs[1] = security(1, "NN", 5, 25);
    secs[1].derivative = 1;
    secs[1].series = "FS";
    auto lookup = [&](int i) { return secs.count(i) ? secs[i] : OrderSecurity {}; };
    BasketMarginInput in;
    in.client = "ABC12";
    in.clientId = "CID01";
    in.userId = "U1";
    auto& opt = in.legs[0];
    opt = {};
    opt.selected = true;
    opt.secIndex = 0;
    opt.action = "BUY";
    opt.quantity = "50";
    opt.price = "12.50";
    auto& fut = in.legs[2];
    fut.selected = true;
    fut.secIndex = 1;
    fut.action = "SELL";
    fut.quantity = "25";
    fut.price = "1000";
    std::vector<BasketMarginLeg> legs;
    BasketFailure stop;
    std::string immediate;
    ASSERT_TRUE(PrepareBasketMargin(in, lookup, legs, stop, immediate)) << stop.text;
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_FALSE(legs[0].queryNeeded);
    EXPECT_DOUBLE_EQ(legs[0].margin, 625.0);
    EXPECT_EQ(legs[1].text, "RiskData=405|CID01|U1|ABC12|ABC12|4|1001|NN|1");

    // The future's reply: value / multiple; a wrong echoed token adds nothing.
    BasketMarginStep s = ReadBasketMarginReply(200, "455|0|OK|ABC12||1001|NN|1|5", legs[1], "ABC12");
    EXPECT_EQ(s.kind, BasketMarginStep::Add);
    EXPECT_DOUBLE_EQ(s.margin, 25 * 1000.0 / 5);
    // The reply echoes token 1002 while the leg has token 1001, so the step is a Skip with a box.
    s = ReadBasketMarginReply(200, "455|0|OK|ABC12||1002|NN|1|5", legs[1], "ABC12");
    EXPECT_EQ(s.kind, BasketMarginStep::Skip);
    EXPECT_EQ(s.box, "Mismatch in the send received data values");
    EXPECT_EQ(ReadBasketMarginReply(200, "455|1|No margin|ABC12", legs[1], "ABC12").kind, BasketMarginStep::Stop);
    EXPECT_EQ(ReadBasketMarginReply(200, "", legs[1], "ABC12").box, "No response received from server");
    // The total adds the option's 625 to the future's 5000.
    EXPECT_EQ(BasketMarginText(625 + 5000, true, false), "Total Required Margin to place this basket order is 5625.00");

    // One leg alone: the option purchase is shown at once; a lot multiple stops.
    in.selector = 1;
    EXPECT_FALSE(PrepareBasketMargin(in, lookup, legs, stop, immediate));
    EXPECT_EQ(immediate, "Required Margin to place this order is 625.00");
    // Selector 3 reaches the future at legs[2], whose quantity of 30 is not a multiple of its lot
    // of 25.
    in.selector = 3;
    fut.quantity = "30";
    EXPECT_FALSE(PrepareBasketMargin(in, lookup, legs, stop, immediate));
    EXPECT_EQ(stop.text, "Please enter Quantity in mulitple of Market Lot :25");
}

TEST(BasketMargin, SoldOptionsArePricedAtTheirStrikeAndAZeroDenominatorIsRefused)
{
    std::map<int, OrderSecurity> secs;
    secs[0] = security(0, "MC", 100, 1); // a commodity option
    secs[0].commodity = 1;
    secs[0].series = "CO";
    secs[0].strike = 5000;
    secs[0].lotUnits = 100;
    secs[0].denominator = 10;
    secs[1] = security(1, "NN", 5, 25); // a stock option
    secs[1].derivative = 1;
    secs[1].series = "OS";
    secs[1].strike = 800;
    auto lookup = [&](int i) { return secs.count(i) ? secs[i] : OrderSecurity {}; };
    BasketMarginInput in;
    in.client = "ABC12";
    auto& co = in.legs[0];
    co.selected = true;
    co.secIndex = 0;
    co.action = "SELL";
    co.quantity = "2";
    co.price = "120";
    auto& os = in.legs[1];
    os.selected = true;
    os.secIndex = 1;
    os.action = "SELL";
    os.quantity = "50";
    os.price = "12.50";
    std::vector<BasketMarginLeg> legs;
    BasketFailure stop;
    std::string immediate;
    ASSERT_TRUE(PrepareBasketMargin(in, lookup, legs, stop, immediate)) << stop.text;
    ASSERT_EQ(legs.size(), 2u);
    // "CO" sold: 2 x strike 5000 x 100 units / denominator 10 / multiple 4 = 25000.
    BasketMarginStep s = ReadBasketMarginReply(200, "455|0|OK|ABC12||1000|MC|0|4", legs[0], "ABC12");
    ASSERT_EQ(s.kind, BasketMarginStep::Add);
    EXPECT_DOUBLE_EQ(s.margin, 25000.0);
    // "OS" sold: 50 x strike 800 / multiple 5 = 8000.
    s = ReadBasketMarginReply(200, "455|0|OK|ABC12||1001|NN|1|5", legs[1], "ABC12");
    ASSERT_EQ(s.kind, BasketMarginStep::Add);
    EXPECT_DOUBLE_EQ(s.margin, 8000.0);

    // A commodity without a price denominator cannot be priced: the leg is refused.
    secs[0].denominator = 0;
    EXPECT_FALSE(PrepareBasketMargin(in, lookup, legs, stop, immediate));
    EXPECT_EQ(stop.text, "Price denominator of the security is 0. Margin cannot be calculated.");
    EXPECT_EQ(stop.leg, 0);
}

} // namespace

} // namespace test_basket_request

// What the demo broker must let through: every record the terminal sends,
// built by the terminal's own request code on the machines traders have
// (a device id that names a long maker, a long model and serial, a maker
// whose name holds the request's own separators), over the broker's HTTP
// port with its market running (bands, cover stops and matching on), each
// taken and booked as any other, the device id whole. The refusing side of
// the same rule is the desks' own tests.
#include "BasketDesk.h"
#include "DeskReply.h"
#include "OrderDesk.h"
#include "TestBroker.h"
#include "BrokerText.h"
#include "RiskDesk.h"
#include "TsloDesk.h"
#include "RawClient.h"
#include "machine_facts_support.h"

#include "app/LoginExchange.h"
#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/MachineDetails.h"
#include "app/base/ProgramPaths.h"
#include "orders/BasketRequest.h"
#include "orders/COrderData.h"
#include "orders/ConvertPositionRequest.h"
#include "orders/OrderReply.h"
#include "orders/TsloOrder.h"
#include "positions/RiskReplies.h"

#include "pf/number_text.h"
#include "pf/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace test_desk_records {

namespace {

struct Machine {
    const char* name;
    std::string maker;
    std::string model;
    std::string serial;
};

std::vector<Machine> machines()
{
    const std::string machineId = "4c4c4544004d3510804bb7c04f4e3732"; // 32 hex digits, as /etc/machine-id
    return {
        {"a 29-character maker (a device id of 65)", "Gigabyte Technology Co., Ltd.", "B650 AORUS ELITE AX", machineId},
        {"a 34-character maker (a device id of 70)", "Micro-Star International Co., Ltd.", "MS-7D75", machineId},
        {"an 80-character maker, a 60-character model, a 40-character serial",
         "Shenzhen Longsheng Precision Industrial Computing Equipment Manufacturing Co. Ltd",
         std::string("Workstation Pro Tower X") + std::string(37, 'M'), std::string(40, 'S')},
        // What ends a form value, a field or a record, and the escape itself.
        {"a maker of '&', '|', '=', '+', '%', '~' and '^'", "AT&T | R=D + 100% ~Labs^", "Box 7", machineId},
    };
}

OrderSecurity orderSecurity(const tb::Security& s, int index)
{
    OrderSecurity o;
    o.index = index;
    o.token = s.token;
    o.wtoken = s.wtoken;
    o.scripCode = s.scripCode;
    o.symbol = s.symbol;
    o.displayKey = s.symbol;
    o.series = s.inst;
    o.exchange = s.exchange;
    o.derivative = s.inst != "EQ" ? 1 : 0;
    o.marketLot = s.lot;
    o.tickSize = s.tick;
    o.lotUnits = 1;
    o.denominator = 1;
    return o;
}

class DeskRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() / ("vx_desk_records_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        SetProgramPaths(pf::Paths(m_root));
        SetInfoTextForTest({}); // the program's own, from the device id
        tb::BrokerOptions o;
        o.keepAliveMs = 0;
        // The market runs (matching, bands and cover stops on) without
        // stepping during the test: prices stay at their references.
        o.demo = true;
        o.demoTickMs = 600000;
        o.broadcastEveryTicks = 0;
        broker = std::make_unique<tb::TestBroker>(o);
        std::string error;
        ASSERT_TRUE(broker->start(&error)) << error;
        port = broker->httpPort();
        session = broker->logIn("U1");
        ASSERT_FALSE(session.empty());
        equity = first("NN", "EQ");
        future = first("NN", "FS");
        ASSERT_NE(equity, nullptr);
        ASSERT_NE(future, nullptr);
    }
    void TearDown() override
    {
        broker.reset();
        SetProgramPaths(pf::Paths());
        std::filesystem::remove_all(m_root);
    }
    const tb::Security* first(const char* exchange, const char* inst) const
    {
        for (const tb::Security& s : broker->universe().securities())
            if (s.exchange == exchange && s.inst == inst)
                return &s;
        return nullptr;
    }
    // The machine's facts as the start-up reads them into the device id.
    static void runOn(const Machine& m) { StartOnMachine(m.maker, m.model, m.serial); }
    std::string post(const std::string& path, const std::string& text) const
    {
        const tbtest::HttpResult r = tbtest::postText(port, path, text);
        EXPECT_EQ(r.status, 200) << text;
        return r.body;
    }
    // A price of the security a share of its reference away, on its tick:
    // 0.98 rests below the market, inside every band.
    static double near(const tb::Security& s, double share)
    {
        const int64_t tick = std::max(1, s.tick / 100);
        return static_cast<double>(static_cast<int64_t>(static_cast<double>(s.price) * share) / tick * tick);
    }
    // A limit buy's record of the form's kind (1 new, 2 modify, 3 cancel),
    // resting below the market; a square-off sells at the market.
    std::string single(const tb::Security& s, int mode, double orderNo = 0, bool squareOff = false)
    {
        COrderData d;
        CopyFixedText(d.client_id, session);
        CopyFixedText(d.client_code, "ABC12");
        CopyFixedText(d.exchange, s.exchange);
        CopyFixedText(d.validity, "GFD");
        d.side = squareOff ? 'S' : 'B';
        d.quantity = s.lot;
        d.price = squareOff ? 0 : near(s, 0.98); // paise
        d.order_no = orderNo;
        d.prev_qty = s.lot;
        d.prev_price = near(s, 0.98) / 100;
        d.amo = 'N';
        d.square_off = squareOff ? 1 : 0;
        d.order_mark = squareOff ? 5 : 0;
        OrderRequestContext ctx;
        ctx.mode = mode;
        ctx.userType = 'C';
        ctx.userId = "U1";
        ctx.environment = DeviceId();
        return BuildOrderRequest(d, orderSecurity(s, 1), ctx).text;
    }
    // A trailing order of each kind: on a position held (1, 2: a sell stop,
    // 2 with a book-profit), a new buy resting below the market with its
    // trailing stop (3) and book-profit (4), the day's recommendation (5).
    std::string trailing(const tb::Security& s, int kind, int mode, int specialNo = 0)
    {
        COrderData d;
        CopyFixedText(d.client_id, session);
        CopyFixedText(d.client_code, "ABC12");
        CopyFixedText(d.exchange, s.exchange);
        CopyFixedText(d.validity, "GFD");
        d.trailing_type = static_cast<short>(kind);
        d.side = kind <= 2 ? 'S' : 'B';
        d.trailing_side = 'S';
        d.quantity = s.lot;
        d.price = kind <= 2 ? -1 : near(s, 0.98);
        d.trigger = near(s, 0.96);
        d.spread = kind == 5 ? -1 : 2;
        d.bp_price = kind == 2 || kind == 4 ? near(s, 1.02) : -1;
        d.bp_disclosed = -1;
        d.trailing_order_no = specialNo;
        TsloRequestContext ctx;
        ctx.mode = mode;
        ctx.userId = "U1";
        ctx.infoText = GetInfoText();
        return BuildTsloRequest(d, orderSecurity(s, 1), ctx).text;
    }
    std::string basket(const tb::Security& s, int mode, double orderNo = 0)
    {
        BasketForm form;
        form.client = "ABC12";
        form.mode = mode;
        BasketLegRow& leg = form.legs[0];
        leg.selected = true;
        leg.secIndex = 1;
        leg.name = s.symbol;
        leg.action = "BUY";
        leg.exchange = "NSE";
        leg.mark = "Normal";
        leg.quantity = std::to_string(s.lot);
        leg.price = pf::c_fixed(near(s, 0.98) / 100, 2);
        leg.orderNo = orderNo;
        leg.legClient = "ABC12"; // a book order's own client, as the basket loads it
        leg.previousQty = s.lot;
        leg.previousPrice = near(s, 0.98) / 100;
        BasketContext ctx;
        ctx.userId = "U1";
        ctx.sessionId = session;
        ctx.environment = DeviceId();
        ctx.security = [this, &s](int) { return orderSecurity(s, 1); };
        ctx.markCode = [](const std::string& mark) { return mark == "Normal" ? 0 : -1; };
        ctx.takeRequestNumber = [this] { return ++m_requestNumber; };
        BasketRequest request;
        BasketFailure failure;
        EXPECT_TRUE(BuildBasketRequest(form, ctx, request, failure)) << failure.text;
        return request.text;
    }

    std::unique_ptr<tb::TestBroker> broker;
    uint16_t port = 0;
    std::string session; // U1's, as its login handed it out
    const tb::Security* equity = nullptr;
    const tb::Security* future = nullptr;

private:
    std::filesystem::path m_root;
    int m_requestNumber = 100;
};

// Every record the terminal sends, on each machine: the login, a new
// order, its modify and its cancel and a square-off (shares and a future),
// a basket's new, modify and cancel legs, trailing orders of every kind with
// their modify and cancel; then a conversion and a pledge. Each is taken and
// booked, the device id whole wherever the broker reads it.
TEST_F(DeskRecords, EveryRecordTheTerminalSendsIsTakenOnEveryMachine)
{
    for (const Machine& m : machines()) {
        SCOPED_TRACE(m.name);
        runOn(m);
        const std::string device = DeviceId();
        ASSERT_EQ(device, "VX_" + m.serial + "_" + m.maker);

        // The login's form value: one device id, whole, whatever it holds.
        broker->clearRequests();
        post("/qtrade/qlogin.exe", login::BuildLoginRequest("U1", "+SWRbidU5eA/dd1YpXMyUQ==", "127.0.0.1", "TOKEN", 1,
                                                            DeviceIdInRequest(), "0"));
        const std::optional<tb::RecordedRequest> login = broker->waitForKey("LoginData=3000", 2000);
        ASSERT_TRUE(login);
        ASSERT_GT(login->request.fields.size(), 9u);
        EXPECT_EQ(tb::detail::percentDecoded(login->request.fields[9]), device);
        EXPECT_EQ(login->request.items.at("SecDate"), "0");

        for (const tb::Security* s : {equity, future}) {
            SCOPED_TRACE(s->inst);
            const size_t before = broker->orderDesk().orders().size();
            const PlainOrderReply placed = deskReply(post("/qtrade/qtrade.exe", single(*s, 1)));
            ASSERT_FALSE(placed.refused) << placed.message;
            ASSERT_EQ(broker->orderDesk().orders().size(), before + 1);
            const tb::DeskOrder booked = broker->orderDesk().orders().back();
            EXPECT_EQ(booked.environment, device);
            EXPECT_EQ(booked.token, s->token);
            EXPECT_EQ(booked.status, "OPN") << "resting below the market";
            const double no = static_cast<double>(booked.orderNo);
            const PlainOrderReply modified = deskReply(post("/qtrade/qtrade.exe", single(*s, 2, no)));
            EXPECT_FALSE(modified.refused) << modified.message;
            EXPECT_NE(modified.message.find("Order Modified Successfully"), std::string::npos) << modified.message;
            const PlainOrderReply cancelled = deskReply(post("/qtrade/qtrade.exe", single(*s, 3, no)));
            EXPECT_NE(cancelled.message.find("Order Cancelled Successfully"), std::string::npos) << cancelled.message;
            EXPECT_EQ(broker->orderDesk().orders().back().status, "CAN");
            // A square-off of the intraday position sells at the market.
            const PlainOrderReply squared = deskReply(post("/qtrade/qtrade.exe", single(*s, 1, 0, true)));
            ASSERT_FALSE(squared.refused) << squared.message;
            const tb::DeskOrder sold = broker->orderDesk().orders().back();
            EXPECT_EQ(sold.code, s == equity ? 106 : 204);
            EXPECT_EQ(sold.status, "TRAD");
            EXPECT_EQ(sold.environment, device);
        }

        // A basket: each mode's leg is the desk's order.
        std::vector<BasketLegResult> legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketNew)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 101) << legs[0].message;
        const tb::DeskOrder leg = broker->orderDesk().orders().back();
        EXPECT_EQ(leg.environment, device);
        const double legNo = static_cast<double>(leg.orderNo);
        legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketModify, legNo)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 102) << legs[0].message;
        legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketCancel, legNo)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 103) << legs[0].message;
        EXPECT_EQ(broker->orderDesk().orders().back().status, "CAN");

        // Trailing orders of every kind, each modified and cancelled: their
        // records carry the build and the device id.
        for (const int kind : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE("trailing kind " + std::to_string(kind));
            const TsloReply placed = ParseTsloReply(121, post("/qtrade/qtrade.exe", trailing(*equity, kind, 1)));
            ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
            EXPECT_EQ(broker->tsloDesk().orders().back().info, std::string(kBuildText) + " " + device);
            const TsloReply modified =
                ParseTsloReply(122, post("/qtrade/qtrade.exe", trailing(*equity, kind, 2, placed.trailingId)));
            EXPECT_EQ(modified.kind, TsloReply::Kind::Accepted) << modified.message;
            const TsloReply cancelled =
                ParseTsloReply(123, post("/qtrade/qtrade.exe", trailing(*equity, kind, 3, placed.trailingId)));
            EXPECT_EQ(cancelled.kind, TsloReply::Kind::Accepted) << cancelled.message;
        }
    }
    // A conversion (the seeded book's Maxivane short of the second equity,
    // against shares held to deliver) carries the information text too.
    int seen = 0;
    const tb::Security* second = nullptr;
    for (const tb::Security& s : broker->universe().securities())
        if (s.exchange == "NN" && s.inst == "EQ" && seen++ == 1)
            second = &s;
    ASSERT_NE(second, nullptr);
    std::vector<std::string> held(tb::RiskDesk::kHoldingFields, "0");
    held[0] = std::to_string(second->token);
    held[1] = "NN";
    held[8] = "5";
    held[10] = "1";
    broker->riskDesk().editBook("ABC12", [&](tb::RiskBook& b) { b.holdings.push_back(held); });
    ConversionRequest c;
    c.sessionId = session;
    c.userId = "U1";
    c.clientCode = "ABC12";
    c.token = second->token;
    c.exchange = "NN";
    c.side = 'S';
    c.quantity = 1;
    c.infoText = GetInfoText();
    ASSERT_GT(c.infoText.size(), 80u);
    const std::string converted = post("/qtrade/qtrade.exe", BuildConversionRequest(c));
    EXPECT_EQ(converted.rfind("160|0|", 0), 0u) << converted;
    // A pledge of shares held for delivery.
    const std::string pledged = post("/qtrade/qrms.exe", PledgeRequestText({"ABC12", session, false}, "U1", 0,
                                                                          {{second->token, "NN", 2}}));
    EXPECT_EQ(pledged, "419|0|OK~" + std::to_string(second->token) + "|Marked to margin funding") << pledged;
}

// A record's text with one field of one of its values ("OrderData1",
// "RiskData") replaced: the value's '|' fields after its first '~' for a
// pledge's item, else from its start.
std::string withField(const std::string& text, const std::string& key, size_t index, const std::string& value,
                      bool afterTilde = false)
{
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return text;
    size_t start = at + key.size() + 1;
    if (afterTilde)
        start = text.find('~', start) + 1;
    size_t end = text.find('&', start);
    if (end == std::string::npos)
        end = text.size();
    std::vector<std::string> f = tb::recordFields(text.substr(start, end - start));
    if (index < f.size())
        f[index] = value;
    std::string joined;
    for (size_t i = 0; i < f.size(); ++i)
        joined += (i ? "|" : "") + f[i];
    return text.substr(0, start) + joined + text.substr(end);
}

// The refusing side of the one reading of a record's numbers: every number
// field of every record kind (a single order new and modified, a basket
// leg, a bracket order new and modified, a conversion, a pledge), written by
// the terminal's own code and then given a text that is no number of its
// field, is refused with its reason and books or changes nothing. "-1" is
// the trailing records' "does not apply" in their optional fields, and an
// empty trigger a single order's "none": those are taken.
TEST_F(DeskRecords, EveryNumberFieldRefusesATextThatIsNoNumberOfIt)
{
    runOn(machines()[0]);
    const tb::Security& s = *equity;
    ASSERT_EQ(s.tick, 500) << "a share's 5-paise tick";
    const std::string offTick = pf::c_fixed(near(s, 0.98) + 3, 2);
    // An order of each kind to modify, and the state a refusal must leave.
    const PlainOrderReply open = deskReply(post("/qtrade/qtrade.exe", single(s, 1)));
    ASSERT_FALSE(open.refused) << open.message;
    const TsloReply bracketOpen = ParseTsloReply(121, post("/qtrade/qtrade.exe", trailing(s, 4, 1)));
    ASSERT_EQ(bracketOpen.kind, TsloReply::Kind::Accepted) << bracketOpen.message;
    const auto state = [this] {
        std::string out;
        for (const tb::DeskOrder& o : broker->orderDesk().orders())
            out += std::to_string(o.orderNo) + o.status + std::to_string(o.quantity) + o.pricePaise + o.triggerPaise + ";";
        for (const tb::TsloOrder& o : broker->tsloDesk().orders())
            out += std::to_string(o.specialNo) + std::to_string(o.quantity) + pf::c_fixed(o.legs[0].pricePaise, 2)
                + pf::c_fixed(o.triggerPaise, 2) + pf::c_fixed(o.spread, 2) + pf::c_fixed(o.bookProfitPaise, 2) + ";";
        for (const auto& row : broker->riskDesk().openPositions("ABC12"))
            out += row[0] + row[6] + row[10] + ";";
        for (const auto& row : broker->riskDesk().book("ABC12").holdings)
            out += row[0] + row[8] + row[10] + ";";
        return out;
    };
    struct Field {
        const char* name;
        size_t index;
        bool price;
        bool emptyTaken = false;
        bool minusOneTaken = false;
    };
    struct Record {
        const char* name;
        const char* path;
        std::string good;
        std::string key;
        bool afterTilde;
        std::vector<Field> fields;
        std::function<bool(const std::string& reply)> refused;
    };
    const auto single = [](const std::string& r) { return deskReply(r).refused; };
    const auto bracket = [](int code) {
        return [code](const std::string& r) { return ParseTsloReply(code, r).kind == TsloReply::Kind::Refused; };
    };
    const std::vector<Record> records = {
        {"single new", "/qtrade/qtrade.exe", this->single(s, 1), "OrderData1", false,
         {{"quantity", 7, false}, {"price", 8, true}, {"disclosed", 13, false}, {"trigger", 14, true, true}}, single},
        {"single modify", "/qtrade/qtrade.exe", this->single(s, 2, open.orderNo), "OrderData1", false,
         {{"quantity", 10, false}, {"price", 11, true}, {"disclosed", 16, false}, {"trigger", 17, true, true}}, single},
        {"basket leg", "/qtrade/qbasket.exe", basket(s, kBasketNew), "OrderData1", false,
         {{"quantity", 6, false}, {"price", 7, true}, {"disclosed", 9, false}, {"trigger", 10, true, true}},
         [](const std::string& r) {
             const std::vector<BasketLegResult> legs = ReadBasketReply(r);
             return legs.size() == 1 && legs[0].status == 9999;
         }},
        {"bracket new", "/qtrade/qtrade.exe", trailing(s, 4, 1), "OrderData1", false,
         {{"quantity", 10, false},
          {"price", 11, true},
          {"disclosed", 12, false, false, true},
          {"trigger", 13, true, false, true},
          {"spread", 15, false},
          {"trailing price", 16, true, false, true},
          {"book profit", 17, true, false, true},
          {"book profit disclosed", 18, false, false, true}},
         bracket(121)},
        {"bracket modify", "/qtrade/qtrade.exe", trailing(s, 4, 2, bracketOpen.trailingId), "OrderData1", false,
         {{"quantity", 8, false, false, true},
          {"price", 10, true, false, true},
          {"disclosed", 11, false, false, true},
          {"trigger", 12, true, false, true},
          {"spread", 13, false, false, true},
          {"trailing price", 14, true, false, true},
          {"book profit", 15, true, false, true},
          {"book profit disclosed", 16, false, false, true}},
         bracket(122)},
    };
    const std::vector<std::string> texts = {"nan", "inf", "-1", "-500.00", "1e3", " 1", "1 ", "1,5", "",
                                            "99999999999999999999"};
    for (const Record& r : records)
        for (const Field& f : r.fields) {
            std::vector<std::string> tried = texts;
            if (f.price)
                tried.push_back(offTick);
            for (const std::string& text : tried) {
                if ((text.empty() && f.emptyTaken) || (text == "-1" && f.minusOneTaken))
                    continue;
                SCOPED_TRACE(std::string(r.name) + ", " + f.name + " \"" + text + "\"");
                const std::string before = state();
                const std::string sent = withField(r.good, r.key, f.index, text, r.afterTilde);
                ASSERT_NE(sent, r.good) << "the field was not found";
                const std::string reply = post(r.path, sent);
                EXPECT_TRUE(r.refused(reply)) << reply;
                EXPECT_EQ(state(), before) << "booked or changed: " << reply;
            }
        }
    // A conversion and a pledge of a quantity that is no whole number of its
    // range: refused, the positions and holdings as they were.
    ConversionRequest c;
    c.sessionId = session;
    c.userId = "U1";
    c.clientCode = "ABC12";
    c.token = s.token;
    c.exchange = "NN";
    c.side = 'B';
    c.quantity = 1;
    c.infoText = GetInfoText();
    const std::string conversion = BuildConversionRequest(c);
    const std::string pledge = PledgeRequestText({"ABC12", session, false}, "U1", 0, {{s.token, "NN", 2}});
    for (const std::string& text : texts) {
        SCOPED_TRACE("conversion and pledge \"" + text + "\"");
        const std::string before = state();
        const std::string converted = post("/qtrade/qtrade.exe", withField(conversion, "OrderData1", 8, text));
        EXPECT_EQ(converted.rfind("160|1|Invalid Quantity", 0), 0u) << converted;
        const std::string pledged = post("/qtrade/qrms.exe", withField(pledge, "RiskData", 2, text, true));
        EXPECT_NE(pledged.find("|Invalid Quantity"), std::string::npos) << pledged;
        EXPECT_EQ(state(), before);
    }
}

// A 'G' user's records carry the watch token: the broker reads it as such,
// books the order under the security's exchange token, and the order trades
// against that security's market.
TEST_F(DeskRecords, AGUsersOrderIsTakenByItsWatchToken)
{
    broker->addUser("G1", "Test@123", "Group User", "GRP01", 'G');
    COrderData d;
    CopyFixedText(d.client_id, broker->logIn("G1"));
    CopyFixedText(d.client_code, "GRP01");
    CopyFixedText(d.exchange, "NN");
    CopyFixedText(d.validity, "GFD");
    d.side = 'B';
    d.quantity = 1;
    d.price = static_cast<double>(equity->price);
    d.amo = 'N';
    OrderRequestContext ctx;
    ctx.mode = 1;
    ctx.userType = 'G';
    ctx.userId = "G1";
    ctx.environment = "VX_1_maker";
    const std::string text = BuildOrderRequest(d, orderSecurity(*equity, 1), ctx).text;
    ASSERT_NE(text.find("|" + std::to_string(equity->wtoken) + "|NN|"), std::string::npos) << text;
    const PlainOrderReply placed = deskReply(post("/qtrade/qtrade.exe", text));
    ASSERT_FALSE(placed.refused) << placed.message;
    EXPECT_EQ(broker->orderDesk().orders().back().token, equity->token);
    EXPECT_EQ(broker->orderDesk().orders().back().clientCode, "GRP01");
}

} // namespace

} // namespace test_desk_records

// What the demo broker must let through: every record the terminal sends,
// built by the terminal's own request code on the machines traders have
// (a device id that names a long maker, a long model and serial), over the
// broker's HTTP port, each taken and booked as any other. The refusing side
// of the same rule is the desks' own tests.
#include "BasketDesk.h"
#include "OrderDesk.h"
#include "TestBroker.h"
#include "TsloDesk.h"
#include "RawClient.h"
#include "machine_facts_support.h"

#include "app/base/FixedText.h"
#include "app/base/ProgramPaths.h"
#include "orders/BasketRequest.h"
#include "orders/COrderData.h"
#include "orders/ConvertPositionRequest.h"
#include "orders/OrderReply.h"
#include "orders/TsloOrder.h"

#include "pf/number_text.h"
#include "pf/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        broker = std::make_unique<tb::TestBroker>(o);
        std::string error;
        ASSERT_TRUE(broker->start(&error)) << error;
        port = broker->httpPort();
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
    // A limit order's record of the form's kind (1 new, 2 modify, 3 cancel).
    std::string single(const tb::Security& s, int mode, double orderNo = 0)
    {
        COrderData d;
        CopyFixedText(d.client_id, "CID01");
        CopyFixedText(d.client_code, "ABC12");
        CopyFixedText(d.exchange, s.exchange);
        CopyFixedText(d.validity, "GFD");
        d.side = 'B';
        d.quantity = s.lot;
        d.price = static_cast<double>(s.price); // paise, inside the day's band
        d.order_no = orderNo;
        d.prev_qty = s.lot;
        d.prev_price = static_cast<double>(s.price) / 100;
        d.amo = 'N';
        OrderRequestContext ctx;
        ctx.mode = mode;
        ctx.userType = 'C';
        ctx.userId = "U1";
        ctx.environment = DeviceId();
        return BuildOrderRequest(d, orderSecurity(s, 1), ctx).text;
    }
    std::string trailing(const tb::Security& s, int kind, int mode, int specialNo = 0)
    {
        COrderData d;
        CopyFixedText(d.client_id, "CID01");
        CopyFixedText(d.client_code, "ABC12");
        CopyFixedText(d.exchange, s.exchange);
        CopyFixedText(d.validity, "GFD");
        d.trailing_type = static_cast<short>(kind);
        d.side = 'B';
        d.trailing_side = 'S';
        d.quantity = s.lot;
        d.price = static_cast<double>(s.price);
        d.trigger = static_cast<double>(s.price) * 0.98;
        d.spread = 2;
        d.bp_price = kind == 4 ? static_cast<double>(s.price) * 1.02 : -1;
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
        leg.price = pf::c_fixed(static_cast<double>(s.price) / 100, 2);
        leg.orderNo = orderNo;
        leg.previousQty = s.lot;
        leg.previousPrice = static_cast<double>(s.price) / 100;
        BasketContext ctx;
        ctx.userId = "U1";
        ctx.sessionId = "CID01";
        ctx.environment = OrderEnvironmentText(DeviceId());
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
    const tb::Security* equity = nullptr;
    const tb::Security* future = nullptr;

private:
    std::filesystem::path m_root;
    int m_requestNumber = 100;
};

// Every record the terminal sends for an order, on each machine: a new
// order, its modify and its cancel (shares and a future), a basket's new,
// modify and cancel legs, a trailing order and a bracket order with their
// modify and cancel, and a conversion. Each is taken and booked, the device
// id whole in the booked order.
TEST_F(DeskRecords, EveryRecordTheTerminalSendsIsTakenOnEveryMachine)
{
    for (const Machine& m : machines()) {
        SCOPED_TRACE(m.name);
        runOn(m);
        const std::string device = DeviceId();
        ASSERT_EQ(device, "VX_" + m.serial + "_" + m.maker);
        for (const tb::Security* s : {equity, future}) {
            SCOPED_TRACE(s->inst);
            const size_t before = broker->orderDesk().orders().size();
            const PlainOrderReply placed = ParsePlainOrderReply(post("/qtrade/qtrade.exe", single(*s, 1)));
            ASSERT_FALSE(placed.refused) << placed.message;
            ASSERT_EQ(broker->orderDesk().orders().size(), before + 1);
            const tb::DeskOrder booked = broker->orderDesk().orders().back();
            EXPECT_EQ(booked.environment, OrderEnvironmentText(device));
            EXPECT_EQ(booked.token, s->token);
            const double no = static_cast<double>(booked.orderNo);
            const PlainOrderReply modified = ParsePlainOrderReply(post("/qtrade/qtrade.exe", single(*s, 2, no)));
            EXPECT_FALSE(modified.refused) << modified.message;
            EXPECT_NE(modified.message.find("Order Modified Successfully"), std::string::npos) << modified.message;
            const PlainOrderReply cancelled = ParsePlainOrderReply(post("/qtrade/qtrade.exe", single(*s, 3, no)));
            EXPECT_NE(cancelled.message.find("Order Cancelled Successfully"), std::string::npos) << cancelled.message;
            EXPECT_EQ(broker->orderDesk().orders().back().status, "CAN");
        }

        // A basket: each mode's leg is the desk's order.
        std::vector<BasketLegResult> legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketNew)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 101) << legs[0].message;
        const tb::DeskOrder leg = broker->orderDesk().orders().back();
        EXPECT_EQ(leg.environment, OrderEnvironmentText(device));
        const double legNo = static_cast<double>(leg.orderNo);
        legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketModify, legNo)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 102) << legs[0].message;
        legs = ReadBasketReply(post("/qtrade/qbasket.exe", basket(*equity, kBasketCancel, legNo)));
        ASSERT_EQ(legs.size(), 1u);
        EXPECT_EQ(legs[0].status, 103) << legs[0].message;

        // A trailing order (3) and a bracket order (4), each modified and
        // cancelled: their records carry the build and the device id.
        for (const int kind : {3, 4}) {
            SCOPED_TRACE(kind == 3 ? "trailing" : "bracket");
            const TsloReply placed = ParseTsloReply(121, post("/qtrade/qtrade.exe", trailing(*equity, kind, 1)));
            ASSERT_EQ(placed.kind, TsloReply::Kind::Accepted) << placed.message;
            EXPECT_NE(broker->tsloDesk().requests(121).back().find(GetInfoText()), std::string::npos);
            const TsloReply modified =
                ParseTsloReply(122, post("/qtrade/qtrade.exe", trailing(*equity, kind, 2, placed.trailingId)));
            EXPECT_EQ(modified.kind, TsloReply::Kind::Accepted) << modified.message;
            const TsloReply cancelled =
                ParseTsloReply(123, post("/qtrade/qtrade.exe", trailing(*equity, kind, 3, placed.trailingId)));
            EXPECT_EQ(cancelled.kind, TsloReply::Kind::Accepted) << cancelled.message;
        }
    }
    // A conversion (the seeded book's Maxivane short of the second equity)
    // carries the information text too.
    int seen = 0;
    const tb::Security* second = nullptr;
    for (const tb::Security& s : broker->universe().securities())
        if (s.exchange == "NN" && s.inst == "EQ" && seen++ == 1)
            second = &s;
    ASSERT_NE(second, nullptr);
    ConversionRequest c;
    c.sessionId = "CID01";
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
}

// A 'G' user's records carry the watch token: the broker reads it as such,
// books the order under the security's exchange token, and the order trades
// against that security's market.
TEST_F(DeskRecords, AGUsersOrderIsTakenByItsWatchToken)
{
    broker->addUser("G1", "Test@123", "Group User", "GRP01", 'G');
    COrderData d;
    CopyFixedText(d.client_id, "CID09");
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
    const PlainOrderReply placed = ParsePlainOrderReply(post("/qtrade/qtrade.exe", text));
    ASSERT_FALSE(placed.refused) << placed.message;
    EXPECT_EQ(broker->orderDesk().orders().back().token, equity->token);
    EXPECT_EQ(broker->orderDesk().orders().back().clientCode, "GRP01");
}

} // namespace

} // namespace test_desk_records

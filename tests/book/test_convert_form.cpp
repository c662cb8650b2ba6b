// The conversion form against the test broker: the query fills the form,
// a quantity above the convertible one is refused and sends nothing, a second
// opening during a conversion is refused, and the broker's position changes.
#include "OrderFixture.h"
#include "OrderDesk.h"
#include "RequestDecoder.h"
#include "RiskDesk.h"

#include "server/FeedState.h"

#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "orders/CDlgConvertPosition.h"
#include "orders/OrderReply.h"
#include "server/OrderSecurity.h"
#include "frame/PositionServices.h"
#include "server/RiskArrays.h"

#include <QLocale>
#include <QTest>

#include "testkit/german_desktop.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class ConvertFormTest : public ordertest::OrderFixture {
protected:
    void SetUp() override
    {
        OrderFixture::SetUp();
        sec = findSecurity("NN", "EQ");
        ASSERT_GE(sec, 0);
        token = OrderSecurityAt(sec).token;
        PositionRecord p;
        p.token = token;
        p.exchange = "NN";
        p.product_code = 5;
        p.net_qty = -5;
        p.sec_index = sec;
        ActiveClientRiskArrays().positions = {p};
        std::vector<std::string> row(tb::RiskDesk::kPositionFields, "0");
        row[0] = std::to_string(token);
        row[1] = "NN";
        row[6] = "-5";
        row[10] = "5";
        // The shares that a short sale converted to delivery delivers.
        std::vector<std::string> held(tb::RiskDesk::kHoldingFields, "0");
        held[0] = std::to_string(token);
        held[1] = "NN";
        held[8] = "10";
        held[10] = "1";
        broker->riskDesk().editBook("ABC12", [&](tb::RiskBook& b) {
            b.positions = {row};
            b.holdings = {held};
        });
        InstallConvertPositionForm();
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitConvertPositionWork(20000));
        pumpUntil([] { return false; }, 50);
        UninstallConvertPositionForm();
        ActiveClientRiskArrays().positions.clear();
        SetLoggedIn(false);
        OrderFixture::TearDown();
    }
    bool open()
    {
        return InstalledConvertPositionService()->ShowConvertPositionForm(nullptr, "ABC12", sec, "NSE", -5, 'S', 0, 1);
    }
    int conversions() const
    {
        int n = 0;
        for (const tb::RecordedRequest& r : broker->requests())
            n += r.decoded.text.find("OrderData1=110|") != std::string::npos;
        return n;
    }
    int sec = -1;
    int token = 0;
};

TEST_F(ConvertFormTest, TheQueryFillsTheFormAndOnlyAConvertibleQuantityIsSent)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    EXPECT_EQ(dlg->convertibleQty(), 5);
    EXPECT_EQ(dlg->quantityEdit()->text().toStdString(), "5");
    EXPECT_EQ(dlg->maxivaneLabel()->text().toStdString(), "5");
    bool queried = false;
    for (const tb::RecordedRequest& r : broker->requests())
        queried |= r.decoded.text.rfind("RiskData=420|" + session() + "|U1|ABC12|4|1|S~" + std::to_string(token) + "|NN|5|", 0) == 0;
    EXPECT_TRUE(queried);

    dlg->quantityEdit()->setText("6");
    dlg->ConvertPosition();
    EXPECT_TRUE(boxShown("Please enter valid Quantity"));
    EXPECT_EQ(conversions(), 0);
    // Only the whole text is a quantity: none of these is 5.
    for (const char* typed : {"+5", "5.0", "5,0", "5O", ""}) {
        dlg->quantityEdit()->setText(QString::fromUtf8(typed));
        const size_t asked = prompter.askCount();
        dlg->convertButton()->click();
        ASSERT_GT(prompter.askCount(), asked) << typed;
        // A comma or a full stop is told what to type instead.
        const std::string text(typed);
        const bool comma = text.find(',') != std::string::npos, stop = text.find('.') != std::string::npos;
        const std::string hint = comma || stop
            ? std::string("\nPlease type the digits alone, without ")
                + (comma && stop ? "a comma or a full stop" : comma ? "a comma" : "a full stop") + " (for example 1000)."
            : "";
        EXPECT_EQ(prompter.asks().back().text, "Please enter valid Quantity" + hint) << typed;
        EXPECT_FALSE(dlg->busy) << typed;
    }
    EXPECT_EQ(conversions(), 0);
    tb::HttpFault slow;
    slow.delayMs = 1000;
    broker->armFault("/qtrade/qtrade.exe", slow);
    dlg->quantityEdit()->setText("5");
    dlg->convertButton()->click();
    ASSERT_TRUE(dlg->busy);
    EXPECT_FALSE(dlg->convertButton()->isEnabled());
    EXPECT_FALSE(open()); // a second opening while the conversion is in flight
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy; }, 20000));
    EXPECT_EQ(conversions(), 1);
    EXPECT_TRUE(boxShown("Position converted to delivery successfully"));
    EXPECT_EQ(broker->riskDesk().book("ABC12").positions.at(0)[10], "1");

    // The position is no longer intraday: the next query finds nothing to convert.
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0); }, 20000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(dlg->convertibleQty(), 0);
    EXPECT_EQ(dlg->quantityEdit()->text().toStdString(), "0");
}

// Under a German desktop (the form opened there), a quantity typed with a
// comma stays as typed ("1,5" is never 15) and is refused with what to type
// instead; nothing is converted.
TEST_F(ConvertFormTest, AQuantityTypedWithACommaStaysAsTypedUnderAGermanDesktop)
{
    const testkit::GermanDesktop german;
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    for (const char* typed : {"1,5", "1,000"}) {
        dlg->quantityEdit()->clear();
        QTest::keyClicks(dlg->quantityEdit(), QString::fromUtf8(typed));
        EXPECT_EQ(dlg->quantityEdit()->text().toStdString(), typed);
        dlg->convertButton()->click();
        EXPECT_EQ(prompter.asks().back().text,
                  "Please enter valid Quantity\nPlease type the digits alone, without a comma (for example 1000).")
            << typed;
        EXPECT_EQ(dlg->quantityEdit()->text().toStdString(), typed) << "the text is left as typed";
    }
    EXPECT_EQ(conversions(), 0);
}

// The most a conversion allows is the broker's figure for the position, from
// either tab: today's record has none of its own and takes its open
// position's.
TEST_F(ConvertFormTest, TheAllowableQuantityIsTheBrokersFromEitherTab)
{
    ActiveClientRiskArrays().positions[0].int_37 = 5;
    TodaysPositionRecord t;
    t.token = token;
    t.exchange = "NN";
    t.product_code = 5;
    t.net_qty = -5;
    t.sec_index = sec;
    ActiveClientRiskArrays().todays_positions = {t};
    for (int source : {1, 2}) {
        broker->clearRequests();
        ASSERT_TRUE(InstalledConvertPositionService()->ShowConvertPositionForm(nullptr, "ABC12", sec, "NSE", -5, 'S',
                                                                                0, source));
        ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0) && g_pDlgConvertPosition; }, 20000));
        pumpUntil([] { return false; }, 50);
        EXPECT_EQ(g_pDlgConvertPosition->allowableLabel()->text().toStdString(), "5") << "source " << source;
        bool sent = false;
        for (const tb::RecordedRequest& r : broker->requests())
            sent |= r.decoded.text.rfind("RiskData=420|" + session() + "|U1|ABC12|4|1|S~" + std::to_string(token) + "|NN|5|5|", 0) == 0;
        EXPECT_TRUE(sent) << "source " << source;
    }
    ActiveClientRiskArrays().todays_positions.clear();
}

// A refused query keeps the form's zeros and tells the broker's reason; a
// position sold today (in no row of the open book) is found by its trade and
// converts.
TEST_F(ConvertFormTest, ARefusedQueryTellsTheBrokersReasonAndAPositionSoldTodayIsFound)
{
    broker->riskDesk().editBook("ABC12", [](tb::RiskBook& b) { b.positions.clear(); });
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0); }, 20000));
    pumpUntil([] { return false; }, 50);
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    EXPECT_EQ(dlg->convertibleQty(), 0);
    EXPECT_EQ(dlg->maxivaneLabel()->text().toStdString(), "0");
    EXPECT_TRUE(boxShown("Position not found"));

    // 5 sold at the market today with the Stop Loss (Maxivane) product.
    broker->orderDesk().setMatching(true);
    broker->orderDesk().reply(tb::splitRequest("NoOfOrders=1&OrderData1=101|SESS01|N|00:00:00:00|" +
                                               std::to_string(token) +
                                               "|NN|S|5|0.00|U1|ABC12|ABC12|00-00-0000|0|0.00|0|GFD|C|5|N||0|4|"
                                               "VX_1&AClient=N&OrdReqNo=0"),
                              {});
    ASSERT_EQ(broker->orderDesk().orders().size(), 1u);
    ASSERT_EQ(broker->orderDesk().orders()[0].status, "TRAD");
    const size_t asked = prompter.askCount();
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0); }, 20000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(dlg->convertibleQty(), 5);
    EXPECT_EQ(dlg->maxivaneLabel()->text().toStdString(), "5");
    EXPECT_EQ(prompter.askCount(), asked) << "nothing refused";
    dlg->quantityEdit()->setText("5");
    dlg->convertButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy; }, 20000));
    EXPECT_EQ(conversions(), 1);
    EXPECT_TRUE(boxShown("Position converted to delivery successfully"));
    const auto positions = broker->riskDesk().openPositions("ABC12");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0][10], "1") << "delivery now";
    EXPECT_EQ(positions[0][6], "-5");
}

// A conversion made leaves the form's figures behind: 2 of the 5 converted,
// the form goes (no live button on "Maxivane Quantity : 5"), and opened
// again it shows the 3 still held.
TEST_F(ConvertFormTest, AConvertedPositionsFormGoesAndOpensAgainOnWhatIsHeldNow)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy; }, 20000));
    dlg->quantityEdit()->setText("2");
    dlg->convertButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy; }, 20000));
    EXPECT_TRUE(boxShown("Position converted to delivery successfully"));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->convertibleQty(), 0) << "nothing converts on the old figures";
    ActiveClientRiskArrays().positions[0].net_qty = -3;
    ASSERT_TRUE(InstalledConvertPositionService()->ShowConvertPositionForm(nullptr, "ABC12", sec, "NSE", -3, 'S', 0, 1));
    ASSERT_TRUE(pumpUntil([&] { return dlg->isVisible() && !dlg->busy && WaitConvertPositionWork(0); }, 20000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(dlg->convertibleQty(), 3);
    EXPECT_EQ(dlg->maxivaneLabel()->text().toStdString(), "3");
}

TEST_F(ConvertFormTest, AConversionWhoseReplyFailsSaysTheStateIsUnknownAndConvertsNothingMore)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy; }, 20000));
    tb::HttpFault fault;
    fault.status = 500;
    broker->armFault("/qtrade/qtrade.exe", fault);
    dlg->convertButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy && WaitConvertPositionWork(0); }, 20000));
    EXPECT_EQ(conversions(), 1);
    EXPECT_TRUE(boxShown(OrderStateUnknownText(500)));
    EXPECT_TRUE(barHas("Please check the Order Book before placing it again."));
    for (int press = 0; press < 3; ++press)
        dlg->convertButton()->click();
    ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0); }, 20000));
    EXPECT_EQ(conversions(), 1);
}

TEST_F(ConvertFormTest, AQueryForANewOpeningKeepsTheFormFromConvertingAndALateQueryNeverFreesItMidConversion)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(pumpUntil([] { return g_pDlgConvertPosition && g_pDlgConvertPosition->isVisible(); }, 20000));
    CDlgConvertPosition* dlg = g_pDlgConvertPosition;
    ASSERT_TRUE(pumpUntil([] { return WaitConvertPositionWork(0); }, 20000));
    dlg->quantityEdit()->setText("3");
    // The risk window opens the conversion again; its query is slow, and so
    // is any conversion.
    tb::HttpFault slow;
    slow.delayMs = 1500;
    broker->armFault("/qtrade/qrms.exe", slow);
    slow.delayMs = 5000;
    broker->armFault("/qtrade/qtrade.exe", slow);
    ASSERT_TRUE(open());
    for (int press = 0; press < 3; ++press)
        dlg->convertButton()->click();
    // The query's reply refills the form.
    ASSERT_TRUE(pumpUntil([&] { return dlg->quantityEdit()->text() == "5"; }, 20000));
    for (int press = 0; press < 3; ++press)
        dlg->convertButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy && WaitConvertPositionWork(0); }, 20000));
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(conversions(), 1);
}

} // namespace

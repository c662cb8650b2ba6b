// The basket form against the test broker: three market-watch rows into one
// 301 request, accepted legs in the order desk and a refused one on the
// Trading list; the form stays busy during a slow send; the order book's
// Basket Cancel sends cancel records; the DDS Units box.
#include "OrderFixture.h"

#include "server/FeedState.h"
#include "server/SecurityTable.h"

#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "frame/controls/CMyReportCtrl.h"
#include "orders/CBasketOrder.h"
#include "orders/COrderViewEx.h"
#include "orders/CTradeView.h"
#include "orders/OrderBookCommands.h"
#include "frame/OrderFormLinks.h"
#include "orders/OrderReply.h"
#include "server/OrderSecurity.h"
#include "server/ServerRequests.h"
#include "app/base/ConfigFile.h"
#include "frame/PositionServices.h"
#include "watch/CScripSearch.h"
#include "frame/WatchOpeners.h"
#include "app/base/TextFormat.h"

#include "ui/form_driver.h"

#include "ui/grid_ranges.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include "testkit/german_desktop.h"
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

class BasketFormTest : public ordertest::OrderFixture {
protected:
    void SetUp() override
    {
        OrderFixture::SetUp();
        // The search stops once three securities with exchange "NN" and series "EQ" are found, or
        // after 5000 indices; entries whose valid() is false are skipped, so gaps in the table do
        // not end the loop.
        for (int i = 0; secs.size() < 3 && i < 5000; ++i) {
            const OrderSecurity s = OrderSecurityAt(i);
            if (s.valid() && s.exchange == "NN" && s.series == "EQ")
                secs.push_back(i);
        }
        // A fatal failure here stops the test body from running, so every test that calls
        // openFromWatch can rely on exactly three equity indices in secs. InstallBasketForm is
        // reached only after that check.
        ASSERT_EQ(secs.size(), 3u);
        InstallBasketForm();
    }
    // The steps run in order: finish any basket send while the form still exists, then remove the
    // form, then the order book, then its report downloads, then log out. The always-false
    // predicate makes pumpUntil run its full 50 ms, which lets queued events be handled before the
    // form goes.
    void TearDown() override
    {
        EXPECT_TRUE(WaitBasketSends(20000));
        pumpUntil([] { return false; }, 50);
        UninstallBasketForm();
        // Tests open the order book but never delete it, so it is deleted here whenever the global
        // is set.
        if (g_pOrderViewEx)
            delete g_pOrderViewEx;
        // Report downloads started by the order book are waited for after the view is deleted, and
        // before the session is logged out.
        EXPECT_TRUE(WaitOrderReportDownloads(20000));
        SetLoggedIn(false);
        OrderFixture::TearDown();
    }
    // Opens a basket for client "ABC12" through the watch opener, with one leg per SetUp security
    // and 0 as each leg's second value. The first three rows then get quantity 1 and price 0;
    // later rows are left as the opener set them. It returns nullptr when g_pBasketOrder is not
    // set after the call.
    CBasketOrder* openFromWatch()
    {
        std::vector<WatchOpeners::BasketLeg> legs;
        for (int s : secs)
            legs.push_back({s, 0});
        watchOpeners().basket("ABC12", legs);
        CBasketOrder* form = g_pBasketOrder;
        if (!form)
            return nullptr;
        // Only rows 0 to 2 are filled, matching the three legs handed to the opener.
        for (int k = 0; k < 3; ++k) {
            form->row(k).quantity->setText("1");
            form->row(k).price->setText("0"); // market orders: they stay open until the market is matched
        }
        return form;
    }
    // Collects every recorded request whose decoded text starts with "OrdReqNo=". rfind with
    // position 0 is a prefix test, so report ("ReportData=") and margin ("RiskData=") requests are
    // not counted as baskets.
    std::vector<tb::RecordedRequest> baskets() const
    {
        std::vector<tb::RecordedRequest> out;
        for (const tb::RecordedRequest& r : broker->requests())
            if (r.decoded.text.rfind("OrdReqNo=", 0) == 0)
                out.push_back(r);
        return out;
    }
    // Security indices found in SetUp. The row order here is the leg order openFromWatch passes
    // on.
    std::vector<int> secs;
};

// Three legs go out in one request. The desk refuses one and accepts two, the bar reports each
// leg, and the accepted legs later appear in the order book and, once matched, in the trade book.
TEST_F(BasketFormTest, ThreeWatchRowsGoOutOnceWithTwoAcceptedLegsAndOneRefused)
{
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Basket Order Form");
    // Rows 0 to 2 come selected from the three watch legs; row 3 was given nothing and stays
    // unselected.
    EXPECT_TRUE(form->row(2).select->isChecked());
    EXPECT_FALSE(form->row(3).select->isChecked());
    // The desk is armed before the click, so the refusal applies to this basket. The bar texts
    // below show the refusal landing on leg 1 while legs 2 and 3 are placed.
    broker->orderDesk().refuseNext(1, "Order rejected by RMS");
    form->okButton()->click();
    // pumpUntil's second argument is a timeout in milliseconds. A false result means the send
    // never finished, and the assertion ends the test.
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    const auto sent = baskets();
    ASSERT_EQ(sent.size(), 1u);
    // NoOfOrders=3 in a single request shows that all three legs travel together rather than as
    // three sends.
    EXPECT_NE(sent[0].decoded.text.find("NoOfOrders=3&TransCode=301"), std::string::npos) << sent[0].decoded.text;
    EXPECT_NE(sent[0].decoded.text.find("&OrderData3="), std::string::npos);
    // Only the two accepted legs reach the desk: three sent, one refused.
    EXPECT_EQ(broker->orderDesk().orders().size(), 2u);
    EXPECT_TRUE(barHas("Placing Basket Order No :3"));
    EXPECT_TRUE(barHas("Basket Order :1, Message :Order rejected by RMS"));
    EXPECT_TRUE(barHas("Basket Order :2, Message :Order Placed Successfully"));
    EXPECT_TRUE(barHas("Basket Order :3, Message :Order Placed Successfully"));
    // OK is enabled again once the send has finished, including the case where one leg was
    // refused.
    EXPECT_TRUE(form->okButton()->isEnabled());

    // The accepted legs are in the order book.
    COrderViewEx* book = OpenOrderBook();
    ASSERT_NE(book, nullptr);
    // The wait needs the book to be idle and to hold exactly two rows, one for each accepted leg.
    ASSERT_TRUE(pumpUntil([&] { return !book->isBusy() && book->grid()->model().rowTotal() == 2; }, 20000));

    // They fill; the trade book shows them grouped by security and order.
    broker->orderDesk().setMatching(true);
    // Matching is switched on before the market is matched, so the open market orders fill before
    // the trade book is opened.
    broker->orderDesk().matchMarket();
    CTradeView* trades = OpenTradeBook();
    ASSERT_NE(trades, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !trades->isBusy(); }, 20000));
    EXPECT_EQ(trades->trades().size(), 2u);
    EXPECT_EQ(trades->grid()->groupColumns(), (std::vector<int>{0, 3}));
    // The trade view is deleted here, and its report downloads are waited for before the test
    // ends.
    delete trades;
    EXPECT_TRUE(WaitTradeReportDownloads(20000));
}

// Both books are opened and idle before the basket is sent. The later checks pump events without
// reopening either book, so their new rows must arrive by themselves.
TEST_F(BasketFormTest, TheOpenBooksTakeTheBasketsOrdersAndTradesWithoutARefresh)
{
    // Both books open and idle before the basket goes: nothing shown yet.
    COrderViewEx* book = OpenOrderBook();
    ASSERT_NE(book, nullptr);
    CTradeView* trades = OpenTradeBook();
    ASSERT_NE(trades, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !book->isBusy() && !trades->isBusy(); }, 20000));
    ASSERT_EQ(book->grid()->model().rowTotal(), 0);
    ASSERT_TRUE(trades->trades().empty());

    // Market orders trade at once: a two-leg basket, buy 5 and sell 10.
    broker->orderDesk().setMatching(true);
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    form->row(0).quantity->setText("5");
    form->row(1).quantity->setText("10");
    // Action index 1 turns leg 2 into the sell leg; the totals below count its 10 as sold.
    form->row(1).action->setCurrentIndex(1);
    // Unchecking row 2 leaves a two-leg basket, so the desk gets two orders.
    form->row(2).select->setChecked(false);
    form->okButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    ASSERT_EQ(broker->orderDesk().orders().size(), 2u);

    EXPECT_TRUE(pumpUntil([&] { return !book->isBusy() && book->grid()->model().rowTotal() == 2; }, 20000))
        << book->grid()->model().rowTotal();
    EXPECT_TRUE(pumpUntil([&] { return !trades->isBusy() && trades->trades().size() == 2; }, 20000))
        << trades->trades().size();
    int bought = 0, sold = 0;
    // Each trade's quantity goes to bought when its side is 'B' and to sold otherwise, so the
    // expected totals are 5 and 10.
    for (const TradeInfo& t : trades->trades())
        (t.side == 'B' ? bought : sold) += t.quantity;
    EXPECT_EQ(bought, 5);
    EXPECT_EQ(sold, 10);
    delete trades;
    EXPECT_TRUE(WaitTradeReportDownloads(20000));
}

TEST_F(BasketFormTest, AnEmptySecurityBoxSaysHowToPickTheLegsSecurity)
{
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    // The last row is never filled by openFromWatch's three legs, so its Security box stays empty
    // and shows only the hint.
    const CBasketOrder::Row& empty = form->row(kBasketLegCount - 1);
    EXPECT_TRUE(empty.name->isReadOnly());
    EXPECT_EQ(empty.name->text(), "");
    EXPECT_EQ(empty.name->placeholderText().toStdString(), "Click ... to choose the security");
}

// Each case makes the basket's HTTP reply fail after the broker has recorded the request. The form
// has to warn that the state is unknown, point to the order book, refresh the book once, and leave
// every leg unchecked so that repeated OK presses send nothing.
TEST_F(BasketFormTest, AReplyThatFailsAfterTheBasketLeftSaysTheStateIsUnknownRefreshesTheBookAndNeverSendsAgain)
{
    COrderViewEx* book = OpenOrderBook();
    ASSERT_NE(book, nullptr);
    // Counts requests starting with "ReportData=600|". The book sends one when it opens, and the
    // count rises with each refresh.
    auto reports = [this] {
        int n = 0;
        for (const auto& r : broker->requests())
            n += r.decoded.text.rfind("ReportData=600|", 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(pumpUntil([&] { return !book->isBusy() && reports() == 1; }, 20000));
    // status, emptyBody and cutAfter are copied into a tb::HttpFault. cut is -1 in the first two
    // cases and 5 in the reply that is cut short.
    struct Case {
        const char* name;
        int status;
        bool empty;
        long cut;
    };
    const Case cases[] = {
        {"500", 500, false, -1},
        {"200 with an empty body", 0, true, -1},
        {"a reply cut short", 0, false, 5},
    };
    // Starts at 1 for the book's opening download and rises by one per case, because each lost
    // reply is expected to trigger exactly one refresh.
    int expectedReports = 1;
    for (const Case& c : cases) {
        CBasketOrder* form = openFromWatch();
        ASSERT_NE(form, nullptr) << c.name;
        // The basket count and prompt count are taken before each case, so each case checks only
        // its own sends and prompts.
        const size_t before = baskets().size();
        const size_t asked = prompter.askCount();
        tb::HttpFault fault;
        fault.status = c.status;
        fault.emptyBody = c.empty;
        fault.cutAfter = c.cut;
        // The fault is armed on the basket endpoint only, so the book's report requests are
        // unaffected.
        broker->armFault("/qtrade/qbasket.exe", fault);
        form->okButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000)) << c.name;
        // The broker took the legs; only the reply was lost.
        EXPECT_EQ(baskets().size(), before + 1) << c.name;
        bool unknown = false;
        const auto asks = prompter.asks();
        // Only prompts raised during this case are scanned, looking for one that starts "Order
        // status unknown (".
        for (size_t i = asked; i < asks.size(); ++i)
            unknown = unknown || asks[i].text.rfind("Order status unknown (", 0) == 0;
        EXPECT_TRUE(unknown) << c.name;
        EXPECT_TRUE(barHas("Please check the Order Book before placing it again.")) << c.name;
        ++expectedReports;
        EXPECT_TRUE(pumpUntil([&] { return !book->isBusy() && reports() == expectedReports; }, 20000)) << c.name;
        // However often OK is pressed, the same legs do not go out again.
        for (int press = 0; press < 3; ++press) {
            form->okButton()->click();
            // The pump's result is ignored, because a press on a form with no selected legs may
            // start no send at all.
            pumpUntil([&] { return !form->isSending(); }, 20000);
        }
        EXPECT_EQ(baskets().size(), before + 1) << c.name;
        // Every row ends unchecked after a lost reply, and the basket count above stays at before
        // + 1.
        for (int k = 0; k < kBasketLegCount; ++k)
            EXPECT_FALSE(form->row(k).select->isChecked()) << c.name << " leg " << k;
    }
    // Across the three cases the unknown-state text was shown for 500 and for 200, and the generic
    // connectivity message for 500 never appeared.
    EXPECT_TRUE(boxShown(OrderStateUnknownText(500)));
    EXPECT_TRUE(boxShown(OrderStateUnknownText(200)));
    EXPECT_FALSE(boxShown("Internet Connectivity Error [500]. Pls contact System Administrator"));
}

TEST_F(BasketFormTest, ACurrencyLegPickedWithTheSearchGoesOutAsOneLotAndALegOfNoLotIsRefused)
{
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    // The search hands the pair's future to leg 1, as its Enter does, and closes.
    modalHost.script("CScripSearch", [fx](ui::FormDriver& d) {
        g_pBasketOrder->SetLegSecurity(1, fx);
        static_cast<CScripSearch&>(d.form()).OnCancel();
    });
    ASSERT_TRUE(OpenFrameBasket());
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    form->row(0).search->click();
    const OrderSecurity sec = OrderSecurityAt(form->legs[0].secIndex);
    ASSERT_TRUE(sec.valid());
    ASSERT_EQ(sec.exchange, "CN");
    // With 1000 units a lot, the opened leg shows lots 1 and quantity 1000 (1 × 1000).
    ASSERT_EQ(sec.lotUnits, 1000);
    EXPECT_EQ(form->row(0).lots->text().toStdString(), "1");
    EXPECT_EQ(form->row(0).quantity->text().toStdString(), "1000");
    form->row(0).price->setText("0");
    form->okButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    auto sent = baskets();
    ASSERT_EQ(sent.size(), 1u);
    // The sent record carries 1, the lot count, after the scrip code and "CN|B", even though the
    // Quantity box reads 1000.
    EXPECT_NE(sent[0].decoded.text.find(formatText("|%d|CN|B|1|", sec.scripCode)), std::string::npos)
        << sent[0].decoded.text;

    // Lots far beyond what an int holds once multiplied by the units.
    form->row(0).lots->setText("3000000");
    // setText does not emit textEdited in Qt, so the signal is emitted by hand to run the form's
    // lots handler. 3,000,000 × 1000 = 3,000,000,000, which is more than a 32-bit int can hold
    // (2,147,483,647), yet it must show in full.
    emit form->row(0).lots->textEdited(QStringLiteral("3000000"));
    EXPECT_EQ(form->row(0).quantity->text().toStdString(), "3000000000");

    // A Lot box of 0 is refused, whatever the quantity says.
    form->row(0).lots->setText("0");
    // Lots 0 is refused even though the Quantity box still holds the large figure, and no second
    // basket is recorded.
    form->okButton()->click();
    EXPECT_TRUE(boxShown("Please enter at least one Lot for the Order"));
    EXPECT_EQ(baskets().size(), 1u);
}

TEST_F(BasketFormTest, ACommodityLegShowsItsUnitsAndWhatItsPriceIsFor)
{
    // The broker's GOLD: 100 units a lot, priced for 10 GRMS, denominator 10.
    int gold = -1;
    // GOLD is looked up in the broker's universe by exchange, symbol and instrument.
    // OrderSearchToken then maps its token to the index the form uses.
    for (const tb::Security& s : broker->universe().securities())
        if (s.exchange == "MC" && s.symbol == "GOLD" && s.inst == "CF") {
            gold = OrderSearchToken(s.token, "MC");
            break;
        }
    ASSERT_GE(gold, 0);
    const int fx = findSecurity("CN", "FC");
    ASSERT_GE(fx, 0);
    int pick = gold;
    // pick is captured by reference, so the same script later hands over the currency pair once
    // pick is changed.
    modalHost.script("CScripSearch", [&pick](ui::FormDriver& d) {
        g_pBasketOrder->SetLegSecurity(1, pick);
        static_cast<CScripSearch&>(d.form()).OnCancel();
    });
    ASSERT_TRUE(OpenFrameBasket());
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    const CBasketOrder::Row& r = form->row(0);
    r.search->click();
    ASSERT_EQ(form->legs[0].secIndex, gold);
    // One lot: 100 x 1 x 1 / 10 units.
    EXPECT_EQ(r.units->text().toStdString(), "Units:10");
    EXPECT_EQ(r.priceFor->text().toStdString(), "Price for:10 GRMS");

    // Three lots typed: the quantity is 3 market lots, the units 100 x 1 x 3 / 10.
    r.lots->setText("3");
    emit r.lots->textEdited(QStringLiteral("3"));
    // For this commodity the quantity follows the lots one for one (3 lots → 3), unlike the
    // currency leg, where 1 lot became 1000.
    EXPECT_EQ(r.quantity->text().toStdString(), "3");
    EXPECT_EQ(r.units->text().toStdString(), "Units:30");

    // A currency leg has no such texts.
    pick = fx;
    // The second click reruns the same script, now with the currency pair, and must clear both
    // texts.
    r.search->click();
    EXPECT_TRUE(r.units->text().isEmpty());
    EXPECT_TRUE(r.priceFor->text().isEmpty());
}

// The second leg's "..." opens the search below that leg (never over the
// first leg's fields), and the security chosen there fills the second leg
// with its last price; the first leg is left as it was.
TEST_F(BasketFormTest, TheSecondLegsSearchFillsTheSecondLegWithItsLastPrice)
{
    const int eq = secs[1];
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table);
    table->row(eq).updateQuote([](QuoteData& q) { q.quote[4] = 123456; }); // the last price, in paise
    const OrderSecurity sec = OrderSecurityAt(eq);
    ASSERT_TRUE(OpenFrameBasket());
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    // The search's top edge is read inside the script, while the search form is still open.
    int searchTop = -1;
    modalHost.script("CScripSearch", [&](ui::FormDriver& d) {
        auto& search = static_cast<CScripSearch&>(d.form());
        searchTop = search.geometry().top();
        // The search hands the security to its leg, as its Enter does, and closes.
        g_pBasketOrder->SetLegSecurity(2, eq);
        search.OnCancel();
    });
    form->row(1).search->click();
    const QWidget* firstLeg = form->row(0).price;
    // The bottom of the first leg's price box, in global coordinates; the search's top must not
    // sit above it.
    const int firstLegBottom = firstLeg->mapToGlobal(QPoint(0, firstLeg->height())).y();
    EXPECT_GE(searchTop, firstLegBottom);
    EXPECT_EQ(form->legs[1].secIndex, eq);
    EXPECT_EQ(form->row(1).name->text().toStdString(), sec.displayKey);
    // 123456 paise / 100 gives the shown 1234.56.
    EXPECT_EQ(form->row(1).price->text().toStdString(), "1234.56");
    EXPECT_TRUE(form->row(0).name->text().isEmpty());
    EXPECT_TRUE(form->row(0).price->text().isEmpty());
}

// A leg's Security box shows the whole key of what was chosen, a
// derivative's long key too, and while empty its whole hint.
TEST_F(BasketFormTest, ALegsSecurityBoxShowsItsWholeKeyAndItsHint)
{
    ASSERT_TRUE(OpenFrameBasket());
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    form->show();
    QApplication::processEvents();
    // The width QLineEdit gives its text: inside its frame, its text
    // margins and two pixels each side.
    const auto shownWhole = [](QLineEdit* box, const QString& text) {
        // room is the width left for text. For example, a 200-pixel box with a 1-pixel frame and
        // no margins gives 200 − 2 − 0 − 0 − 4 = 194 pixels.
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        const int room = box->width() - 2 * frame - box->textMargins().left() - box->textMargins().right() - 4;
        return box->fontMetrics().horizontalAdvance(text) <= room;
    };
    QLineEdit* first = form->row(0).name;
    EXPECT_TRUE(shownWhole(first, first->placeholderText())) << first->width();

    // The longest key of the master among the futures and options.
    const auto table = SecurityTable::current();
    ASSERT_TRUE(table);
    int longest = -1;
    size_t longestSize = 0;
    for (int i = 0; i < table->count(); ++i) {
        const OrderSecurity sec = OrderSecurityAt(i);
        // Strictly greater keeps the first of several equally long keys.
        if (sec.valid() && sec.derivative == 1 && sec.displayKey.size() > longestSize) {
            longest = i;
            longestSize = sec.displayKey.size();
        }
    }
    ASSERT_GE(longest, 0);
    form->SetLegSecurity(2, longest);
    QApplication::processEvents();
    QLineEdit* second = form->row(1).name;
    ASSERT_EQ(second->text().toStdString(), OrderSecurityAt(longest).displayKey);
    EXPECT_TRUE(shownWhole(second, second->text())) << second->text().toStdString() << " in " << second->width();
    // Cursor position 0 means the box scrolls to the key's beginning rather than its end.
    EXPECT_EQ(second->cursorPosition(), 0) << "the key's start is shown";
}

// A five-leg basket of a currency, a commodity, two options and a share at
// the form's opening size: every figure shows whole, never "000" for 3000
// or ".500" for 89.1500.
TEST_F(BasketFormTest, EveryLegsFiguresShowWholeAtTheOpeningSize)
{
    // Because && short-circuits, skip is counted down only on matching entries, so skip 1 returns
    // the second match. If there are too few matches the result is -1, which the ASSERT below
    // catches.
    const auto first = [](const char* exchange, const char* series, int skip = 0) {
        for (int i = 0; i < 5000; ++i) {
            const OrderSecurity s = OrderSecurityAt(i);
            if (s.valid() && s.exchange == exchange && s.series == series && skip-- == 0)
                return i;
        }
        return -1;
    };
    const int kinds[] = {first("CN", "FC"), first("MC", "CF"), first("NN", "OI"), first("NN", "OI", 1),
                         first("NN", "EQ")};
    std::vector<WatchOpeners::BasketLeg> legs;
    for (int s : kinds) {
        ASSERT_GE(s, 0);
        legs.push_back({s, 0});
    }
    watchOpeners().basket("ABC12", legs);
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    const struct {
        const char* lots;
        const char* quantity;
        const char* price;
        const char* trigger;
        const char* disclosed;
    } figures[] = {
        {"3", "3000", "89.1500", "89.1275", "1000"},
        {"12", "1200", "129672.00", "129650.00", "100"},
        {"40", "3000", "24150.55", "0.00", "750"},
        {"100", "7500", "1234.50", "1200.25", "1500"},
        {"", "125000", "2999.95", "2950.00", "25000"},
    };
    for (int k = 0; k < 5; ++k) {
        const CBasketOrder::Row& r = form->row(k);
        // setText does not emit textEdited, so the quantity is not recomputed from the lots. Each
        // row keeps exactly the figures in the table, including leg 5's empty Lot box.
        r.lots->setText(QString::fromLatin1(figures[k].lots));
        r.quantity->setText(QString::fromLatin1(figures[k].quantity));
        r.price->setText(QString::fromLatin1(figures[k].price));
        r.trigger->setText(QString::fromLatin1(figures[k].trigger));
        r.disclosed->setText(QString::fromLatin1(figures[k].disclosed));
    }
    form->show();
    QApplication::processEvents();
    // Same measurement as in the Security box test, but applied to the box's own text.
    const auto shownWhole = [](QLineEdit* box) {
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        const int room = box->width() - 2 * frame - box->textMargins().left() - box->textMargins().right() - 4;
        return box->fontMetrics().horizontalAdvance(box->text()) <= room;
    };
    for (int k = 0; k < 5; ++k) {
        const CBasketOrder::Row& r = form->row(k);
        for (QLineEdit* box : {r.lots, r.quantity, r.price, r.trigger, r.disclosed})
            EXPECT_TRUE(shownWhole(box)) << "leg " << k + 1 << ": " << box->text().toStdString() << " in "
                                         << box->width();
    }
    // Typed key by key, a figure reads as typed and still shows whole.
    QLineEdit* quantity = form->row(4).quantity;
    QLineEdit* price = form->row(4).price;
    quantity->clear();
    price->clear();
    // keyClicks types through key events, the user's path, so anything the box does on typed input
    // also runs here.
    QTest::keyClicks(quantity, QStringLiteral("1250000"));
    QTest::keyClicks(price, QStringLiteral("129672.00"));
    QApplication::processEvents();
    EXPECT_EQ(quantity->text().toStdString(), "1250000");
    EXPECT_EQ(price->text().toStdString(), "129672.00");
    EXPECT_TRUE(shownWhole(quantity)) << quantity->width();
    EXPECT_TRUE(shownWhole(price)) << price->width();
}

// Legs wider than the screen (a commodity's "Price for" note, long keys)
// scroll inside the form; the form, its buttons and every leg's note stay
// reachable on the screen it opens on.
TEST_F(BasketFormTest, ABasketWiderThanTheScreenFitsItAndScrollsItsLegs)
{
    std::vector<WatchOpeners::BasketLeg> legs;
    // Only commodity or "OI" series securities are taken, the kinds with Price for notes or long
    // keys, until every leg is filled.
    for (int i = 0; i < 5000 && legs.size() < size_t(kBasketLegCount); ++i) {
        const OrderSecurity s = OrderSecurityAt(i);
        if (s.valid() && (s.commodity || s.series == "OI"))
            legs.push_back({i, 0});
    }
    ASSERT_EQ(legs.size(), size_t(kBasketLegCount));
    watchOpeners().basket("ABC12", legs);
    CBasketOrder* form = g_pBasketOrder;
    ASSERT_NE(form, nullptr);
    QApplication::processEvents();
    const QRect screen = form->screen()->availableGeometry();
    // The whole frame, title bar included, has to lie inside the screen's available area.
    EXPECT_TRUE(screen.contains(form->frameGeometry())) << form->frameGeometry().width() << "x"
                                                        << form->frameGeometry().height() << " on "
                                                        << screen.width() << "x" << screen.height();
    QPushButton* cancel = nullptr;
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->text() == "Cancel")
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(screen.contains(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size())));
    auto* area = form->findChild<QScrollArea*>("legs");
    ASSERT_NE(area, nullptr);
    for (int k = 0; k < kBasketLegCount; ++k) {
        QLabel* note = form->row(k).priceFor;
        // Legs without a Price for note are skipped; the currency test above shows some kinds
        // leave it empty.
        if (note->text().isEmpty())
            continue;
        // The area is scrolled to each note first, and the note's rectangle, mapped into the
        // viewport, must then lie inside it.
        area->ensureWidgetVisible(note);
        QApplication::processEvents();
        const QRect at(note->mapTo(area->viewport(), QPoint(0, 0)), note->size());
        EXPECT_TRUE(area->viewport()->rect().contains(at)) << "leg " << k + 1;
    }
}

TEST_F(BasketFormTest, ALegQuantityThatIsNotAWholeNumberIsRefusedAndNoBasketGoesOut)
{
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    // Covers a sign, a grouped figure, a decimal, letters in place of zeros, a negative figure,
    // and one too long for any integer. Each must raise a prompt, start no send, and leave the
    // basket list empty.
    for (const char* typed : {"+1", "1,000", "1.5", "2OO", "-1", "99999999999999999999"}) {
        form->row(1).quantity->setText(QString::fromUtf8(typed));
        const size_t asked = prompter.askCount();
        form->okButton()->click();
        EXPECT_FALSE(form->isSending()) << typed;
        ASSERT_GT(prompter.askCount(), asked) << typed;
        // A comma (a grouped "1,000") is told what to type instead.
        // A comma or a full stop is told what to type instead.
        const std::string text(typed);
        // Example: "1,000" has only a comma, so the hint ends "without a comma (for example
        // 1000)." "1.5" gets "a full stop", and "+1" gets the bare message with no hint.
        const bool comma = text.find(',') != std::string::npos, stop = text.find('.') != std::string::npos;
        const std::string hint = comma || stop
            ? std::string("\nPlease type the digits alone, without ")
                + (comma && stop ? "a comma or a full stop" : comma ? "a comma" : "a full stop") + " (for example 1000)."
            : "";
        EXPECT_EQ(prompter.asks().back().text, "Please enter Quantity for the Order" + hint) << typed;
    }
    EXPECT_TRUE(baskets().empty());
}

// Under a German desktop, a quantity typed with a comma stays as typed in
// every whole-number box of the basket (a leg's quantity and disclosed
// quantity, the DDS units): no box drops the comma ("1,5" never becomes 15),
// and the one refusal says what to type; nothing goes out.
TEST_F(BasketFormTest, AFigureTypedWithACommaStaysAsTypedAndIsRefusedWithItsHint)
{
    // The German desktop object lives for the whole test body, so every box is typed into under
    // it.
    const testkit::GermanDesktop german;
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    const std::string hint = "\nPlease type the digits alone, without a comma (for example 1000).";
    const struct {
        const char* box;
        QLineEdit* edit;
        const char* typed;
        std::string refusal;
    } cases[] = {
        {"quantity", form->row(1).quantity, "1,5", "Please enter Quantity for the Order" + hint},
        {"quantity grouped", form->row(1).quantity, "1,000", "Please enter Quantity for the Order" + hint},
        {"disclosed", form->row(1).disclosed, "1,5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(c.edit->text().toStdString(), c.typed);
        const size_t asked = prompter.askCount();
        form->okButton()->click();
        EXPECT_FALSE(form->isSending());
        ASSERT_GT(prompter.askCount(), asked);
        if (!c.refusal.empty())
            EXPECT_EQ(prompter.asks().back().text, c.refusal);
        else
            EXPECT_NE(prompter.asks().back().text.find(hint), std::string::npos) << prompter.asks().back().text;
        EXPECT_EQ(c.edit->text().toStdString(), c.typed) << "the text is left as typed";
        // The box is reset to "0" and the quantity to "1", so the next case is refused only for
        // its own box.
        c.edit->setText(QStringLiteral("0"));
        form->row(1).quantity->setText(QStringLiteral("1"));
    }
    form->ddsUnitsEdit()->clear();
    QTest::keyClicks(form->ddsUnitsEdit(), QStringLiteral("1,5"));
    EXPECT_EQ(form->ddsUnitsEdit()->text().toStdString(), "1,5");
    // No focus change happens in the test, so the kill-focus handler is called directly.
    form->OnKillfocusDdsUnits();
    EXPECT_EQ(prompter.asks().back().text, "Please Select proper number for DDS units." + std::string(
        "\nPlease type the digits alone, without a comma (for example 1000)."));
    EXPECT_TRUE(baskets().empty());
}

TEST_F(BasketFormTest, ALegMovedFromNseToBseTakesTheBseEquityOfTheSameSymbol)
{
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    const OrderSecurity nse = OrderSecurityAt(form->legs[0].secIndex);
    ASSERT_EQ(nse.series, "EQ");
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand to run the
    // form's exchange switch.
    form->row(0).exchange->setCurrentIndex(1); // "BSE"
    emit form->row(0).exchange->activated(1);
    const OrderSecurity bse = OrderSecurityAt(form->legs[0].secIndex);
    EXPECT_EQ(bse.exchange, "BN");
    EXPECT_EQ(bse.symbol, nse.symbol);
    EXPECT_EQ(bse.series, "A"); // the BSE twin's own series
    EXPECT_EQ(form->row(0).name->text().toStdString(), bse.displayKey);
    // The not-present message must not appear, since a BSE equity with the same symbol was found.
    EXPECT_FALSE(boxShown("Security " + nse.symbol + " is not present in BSE exchange"));
}

TEST_F(BasketFormTest, ASlowSendKeepsTheFormOpenAndSendsOnce)
{
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    tb::HttpFault slow;
    // The 1500 ms delay on the basket endpoint keeps the form sending while the next steps run.
    slow.delayMs = 1500;
    broker->armFault("/qtrade/qbasket.exe", slow);
    form->okButton()->click();
    // isSending is already true right after the click, before any reply arrives.
    ASSERT_TRUE(form->isSending());
    EXPECT_FALSE(form->okButton()->isEnabled());
    form->OnOK();        // a second press while sending
    QKeyEvent ctrlShiftM(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(form, &ctrlShiftM); // a margin query while sending
    EXPECT_FALSE(form->okButton()->isEnabled());
    EXPECT_FALSE(form->allMarginButton()->isEnabled());
    form->reject();      // Cancel
    form->close();       // the window's close
    // Neither Cancel nor close replaced or cleared the form while it was sending.
    EXPECT_EQ(g_pBasketOrder, form);
    // Another basket from the watch while this one is sent: refused, and the user told.
    const std::string firstLeg = form->row(0).name->text().toStdString();
    // A one-leg basket from the watch is refused while sending, and the form keeps its first leg
    // and its selection.
    watchOpeners().basket("ABC12", {{secs[2], 0}});
    EXPECT_TRUE(boxShown("The Basket Order Form is still sending the previous basket. Please try again when it is done."));
    EXPECT_EQ(form->row(0).name->text().toStdString(), firstLeg);
    EXPECT_TRUE(form->row(1).select->isChecked());
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    EXPECT_EQ(baskets().size(), 1u);
    EXPECT_TRUE(form->okButton()->isEnabled());
    int margins = 0;
    // Margin requests start with "RiskData=405". None may have gone out from the shortcut pressed
    // during the send.
    for (const tb::RecordedRequest& r : broker->requests())
        margins += r.decoded.text.rfind("RiskData=405", 0) == 0;
    EXPECT_EQ(margins, 0);

    // Once idle, Ctrl+Shift+M asks the margin of the three legs.
    QApplication::sendEvent(form, &ctrlShiftM);
    // The margin query is waited on through the same isSending flag as a basket send.
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    margins = 0;
    for (const tb::RecordedRequest& r : broker->requests())
        margins += r.decoded.text.rfind("RiskData=405", 0) == 0;
    // Three margin requests, one per selected leg.
    EXPECT_EQ(margins, 3);
    bool shown = false;
    for (const testkit::AskRecord& a : prompter.asks())
        shown |= a.caption == "Required Margin"
            && a.text.rfind("Total Required Margin to place this basket order is ", 0) == 0;
    EXPECT_TRUE(shown);
}

TEST_F(BasketFormTest, BasketCancelFromTheBookSendsCancelRecordsAndDdsUnitsMultiply)
{
    // Two open orders in the desk, then in the book.
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    // Row 2 is unchecked, so two orders reach the desk.
    form->row(2).select->setChecked(false);
    form->okButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    const auto orders = broker->orderDesk().orders();
    ASSERT_EQ(orders.size(), 2u);
    COrderViewEx* book = OpenOrderBook();
    ASSERT_NE(book, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !book->isBusy() && book->grid()->model().rowTotal() == 2; }, 20000));
    // Record 0 is made current and record 1 added to the selection, so both orders are selected
    // when Basket Cancel runs.
    ui::setCurrentRow(*book->grid(), book->rowOfRecord(0));
    book->grid()->selectRow(book->rowOfRecord(1), true);
    book->commands()->run(kCmdBasketCancel);
    // Basket Cancel reuses the open basket form rather than creating another.
    ASSERT_EQ(g_pBasketOrder, form);
    EXPECT_EQ(form->windowTitle().toStdString(), "Basket Cancel Order Form");
    EXPECT_EQ(form->okButton()->text().toStdString(), "Cancel Order(s)");
    // The old requests are cleared, so baskets() below sees only the cancel.
    broker->clearRequests();
    form->okButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    const auto sent = baskets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].decoded.text.find("TransCode=321"), std::string::npos);
    // The first cancel record starts with the client, 0 and the first desk order's number.
    EXPECT_NE(sent[0].decoded.text.find("&OrderData1=ABC12|0|" + std::to_string(orders[0].orderNo) + "|"),
              std::string::npos)
        << sent[0].decoded.text;
    for (const tb::DeskOrder& o : broker->orderDesk().orders())
        EXPECT_EQ(o.status, "CAN");

    // DDS Units 3 on given quantities 50 and 75.
    form->ResetBasketData();
    form->givenLegs = 2;
    form->legs[0].quantity = 50;
    form->legs[1].quantity = 75;
    form->row(4).quantity->setText("9");
    form->ddsUnitsEdit()->setText("3");
    form->OnKillfocusDdsUnits();
    EXPECT_EQ(form->row(0).quantity->text().toStdString(), "150");
    EXPECT_EQ(form->row(1).quantity->text().toStdString(), "225");
    EXPECT_EQ(form->row(4).quantity->text().toStdString(), "9");
    form->ddsUnitsEdit()->setText("0");
    // A DDS value of 0 is refused, and the quantities keep their last results.
    form->OnKillfocusDdsUnits();
    EXPECT_TRUE(boxShown("Please Select proper number for DDS units."));
    EXPECT_EQ(form->row(0).quantity->text().toStdString(), "150");
}

TEST_F(BasketFormTest, TheTradingPasswordIsAskedOfGUsersOnlyCheckedSentAndShownAgain)
{
    // The user type and account flag are saved so they can be restored at the end of the body.
    const char type = pv_user_info.user_type;
    const int flag = g_Session.account_flag;
    ClearBasketTradingPassword();
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    // With the saved user type the form does not ask for a password, and the box stays hidden.
    EXPECT_FALSE(form->asksPassword());
    EXPECT_TRUE(form->passwordEdit()->isHidden());
    pv_user_info.user_type = 'G';
    g_Session.account_flag = 1; // the login set the flag: not asked
    // Each openFromWatch reopens the basket, so the form reads the new user type and flag.
    form = openFromWatch();
    EXPECT_FALSE(form->asksPassword());

    g_Session.account_flag = 0;
    form = openFromWatch();
    ASSERT_TRUE(form->asksPassword());
    EXPECT_FALSE(form->passwordEdit()->isHidden());
    EXPECT_TRUE(form->passwordEdit()->text().isEmpty());
    struct Case {
        const char* typed;
        const char* refusal;
    };
    // Blanks are refused as an empty password. A password holding '&' or '=' is refused as one
    // that cannot be sent.
    const Case refused[] = {
        {"   ", "Please enter Trading Password"},
        {"ab&c", "The Trading Password cannot be sent: it may not hold & = % | ~ ^ or exceed 11 characters"},
        {"a=b", "The Trading Password cannot be sent: it may not hold & = % | ~ ^ or exceed 11 characters"},
    };
    for (const Case& c : refused) {
        form->passwordEdit()->setText(QString::fromLatin1(c.typed));
        form->okButton()->click();
        EXPECT_TRUE(boxShown(c.refusal)) << c.typed;
        EXPECT_TRUE(form->okButton()->isEnabled());
    }
    // None of the refusals sends a basket or stores a password.
    EXPECT_TRUE(baskets().empty());
    EXPECT_EQ(BasketTradingPassword(), "");

    // A good one goes out trimmed as TPassword and is offered again next time.
    form->passwordEdit()->setText(QStringLiteral(" tp123 "));
    form->okButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !form->isSending(); }, 20000));
    const auto sent = baskets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].decoded.text.find("&TPassword=tp123&OrderData1="), std::string::npos) << sent[0].decoded.text;
    EXPECT_EQ(BasketTradingPassword(), "tp123");
    form = openFromWatch();
    EXPECT_EQ(form->passwordEdit()->text().toStdString(), "tp123");

    pv_user_info.user_type = type;
    g_Session.account_flag = flag;
    ClearBasketTradingPassword();
}

TEST_F(BasketFormTest, EstimatedChargesOpensThePageOfTheClientInTheBox)
{
    ordertest::RecordingLinks links;
    // The charges link is installed with a recorder that collects every page the form asks to
    // open.
    ordertest::InstallChargesLink(links);
    CBasketOrder* form = openFromWatch();
    ASSERT_NE(form, nullptr);
    emit form->chargesLink()->linkActivated(QStringLiteral("charges"));
    // Without the link in the table nothing opens.
    g_WebLinkTable.links.clear();
    emit form->chargesLink()->linkActivated(QStringLiteral("charges"));
    // The recorder is detached before the checks. Exactly one page was opened, from the first
    // activation.
    SetOrderFormLinks(nullptr);
    ASSERT_EQ(links.opened.size(), 1u);
    // The opened page starts with the broker's login path and carries the client from the form's
    // box, ABC12.
    EXPECT_EQ(links.opened[0].rfind("http://127.0.0.1:9/qtrade/qlogin.exe?LoginData=1002|U1|", 0), 0u)
        << links.opened[0];
    EXPECT_NE(links.opened[0].find("|104&ClientUserId=ABC12"), std::string::npos) << links.opened[0];
}

TEST_F(BasketFormTest, TheFrameCommandsRefuseAViewOnlyUserAndAnInactiveClient)
{
    const char type = pv_user_info.user_type;
    // A 'V' user is refused, and no form is created.
    pv_user_info.user_type = 'V';
    EXPECT_FALSE(OpenFrameBasket());
    EXPECT_TRUE(boxShown("You don't have access to place Basket Order"));
    EXPECT_EQ(g_pBasketOrder, nullptr);
    pv_user_info.user_type = type;

    ClientInfo* active = ActiveClientEntry();
    ASSERT_NE(active, nullptr);
    // Marking the active client inactive gives the activation message and no form. Both values are
    // restored before the allowed case.
    active->active = 0;
    EXPECT_FALSE(OpenFrameBasket());
    EXPECT_TRUE(boxShown("Please Activate a Client"));
    EXPECT_EQ(g_pBasketOrder, nullptr);
    active->active = 1;

    // Allowed: an empty basket for the active client.
    ASSERT_TRUE(OpenFrameBasket());
    ASSERT_NE(g_pBasketOrder, nullptr);
    // The empty basket opens for the active client, ABC12, with no leg selected.
    EXPECT_EQ(g_pBasketOrder->clientEdit()->text().toStdString(), "ABC12");
    for (int k = 0; k < kBasketLegCount; ++k)
        EXPECT_FALSE(g_pBasketOrder->row(k).select->isChecked());
}

} // namespace

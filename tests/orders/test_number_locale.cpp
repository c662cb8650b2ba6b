// Numbers read from and written to files and requests under a desktop whose
// locale writes decimals with a comma, set as a desktop session's start-up
// sets it (LC_ALL in the environment, then setlocale(LC_ALL, "")): each
// function gives what it gives under the "C" locale.
#include "app/base/FigureText.h"
#include "app/base/TextFormat.h"
#include "app/base/BoxNumber.h"
#include "app/base/FixedText.h"
#include "orders/BasketRequest.h"
#include "orders/COrderData.h"
#include "positions/PositionMath.h"
#include "watch/AlertCheck.h"
#include "watch/WatchCellFormat.h"
#include "watch/base/WatchlistTable.h"
#include "watch/excel/ExcelSheetWriters.h"
#include "server/SecurityTable.h"
#include "watch/AlertTable.h"

#include "pf/clock.h"
#include "pf/files.h"
#include "pf/number_text.h"

#include <gtest/gtest.h>

#include "comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace test_number_locale {

namespace {

// Runs `what` under the "C" locale and then under the comma locale; both
// results must be the same.
template <class F>
void sameInBoth(const char* name, F what)
{
    // SCOPED_TRACE tags every failure raised inside this helper with the case name, so a mismatch
    // from one of several sameInBoth calls in one test shows which lambda produced it.
    SCOPED_TRACE(name);
    // The baseline run happens before the CommaLocale object exists, so `plain` is what the lambda
    // gives before any switch; `what` is called twice and must give the same text both times apart
    // from locale.
    const auto plain = what();
    // The comma locale is made only after the baseline and lives until this function returns, so
    // only the second call of `what` runs under it.
    CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "the de_DE locale could not be made (scripts/setup installs 'locales')";
    // This probe proves the switch reached the C library's own printf family. If snprintf still
    // wrote "2.50", the second run would test nothing, and an equal result would prove nothing.
    // ASSERT stops the helper here rather than comparing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 2.5);
    ASSERT_STREQ(probe, "2,50") << "the C library writes with a comma now";
    // Compares the comma-locale run with the baseline; anything else that could differ between the
    // two calls (clock, time zone, request numbers) is fixed by the callers so that only the
    // locale can change the text.
    EXPECT_EQ(what(), plain);
}

// Builds a minimal security whose token and scripCode are offset from its index, so a request
// shows which one it names: index 3 gives token 1003, the figure the last test expects in its
// order text.
OrderSecurity security(int index, const std::string& exch, int tick)
{
    OrderSecurity s;
    s.index = index;
    s.token = 1000 + index;
    s.scripCode = 5000 + index;
    s.exchange = exch;
    s.displayKey = "SEC" + std::to_string(index);
    s.tickSize = tick;
    s.marketLot = 1;
    s.lotUnits = 1;
    s.denominator = 1;
    return s;
}

TEST(NumberLocale, TypedFiguresAndFormattedTextsReadAndWriteWithTheFullStop)
{
    sameInBoth("typed figures", [] {
        std::string out;
        // The inputs mix plain figures, a dot at either end, and "2,50", which must be refused in
        // both locales. Each result is printed to four decimals with pf::c_fixed, so a locale leak
        // in reading or in writing changes the joined string.
        for (const char* typed : {"2.50", "0.05", "129672.00", "89.1500", "5.", ".5", "2,50"}) {
            const auto v = BoxFigure(typed);
            out += v ? pf::c_fixed(*v, 4) : std::string("refused");
            out += ';';
        }
        return out;
    });
    // sameInBoth proves only that the two runs agree, not that they are right, so these two lines
    // pin the actual values outside it.
    EXPECT_EQ(*BoxFigure("2.50"), 2.5);
    EXPECT_FALSE(BoxFigure("2,50"));
    // All four formatters are joined with "|" into one compared string. c_strtod is given a
    // leading blank, so the run also covers skipping whitespace before the figure.
    sameInBoth("formatted texts", [] {
        return formatText("Price %.2lf Trigger Price %.4lf", 2.0, 82.1234) + "|" + figureText(129672.0, 2) + "|" +
               pf::c_fixed(pf::c_atof("200.75"), 6) + "|" + pf::c_fixed(pf::c_strtod(" 0.05", nullptr), 6);
    });
}

TEST(NumberLocale, ABasketRequestAndItsLinesCarryTheTypedPrices)
{
    // The request text and each of its lines are joined, so a price written with a comma anywhere
    // in them differs from the baseline run.
    sameInBoth("basket", [] {
        BasketForm form;
        form.client = "ABC12";
        BasketContext ctx;
        ctx.userId = "U1";
        ctx.sessionId = "CID01";
        ctx.environment = "DEV";
        ctx.qtyLimit = 1000;
        ctx.valueLimit = 10000000;
        ctx.security = [](int i) { return security(i, "NN", 500); }; // tick 0.05
        // Only "Normal" maps to a mark code (0); any other mark gives -1.
        ctx.markCode = [](const std::string& m) { return m == "Normal" ? 0 : -1; };
        // A fixed request number keeps the two runs' texts equal.
        ctx.takeRequestNumber = [] { return 41; };
        BasketLegRow& r = form.legs[0];
        r.selected = true;
        r.secIndex = 0;
        r.name = "SEC0";
        r.action = "BUY";
        r.exchange = "NSE";
        r.mark = "Normal";
        r.quantity = "10";
        // 200.05 is a whole multiple of the 0.05 tick, so the basket builds; `f.text` is printed
        // if it does not.
        r.price = "200.05";
        BasketRequest req;
        BasketFailure f;
        // This EXPECT sits inside the lambda, so a refusal that happens only under the comma
        // locale is reported on its own.
        EXPECT_TRUE(BuildBasketRequest(form, ctx, req, f)) << f.text;
        std::string out = req.text;
        for (const std::string& line : req.lines)
            out += "\n" + line;
        return out;
    });
}

TEST(NumberLocale, TheAlertsFileIsWrittenAndReadBackWhole)
{
    // The two rows differ in market_exchange because AlertValueDecimals is given it, so each alert
    // key can carry its own count of decimals.
    SecurityRows rows(2);
    rows[0].symbol.assign("SBIN");
    rows[0].setDisplayKey("SBIN~EQ");
    rows[0].market_exchange.assign("NN");
    rows[0].wtoken = 101;
    rows[1].symbol.assign("USDINR");
    rows[1].setDisplayKey("USDINR~FUTCUR~29DEC26");
    rows[1].market_exchange.assign("CN");
    rows[1].wtoken = 102;
    SecurityTable table;
    table.build(std::move(rows), SecurityTable::Build::Full, false);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "vx_locale_U1_Alerts.dat";
    pf::ManualClock clock; // an alert is stamped with its making
    // A manual clock makes the alert stamps equal in both runs; the pf::setClock(nullptr) at the
    // end clears it again.
    pf::setClock(&clock);
    sameInBoth("alerts", [&] {
        AlertTable alerts;
        for (int security : {0, 1}) {
            AlertRecord r;
            r.secIndex = security;
            r.type = 2;
            r.quoteField = kAlertTypes[2].quoteField;
            r.criteria = kCriteriaAtOrAbove;
            // 83.1275 has four decimals, so the file must write and read back more than two places
            // with a full stop.
            r.typed = security == 0 ? 812.55 : 83.1275;
            // The trigger is the typed value times the scale that the alert type table gives type
            // 2.
            r.trigger = r.typed * kAlertTypes[2].scale;
            r.recurring = true;
            r.name = "n";
            r.description = "d";
            const auto& row = table.row(security);
            alerts.put(AlertKey(r.type, row.displayKey().view(), r.criteria, r.typed,
                                AlertValueDecimals(r.type, row.market_exchange.view())),
                       r);
        }
        // The sequence is: write, read back into a fresh table, then write again. A figure misread
        // under the comma locale would change the read count or the second file.
        EXPECT_TRUE(WriteAlertDataToFile(alerts, table, path));
        const std::string written = pf::files::readAll(path).value_or("");
        AlertTable back;
        const int read = ReadAlertDataFromFile(back, table, path);
        EXPECT_TRUE(WriteAlertDataToFile(back, table, path));
        // The returned text joins the count read, the first file and the rewritten file, so any
        // difference in either run shows in the comparison.
        return std::to_string(read) + "\n" + written + pf::files::readAll(path).value_or("");
    });
    // The same temporary file is overwritten by both runs and removed only after both.
    std::filesystem::remove(path);
    pf::setClock(nullptr);
}

// The figures a trader sends and sees, written by hand: a buy of SBIN at
// 2500.50 with its trigger at 2495.00 goes out in paise with two decimals;
// the spreadsheet cell of that last price, the watch's 52-week high of
// 812.55 and a position's P&L of -1234.50 keep the full stop; an alert that
// fires at 16:32:28 says PM.
TEST(NumberLocale, TheOrderRequestSheetAndWatchCellsPositionsAndAlertTimesKeepTheirFormats)
{
    // An immediately invoked lambda builds a one-row table for SBIN with tick_size 5; row 0's
    // stored quote then feeds the sheet cell, the watch cell and the alert check.
    const auto row = [] {
        SecurityRows rows(1);
        rows[0].symbol.assign("SBIN");
        rows[0].setDisplayKey("SBIN~EQ");
        rows[0].market_exchange.assign("NN");
        rows[0].inst_type.assign("EQ");
        rows[0].token = 3045;
        rows[0].wtoken = 6089;
        rows[0].market_lot = 1;
        rows[0].tick_size = 5;
        auto table = std::make_shared<SecurityTable>();
        table->build(std::move(rows), SecurityTable::Build::Full, false);
        return table;
    }();
    QuoteData q;
    // 250050 in the last-price slot is paise; the sheet cell below must show it as 2500.50.
    q.quote[kLastPrc] = 250050;
    q.year_high = 812.55;
    row->row(0).storeQuote(q);

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The expected prefix holds token 1003 from security(3, ...), and the price 250050 and trigger
    // 249500 written with two decimals and a full stop.
    const std::string expected = "NoOfOrders=1&OrderData1=101|CID01|N|00:00:00:00|1003|NN|B|1|250050.00|U1|ABC12|ABC12|"
                                 "00-00-0000|0|249500.00|";
    const auto figures = [&] {
        COrderData d;
        CopyFixedText(d.client_id, "CID01");
        CopyFixedText(d.client_code, "ABC12");
        CopyFixedText(d.exchange, "NN");
        d.side = 'B';
        d.quantity = 1;
        // The price and trigger are in paise: 250050 is 2500.50 and 249500 is 2495.00.
        d.price = 250050;
        d.trigger = 249500;
        OrderRequestContext ctx;
        ctx.mode = 1;
        ctx.userId = "U1";
        const OrderRequest request = BuildOrderRequest(d, security(3, "NN", 5), ctx);
        // rfind at position 0 checks only that the request starts with `expected`; whatever
        // follows is not pinned.
        EXPECT_EQ(request.text.rfind(expected, 0), 0u) << request.text;
        EXPECT_EQ(ExcelValueText(kLastPrc, row->row(0), q, false), "2500.50");
        QuoteData shown = q;
        EXPECT_EQ(RowCell(kWeek52High, row->row(0), shown, nullptr).text, "812.55");
        EXPECT_EQ(PositionMath::FormatNumber("%0.2lf", -1234.5), "-1234.50");

        AlertTable alerts;
        AlertRecord a;
        a.secIndex = 0;
        a.type = 2;
        a.quoteField = kAlertTypes[2].quoteField;
        a.criteria = kCriteriaAtOrAbove;
        a.typed = 2500;
        a.trigger = a.typed * kAlertTypes[2].scale;
        a.name = "n";
        // The decimals are given as 2 directly here, where the alerts-file test gets them from
        // AlertValueDecimals.
        alerts.put(AlertKey(a.type, "SBIN~EQ", a.criteria, a.typed, 2), a);
        row->row(0).alert_flag.store(1);
        // With TZ set to UTC before this lambda, the stamp prints in 12-hour form as 04:32:28 PM
        // whatever the machine's own zone.
        const std::optional<FiredAlert> fired = CheckAlerts(0, alerts, *row, 1'797'093'148); // 16:32:28 UTC
        EXPECT_TRUE(fired);
        const std::string tracked = fired ? fired->trackedText : std::string();
        EXPECT_EQ(tracked, "Tracked Time: 04:32:28 PM");
        return request.text + "\n" + tracked;
    };
    // The named lambda's EXPECTs run in both locales, and the request text and tracked time it
    // returns are compared between them.
    sameInBoth("figures", figures);
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace

} // namespace test_number_locale

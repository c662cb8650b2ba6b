// Price alerts: the file keeps every alert the user set across runs, a bad
// line loses only itself, and a check fires an alert once, never twice.
#include "server/SecurityTable.h"
#include "watch/AlertCheck.h"
#include "watch/AlertTable.h"
#include "watch/base/TextSplit.h"

#include "pf/clock.h"
#include "pf/files.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <cmath>
#include <thread>
#include <vector>

namespace {

struct RowSpec {
    const char* symbol;
    const char* key;
    const char* exchange;
    int wtoken;
};

// Builds `table` from these rows, in this order.
void fillTable(SecurityTable& table, std::initializer_list<RowSpec> specs)
{
    SecurityRows rows(specs.size());
    size_t i = 0;
    for (const RowSpec& r : specs) {
        rows[i].symbol.assign(r.symbol);
        rows[i].setDisplayKey(r.key);
        rows[i].market_exchange.assign(r.exchange);
        rows[i].token = r.wtoken;
        rows[i].wtoken = r.wtoken;
        ++i;
    }
    table.build(std::move(rows), SecurityTable::Build::Full, false);
}

// Three securities: SBIN on NN and CN, TCS on CM.
std::shared_ptr<SecurityTable> makeTable()
{
    auto table = std::make_shared<SecurityTable>();
    fillTable(*table, {{"SBIN", "SBIN~EQ", "NN", 101}, {"SBIN", "SBIN~CUR", "CN", 102}, {"TCS", "TCS~EQ", "CM", 201}});
    return table;
}

AlertRecord makeAlert(int security, int type, int criteria, double typed, bool recurring = false)
{
    AlertRecord r;
    r.secIndex = security;
    r.type = type;
    r.quoteField = kAlertTypes[type].quoteField;
    r.criteria = criteria;
    r.typed = typed;
    r.trigger = typed * kAlertTypes[type].scale;
    r.recurring = recurring;
    r.name = "my alert";
    r.description = "desc";
    return r;
}

std::string keyOf(const SecurityTable& t, const AlertRecord& r)
{
    const auto& row = t.row(r.secIndex);
    return AlertKey(r.type, row.displayKey().view(), r.criteria, r.typed,
                    AlertValueDecimals(r.type, row.market_exchange.view()));
}

void setQuote(SecurityTable& t, int security, int kind, double value)
{
    QuoteData q = t.row(security).quote();
    q.quote[kind] = value;
    t.row(security).storeQuote(q);
}

class AlertFileTest : public ::testing::Test {
protected:
    void SetUp() override { AlertTable::instance().clear(); }
    void TearDown() override { AlertTable::instance().clear(); }

    void store(const AlertRecord& r) { alerts.put(keyOf(*table, r), r); }
    std::string written()
    {
        EXPECT_TRUE(WriteAlertDataToFile(alerts, *table, path));
        return pf::files::readAll(path).value_or("");
    }

    std::shared_ptr<SecurityTable> table = makeTable();
    AlertTable alerts;
    TempDir dir;
    std::filesystem::path path = AlertsFilePath(dir.path(), "U1");
};

TEST_F(AlertFileTest, WrittenAlertsReadBackAndFiredOneTimeAlertsAreDropped)
{
    AlertRecord once = makeAlert(0, 2, kCriteriaAtOrAbove, 5);
    AlertRecord recurring = makeAlert(0, 6, kCriteriaBelow, 100, true);
    AlertRecord firedOnce = makeAlert(2, 2, kCriteriaBelow, 3000);
    firedOnce.triggered = true;
    AlertRecord firedRecurring = makeAlert(2, 0, kCriteriaAtOrAbove, 2500.5, true);
    firedRecurring.triggered = true;
    firedRecurring.trackedTime = pf::clock().nowSeconds();
    for (const auto& r : {once, recurring, firedOnce, firedRecurring})
        store(r);

    const std::string text = written();
    std::vector<std::string> lines;
    SplitString(text, '\n', lines);
    ASSERT_EQ(lines.size(), 4u) << text; // three lines and the empty rest
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> f;
        SplitString(lines[i], '|', f);
        ASSERT_EQ(f.size(), 25u) << lines[i];
        EXPECT_EQ(f[6], "0") << "the fired flag is never stored";
    }
    EXPECT_EQ(text.find("3000"), std::string::npos) << "a fired one-time alert is done with";

    AlertTable loaded;
    std::vector<int> subscribed;
    EXPECT_EQ(ReadAlertDataFromFile(loaded, *table, path, [&](int s) { subscribed.push_back(s); }), 3);
    EXPECT_EQ(subscribed, (std::vector<int>{2, 0, 0})); // key order: type 0 first
    EXPECT_EQ(table->row(0).alert_flag.load(), 1);
    const auto back = loaded.find(keyOf(*table, firedRecurring));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->triggered) << "a recurring alert is active again after a start";
    EXPECT_TRUE(back->recurring);
    EXPECT_DOUBLE_EQ(back->trigger, 250050);
    EXPECT_EQ(back->trackedTime, firedRecurring.trackedTime);
    EXPECT_EQ(back->setTime, firedRecurring.setTime);
    const auto first = loaded.find(keyOf(*table, once));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "my alert");
    EXPECT_EQ(first->type, 2);
    EXPECT_EQ(first->criteria, kCriteriaAtOrAbove);
    EXPECT_EQ(first->watchToken, 101);
}

TEST_F(AlertFileTest, ValueDecimalsFollowTheExchangeAndTheType)
{
    struct Case {
        int security, type;
        double typed;
        const char* key;
        const char* typedField;
    } cases[] = {
        {1, 2, 82.1234, "2~SBIN~CUR~>=~82.1234", "82.1234"}, // CN: 4 decimals
        {2, 2, 3000.25, "2~TCS~EQ~>=~3000.25", "3000.25"},   // CM: 2
        {0, 6, 1500, "6~SBIN~EQ~>=~1500", "1500.00"},       // quantity: none in the key
    };
    for (const Case& c : cases) {
        alerts.clear();
        const AlertRecord r = makeAlert(c.security, c.type, kCriteriaAtOrAbove, c.typed);
        EXPECT_EQ(keyOf(*table, r), c.key);
        store(r);
        std::vector<std::string> f;
        SplitString(written(), '|', f);
        ASSERT_GE(f.size(), 22u);
        EXPECT_EQ(f[0], c.key);
        EXPECT_EQ(f[21], c.typedField) << c.key;
    }
}

TEST_F(AlertFileTest, BadLinesAreSkippedAndTheRestLoads)
{
    AlertRecord good = makeAlert(0, 2, kCriteriaAtOrAbove, 5);
    good.name = std::string(20, 'n');
    good.description = std::string(200, 'd'); // a line far past 255 characters
    store(good);
    const std::string goodLine = written();
    ASSERT_GT(goodLine.size(), 300u);

    AlertRecord later = makeAlert(2, 2, kCriteriaBelow, 10);
    alerts.clear();
    store(later);
    const std::string laterLine = written();

    std::string unknownToken = laterLine;
    unknownToken.replace(unknownToken.rfind("|201|"), 5, "|999|");
    std::string badType = laterLine; // type 9 does not exist
    std::vector<std::string> f;
    SplitString(laterLine, '|', f);
    f[20] = "9";
    badType.clear();
    for (size_t i = 0; i < f.size(); ++i)
        badType += (i ? "|" : "") + f[i];
    // No criteria: such an alert could never fire and was written back as -1.
    std::vector<std::string> g;
    SplitString(laterLine, '|', g);
    g[3].clear();
    std::string noCriteria;
    for (size_t i = 0; i < g.size(); ++i)
        noCriteria += (i ? "|" : "") + g[i];

    std::string crlf = goodLine;
    crlf.insert(crlf.size() - 1, "\r");
    const std::string file = "garbage without fields\n" + badType + noCriteria + unknownToken + crlf + laterLine;
    ASSERT_TRUE(pf::files::writeAll(path, file));

    AlertTable loaded;
    EXPECT_EQ(ReadAlertDataFromFile(loaded, *table, path), 2);
    EXPECT_TRUE(loaded.contains(keyOf(*table, good)));
    EXPECT_TRUE(loaded.contains(keyOf(*table, later)));
    EXPECT_EQ(loaded.find(keyOf(*table, good))->description, good.description);
}

TEST_F(AlertFileTest, TheLaterOfTwoLinesWithOneKeyWins)
{
    AlertRecord a = makeAlert(0, 2, kCriteriaAtOrAbove, 5);
    a.name = "first";
    store(a);
    const std::string first = written();
    a.name = "second";
    store(a);
    const std::string second = written();
    ASSERT_TRUE(pf::files::writeAll(path, first + second));
    AlertTable loaded;
    EXPECT_EQ(loaded.size(), 0);
    ReadAlertDataFromFile(loaded, *table, path);
    EXPECT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.find(keyOf(*table, a))->name, "second");
}

TEST_F(AlertFileTest, AMissingFileLeavesTheTable)
{
    store(makeAlert(0, 2, kCriteriaAtOrAbove, 5));
    EXPECT_EQ(ReadAlertDataFromFile(alerts, *table, dir.path() / "none.dat"), -1);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(AlertFileTest, ABarOrLineEndInANameNeverReachesTheFile)
{
    AlertRecord r = makeAlert(0, 2, kCriteriaAtOrAbove, 5);
    r.name = "a|b\nc";
    r.description = "x|y\r\n";
    store(r);
    const std::string text = written();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    AlertTable loaded;
    ASSERT_EQ(ReadAlertDataFromFile(loaded, *table, path), 1);
    EXPECT_EQ(loaded.entries().front().second.name, "a b c");
}

// A damaged file with a NUL or a CR inside a field: each field is read as the
// next save writes it, so one save gives the file its lasting form (the keys'
// order included) and a second save writes the same bytes.
TEST_F(AlertFileTest, ANulOrCarriageReturnInAFieldIsReadAsTheSaveWritesIt)
{
    const auto lineWith = [this](const AlertRecord& r, const std::string& key, const std::string& name,
                                 const std::string& description, const std::string& symbol) {
        alerts.clear();
        store(r);
        std::vector<std::string> f;
        SplitString(written(), '\n', f);
        std::vector<std::string> g;
        SplitString(f[0], '|', g);
        g[0] = key;
        g[7] = name;
        g[22] = description;
        g[24] = symbol;
        std::string line;
        for (size_t i = 0; i < g.size(); ++i)
            line += (i ? "|" : "") + g[i];
        return line + "\n";
    };
    using namespace std::string_literals;
    // A CR sorts before the space the save writes for it, a 0x1f after: the
    // two keys trade places once the first is saved.
    const std::string file = lineWith(makeAlert(0, 2, kCriteriaAtOrAbove, 5), "2~SBIN\r~EQ", "ab\0c\rd"s,
                                      "de\rsc\0rest"s, "SBIN") +
                             lineWith(makeAlert(2, 2, kCriteriaBelow, 10), "2~SBIN\x1f~EQ", "n\0"s, "d\r", "TCS\r");
    ASSERT_TRUE(pf::files::writeAll(path, file));

    AlertTable loaded;
    ASSERT_EQ(ReadAlertDataFromFile(loaded, *table, path), 2);
    const auto entries = loaded.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "2~SBIN\x1f~EQ");
    EXPECT_EQ(entries[1].first, "2~SBIN ~EQ");
    EXPECT_EQ(entries[1].second.name, "ab") << "a name is written up to a NUL";
    EXPECT_EQ(entries[1].second.description, "de sc");
    EXPECT_EQ(entries[0].second.symbol, "TCS");
    EXPECT_EQ(entries[0].second.name, "n");

    ASSERT_TRUE(WriteAlertDataToFile(loaded, *table, path));
    const std::string once = pf::files::readAll(path).value_or("");
    AlertTable again;
    ASSERT_EQ(ReadAlertDataFromFile(again, *table, path), 2);
    ASSERT_TRUE(WriteAlertDataToFile(again, *table, path));
    EXPECT_EQ(pf::files::readAll(path).value_or(""), once) << "the second save changes nothing";
}

TEST_F(AlertFileTest, AlertsFollowTheirSecurityToANewMasterOrWaitForItsReturn)
{
    AlertRecord r = makeAlert(2, 2, kCriteriaAtOrAbove, 5);
    r.watchToken = 201;
    r.symbol = "TCS";
    AlertRecord gone = makeAlert(1, 2, kCriteriaAtOrAbove, 5);
    gone.watchToken = 102;
    gone.symbol = "SBIN";
    store(r);
    store(gone);

    // The new master has TCS first and no CN row.
    SecurityTable reloaded;
    fillTable(reloaded, {{"TCS", "TCS~EQ", "CM", 201}, {"SBIN", "SBIN~EQ", "NN", 101}});

    const std::string goneKey = keyOf(*table, gone);
    EXPECT_EQ(alerts.rebind(reloaded), (std::vector<std::string>{goneKey}));
    EXPECT_EQ(alerts.securities(), (std::vector<int>{0}));
    EXPECT_EQ(alerts.entriesOf(0).size(), 1u);
    EXPECT_FALSE(alerts.contains(goneKey)) << "not checked, not shown";

    // Written with the file while it is away...
    EXPECT_TRUE(WriteAlertDataToFile(alerts, reloaded, path));
    EXPECT_NE(pf::files::readAll(path).value_or("").find(goneKey + "|"), std::string::npos);

    // ...and back, with its 4 decimals, when a master has SBIN on CN again.
    const std::shared_ptr<SecurityTable> again = makeTable();
    EXPECT_TRUE(alerts.rebind(*again).empty());
    const auto back = alerts.find(goneKey);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->secIndex, 1);
    EXPECT_DOUBLE_EQ(back->typed, 5);
    EXPECT_TRUE(alerts.setAsideLines().empty());
}

// An alert whose security is not in today's table (a master short of it)
// stays in the file, neither checked nor shown, and loads when it is back.
TEST_F(AlertFileTest, AnAlertOfASecurityNotInTodaysTableStaysInTheFile)
{
    const AlertRecord onTcs = makeAlert(2, 2, kCriteriaAtOrAbove, 3100);
    const AlertRecord onSbin = makeAlert(0, 2, kCriteriaBelow, 480, true);
    store(onTcs);
    store(onSbin);
    const std::string full = written();

    // Today's table lacks TCS.
    SecurityTable shorter;
    fillTable(shorter, {{"SBIN", "SBIN~EQ", "NN", 101}});

    AlertTable today;
    EXPECT_EQ(ReadAlertDataFromFile(today, shorter, path), 1);
    EXPECT_EQ(today.size(), 1) << "the alert on TCS is not shown";
    EXPECT_EQ(shorter.row(0).alert_flag.load(), 1);
    ASSERT_TRUE(WriteAlertDataToFile(today, shorter, path));
    const std::string saved = pf::files::readAll(path).value_or("");
    EXPECT_NE(saved.find(keyOf(*table, onTcs) + "|"), std::string::npos) << saved;
    EXPECT_NE(saved.find(keyOf(*table, onSbin) + "|"), std::string::npos) << saved;

    // The next day's master has it again.
    AlertTable nextDay;
    EXPECT_EQ(ReadAlertDataFromFile(nextDay, *table, path), 2);
    EXPECT_TRUE(nextDay.contains(keyOf(*table, onTcs)));
    ASSERT_TRUE(WriteAlertDataToFile(nextDay, *table, path));
    EXPECT_EQ(pf::files::readAll(path).value_or(""), full) << "the file is as it was before the short day";
}

// An alert is its own security's: set aside while its security is away, it
// never comes back on another that took its watch token meanwhile, neither
// from the file nor at a re-download; it comes back with its own security.
TEST_F(AlertFileTest, AnAlertSetAsideComesBackOnlyWithItsOwnSecurity)
{
    AlertRecord onTcs = makeAlert(2, 2, kCriteriaAtOrAbove, 3100);
    onTcs.watchToken = 201;
    onTcs.symbol = "TCS";
    store(onTcs);
    const std::string key = keyOf(*table, onTcs);
    const std::string full = written();

    // TCS gone; INFY has its watch token now, first in its letter's bucket
    // and found by the whole-table search alike.
    SecurityTable other;
    fillTable(other, {{"SBIN", "SBIN~EQ", "NN", 101}, {"INFY", "INFY~EQ", "NN", 201}});
    EXPECT_LT(FindAlertSecurity(other, 201, "TCS"), 0);
    EXPECT_LT(FindAlertSecurity(other, 201, "ZZZ"), 0);

    AlertTable fromFile;
    EXPECT_EQ(ReadAlertDataFromFile(fromFile, other, path), 0) << "not bound to INFY";
    EXPECT_EQ(other.row(1).alert_flag.load(), 0);
    EXPECT_EQ(fromFile.setAsideLines().size(), 1u);

    // At a re-download too.
    EXPECT_EQ(alerts.rebind(other), (std::vector<std::string>{key}));
    EXPECT_FALSE(alerts.contains(key));
    EXPECT_TRUE(alerts.rebind(other).empty());
    EXPECT_FALSE(alerts.contains(key)) << "still aside";
    EXPECT_TRUE(alerts.securities().empty());

    // Back with TCS, and the file as it was.
    EXPECT_TRUE(alerts.rebind(*table).empty());
    const auto back = alerts.find(key);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->secIndex, 2);
    EXPECT_EQ(written(), full);
}

// A set-aside line is written back as it was read, whatever CRs ended it,
// so the file no longer changes at every save; an alert made meanwhile
// under the same key is the trader's and stays; a set-aside alert of a
// contract whose expiry has passed leaves the file.
TEST_F(AlertFileTest, SetAsideLinesAreStableGiveWayToTheTradersAndGoAfterTheirExpiry)
{
    pf::ManualClock clock;
    pf::setClock(&clock);
    struct Restore {
        ~Restore() { pf::setClock(nullptr); }
    } restore;
    // TCS is away today; NIFTY's December future too.
    const AlertRecord onTcs = makeAlert(2, 2, kCriteriaAtOrAbove, 3100);
    const std::string tcsKey = keyOf(*table, onTcs);
    const std::string tcsLine = tcsKey + "|0|4|0|310000.0000|1|0|my alert|2026|12|01|10|00|00|2026|12|01|10|00|00|2|"
                                         "3100.00|desc|201|TCS";
    const std::string futKey = "2~NIFTY~FUTIDX~29DEC26~>=~24000.00";
    const std::string futLine = futKey + "|0|4|0|2400000.0000|1|0|fut|2026|12|01|10|00|00|2026|12|01|10|00|00|2|"
                                         "24000.00|desc|35001|NIFTY";
    ASSERT_TRUE(pf::files::writeAll(path, tcsLine + "\r\r\n" + futLine + "\r\n"));
    SecurityTable today;
    fillTable(today, {{"SBIN", "SBIN~EQ", "NN", 101}});

    // 1 December 2026: both wait for their security.
    clock.setMillis(1'796'083'200'000); // 2026-12-01 00:00 UTC
    AlertTable first;
    EXPECT_EQ(ReadAlertDataFromFile(first, today, path), 0);
    ASSERT_TRUE(WriteAlertDataToFile(first, today, path));
    const std::string once = pf::files::readAll(path).value_or("");
    EXPECT_EQ(once, tcsLine + "\n" + futLine + "\n");
    AlertTable second;
    EXPECT_EQ(ReadAlertDataFromFile(second, today, path), 0);
    ASSERT_TRUE(WriteAlertDataToFile(second, today, path));
    EXPECT_EQ(pf::files::readAll(path).value_or(""), once) << "the same bytes at every save";

    // The trader's own alert of TCS's key, made on a TCS row under a new
    // watch token, wins over the one set aside when TCS comes back.
    AlertRecord mine = onTcs;
    mine.name = "mine";
    mine.watchToken = 201;
    mine.symbol = "TCS";
    second.put(tcsKey, mine);
    EXPECT_TRUE(second.rebind(*table).empty());
    const auto kept = second.find(tcsKey);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "mine");

    // 31 December 2026: the future expired on the 29th and goes; TCS stays.
    clock.setMillis(1'798'675'200'000);
    AlertTable later;
    ASSERT_TRUE(pf::files::writeAll(path, once));
    EXPECT_EQ(ReadAlertDataFromFile(later, today, path), 0);
    ASSERT_TRUE(WriteAlertDataToFile(later, today, path));
    EXPECT_EQ(pf::files::readAll(path).value_or(""), tcsLine + "\n");
}

// --- firing ---

class AlertFireTest : public ::testing::Test {
protected:
    std::shared_ptr<SecurityTable> table = makeTable();
    AlertTable alerts;
    void store(const AlertRecord& r) { alerts.put(keyOf(*table, r), r); }
    std::optional<FiredAlert> check(int security) { return CheckAlerts(security, alerts, *table, 1'700'000'000); }
};

TEST_F(AlertFireTest, TheConditionIsComparedOnStoredUnits)
{
    struct Case {
        const char* name;
        int type, criteria;
        double typed;
        int kind;
        double value;
        bool fires;
    } cases[] = {
        {"LTP >= 5 at 500 paise", 2, kCriteriaAtOrAbove, 5, 4, 500, true},
        {"LTP >= 5 at 499 paise", 2, kCriteriaAtOrAbove, 5, 4, 499, false},
        {"TTQ < 100 at 99", 6, kCriteriaBelow, 100, 13, 99, true},
        {"TTQ < 100 at 100", 6, kCriteriaBelow, 100, 13, 100, false},
        {"LTP >= 5 at NaN", 2, kCriteriaAtOrAbove, 5, 4, std::nan(""), false},
        {"LTP < 5 at NaN", 2, kCriteriaBelow, 5, 4, std::nan(""), false},
    };
    for (const Case& c : cases) {
        alerts.clear();
        table = makeTable();
        store(makeAlert(0, c.type, c.criteria, c.typed));
        table->row(0).alert_flag.store(1);
        setQuote(*table, 0, c.kind, c.value);
        // The feed's cheap test agrees with the check.
        EXPECT_EQ(alerts.mayFire(0, table->row(0).quote()), c.fires) << c.name;
        const auto fired = check(0);
        EXPECT_EQ(fired.has_value(), c.fires) << c.name;
        EXPECT_EQ(table->row(0).alert_flag.load(), c.fires ? 0 : 1) << c.name;
    }
}

// The feed's cheap test finds each security's own thresholds: none for a
// security without alerts before, between or after alerted ones, every one
// of a security with several, and each table its own when one thread asks
// two tables in turn.
TEST_F(AlertFireTest, TheCheapTestFindsEachSecuritysOwnThresholds)
{
    for (int s = 0; s < 3; ++s)
        setQuote(*table, s, 4, 600); // LTP 6.00
    store(makeAlert(1, 2, kCriteriaAtOrAbove, 7));
    store(makeAlert(1, 2, kCriteriaBelow, 5));
    store(makeAlert(1, 2, kCriteriaAtOrAbove, 6)); // holds, and is not the first in key order
    AlertTable other;
    AlertRecord below = makeAlert(0, 2, kCriteriaBelow, 7);
    other.put(keyOf(*table, below), below);
    for (int round = 0; round < 2; ++round) {
        for (int s : {-1, 0, 1, 2, 3, 1'000'000})
            alerts.prefetchThresholds(s); // reads nothing out of range
        EXPECT_FALSE(alerts.mayFire(0, table->row(0).quote())) << "no alert of its own";
        EXPECT_TRUE(alerts.mayFire(1, table->row(1).quote())) << "its third threshold holds";
        EXPECT_FALSE(alerts.mayFire(2, table->row(2).quote())) << "past the last alerted security";
        EXPECT_FALSE(alerts.mayFire(-1, table->row(0).quote()));
        EXPECT_TRUE(other.mayFire(0, table->row(0).quote())) << "the other table's alert";
        EXPECT_FALSE(other.mayFire(1, table->row(1).quote())) << "the other table has none for it";
    }
    // A threshold saved after the test ran is seen by the next test.
    store(makeAlert(2, 2, kCriteriaAtOrAbove, 6));
    EXPECT_TRUE(alerts.mayFire(2, table->row(2).quote()));
    alerts.erase(keyOf(*table, makeAlert(1, 2, kCriteriaAtOrAbove, 6)));
    EXPECT_FALSE(alerts.mayFire(1, table->row(1).quote())) << "an erased threshold still counted";
}

TEST_F(AlertFireTest, OneCrossingFiresOnlyTheFirstTrueAlertInKeyOrder)
{
    AlertRecord low = makeAlert(0, 2, kCriteriaAtOrAbove, 4);
    AlertRecord high = makeAlert(0, 2, kCriteriaAtOrAbove, 5, true);
    store(high);
    store(low);
    table->row(0).alert_flag.store(1); // as saving or loading the alerts sets it
    setQuote(*table, 0, 4, 600);
    const auto fired = check(0);
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->key, "2~SBIN~EQ~>=~4.00");
    EXPECT_EQ(fired->trackedText.rfind("Tracked Time: ", 0), 0u);
    EXPECT_TRUE(alerts.find(fired->key)->triggered);
    EXPECT_EQ(alerts.find(fired->key)->trackedTime, 1'700'000'000);

    // A second check of the same crossing (a tick queued before the first
    // check fired) fires nothing: the other true alert waits.
    EXPECT_FALSE(check(0)) << "one crossing fired two alerts";
    EXPECT_FALSE(alerts.find("2~SBIN~EQ~>=~5.00")->triggered);
    EXPECT_EQ(table->row(0).alert_flag.load(), 0);

    // Once an alert of the security is saved again (the mark set), the
    // waiting one fires; a fired alert never fires again.
    table->row(0).alert_flag.store(1);
    const auto second = check(0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->key, "2~SBIN~EQ~>=~5.00");
    table->row(0).alert_flag.store(1);
    EXPECT_FALSE(check(0)) << "a fired alert does not fire again";
    EXPECT_FALSE(alerts.mayFire(0, table->row(0).quote())) << "fired alerts queue no checks";
}

// After a fire, the feed's cheap test leaves out exactly the alert that
// fired: the security's other alerts, before and after it in key order, and
// another security's alert at the same price still queue checks, also once
// a later save has published the thresholds again.
TEST_F(AlertFireTest, TheCheapTestDropsOnlyTheAlertThatFired)
{
    store(makeAlert(0, 2, kCriteriaBelow, 5));     // first in key order
    store(makeAlert(0, 2, kCriteriaAtOrAbove, 4)); // fires at 6.00
    store(makeAlert(0, 2, kCriteriaAtOrAbove, 7));
    store(makeAlert(1, 2, kCriteriaAtOrAbove, 4));
    table->row(0).alert_flag.store(1);
    setQuote(*table, 0, 4, 600);
    ASSERT_TRUE(check(0));
    EXPECT_EQ(check(0), std::nullopt) << "the mark is cleared after a fire";

    auto mayFireAt = [&](int security, double paise) {
        setQuote(*table, security, 4, paise);
        return alerts.mayFire(security, table->row(security).quote());
    };
    for (const char* when : {"after the fire", "after a later save"}) {
        EXPECT_FALSE(mayFireAt(0, 600)) << when << ": the fired alert still counted";
        EXPECT_TRUE(mayFireAt(0, 300)) << when << ": the alert below 5.00 was dropped";
        EXPECT_TRUE(mayFireAt(0, 800)) << when << ": the alert at 7.00 was dropped";
        EXPECT_TRUE(mayFireAt(1, 600)) << when << ": another security's alert was dropped";
        store(makeAlert(2, 2, kCriteriaAtOrAbove, 9));
    }
}

// A check the feed queued tests the quote that queued it, then the stored
// one: a crossing undone by a later tick before the check ran still fires,
// and so does one that a tick made while the check was pending (such a tick
// queues no check of its own).
TEST_F(AlertFireTest, AQueuedCheckFiresOnTheQuoteThatQueuedItOrTheStoredOne)
{
    struct Case {
        const char* name;
        double claimed, stored; // LTP in paise; the alert is at or above 5.00
        bool fires;
    } cases[] = {
        {"crossing undone before the check", 600, 400, true},
        {"crossed while the check was pending", 400, 600, true},
        {"crossed in both", 600, 700, true},
        {"crossed in neither", 400, 450, false},
    };
    for (const Case& c : cases) {
        alerts.clear();
        table = makeTable();
        store(makeAlert(0, 2, kCriteriaAtOrAbove, 5));
        table->row(0).alert_flag.store(1);
        setQuote(*table, 0, 4, c.claimed);
        const QuoteData claimed = table->row(0).quote();
        setQuote(*table, 0, 4, c.stored);
        EXPECT_EQ(CheckAlerts(0, claimed, alerts, *table, 1'700'000'000).has_value(), c.fires) << c.name;
    }
}

TEST_F(AlertFireTest, ABurstOfTicksStartsOneCheckAndConcurrentChecksFireOnce)
{
    AlertCheckGate gate;
    int started = 0;
    for (int i = 0; i < 100; ++i)
        started += gate.claim(0) ? 1 : 0;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(gate.pending(), 1);
    gate.release(0);
    EXPECT_TRUE(gate.claim(0)) << "a tick after the check began starts the next";

    store(makeAlert(0, 2, kCriteriaAtOrAbove, 5));
    table->row(0).alert_flag.store(1);
    setQuote(*table, 0, 4, 900);
    std::atomic<int> fires{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (check(0))
                    ++fires;
        });
    // The alert manager clears the table meanwhile: erase by key is safe.
    for (int i = 0; i < 50; ++i)
        alerts.erase("nothing");
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(fires.load(), 1);
}

} // namespace

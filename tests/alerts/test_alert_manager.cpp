// The alert manager's save chain, its list and its menu commands: an alert
// the user saves is checked, stored once and written to the file; a refused
// one leaves everything as it was.
#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/SessionRecord.h"
#include "frame/FrameSubscriptions.h"
#include "server/SecurityTable.h"
#include "watch/AlertStore.h"
#include "watch/AlertTable.h"
#include "watch/CAlertManager.h"
#include "watch/CAlertPopUp.h"
#include "watch/CScrip.h"

#include "pf/files.h"
#include "testkit/headless.h"

#include <QLineEdit>
#include <QTreeWidget>

namespace {

class AlertManagerTest : public testkit::Headless {
protected:
    void SetUp() override
    {
        Headless::SetUp();
        SecurityRows rows(3);
        const char* symbols[3] = {"SBIN", "USDINR", "ACC"};
        const char* keys[3] = {"SBIN~EQ", "USDINR~FUT", "ACC~EQ"};
        const char* exch[3] = {"NN", "CN", "NN"};
        for (size_t i = 0; i < 3; ++i) {
            rows[i].symbol.assign(symbols[i]);
            rows[i].setDisplayKey(keys[i]);
            rows[i].market_exchange.assign(exch[i]);
            rows[i].wtoken = 100 + static_cast<int>(i);
            rows[i].inst_type.assign(i == 1 ? "FC" : "EQ");
        }
        rows[2].scrip_code = 500410; // ACC, as "..." finds it
        auto table = std::make_shared<SecurityTable>();
        table->build(std::move(rows), SecurityTable::Build::Full, false);
        QuoteData q;
        q.quote[4] = 51000; // SBIN last 510.00
        q.quote[13] = 5000; // traded quantity
        table->row(0).storeQuote(q); // ACC (row 2) has no quote yet
        QuoteData fx;
        fx.quote[4] = 8312.5; // USDINR last 83.1250
        table->row(1).storeQuote(fx);
        SecurityTable::publish(table);
        AlertTable::instance().clear();
        g_AppSettings.alerts_switch = 1;
        CopyFixedText(pv_user_info.user_id, "U1");
        store = std::make_shared<AlertStore>(paths.data());
        SetAlertServices(store);
    }
    void TearDown() override
    {
        SetAlertServices(nullptr);
        AlertTable::instance().clear();
        SecurityTable::publish(nullptr);
        Headless::TearDown();
    }

    std::unique_ptr<CAlertManager> open(int security)
    {
        auto dlg = std::make_unique<CAlertManager>();
        dlg->setSecurity(security);
        dlg->prepare();
        return dlg;
    }
    // Fills the fields and saves; returns the boxes the save asked.
    std::vector<std::string> save(CAlertManager& dlg, int type, int criteria, const std::string& value,
                                  const std::string& name = "mine", int frequency = 0)
    {
        const size_t before = prompter.askCount();
        dlg.setComboIndex(CAlertManager::kType, type);
        dlg.setComboIndex(CAlertManager::kCriteria, criteria);
        dlg.setText(CAlertManager::kValue, value);
        dlg.setText(CAlertManager::kName, name);
        dlg.setComboIndex(CAlertManager::kFrequency, frequency);
        dlg.OnOK();
        std::vector<std::string> texts;
        const auto asks = prompter.asks();
        for (size_t i = before; i < asks.size(); ++i)
            texts.push_back(asks[i].text);
        return texts;
    }

    std::shared_ptr<AlertStore> store;
};

// "Alert for" takes no typing: the security comes from "...", and the empty
// box says so.
TEST_F(AlertManagerTest, TheEmptyAlertForBoxSaysHowToPickASecurity)
{
    auto dlg = open(-1);
    auto* box = qobject_cast<QLineEdit*>(dlg->control(CAlertManager::kSecurity));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(box->placeholderText().toStdString(), "Click ... to choose the security");
}

TEST_F(AlertManagerTest, TheSaveChainRefusesWhatCannotBeAnAlert)
{
    struct Case {
        const char* name;
        int security, type, criteria;
        const char* value;
        const char* alertName;
        const char* message;
    } cases[] = {
        {"no value", 0, 2, 0, "", "n", "Please enter a value"},
        {"a value that is no number", 0, 2, 0, "12abc", "n", "Please enter a valid value"},
        // A comma-decimal desktop's habit: the mark is named, not the value.
        {"a comma for the decimals", 0, 2, 0, "819,5", "n",
         "Please enter a valid value\nPlease type the decimals after a full stop (for example 819.50)."},
        // A share's price in rupees and paise, a quantity whole.
        {"LTP >= below the last price", 0, 2, 0, "500",
         "n", "Cannot save the alert as LTP of SBIN~EQ is already >= 500.00 is [510.00]"},
        {"TTQ < above the traded quantity", 0, 6, 1, "6000", "n",
         "Cannot save the alert as TTQ of SBIN~EQ is already < 6000 is [5000]"},
        // The scrip trades unchanged: its % change of 0 is a value, and the
        // alert would fire at the next tick.
        {"% Change < 1 on an unchanged scrip", 0, 3, 1, "1", "n",
         "Cannot save the alert as % Change of SBIN~EQ is already < 1.00 is [0.00]"},
        {"a currency's price with four decimals", 1, 2, 1, "84", "n",
         "Cannot save the alert as LTP of USDINR~FUT is already < 84.0000 is [83.1250]"},
        {"no name", 0, 2, 0, "600", "", "Please enter a alert name"},
        // What a value of its kind can never be: saved, it would never fire.
        {"a negative bid price", 0, 0, 1, "-5", "n", "Please enter a valid value\nA price can't be negative."},
        {"a price past any price", 0, 2, 0, "99999999999999999999", "n",
         "Please enter a valid value\nA price can't be greater than 10000000.00."},
        {"a negative quantity", 0, 6, 0, "-1", "n", "Please enter a valid value\nA quantity can't be negative."},
        // A quantity is a whole number: "1.000" is no thousand, and a comma
        // is told to type the digits alone, not the decimals.
        {"a quantity with a full stop", 0, 6, 0, "1.000", "n",
         "Please enter a valid value\nPlease type the digits alone, without a full stop (for example 1000)."},
        {"a quantity with a comma", 0, 6, 0, "1,5", "n",
         "Please enter a valid value\nPlease type the digits alone, without a comma (for example 1000)."},
        {"a % change past any", 0, 3, 1, "-5000", "n",
         "Please enter a valid value\nA % change is between -1000.00 and 1000.00."},
    };
    for (const Case& c : cases) {
        auto dlg = open(c.security);
        EXPECT_EQ(save(*dlg, c.type, c.criteria, c.value, c.alertName), (std::vector<std::string>{c.message}))
            << c.name;
        EXPECT_EQ(AlertTable::instance().size(), 0) << c.name;
        EXPECT_TRUE(dlg->fieldsEnabled()) << c.name << ": the user's input stays";
    }
    // Without a quote yet, nothing is "already" met.
    auto dlg = open(2);
    EXPECT_TRUE(save(*dlg, 2, 1, "100").empty());
    EXPECT_EQ(AlertTable::instance().size(), 1);
    // A change takes a sign: a fall of 2 % and of 5 rupees are alerts.
    EXPECT_TRUE(save(*open(0), 3, 1, "-2", "fall").empty());
    EXPECT_TRUE(save(*open(0), 7, 1, "-5", "drop").empty());
    EXPECT_EQ(AlertTable::instance().size(), 3);
    AlertTable::instance().clear();
    ASSERT_EQ(AlertTable::instance().size(), 0);
    EXPECT_TRUE(save(*open(2), 2, 1, "100").empty());
    // Without a security the fields take nothing and Save does nothing.
    auto none = open(-1);
    EXPECT_FALSE(none->fieldsEnabled());
    none->OnOK();
    EXPECT_EQ(AlertTable::instance().size(), 1);
}

TEST_F(AlertManagerTest, ASavedAlertIsListedMarkedAndAFourthIsRefused)
{
    auto dlg = open(0);
    EXPECT_TRUE(save(*dlg, 2, 0, "520", "first").empty());
    EXPECT_EQ(dlg->text(CAlertManager::kStatus), "Alert for SBIN~EQ saved successfully");
    EXPECT_FALSE(dlg->fieldsEnabled());
    EXPECT_EQ(SecurityTable::current()->row(0).alert_flag.load(), 1);
    const auto alert = AlertTable::instance().find("2~SBIN~EQ~>=~520.00");
    ASSERT_TRUE(alert);
    EXPECT_DOUBLE_EQ(alert->trigger, 52000);
    EXPECT_EQ(alert->description, "LTP of SBIN~EQ [NSE] >= 520.00");
    dlg.reset(); // closing the dialog writes the file
    EXPECT_EQ(pf::files::readAll(store->filePath()).value_or("").rfind("2~SBIN~EQ~>=~520.00|", 0), 0u);

    // A quantity alert has no decimals in its key and its row.
    dlg = open(0);
    EXPECT_TRUE(save(*dlg, 6, 0, "7000", "qty", 1).empty());
    ASSERT_TRUE(AlertTable::instance().contains("6~SBIN~EQ~>=~7000"));
    const auto rows = dlg->listRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "NSE");
    EXPECT_EQ(rows[1][2], "TTQ");
    EXPECT_EQ(rows[1][4], "7000");
    EXPECT_EQ(rows[1][7], "ACTIVE");
    EXPECT_EQ(rows[1][8], "YES");
    // Every text reads whole: no column is narrower than its text.
    const auto* list = dlg->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c)
            EXPECT_GE(list->columnWidth(c), list->fontMetrics().horizontalAdvance(list->topLevelItem(r)->text(c)))
                << list->topLevelItem(r)->text(c).toStdString();

    dlg = open(0);
    EXPECT_TRUE(save(*dlg, 2, 0, "530").empty());
    dlg = open(0);
    EXPECT_EQ(save(*dlg, 2, 0, "540"),
              (std::vector<std::string>{"Max of 3 alerts can be set for the same script"}));
    EXPECT_EQ(AlertTable::instance().size(), 3);

    // Modifying one of the three is allowed.
    dlg = open(0);
    dlg->OnClickListAlerts(0);
    dlg->OnModifySelected();
    EXPECT_TRUE(save(*dlg, 2, 0, "545").empty());
    EXPECT_EQ(AlertTable::instance().size(), 3);
    EXPECT_FALSE(AlertTable::instance().contains("2~SBIN~EQ~>=~520.00"));
    EXPECT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~545.00"));
}

TEST_F(AlertManagerTest, TheDuplicateQuestionKeepsOneAlertAndNoKeepsTheOldOne)
{
    auto dlg = open(0);
    save(*dlg, 2, 0, "520", "old");
    dlg = open(0); // a save leaves the fields closed
    save(*dlg, 2, 0, "600", "other");
    dlg = open(0);
    prompter.queueAnswer(6); // Yes
    EXPECT_EQ(save(*dlg, 2, 0, "520", "new"),
              (std::vector<std::string>{"The selected alert already exists do you want to modify this alert"}));
    EXPECT_EQ(AlertTable::instance().size(), 2);
    EXPECT_EQ(AlertTable::instance().find("2~SBIN~EQ~>=~520.00")->name, "new");

    // Modify mode: the old alert is changed into the other's key and No is
    // answered: the old alert stays as it was.
    dlg = open(0);
    dlg->OnClickListAlerts(0); // 2~SBIN~EQ~>=~520.00
    dlg->OnModifySelected();
    prompter.queueAnswer(7); // No
    save(*dlg, 2, 0, "600", "changed");
    EXPECT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~520.00"));
    EXPECT_EQ(AlertTable::instance().find("2~SBIN~EQ~>=~600.00")->name, "other");
    EXPECT_EQ(AlertTable::instance().size(), 2);
}

// A save, or another security chosen with "...", ends modify mode: the next
// alert is a new one, counted against the limit, and the alert just changed
// stays.
TEST_F(AlertManagerTest, ModifyModeEndsWithTheSaveAndWithAnotherSecurity)
{
    modalHost.script("CScrip", [](ui::FormDriver& d) {
        d.type(CScrip::kCode, "500410");
        d.click(CScrip::kSearch);
        static_cast<CScrip&>(d.form()).selectResults({0});
        d.click(1);
    });
    auto dlg = open(0);
    save(*dlg, 2, 0, "520", "first");
    dlg->OnClickListAlerts(0);
    dlg->OnModifySelected();
    EXPECT_TRUE(save(*dlg, 2, 0, "530", "changed").empty());
    EXPECT_FALSE(dlg->modifyMode());
    dlg->OnChooseSecurity();
    ASSERT_EQ(dlg->security(), 2);
    EXPECT_TRUE(save(*dlg, 2, 0, "10", "acc").empty());
    EXPECT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~530.00"));
    EXPECT_TRUE(AlertTable::instance().contains("2~ACC~EQ~>=~10.00"));
    EXPECT_EQ(AlertTable::instance().size(), 2);

    // "Modify selected Alert", then another security: a new alert.
    dlg->OnClickListAlerts(1); // key order: 2~ACC, then 2~SBIN
    dlg->OnModifySelected();
    dlg->OnChooseSecurity();
    EXPECT_FALSE(dlg->modifyMode());
    EXPECT_TRUE(save(*dlg, 2, 0, "20", "acc2").empty());
    EXPECT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~530.00"));
    EXPECT_EQ(AlertTable::instance().size(), 3);

    // ACC has three alerts: a fourth is refused even when it was begun by
    // modifying an alert of SBIN.
    dlg->OnChooseSecurity();
    save(*dlg, 2, 0, "30", "acc3");
    dlg->OnClickListAlerts(2);
    dlg->OnModifySelected();
    dlg->OnChooseSecurity();
    EXPECT_EQ(save(*dlg, 2, 0, "40", "acc4"),
              (std::vector<std::string>{"Max of 3 alerts can be set for the same script"}));
    EXPECT_EQ(AlertTable::instance().countOf(2), 3);
    EXPECT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~530.00"));
}

// The popup's "Modify Alert" opens the manager on the popup's own recurring
// alert: once that is saved, an alert for another security leaves it alone.
TEST_F(AlertManagerTest, ThePopupsModifiedAlertOutlivesTheNextAlert)
{
    auto first = open(0);
    save(*first, 2, 0, "520", "popup", 1);
    first.reset();
    ASSERT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~520.00"));
    AlertStore::setManagerOpener([](int security, const std::string& name, const std::string& key) {
        OpenAlertManager(nullptr, security, name, key);
    });
    modalHost.script("CScrip", [](ui::FormDriver& d) {
        d.type(CScrip::kCode, "500410");
        d.click(CScrip::kSearch);
        static_cast<CScrip&>(d.form()).selectResults({0});
        d.click(1);
    });
    modalHost.script("CAlertManager", [this](ui::FormDriver& d) {
        auto& dlg = static_cast<CAlertManager&>(d.form());
        EXPECT_TRUE(dlg.modifyMode());
        EXPECT_EQ(dlg.text(CAlertManager::kValue), "520.00");
        EXPECT_TRUE(save(dlg, 2, 0, "525", "popup", 1).empty());
        d.click(CAlertManager::kChoose);
        EXPECT_TRUE(save(dlg, 2, 0, "10", "acc").empty());
        d.click(CAlertManager::kCancel);
    });
    CAlertPopUp popup(0, "popup", "LTP of SBIN~EQ [NSE] >= 520.00", "Tracked Time: 10:15:00 AM",
                      "2~SBIN~EQ~>=~520.00", true);
    popup.setAttribute(Qt::WA_DeleteOnClose, false);
    popup.prepare();
    popup.runAction(CAlertPopUp::kModifyAlert);
    AlertStore::setManagerOpener({});
    EXPECT_EQ(modalHost.runs(), (std::vector<std::string>{"CAlertManager", "CScrip"}));
    EXPECT_FALSE(AlertTable::instance().contains("2~SBIN~EQ~>=~520.00"));
    ASSERT_TRUE(AlertTable::instance().contains("2~SBIN~EQ~>=~525.00"));
    EXPECT_TRUE(AlertTable::instance().find("2~SBIN~EQ~>=~525.00")->recurring);
    EXPECT_TRUE(AlertTable::instance().contains("2~ACC~EQ~>=~10.00"));
    EXPECT_EQ(AlertTable::instance().size(), 2);
}

TEST_F(AlertManagerTest, SwitchingAlertsOnTellsHowToSwitchThemOffAgain)
{
    g_AppSettings.alerts_switch = 0;
    auto dlg = open(0);
    prompter.queueAnswer(6); // Yes, activate them
    EXPECT_EQ(save(*dlg, 2, 0, "520"),
              (std::vector<std::string>{"Alert(s) are currently disabled would you like to activate the alerts?",
                                        "To disable the alerts go to Vortanex Settings and uncheck the ScripAlerts "
                                        "checkBox"}));
    EXPECT_EQ(g_AppSettings.alerts_switch, 1);
}

TEST_F(AlertManagerTest, TheValueTakesTheDecimalsOfItsKind)
{
    struct Case {
        int security, type;
        int maxLength;
    } cases[] = {
        {0, 2, 5}, // "12." on NN: two more characters
        {1, 2, 7}, // on CN: four
        {0, 6, 3}, // a quantity: none
    };
    for (const Case& c : cases) {
        auto dlg = open(c.security);
        dlg->setComboIndex(CAlertManager::kType, c.type);
        dlg->setText(CAlertManager::kValue, "12.");
        EXPECT_EQ(dlg->valueMaxLength(), c.maxLength) << c.security << "/" << c.type;
    }
    // A point typed into a figure already typed cuts nothing of it.
    auto dlg = open(0);
    dlg->setComboIndex(CAlertManager::kType, 2);
    dlg->setText(CAlertManager::kValue, "12345");
    dlg->setText(CAlertManager::kValue, "1.2345");
    EXPECT_EQ(dlg->text(CAlertManager::kValue), "1.2345");
}

TEST_F(AlertManagerTest, RemoveAndClearAllWriteTheFile)
{
    auto dlg = open(0);
    save(*dlg, 2, 0, "520");
    dlg = open(2);
    save(*dlg, 2, 0, "10");
    ASSERT_EQ(dlg->listRows().size(), 2u);

    dlg->OnClickListAlerts(1); // key order: 2~ACC first, then 2~SBIN
    prompter.queueAnswer(6);
    dlg->OnRemoveSelected();
    EXPECT_EQ(AlertTable::instance().size(), 1);
    const std::string file = pf::files::readAll(store->filePath()).value_or("");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1);

    prompter.queueAnswer(6);
    dlg->OnClearAll();
    EXPECT_EQ(dlg->text(CAlertManager::kStatus), "All Alerts Cleared");
    EXPECT_TRUE(dlg->listRows().empty());
    dlg.reset(); // the dialog closes
    EXPECT_EQ(pf::files::readAll(store->filePath()).value_or("x"), "");
}

} // namespace

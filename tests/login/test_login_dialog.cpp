/*
 * Exercises the login dialog end to end against a loopback test broker. Each test scripts the
 * broker's replies, drives the dialog's form through `runLogin` or the modal host, and then checks
 * several things: the requests the broker recorded, the global session, user and configuration
 * records the login fills, the boxes the prompter was asked to show, the host's counters and the
 * log text. Within one test the recorded requests accumulate across runs. A test that logs in
 * twice resets `g_EncryptionDetailsFlag` or other globals itself between runs. In every successful
 * login, an `ED=19` encryption-details request precedes the `LoginData=3000` login request.
 */
#include "LoginFixture.h"
#include "machine_facts_support.h"
#include "stand_in_opener.h"
#include "testkit/ui_guard_trap.h"

#include "app/CChgPassword.h"
#include "app/CLogin.h"
#include "app/base/ConfigFile.h"
#include "app/base/FixedText.h"
#include "app/LoginExchange.h"
#include "app/UnlockLogin.h"
#include "app/base/AppSettings.h"
#include "app/base/Md5.h"
#include "app/base/SessionRecord.h"
#include "frame/FrameThemes.h"
#include "testkit/contrast.h"
#include "testkit/keep_look.h"
#include "ui/theme_manager.h"
#include "ui/ui_thread.h"

#include "pf/desktop_shell.h"

#include <QApplication>
#include <QTest>

#include <QTimer>

#include <string>

namespace logintest {
namespace test_login_dialog {

namespace {

using LoginDialogTest = LoginFixture;

// Wraps `HashPassword`'s out-parameter so expectations can compare the digest a request carries
// and search the log for it.
std::string digestOf(const std::string& password)
{
    std::string d;
    HashPassword(password, d);
    return d;
}

// The login request's fields are read by position, so any change to the request layout shows here
// first; the literal values are pinned as the broker receives them.
TEST_F(LoginDialogTest, SuccessfulLoginFillsTheSessionRecordAndSendsTheRequestAsTheServerReadsIt)
{
    // Seeds a known stamp: the request must carry it as its `SecDate` item, and after the login it
    // must have been replaced by the broker's.
    CopyFixedText(g_Session.security_stamp, "0-0-0-0");
    // The spaces around the id check that it is trimmed before sending. A result of 1 is the
    // successful close; `finish(2)`, Exit and the refusals give 2.
    const int result = runLogin([](ui::FormDriver& d) { typeAndLogin(d, " U1 ", "Test@123", "AB12"); });
    EXPECT_EQ(result, 1);

    const auto logins = requestsWith("LoginData=3000");
    ASSERT_EQ(logins.size(), 1u);
    const std::vector<std::string>& f = logins[0].request.fields;
    // Asserted before indexing, so a short request fails the test instead of reading past the
    // vector's end.
    ASSERT_GE(f.size(), 10u);
    EXPECT_EQ(f[1], "U1"); // trimmed
    EXPECT_EQ(f[2], digestOf("Test@123"));
    EXPECT_EQ(f[3], "4");
    EXPECT_EQ(f[4], std::string(FixedTextView(pv_user_info.local_address)));
    EXPECT_EQ(f[5], "242");
    EXPECT_EQ(f[6], "AB12");
    EXPECT_EQ(f[7], "MRT382QJ");
    EXPECT_EQ(f[8], "1");
    EXPECT_EQ(logins[0].request.items.at("SecDate"), "0-0-0-0");
    EXPECT_EQ(requestsWith("ED=19").size(), 1u);

    EXPECT_STREQ(pv_user_info.feed_update_host, "127.0.0.1");
    EXPECT_EQ(pv_user_info.feed_update_port, broker->feedPort());
    EXPECT_TRUE(isHandedOutSession(session())) << session();
    EXPECT_STREQ(pv_user_info.user_id, "U1");
    EXPECT_STREQ(pv_user_info.user_name, "Test User");
    EXPECT_EQ(pv_user_info.user_type, 'C');
    EXPECT_STREQ(pv_user_info.client_code, "ABC12");
    EXPECT_STREQ(pv_user_info.client_code2, "ABC12");
    // The count of eight and the table of fifteen entries are pinned separately, because the table
    // is not sized from the count.
    EXPECT_EQ(pv_user_info.segment_count, 8);
    ASSERT_EQ(pv_user_info.segments.size(), 15u);
    EXPECT_EQ(pv_user_info.segments[6].id, 12);
    EXPECT_STREQ(pv_user_info.segments[6].name, "MIS Options");
    EXPECT_EQ(pv_user_info.segments[6].flag, 'A');
    // The margin-funding holdings' mark: named, never offered to an order.
    EXPECT_EQ(pv_user_info.segments[7].id, 9);
    EXPECT_STREQ(pv_user_info.segments[7].name, "MTF");
    EXPECT_EQ(pv_user_info.segments[7].flag, 'N');
    EXPECT_EQ(g_Session.account_flag, 0);
    EXPECT_EQ(g_Session.client_count, 1);
    EXPECT_EQ(g_Session.clients_in_use, 1);
    // The broker's switches as it sent them: the limits columns and
    // "Additional Margin" on.
    std::string flags(128, '0');
    // Builds the expected 128-character switch string: all `'0'` except the eight positions the
    // test broker sends as `'1'`.
    for (size_t i : {0, 1, 8, 10, 13, 52, 53, 59})
        flags[i] = '1';
    EXPECT_EQ(LoginFlags(), flags);
    EXPECT_EQ(g_Session.category_version, tb::BrokerOptions().categoryVersion);
    EXPECT_NE(std::string(FixedTextView(g_Session.security_stamp)), "0-0-0-0");
    EXPECT_NE(g_Session.last_login[0], '\0');
    EXPECT_EQ(g_Session.login_value24, 1);
    EXPECT_EQ(g_Session.compressed_replies, 0);
    EXPECT_EQ(g_Session.CloseTime, 480);
    EXPECT_STREQ(g_Config.Trade_Host, "127.0.0.1");
    // The trade port keeps its configured 80 even though the reply names another.
    EXPECT_EQ(g_Config.Trade_Port, 80) << "field 28 never survives the login";
    EXPECT_EQ(std::string(g_Config.Redirect_Url), "http://127.0.0.1:" + std::to_string(broker->httpPort()));
    EXPECT_STREQ(g_Config.Gcrn, "CRN001");
    EXPECT_EQ(g_Config.Services_Counter, 1);
    EXPECT_EQ(g_Session.services_version, 3);
    EXPECT_STREQ(g_Config.Market_Data_Host, "127.0.0.1");
    EXPECT_EQ(g_Session.password_days, 30);
    EXPECT_STREQ(g_Session.risk_accepted, "Y");
    EXPECT_STREQ(g_Session.login_message, "Welcome to the Vortanex test broker");

    // The client services (921 names services 1 and 2) and the success tail.
    ASSERT_EQ(requestsWith("ReportData=920").size(), 1u);
    EXPECT_EQ(host.services[0].subscribed, 1);
    EXPECT_EQ(host.services[1].subscribed, 1);
    EXPECT_EQ(host.services[2].subscribed, 0);
    EXPECT_EQ(host.profileUpdates, 1);
    EXPECT_EQ(host.feedbackPopups, 1);
    EXPECT_EQ(host.nomineeNotices, 0);
    EXPECT_EQ(host.riskDisclosures, 0);

    // The exit line is asserted first; otherwise an empty or unread log would pass the two absence
    // checks below.
    const std::string log = logText();
    ASSERT_NE(log.find("Exit : CLogin::GetClientServicesDet"), std::string::npos) << "the log is read";
    EXPECT_EQ(log.find(digestOf("Test@123")), std::string::npos) << "the password digest reached the log";
    EXPECT_EQ(log.find("Test@123"), std::string::npos);
}

// A machine whose maker's name is far longer than any real one (2048
// bytes in the details file) still logs in: its device id is cut to a
// bound, at a character's start, so the login request is never too long to
// send. An 80-character maker passes whole.
TEST_F(LoginDialogTest, AMachineWithAVeryLongMakersNameLogsIn)
{
    // The destructor removes the machine-details file and calls `PrintOSVersion` again. It runs
    // even when an `ASSERT` leaves the test early, so later tests do not see the long maker name.
    struct Restore {
        ~Restore()
        {
            std::filesystem::remove(ProgramPaths().root() / "versionDetails.txt");
            PrintOSVersion();
        }
    } restore;
    const std::string eighty(80, 'E');
    // The device id is `"VX_" + serial + "_" + maker`; an 80-byte maker is under the bound and is
    // kept whole.
    StartOnMachine(eighty, "Model", "SERIAL1");
    EXPECT_EQ(DeviceId(), "VX_SERIAL1_" + eighty);
    // 127 ASCII bytes, then a two-byte character across the bound of 128.
    StartOnMachine(std::string(127, 'A') + "\xC3\xA9" + std::string(1919, 'B'), "Model", std::string(100, '7'));
    EXPECT_EQ(DeviceId(), "VX_" + std::string(64, '7') + "_" + std::string(127, 'A'));
    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123", "AB12"); }), 1);
    const auto logins = requestsWith("LoginData=3000");
    ASSERT_EQ(logins.size(), 1u);
    ASSERT_GE(logins[0].request.fields.size(), 10u);
    // Field 9 of the login request carries the device id, so the cut id is what is sent.
    EXPECT_NE(logins[0].request.fields[9].find(std::string(127, 'A')), std::string::npos);
    EXPECT_EQ(logText().find("too long; not sent"), std::string::npos);
}

// Changes the switches and two fields from the broker defaults: both notices, which the success
// test saw at 0, each show once.
TEST_F(LoginDialogTest, NoticesFollowTheLoginSwitches)
{
    std::string flags(128, '0');
    flags[62] = 'N';
    flags[1] = '1';
    broker->setLoginField(19, flags);
    broker->setLoginField(36, "N");
    // Without services for this user type, no `ReportData=920` request may follow the login.
    broker->setLoginField(9, "V"); // no client services for this user type
    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); }), 1);
    EXPECT_EQ(host.nomineeNotices, 1);
    EXPECT_EQ(host.riskDisclosures, 1);
    EXPECT_TRUE(requestsWith("ReportData=920").empty());
}

// One refused input: the id mode, the texts typed into the three edits, the box text expected and
// the control id that must hold the focus afterwards.
struct InputCase {
    bool nickName;
    const char* id;
    const char* password;
    const char* token;
    const char* message;
    int focus;
};

TEST_F(LoginDialogTest, InputChecksShowTheirMessageAndFocusTheirEditBeforeAnyRequest)
{
    // The rows pin the order of checks: id first, then password, then token. A row with a valid id
    // reaches the password check, and one with both valid reaches the token.
    const InputCase cases[] = {
        {false, "", "Test@123", "", "User Id cannot be blank", CLogin::kUserId},
        {false, "ABCDEFGHIJK", "Test@123", "", "User Id cannot be more than 10 Characters", CLogin::kUserId},
        {false, "U-1", "Test@123", "", "Invalid Credential", CLogin::kUserId},
        {false, "U@1", "Test@123", "", "Invalid Credential", CLogin::kUserId},
        {false, "U 1", "Test@123", "", "Invalid Credential", CLogin::kUserId},
        {false, "U1", "", "", "Password cannot be blank", CLogin::kPassword},
        {false, "U1", "ABCDEFGHIJK", "", "Password cannot be more than 10 Characters", CLogin::kPassword},
        {false, "U1", "Test@123", "123456789", "Token cannot be more than 8 Digits", CLogin::kToken},
        {false, "U1", "Test@123", "12&Sec=1", "Invalid Token / AccessCode", CLogin::kToken},
        {false, "U1", "Test@123", "1|2", "Invalid Token / AccessCode", CLogin::kToken},
        {true, "", "Test@123", "", "Nick Name cannot be blank", CLogin::kUserId},
        {true, "nick|name", "Test@123", "", "Invalid Credential", CLogin::kUserId},
        {true, "nick~name", "Test@123", "", "Invalid Credential", CLogin::kUserId},
        // '@' and '-' are fine in a nick name, so the password check is next.
        {true, "a@b-c", "", "", "Password cannot be blank", CLogin::kPassword},
    };
    // All rows run in one showing of the dialog. This proves a refusal leaves it open with Login
    // (control 1) enabled for the next try.
    const int result = runLogin([&](ui::FormDriver& d) {
        for (const InputCase& c : cases) {
            SCOPED_TRACE(std::string(c.id) + "/" + c.password + "/" + c.token);
            d.click(c.nickName ? CLogin::kNickNameRadio : CLogin::kUserIdRadio);
            EXPECT_EQ(d.form().text(CLogin::kIdLabel), c.nickName ? "Nick Name:" : "User Id :");
            // Counting asks before and after each row proves each refusal shows exactly one box.
            const size_t before = prompter.askCount();
            typeAndLogin(d, c.id, c.password, c.token);
            ASSERT_EQ(prompter.askCount(), before + 1);
            EXPECT_EQ(prompter.asks().back().text, c.message);
            EXPECT_EQ(d.form().focusedId(), c.focus);
            EXPECT_TRUE(d.form().isEnabled(1)) << "Login is enabled again";
        }
        // Closes the dialog after the last row; nothing in the rows ends it.
        d.form().finish(2);
    });
    EXPECT_EQ(result, 2);
    // The table as a whole must send nothing: neither encryption details nor a login.
    EXPECT_TRUE(broker->requests().empty()) << "a refused input never reaches the server";
}

// The limits count what the user typed: ten characters of which some take
// two bytes pass; eleven characters are refused before any request.
TEST_F(LoginDialogTest, LengthLimitsCountCharactersNotBytes)
{
    runLogin([](ui::FormDriver& d) {
        // "Jürgen1234" is 10 characters in 11 UTF-8 bytes, and "Pässwörd12" is 10 characters in 12
        // bytes. A byte count would refuse both.
        typeAndLogin(d, "J\u00fcrgen1234", "P\u00e4ssw\u00f6rd12"); // 10 and 10 characters, 11 and 12 bytes
        // A successful login has already finished the form; it is closed here only if something
        // refused it.
        if (!d.form().isFinished())
            d.form().finish(2);
    });
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 1u) << ::testing::PrintToString(boxTexts());
    for (const std::string& t : boxTexts())
        EXPECT_EQ(t.find("cannot be more than"), std::string::npos) << t;

    // The second run adds no login request to the one recorded above, so both 11-character inputs
    // are refused locally.
    runLogin([](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "P\u00e4ssw\u00f6rd123"); // 11 characters
        typeAndLogin(d, "J\u00fcrgen12345", "Test@123"); // 11 characters
        d.form().finish(2);
    });
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 1u);
    EXPECT_TRUE(boxShown("Password cannot be more than 10 Characters"));
    EXPECT_TRUE(boxShown("User Id cannot be more than 10 Characters"));
}

TEST_F(LoginDialogTest, InvalidCredentialStatusesShowTheFixedTextAndOthersTheServersText)
{
    // Scripted statuses are used one per attempt in order. Statuses 109 and 6002 both show the
    // fixed "Invalid Credential" rather than the broker's text.
    broker->scriptLogin(109, "Wrong password, 2 tries left");
    broker->scriptLogin(6002, "Session conflict");
    runLogin([](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        typeAndLogin(d, "U1", "Test@123");
        d.form().finish(2);
    });
    const std::vector<std::string> boxes = boxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Invalid Credential");
    EXPECT_EQ(boxes[1], "Invalid Credential");

    // Status 7 shows the broker's own text, as an information box.
    broker->scriptLogin(7, "Account Locked by RMS");
    runLogin([](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        d.form().finish(2);
    });
    EXPECT_EQ(prompter.asks().back().text, "Account Locked by RMS");
    EXPECT_EQ(prompter.asks().back().icon, ui::Icon::Information);
}

// A reply whose status field is missing, empty or not a number is no
// success: not for the login, the unlock or the password change.
TEST_F(LoginDialogTest, RepliesWithoutANumericStatusNeverPass)
{
    // The raw reply text each of the three exchanges gets in one case.
    struct Case {
        const char* name;
        const char* login;
        const char* unlock;
        const char* change;
    };
    // The cases cover: no status field at all, an empty one, a page with no status position, and a
    // status whose digits are followed by other characters ("0x", "0 OK", "0k"). None may be read
    // as status 0.
    const Case cases[] = {
        {"code only", "3000", "1006|", "1005"},
        {"empty status", "3000|", "1006||Session expired", "1005||Session expired"},
        {"error page", "<html>502 Bad|Gateway</html>", "<html>502 Bad|Gateway</html>", "<html>502 Bad|Gateway</html>"},
        {"status with text after it", "3000|0x|Welcome", "1006|0 OK|", "1005|0k|Changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        broker->setReply("LoginData=3000", c.login);
        const int result = runLogin([](ui::FormDriver& d) {
            typeAndLogin(d, "U1", "Test@123");
            if (!d.form().isFinished())
                d.form().finish(2);
        });
        EXPECT_NE(result, 1);
        // A profile update is part of the success tail, so a count of 0 shows the tail did not
        // run.
        EXPECT_EQ(host.profileUpdates, 0) << "the success tail ran";
        EXPECT_FALSE(boxTexts().empty()) << "the refusal said nothing";
        broker->setReply("LoginData=3000", "", 0);

        broker->setReply("LoginData=1006", c.unlock);
        // The unlock runs on a worker thread through `testkit::onWorker`, which returns its
        // result; 1 would mean it passed.
        EXPECT_NE(testkit::onWorker([&] { return UnlockTerminal("U1", digestOf("Test@123"), ""); }), 1);
        broker->setReply("LoginData=1006", "", 0);

        broker->setReply("LoginData=1005", c.change);
        CChgPassword change("U1");
        modalHost.script("CChgPassword", [](ui::FormDriver& d) {
            d.type(CChgPassword::kOldPassword, "Test@123")
                .type(CChgPassword::kNewPassword, "New@1234")
                .type(CChgPassword::kConfirmPassword, "New@1234")
                .click(1);
            waitForChange(d);
            if (!d.form().isFinished())
                d.form().finish(2);
        });
        // A result of 2 means the change dialog was left open and closed by the script, not by a
        // successful change.
        EXPECT_EQ(ui::modalHost().run(change), 2) << "the dialog closed as if the password had changed";
        broker->setReply("LoginData=1005", "", 0);
    }
}

// Each failure here is a refused password from the broker. The third ends the dialog with 2 and
// without the quit question.
TEST_F(LoginDialogTest, ThreeFailuresEndTheDialogWithCancelAndNoQuitQuestion)
{
    CLogin* seen = nullptr;
    const int result = runLogin([&](ui::FormDriver& d) {
        seen = &static_cast<CLogin&>(d.form());
        typeAndLogin(d, "U1", "wrong1", "1234");
        // A failed attempt empties password and token and keeps the id.
        EXPECT_EQ(d.form().text(CLogin::kUserId), "U1");
        EXPECT_EQ(d.form().text(CLogin::kPassword), "");
        EXPECT_EQ(d.form().text(CLogin::kToken), "");
        // Clearing the flag makes each attempt fetch encryption details again, hence three `ED=19`
        // requests below.
        EXPECT_EQ(g_EncryptionDetailsFlag.load(), 0) << "the next attempt asks for the encryption details again";
        EXPECT_FALSE(d.form().isFinished());
        typeAndLogin(d, "U1", "wrong2");
        EXPECT_FALSE(d.form().isFinished());
        typeAndLogin(d, "U1", "wrong3");
        EXPECT_TRUE(d.form().isFinished());
    });
    EXPECT_EQ(result, 2);
    for (const std::string& t : boxTexts())
        EXPECT_NE(t, "Do you want to Quit from this Application");
    EXPECT_EQ(requestsWith("ED=19").size(), 3u);
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 3u);
}

// Every label and button shows its whole text at the default font.
TEST_F(LoginDialogTest, NoTextIsCut)
{
    CLogin dlg(shell, &host);
    dlg.prepare();
    // Checked after `prepare`, so the texts and fonts are the ones the dialog shows.
    EXPECT_EQ(testkit::clippedTexts(dlg), std::vector<std::string>{});
}

// The labels read on the dialog in every theme, the
// dark ones included (no background picture in the program folder).
TEST_F(LoginDialogTest, TheLabelsReadInEveryTheme)
{
    // `KeepLook` restores the saved theme when the test ends, whatever the loop left applied.
    const testkit::KeepLook keep([theme = g_AppSettings.theme] { g_AppSettings.theme = theme; });
    for (const ThemeEntry& t : RibbonThemes()) {
        g_AppSettings.theme = t.id;
        ui::ThemeManager::apply(ThemeLookFor(t.id));
        CLogin dlg(shell, &host);
        dlg.prepare();
        // The theme's name is streamed so a failure says which theme made a label unreadable.
        EXPECT_EQ(testkit::unreadableLabels(dlg), std::vector<std::string>{}) << t.text;
    }
}

TEST_F(LoginDialogTest, LauncherStatusEndsTheDialogWithCancelAndKeepsTheStatus)
{
    // Status 60041 ends the dialog with 2 and no quit question. `lastStatus` still returns it to
    // the caller afterwards.
    broker->scriptLogin(60041);
    CLogin dlg(shell, &host);
    modalHost.script("CLogin", [](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); });
    EXPECT_EQ(ui::modalHost().run(dlg), 2);
    EXPECT_EQ(dlg.lastStatus(), 60041);
    for (const std::string& t : boxTexts())
        EXPECT_NE(t, "Do you want to Quit from this Application");
}

TEST_F(LoginDialogTest, ExpiredPasswordOpensTheChangeAndTheNewPasswordLogsIn)
{
    broker->scriptLogin(110, "Your password has expired. Please change your password.");
    // The change dialog opens on status 110 with the user's id filled in. After the change the
    // login dialog stays open, and the second attempt with the new password succeeds.
    modalHost.script("CChgPassword", [](ui::FormDriver& d) {
        EXPECT_EQ(d.form().text(CChgPassword::kUserName), "U1");
        d.type(CChgPassword::kOldPassword, "Test@123")
            .type(CChgPassword::kNewPassword, "New@1234")
            .type(CChgPassword::kConfirmPassword, "New@1234")
            .click(1);
        waitForChange(d);
        EXPECT_TRUE(d.form().isFinished());
    });
    const int result = runLogin([](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        EXPECT_FALSE(d.form().isFinished());
        typeAndLogin(d, "U1", "New@1234");
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxShown("Your password has expired. Please change your password."));
    EXPECT_TRUE(boxShown("Password changed successfully"));
    ASSERT_EQ(requestsWith("LoginData=1005").size(), 1u);
    // Field 3 of the change request is the digest of the new password.
    EXPECT_EQ(requestsWith("LoginData=1005")[0].request.fields[3], digestOf("New@1234"));
    EXPECT_TRUE(isHandedOutSession(session())) << session();
    const std::string log = logText();
    // Neither password, nor either digest, may reach the log.
    for (const char* secret : {"Test@123", "New@1234"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(digestOf(secret)), std::string::npos) << secret;
    }
}

TEST_F(LoginDialogTest, BrowserPageStatusOpensThePageAndKeepsTheDialogAndTheSessionUsable)
{
    // Status 3 must leave the old stamp and trade host untouched, so a recognisable stamp is
    // seeded.
    CopyFixedText(g_Session.security_stamp, "OLD-STAMP");
    // One session for both logins, so the page's can be named.
    const std::string given = "5e55104a9e0c7d1f2b3a4c6d";
    // Field 6 of the reply gives the session id used by both logins, so the page address can be
    // written out in full.
    broker->setLoginField(6, given);
    broker->scriptLogin(3);
    const int result = runLogin([&](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        EXPECT_FALSE(d.form().isFinished());
        EXPECT_STREQ(g_Session.security_stamp, "OLD-STAMP");
        EXPECT_STREQ(g_Config.Trade_Host, "127.0.0.1");
        EXPECT_EQ(d.form().text(CLogin::kPassword), "");
        // Status 3 is not counted as a failed attempt: the count stays 0 and the password edit is
        // cleared.
        EXPECT_EQ(static_cast<CLogin&>(d.form()).attempts(), 0);
        typeAndLogin(d, "U1", "Test@123"); // the next attempt still reaches the server
    });
    EXPECT_EQ(result, 1);
    const auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The address passed to the shell is the login page with `LoginData=1002`, the user, the
    // session and the page's own address, then the client code.
    const std::string web = "http://127.0.0.1:" + std::to_string(broker->httpPort());
    EXPECT_EQ(calls[0].target,
              web + "/qtrade/qlogin.exe?LoginData=1002|U1|" + given + "|" + web + "/qtrade/qlogin.exe&ClientUserId=ABC12");
}

// The page of status 3 carries the session id: the desktop's opener gets a
// private page that forwards to it, never the id in its arguments.
TEST_F(LoginDialogTest, BrowserPageStatusKeepsTheSessionIdOutOfTheOpenersArguments)
{
    // Records what the desktop shell's opener is asked to do; `calls(1)` waits for one call.
    opener::StandInOpener standIn;
    pf::DesktopShell desktop;
    broker->scriptLogin(3);
    modalHost.script("CLogin", [](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        d.form().finish(2);
    });
    CLogin dlg(desktop, &host);
    EXPECT_EQ(ui::modalHost().run(dlg), 2);
    const std::vector<std::string> calls = standIn.calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].find(session()), std::string::npos) << calls[0];
    // The forwarding page's mode and content are pinned, and the session id appears only inside
    // the page, not in the opener's arguments.
    EXPECT_EQ(standIn.pageMode(0), "600");
    const std::string web = "http://127.0.0.1:" + std::to_string(broker->httpPort());
    EXPECT_EQ(standIn.page(0),
              pf::forwardingPage(web + "/qtrade/qlogin.exe?LoginData=1002|U1|" + session() + "|" + web
                                 + "/qtrade/qlogin.exe&ClientUserId=ABC12"));
}

// Server text that the log keeps stays on its own line: a line break in it
// cannot forge a line of the program's own.
TEST_F(LoginDialogTest, ALineBreakInServerTextCannotForgeALogLine)
{
    // Field 37 is the login message, which the log keeps. It carries CR, LF and an ESC sequence.
    broker->setLoginField(37, "Welcome\r\nForged - Vortanex is shutdown properly\x1b[2J");
    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); }), 1);
    const std::string log = logText();
    // Each of CR, LF and ESC becomes one space: "\r\n" gives two spaces, and "properly\x1b[2J"
    // gives "properly [2J".
    EXPECT_NE(log.find("Welcome  Forged - Vortanex is shutdown properly [2J"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nForged"), std::string::npos);
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// With an encrypted session the page's request is Base64, whose '+', '/'
// and '=' would be read back wrongly in a query: they travel encoded.
TEST_F(LoginDialogTest, BrowserPageStatusOfAnEncryptedSessionEncodesTheRequestInTheAddress)
{
    // With encryption on, status 4 also opens the page. Its query is the request Base64-encoded
    // and then percent-encoded.
    broker->setEncryption(1);
    broker->scriptLogin(4);
    runLogin([&](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        if (!d.form().isFinished())
            d.form().finish(2);
    });
    const auto calls = shell.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string web = "http://127.0.0.1:" + std::to_string(broker->httpPort());
    const std::string head = web + "/qtrade/qlogin.exe?";
    // `rfind` at position 0 is a starts-with check on the address.
    ASSERT_EQ(calls[0].target.rfind(head, 0), 0u) << calls[0].target;
    const std::string query = calls[0].target.substr(head.size());
    EXPECT_EQ(query.find_first_of("+/="), std::string::npos) << query;
    // Decoding reverses the two steps: percent-decoding first, then Base64, which must give the
    // same request text status 3 sends.
    const QByteArray base64 = QByteArray::fromPercentEncoding(QByteArray::fromStdString(query));
    EXPECT_EQ(QByteArray::fromBase64(base64).toStdString(),
              "LoginData=1002|U1|" + session() + "|" + web + "/qtrade/qlogin.exe&ClientUserId=ABC12");
}

TEST_F(LoginDialogTest, RepeatStatusIsBoundedAndThenFails)
{
    // One repeat status, then a normal reply. The repeat sends the login again (2 requests)
    // without new encryption details (1 request).
    broker->scriptLogin(2);
    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); }), 1);
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 2u);
    EXPECT_EQ(requestsWith("ED=19").size(), 1u) << "a repeat asks no new encryption details";

    broker->clearRequests();
    g_EncryptionDetailsFlag = 0;
    // Ten repeats, more than the bound allows: the dialog stops after `1 + kMaxLoginRepeats` login
    // requests. It then shows the failure box and counts a single attempt.
    for (int i = 0; i < 10; ++i)
        broker->scriptLogin(2);
    CLogin* login = nullptr;
    runLogin([&](ui::FormDriver& d) {
        login = &static_cast<CLogin&>(d.form());
        typeAndLogin(d, "U1", "Test@123");
        EXPECT_FALSE(d.form().isFinished());
        EXPECT_EQ(login->attempts(), 1);
        d.form().finish(2);
    });
    EXPECT_EQ(requestsWith("LoginData=3000").size(), 1u + login::kMaxLoginRepeats);
    EXPECT_TRUE(boxShown("Login could not be completed. Please try again."));
}

TEST_F(LoginDialogTest, HttpFailuresShowTheirMessages)
{
    struct Case {
        tb::HttpFault fault;
        const char* text;
        const char* caption;
    };
    // Two faults on the login path: a status 500, and a reply with an empty body.
    tb::HttpFault e500;
    e500.status = 500;
    tb::HttpFault empty;
    empty.emptyBody = true;
    const Case cases[] = {
        {e500, "Internet Connectivity Error [500]. Pls contact System Administrator", "Internet Error"},
        {empty, "Unknown Internet Error", "Vortanex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With the flag set the encryption-details exchange is skipped, so the armed fault meets
        // only the login request.
        g_EncryptionDetailsFlag = 1; // only the login itself meets the fault
        broker->armFault("/qtrade/qlogin.exe", c.fault);
        runLogin([](ui::FormDriver& d) {
            typeAndLogin(d, "U1", "Test@123");
            d.form().finish(2);
        });
        ASSERT_FALSE(prompter.asks().empty());
        EXPECT_EQ(prompter.asks().back().text, c.text);
        // The caption differs by fault: "Internet Error" for the status and "Vortanex" for the
        // empty body.
        EXPECT_EQ(prompter.asks().back().caption, c.caption);
    }
}

TEST_F(LoginDialogTest, ClientCountOfTheReplySizesTheTableOrRefusesTheLogin)
{
    // Field 18 is the client count. A value of 5 sizes the client table to five entries with none
    // in use.
    broker->setLoginField(18, "5");
    EXPECT_EQ(runLogin([](ui::FormDriver& d) { typeAndLogin(d, "U1", "Test@123"); }), 1);
    EXPECT_EQ(g_Session.client_count, 5);
    EXPECT_EQ(g_Session.clients_in_use, 0);

    // A count of -1 refuses the login: the dialog stays open, the clients table stays empty and a
    // box explains why.
    broker->setLoginField(18, "-1");
    g_EncryptionDetailsFlag = 0;
    const int result = runLogin([](ui::FormDriver& d) {
        typeAndLogin(d, "U1", "Test@123");
        EXPECT_FALSE(d.form().isFinished());
        d.form().finish(2);
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(g_Session.clients.empty());
    EXPECT_TRUE(boxShown("Invalid client details received. Pls contact System Administrator"));
}

// A user who types as soon as the dialog shows types the id (the password in
// the unlock mode, whose id is given): real key presses to whatever has the
// focus.
TEST_F(LoginDialogTest, TypingAtOnceGoesIntoTheIdOrIntoThePasswordWhenTheIdIsGiven)
{
    // The user id is preset so the unlock mode has an id to show. That mode must put the focus on
    // the password edit.
    CopyFixedText(pv_user_info.user_id, "U1");
    for (const bool unlock : {false, true}) {
        SCOPED_TRACE(unlock ? "unlock" : "login");
        CLogin login(shell, &host, nullptr);
        login.setUnlockMode(unlock);
        login.prepare();
        login.show();
        login.activateWindow();
        // Showing and activating take effect through the event loop, so the test waits until some
        // widget holds the focus.
        ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() != nullptr; }));
        // A null widget sends the key presses to whatever widget has the focus, as a real keyboard
        // would.
        QTest::keyClicks(nullptr, QStringLiteral("Ab1"));
        if (unlock) {
            EXPECT_EQ(login.text(CLogin::kUserId), "U1");
            EXPECT_EQ(login.text(CLogin::kPassword), "Ab1");
        } else {
            EXPECT_EQ(login.text(CLogin::kUserId), "Ab1");
            EXPECT_EQ(login.text(CLogin::kPassword), "");
        }
        login.hide();
    }
}

// A server that takes its time: the exchange runs off the UI thread, which
// goes on serving events while the dialog shows the progress; Cancel
// abandons the exchange at once and the late reply changes nothing; the next
// try logs in. Table: the encryption-details step and the login itself.
TEST_F(LoginDialogTest, SlowLoginShowsProgressAndCancelAbandonsIt)
{
    struct Case {
        const char* name;
        const char* path;
    };
    // The slow reply is armed once on the encryption-details path and once on the login path.
    const Case cases[] = {{"encryption details", "/qtrade/qencdet.exe"}, {"login", "/qtrade/qlogin.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the user record makes the empty-session check after Cancel meaningful.
        pv_user_info = UserInfoRecord{};
        tb::HttpFault slow;
        slow.delayMs = 60 * 1000;
        broker->armFault(c.path, slow);
        const int result = runLogin([&](ui::FormDriver& d) {
            d.type(CLogin::kUserId, "U1").type(CLogin::kPassword, "Test@123").click(1);
            auto& login = static_cast<CLogin&>(d.form());
            ASSERT_TRUE(login.isExchangeBusy());
            // The UI thread is free: a timer posted now fires while the server waits.
            bool served = false;
            QTimer::singleShot(0, [&served] { served = true; });
            // The timer can fire only if the UI thread runs events while the exchange waits on the
            // server.
            ASSERT_TRUE(ui::UiThread::pumpUntil([&] { return served; }, 5000));
            // Waiting until the broker holds the request ensures Cancel comes while the exchange
            // is in flight, not before it starts.
            ASSERT_TRUE(broker->waitForRequest(
                [&](const tb::RecordedRequest& r) { return r.path == c.path; }, 10000));
            EXPECT_TRUE(login.isVisible(CLogin::kProgress));
            EXPECT_EQ(login.text(CLogin::kProgress).rfind("Logging in", 0), 0u) << login.text(CLogin::kProgress);
            EXPECT_EQ(login.text(2), "Cancel");
            EXPECT_FALSE(login.isEnabled(1));
            EXPECT_FALSE(login.isEnabled(CLogin::kUserId));

            // Button 2 reads "Cancel" during the exchange and "Exit" again afterwards. Cancelling
            // leaves the typed id and an empty session id.
            d.click(2); // Cancel: the exchange is abandoned, the dialog stays
            EXPECT_FALSE(login.isExchangeBusy());
            EXPECT_FALSE(d.form().isFinished());
            EXPECT_FALSE(login.isVisible(CLogin::kProgress));
            EXPECT_EQ(login.text(2), "Exit");
            EXPECT_TRUE(login.isEnabled(1));
            EXPECT_EQ(login.text(CLogin::kUserId), "U1") << "nothing typed is lost";
            EXPECT_STREQ(pv_user_info.session_id, "");

            typeAndLogin(d, "U1", "Test@123"); // the next try goes through
        });
        EXPECT_EQ(result, 1);
        EXPECT_STRNE(pv_user_info.session_id, "");
        // Neither the cancel nor the abandoned late reply may show any box.
        EXPECT_TRUE(prompter.asks().empty()) << prompter.asks().front().text;
        broker->clearRequests();
        // Resets both so the second case starts with no requests recorded and fetches the
        // encryption details again.
        g_EncryptionDetailsFlag = 0;
    }
}

TEST_F(LoginDialogTest, ExitAsksBeforeQuitting)
{
    // The first question is answered with the queued No, so the dialog stays open. The second Exit
    // click gets the default answer and quits.
    prompter.queueAnswer(7); // No
    const int result = runLogin([](ui::FormDriver& d) {
        d.click(2);
        EXPECT_FALSE(d.form().isFinished());
        d.click(2); // Yes (the first button)
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(prompter.asks().at(0).text, "Do you want to Quit from this Application");
    // The question is pinned as Yes/No, which the queued answer relies on.
    EXPECT_EQ(prompter.asks().at(0).buttons, ui::Buttons::YesNo);
}

} // namespace

} // namespace test_login_dialog
} // namespace logintest

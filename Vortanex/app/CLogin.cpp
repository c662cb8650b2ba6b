/*
 * Runs the login dialog. It reads the id, password and token, checks them, hashes the password and
 * sends the login through a DialogExchange, which runs the work off the UI thread and then calls a
 * completion on it. Every network step first obtains encryption details once per attempt, tracked
 * by g_EncryptionDetailsFlag, and cancels and failed attempts reset that flag. loginReply branches
 * on the reply status to success (first fetching client services unless the user type is 'V'), a
 * repeat, a browser login page or failureTail, which counts attempts. Login Help runs password and
 * security-key recovery on a separate worker that reaches back to the UI thread for boxes and
 * forms.
 */
#include "app/CLogin.h"

#include "app/base/AppSettings.h"
#include "app/CAuthClientDet.h"
#include "app/CChgPassword.h"
#include "app/DialogExchange.h"
#include "app/base/ConfigFile.h"
#include "app/base/SmallUtilities.h"
#include "app/base/ActivityStamp.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "frame/LoginHost.h"
#include "app/base/MachineDetails.h"
#include "app/base/Md5.h"
#include "app/base/MessageBox.h"
#include "app/base/ProgramPaths.h"
#include "app/base/SeException.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "server/CompanionLists.h"
#include "server/ExchangeCancel.h"
#include "server/RequestServer.h"
#include "server/ServerRequests.h"

#include "pf/shell.h"
#include "pf/text_contrast.h"
#include "ui/modal_host.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"
#include "server/OffUiExchange.h"

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <system_error>

namespace login_detail {
namespace {

// The contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b)
{
    // The colours' 0-255 channels are turned into luminances first; the ratio is then taken of
    // those two values.
    return pf::contrastRatio(pf::relativeLuminance(a.red(), a.green(), a.blue()),
                             pf::relativeLuminance(b.red(), b.green(), b.blue()));
}

ui::FormSpec loginSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CLogin::kTemplateId;
    spec.name = "CLogin";
    spec.caption = "Login Details";
    // Sized to the texts at the default font: the labels and the access-code
    // button were cut at the template's widths.
    spec.width = 290;
    spec.height = 150;
    // Ids 1 and 2 are the Login and Exit commands wired in the constructor. The kProgress label
    // along the bottom is hidden until an exchange runs.
    spec.controls = {
        {CLogin::kPicture, ControlKind::Button, "", {10, 8, 60, 40}},
        {CLogin::kUserIdRadio, ControlKind::Radio, "User Id", {80, 10, 60, 10}, {}, 1},
        {CLogin::kNickNameRadio, ControlKind::Radio, "Nick Name", {145, 10, 70, 10}, {}, 1},
        {CLogin::kIdLabel, ControlKind::Label, login::kUserIdLabel, {80, 26, 100, 12}},
        {CLogin::kUserId, ControlKind::Edit, "", {185, 26, 95, 12}, ui::EditRules{false, 25, {}, false}},
        {CLogin::kPasswordLabel, ControlKind::Label, "Password :", {80, 44, 100, 12}},
        {CLogin::kPassword, ControlKind::Password, "", {185, 44, 95, 12}},
        {CLogin::kTokenLabel, ControlKind::Label, "Token / AccessCode :", {80, 62, 100, 12}},
        {CLogin::kToken, ControlKind::Edit, "", {185, 62, 95, 12}},
        {1, ControlKind::DefaultButton, "Login", {80, 86, 50, 14}},
        {2, ControlKind::Button, "Exit", {135, 86, 50, 14}},
        {CLogin::kLoginHelp, ControlKind::Button, "Login Help", {80, 108, 75, 14}},
        {CLogin::kAccessCode, ControlKind::Button, "Generate Access Code", {160, 108, 120, 14}},
        {CLogin::kProgress, ControlKind::Label, "", {10, 128, 270, 10}},
    };
    return spec;
}

// Turns the field named by a failed input check into the control that gets the focus. Any other
// field, the id included, falls to the user id edit.
int focusId(login::Field field)
{
    switch (field) {
    case login::Field::Password: return CLogin::kPassword;
    case login::Field::Token: return CLogin::kToken;
    default: return CLogin::kUserId;
    }
}

void wipe(std::string& secret)
{
    // The characters are overwritten with zeros before the clear, because clear alone only sets
    // the length to zero and leaves the old bytes in the buffer.
    secret.assign(secret.size(), '\0');
    secret.clear();
}

void info(std::string_view text)
{
    MyMessageBox(text, kProductCaption, MsgOk | MsgIconInformation);
}

void exclaim(std::string_view text)
{
    MyMessageBox(text, kProductCaption, MsgOk | MsgIconWarning);
}

constexpr const char* kQuitQuestion = "Do you want to Quit from this Application";

// What the user is told when the encryption-details step failed; no text
// when it was cancelled or its own box has been shown ("Invalid Credential").
struct Explanation {
    std::string text;
    std::string caption; // empty: the product's
};

// Checks run in this order: cancel, proxy 407, any other non-200 code, no reply, then the status.
// For example, http 200 with a reply whose status is 5 and whose message is empty ends with the
// generic invalid-response text.
Explanation explainDetailsFailure(const EncryptionDetailsOutcome& o)
{
    if (o.cancelled)
        return {};
    if (o.http == 407)
        return {"Proxy Authentication Failed", "Internet Error"};
    if (o.http != 200)
        return {InternetErrorText(o.http), "Internet Error"};
    if (!o.replied)
        return {"Unknown Internet Error", {}};
    if (o.hasStatus && o.status == 1)
        return {};
    if (o.hasStatus && !o.message.empty())
        return {o.message, {}};
    return {"Error : Invalid response received for your request.", {}};
}

void explain(const Explanation& e)
{
    // An empty text shows no box. An empty caption uses the plain OK box; otherwise an information
    // box with that caption is shown.
    if (e.text.empty())
        return;
    if (e.caption.empty())
        MsgBoxOk(e.text);
    else
        MsgBoxInfoCaption(e.text, e.caption);
}

// The encryption-details step when this attempt has not had it; false, with
// what to tell the user, when it failed. Nothing else of the login (the
// password above all) is sent before it has succeeded.
bool encryptionDetails(ExchangeCancel* cancel, Explanation& failure)
{
    // A nonzero flag means this attempt already has the details. The flag is read atomically
    // because exchange threads and the help worker call this.
    if (g_EncryptionDetailsFlag.load() != 0)
        return true;
    EncryptionDetailsOutcome outcome;
    if (GetEncryptionKeyDetails(cancel, &outcome) != 0) {
        WriteLog(0, "Unable to get Encryption Details..");
        failure = explainDetailsFailure(outcome);
        return false;
    }
    // The flag is set only after success, so a failed fetch is tried again on the next request.
    g_EncryptionDetailsFlag = 1;
    return true;
}

// The checks every recovery reply goes through; false when the exchange ends
// (after its message, or silently for a failed status where `silentHttp`).
bool recoveryReplyOk(int http, const std::string& reply, std::vector<std::string>& fields, bool silentHttp)
{
    if (http == 407) {
        MsgBoxOk("Proxy Authentication Failed");
        return false;
    }
    // silentHttp hides only the box for non-407 codes; a proxy failure is always reported.
    if (http != 200) {
        if (!silentHttp)
            MsgBoxOk(InternetErrorText(http));
        return false;
    }
    if (reply.empty()) {
        info(login::kNoResponseText);
        return false;
    }
    fields = login::SplitFields(reply);
    // At least three fields are required, because every caller indexes fields[0], fields[1] and
    // fields[2] directly after a true return.
    if (fields.size() < 3) {
        info(login::IncompleteResponseText(reply));
        return false;
    }
    return true;
}

} // namespace
} // namespace login_detail

CLogin::CLogin(pf::Shell& shell, LoginHost* host, QWidget* parent)
    : ui::Form(login_detail::loginSpec(), parent), m_shell(shell), m_host(host)
{
    onClick(1, [this] { OnOK(); });
    onClick(2, [this] { OnCancel(); });
    onClick(kUserIdRadio, [this] { setIdMode(false); });
    onClick(kNickNameRadio, [this] { setIdMode(true); });
    onClick(kLoginHelp, [this] { OnLoginHelp(); });
    onClick(kAccessCode, [this] { GenerateAccessCode(); });
    // The tooltip is set on the access-code button only.
    if (QWidget* b = control(kAccessCode))
        b->setToolTip(QStringLiteral("Generate Acces Code"));
    // When this single-shot timer fires, OnTimer gives the help controls back their enabled state.
    m_accessTimer = new QTimer(this);
    m_accessTimer->setSingleShot(true);
    connect(m_accessTimer, &QTimer::timeout, this, [this] { OnTimer(kAccessCodeTimer); });
    showControl(kProgress, false);
    // The exchange reports each busy change to setExchangeControls, which also drives the progress
    // label and its timer.
    m_exchange = std::make_unique<DialogExchange>([this](bool busy) { setExchangeControls(busy); });
    // While an exchange is busy, each one-second tick adds one to the seconds shown after the
    // progress text.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(1000);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        ++m_progressSeconds;
        showProgress();
    });
}

CLogin::~CLogin()
{
    // An exchange still running is abandoned and collected; the help worker
    // may be waiting for the UI thread (a box or a dialog): serve it until it
    // has finished, then collect it.
    m_exchange.reset();
    if (m_worker.joinable()) {
        // The wait pumps UI events so the worker's calls onto the UI thread are served. It returns
        // once m_workerDone is set or after 600000 ms (ten minutes), and the join follows either
        // way.
        ui::UiThread::pumpUntil([this] { return m_workerDone.load(); }, 10 * 60 * 1000);
        m_worker.thread().join();
    }
}

bool CLogin::isExchangeBusy() const
{
    // Also false after the destructor has reset m_exchange.
    return m_exchange && m_exchange->busy();
}

void CLogin::showProgress()
{
    // For example, "Logging in (3 s)" after three ticks.
    setText(kProgress, m_progressText + " (" + std::to_string(m_progressSeconds) + " s)");
}

void CLogin::setExchangeControls(bool busy)
{
    // In unlock mode the other inputs stay disabled from onInit, so only the password and Login
    // are toggled; otherwise every input and button except Exit is toggled.
    if (m_unlock) {
        enable(kPassword, !busy);
        enable(1, !busy);
    } else {
        for (int id : {kUserId, kPassword, kToken, kUserIdRadio, kNickNameRadio, kLoginHelp, kAccessCode, 1})
            enable(id, !busy);
    }
    // Exit stays usable: while the exchange runs it cancels it.
    setText(2, busy ? "Cancel" : "Exit");
    enable(2, true);
    showControl(kProgress, busy);
    if (busy) {
        // Each new exchange starts its count at zero.
        m_progressSeconds = 0;
        showProgress();
        m_progressTimer->start();
    } else {
        m_progressTimer->stop();
        setText(kProgress, "");
    }
}

void CLogin::runExchange(const std::string& progress, std::function<void(ExchangeCancel&)> work,
                         std::function<void()> done)
{
    m_progressText = progress;
    // When run refuses the work, the user sees an unknown internet error and the progress text set
    // above is simply unused.
    if (!m_exchange->run(std::move(work), std::move(done)))
        MsgBoxOk("Unknown Internet Error");
}

void CLogin::cancelExchange()
{
    m_exchange->cancel();
    // What the cancelled exchange got so far is not trusted: the next attempt
    // asks for the encryption details again.
    g_EncryptionDetailsFlag = 0;
    focus(kPassword);
}

void CLogin::onInit()
{
    // A missing or unreadable picture gives a null pixmap. The code then measures contrast against
    // the window colour and leaves the palette alone.
    const QPixmap background(QString::fromStdString((ProgramPaths().graphics() / "Vivazired.oze").string()));
    // The labels' dark blue (0x804000 as 0x00BBGGRR) where it reads on what
    // lies behind them; on a dark look without a light picture they take the
    // look's own text colour instead.
    const QColor behind = background.isNull() ? palette().color(QPalette::Window)
                                              : background.toImage()
                                                    .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                    .pixelColor(0, 0);
    // behind is the picture averaged to one pixel by the smooth 1x1 scale, or the window colour
    // when there is no picture; the blue is judged against it with a 4.5 threshold.
    const QColor blue(0x00, 0x40, 0x80);
    const QColor labels =
        login_detail::contrastRatio(blue, behind) >= 4.5 ? blue : palette().color(QPalette::WindowText);
    // kPicture is a button, but it takes the same text colour as the labels.
    for (int id : {kIdLabel, kPasswordLabel, kTokenLabel, kPicture})
        if (QWidget* w = control(id))
            w->setStyleSheet(QStringLiteral("color: %1;").arg(labels.name()));
    // A pixmap brush on Window paints the picture as the dialog's background.
    if (!background.isNull()) {
        QPalette p = palette();
        p.setBrush(QPalette::Window, background);
        setPalette(p);
    }
    // The user id kind is preset here; restoring a nick name below switches the radios again.
    setChecked(kUserIdRadio, true);
    WriteLog(0, std::string("Build Number ") + kBuildText);
    // Unlock mode fixes the id to the logged-in user's and hides help, the access code and the
    // picture. It returns before the local address and the last id are touched.
    if (m_unlock) {
        setText(kUserId, FixedTextView(pv_user_info.user_id));
        for (int id : {kUserId, kToken, kUserIdRadio, kNickNameRadio})
            enable(id, false);
        for (int id : {kLoginHelp, kAccessCode, kPicture})
            showControl(id, false);
        focus(kPassword);
        return;
    }
    // The local address is refreshed on every open; it goes into the login, access-code and
    // forgot-password requests.
    CopyFixedText(pv_user_info.local_address, login::LocalAddressText());
    if (!m_lastId.empty()) {
        // setIdMode comes first because it clears the id edit; the saved id is written after it.
        setIdMode(m_lastIdIsNickName);
        setText(kUserId, m_lastId);
    }
    // Typing starts at once: in the id, or in the password when the id is
    // already there.
    focus(text(kUserId).empty() ? kUserId : kPassword);
}

void CLogin::setIdMode(bool nickName)
{
    // The label text is what loginAttempt and readHelpInput turn into the id kind, so this label,
    // not the radios, decides what is sent.
    setText(kIdLabel, nickName ? login::kNickNameLabel : login::kUserIdLabel);
    setChecked(kNickNameRadio, nickName);
    setChecked(kUserIdRadio, !nickName);
    // All three edits are cleared, so an id typed for one kind is never sent as the other.
    setText(kUserId, "");
    setText(kPassword, "");
    setText(kToken, "");
    focus(kUserId);
}

// The id is kept. Login is enabled again because loginAttempt disabled it at the start of the
// attempt.
void CLogin::clearSecrets()
{
    setText(kPassword, "");
    setText(kToken, "");
    enable(1, true);
}

// Used by the help worker's recovery paths, which pass no cancel. A failure's explanation is shown
// here, before returning false.
bool CLogin::ensureEncryptionDetails(ExchangeCancel* cancel)
{
    login_detail::Explanation failure;
    if (login_detail::encryptionDetails(cancel, failure))
        return true;
    login_detail::explain(failure);
    return false;
}

// One login attempt as the exchange thread sees it: what it sends, and what
// came back.
struct CLogin::LoginJob {
    // Shared through a shared_ptr between the exchange's work and done callbacks, so it lives
    // until both have run. The destructor wipes the digest and the reply whichever path ends the
    // job.
    std::string id;
    std::string digest;
    std::string token;
    // 1 for a user id and 2 for a nick name, as loginAttempt stores it.
    int idKind = 0;
    // How many times the server has asked for this login to be repeated.
    int repeat = 0;
    // LoadUserConfigDetails' result; loginSucceeded skips saving settings only when it is 1.
    int userFile = 0;
    bool detailsFailed = false;
    login_detail::Explanation detailsFailure;
    int http = -1;
    std::string reply;
    ~LoginJob()
    {
        login_detail::wipe(digest);
        login_detail::wipe(reply);
    }
};

void CLogin::Login()
{
    loginAttempt(0);
}

void CLogin::loginAttempt(int repeat)
{
    try {
        // Login is disabled first so a second press cannot start a parallel attempt. Each early
        // return turns it back on, and clearSecrets or a finished dialog does so after the reply.
        enable(1, false);
        const std::string id = login::Trim(text(kUserId));
        std::string password = text(kPassword);
        const std::string token = text(kToken);
        const int idKind = login::IdKindOfLabel(text(kIdLabel));
        if (const auto problem = login::CheckLoginInput(idKind, id, password, token)) {
            MsgBoxOk(problem->message);
            enable(1, true);
            focus(login_detail::focusId(problem->focus));
            login_detail::wipe(password);
            return;
        }
        // unlockStep does the whole unlock with the checked id and password; no exchange is
        // started here.
        if (m_unlock) {
            unlockStep(id, password);
            login_detail::wipe(password);
            return;
        }
        // The id is stored in pv_user_info on the UI thread before the exchange starts. Its kind
        // picks user_id or nick_name, and any other kind stores neither.
        pv_user_info.id_kind = static_cast<short>(idKind);
        if (idKind == 1)
            CopyFixedText(pv_user_info.user_id, id);
        else if (idKind == 2)
            CopyFixedText(pv_user_info.nick_name, id);

        auto job = std::make_shared<LoginJob>();
        job->id = id;
        job->token = token;
        job->idKind = idKind;
        job->repeat = repeat;
        // Only the digest goes to the worker; the typed password is wiped right after hashing.
        HashPassword(password, job->digest);
        login_detail::wipe(password);
        job->userFile = LoadUserConfigDetails(id);
        runExchange(
            "Logging in",
            [job](ExchangeCancel& cancel) {
                // Runs on the exchange's thread. A failure only marks the job, and loginReply
                // shows the explanation on the UI thread.
                if (!login_detail::encryptionDetails(&cancel, job->detailsFailure)) {
                    job->detailsFailed = true;
                    return;
                }
                WriteLog(0, formatText("Encrypt=[%d]", g_EncryptionDetailsFlag.load()));
                std::string request = login::BuildLoginRequest(
                    job->id, job->digest, FixedTextView(pv_user_info.local_address), job->token, job->idKind,
                    DeviceIdInRequest(), FixedTextView(g_Session.security_stamp));
                // The digest is no longer needed once it is in the request.
                login_detail::wipe(job->digest);
                long length = 0;
                if (request.empty()) {
                    // Said, not left to a password box cleared without a word.
                    job->detailsFailed = true;
                    job->detailsFailure = {"The login request is longer than the broker reads, and was not sent. "
                                           "Please contact System Administrator.",
                                           "Login"};
                }
                if (!request.empty()) {
                    // From here the broker may start a session, which the end logs out.
                    SetBrokerSession(BrokerSession::LoginReplyOut);
                    // Request code 3000. The cancel token lets Exit/Cancel break off the wait, and
                    // the http code and reply land in the job.
                    job->http = RequestServer(pv_user_info.encrypt, 3000, request, job->reply, length, &cancel);
                }
                login_detail::wipe(request);
            },
            [this, job] { loginReply(job); });
    } catch (...) {
        // Any exception before the exchange starts is logged and Login is enabled again.
        LogCaught("CLogin::Login");
        enable(1, true);
    }
}

void CLogin::loginReply(const std::shared_ptr<LoginJob>& job)
{
    // Details failures clear the password and token and end the attempt without counting it in
    // failureTail.
    if (job->detailsFailed) {
        login_detail::explain(job->detailsFailure);
        clearSecrets();
        return;
    }
    const int http = job->http;
    login::LoginReply parsed;
    // -1 stands for no usable status. Transport failures keep it and fall through to failureTail.
    int status = -1;
    if (http == 407) {
        MsgBoxInfoCaption("Proxy Authentication Failed", "Internet Error");
    } else if (http != 200) {
        MsgBoxInfoCaption(InternetErrorText(http),
                          "Internet Error");
    } else if (job->reply.empty()) {
        MsgBoxOk("Unknown Internet Error");
    } else {
        parsed = login::ApplyLoginReply(job->reply);
        status = parsed.status;
        // The broker answered: a session exists when it gave one.
        SetBrokerSession(FixedTextView(pv_user_info.session_id).empty() ? BrokerSession::None
                                                                          : BrokerSession::Started);
        // Fewer than three fields and no status gives the generic error box; status stays -1, so
        // the attempt fails.
        if (parsed.fieldCount < 3 && status == -1) {
            // No status the login can act on (an error page, a cut reply).
            WriteLog(0, "Login reply without a status");
            MsgBoxOk("Error : Invalid response received for your request.");
        } else if (parsed.fieldCount >= 3 && status != 0 && status != 2 && status != 3 && status != 4) {
            if (status == 109 || status == 6002)
                MsgBoxOk("Invalid Credential");
            else
                MsgBoxInfo(parsed.message);
        }
        // A reply that sized the client table impossibly cannot log in:
        // the views would work on a table that does not exist.
        if (parsed.clientTableRefused && (status == 0 || status == 2 || status == 4)) {
            MsgBoxOk("Invalid client details received. Pls contact System Administrator");
            status = -1;
        }
        // As with the client table, an accepted status is turned to -1 here, so the switch below
        // treats the reply as a failure.
        if (parsed.userIdRefused && (status == 0 || status == 2 || status == 4)) {
            WriteLog(0, "Login reply's user id is not a plain name; login refused");
            MsgBoxOk("Invalid user id received. Pls contact System Administrator");
            status = -1;
        }
    }
    // The reply is wiped as soon as it has been parsed.
    login_detail::wipe(job->reply);
    m_lastStatus = status;

    switch (status) {
    case 0:
        // For user type 'V', loginSucceeded runs at once without servicesRan. For others the
        // services request runs first, and its completion stores the counter and finishes the
        // login.
        if (pv_user_info.user_type != 'V') {
            const int counter = parsed.servicesCounter;
            GetClientServicesDet([this, job, counter] {
                g_Config.Services_Counter = counter;
                loginSucceeded(*job, true);
            });
            return;
        }
        loginSucceeded(*job, false);
        return;
    case 2:
        // The server asks for the same login again; a server that keeps
        // asking must not hold the dialog for ever.
        if (job->repeat >= login::kMaxLoginRepeats) {
            WriteLog(0, formatText("Login repeated %d times without an answer; given up", job->repeat));
            MsgBoxOk("Login could not be completed. Please try again.");
            failureTail(status);
            return;
        }
        loginAttempt(job->repeat + 1);
        return;
    case 3:
    case 4: {
        // Statuses 3 and 4 open the login page in the browser. With encryption on, the query is
        // encrypted and then URL-encoded. A failed encryption or a refused open is only logged.
        std::string query = login::BuildBrowserLoginText(parsed.pageAddress);
        bool open = true;
        if (pv_user_info.encrypt != 0) {
            std::string encoded;
            open = EncryptRequest(query, encoded);
            // Base64 carries '+', '/' and '=': encoded so the page reads them back.
            query = UrlEncode(encoded, true);
        }
        const std::string url = std::string(FixedTextView(g_Config.Redirect_Url)) + "/qtrade/qlogin.exe?" + query;
        if (!open || !m_shell.openUrl(url, pf::ShowMode::Normal))
            WriteLog(0, "Could not open the login page");
        // Status 4 also completes the login and closes the dialog with 1. Status 3 leaves the
        // dialog open with the secrets cleared.
        if (status == 4) {
            if (successTail())
                finish(1);
            return;
        }
        // The session stays usable: the next attempt needs it.
        clearSecrets();
        return;
    }
    default:
        failureTail(status);
        return;
    }
}

void CLogin::loginSucceeded(const LoginJob& job, bool servicesRan)
{
    // A login the server had repeated saves the settings as well.
    if (job.userFile != 1 || servicesRan || job.repeat > 0)
        SaveSettings();
    WriteLog(0, LoginFlags());
    // Flag 62 equal to 'N' shows the nominee notice. Flag 1 equal to '1' shows the risk disclosure
    // unless the session records it as accepted with "Y". Both need a host.
    if (LoginFlagAt(62) == 'N' && m_host)
        m_host->showNomineeNotice();
    if (LoginFlagAt(1) == '1' && FixedTextView(g_Session.risk_accepted) != "Y" && m_host)
        m_host->showRiskDisclosure();
    // successTail always returns true here, so a successful login always closes the dialog with 1.
    if (successTail())
        finish(1);
}

// Clears the host's unlock dialog and updates its profile and feedback buttons. Without a host it
// still reports success.
bool CLogin::successTail()
{
    if (m_host) {
        m_host->clearUnlockDialog();
        m_host->updateProfileButton(1, 1);
        m_host->setFeedbackButtonPopup(1);
    }
    return true;
}

bool CLogin::failureTail(int status)
{
    // On the third failure m_attempts is 3. OnCancel then skips its quit question, because that is
    // asked only while m_attempts is 2 or less, and closes the dialog with 2.
    ++m_attempts;
    if (m_attempts >= 3) {
        OnCancel();
        return false;
    }
    // Status 60041 closes the dialog with 2. Status 110 runs the change-password form modally for
    // the stored user id.
    if (status == 60041) {
        finish(2);
    } else if (status == 110) {
        CChgPassword change{std::string(FixedTextView(pv_user_info.user_id))};
        ui::modalHost().run(change);
    }
    clearSecrets();
    // The flag reset makes the next attempt fetch the encryption details again.
    g_EncryptionDetailsFlag = 0;
    return false;
}

void CLogin::OnOK()
{
    // Covers Enter, which reaches OnOK even while the Login button is disabled.
    if (isExchangeBusy())
        return; // Enter while the exchange runs
    try {
        Login();
    } catch (...) {
        WriteLog(0, "Exception while login ok");
        // Any exception from the login closes the dialog through the cancel path.
        OnCancel();
    }
    WriteLog(3, "Exit from Login ok");
}

void CLogin::OnCancel()
{
    // While an exchange runs, Exit acts as Cancel and the dialog stays.
    if (isExchangeBusy()) {
        cancelExchange();
        return;
    }
    if (m_helpBusy) {
        // The help worker still works on this dialog.
        WriteLog(0, "Login Help in progress; the dialog stays open");
        return;
    }
    // 6 is the Yes answer, and the default button is No. After three failed attempts the dialog
    // closes without asking.
    if (m_attempts <= 2
        && MyMessageBox(login_detail::kQuitQuestion, kProductCaption, MsgYesNo | MsgIconQuestion | MsgDefButton2) != 6)
        return;
    finish(2);
    if (m_host) {
        m_host->clearUnlockDialog();
        // Leaving the unlock dialog ends the application through the host.
        if (m_unlock)
            m_host->postForcedExit("Exit on the unlock dialog");
    }
}

void CLogin::GetClientServicesDet(std::function<void()> then)
{
    WriteLog(0, "Entry : CLogin::GetClientServicesDet");
    // Filled by the work on the exchange's thread and read by the completion on the UI thread.
    struct Reply {
        int http = -1;
        std::string text;
        std::vector<ServiceRecord>* services = nullptr;
    };
    auto reply = std::make_shared<Reply>();
    LoginHost* host = m_host;
    runExchange(
        "Getting the client services",
        [reply, host](ExchangeCancel& cancel) {
            // The services list is made current here too: it may have to be
            // downloaded first. Nothing else uses it while the login runs.
            reply->services = host ? host->currentServices() : nullptr;
            // A cancel here leaves http at -1; the completion logs it as a failed request and
            // continues.
            if (cancel.cancelled())
                return;
            long length = 0;
            // Request code 920.
            reply->http = RequestServer(pv_user_info.encrypt, 920, login::BuildServicesRequest(), reply->text, length,
                                        &cancel);
        },
        [reply, then = std::move(then)] {
            try {
                std::vector<ServiceRecord>* services = reply->services;
                // When the host has no list, the reply is applied to this empty local vector and
                // then dropped.
                std::vector<ServiceRecord> none;
                if (reply->http != 200) {
                    WriteLog(0, formatText("Client services request failed [%d]", reply->http));
                } else {
                    const login::ServicesOutcome outcome =
                        login::ApplyServicesReply(reply->text, services ? *services : none);
                    if (!outcome.message.empty()) {
                        if (outcome.plainBox)
                            MsgBoxOk(outcome.message);
                        else
                            MsgBoxStyle(outcome.message, MsgIconError);
                    }
                }
            } catch (...) {
                WriteLog(0, "Exception in GetClientServicesDet");
            }
            WriteLog(0, "Exit : CLogin::GetClientServicesDet");
            // then runs after every outcome, a failed request or an exception included, so the
            // login always goes on to loginSucceeded.
            then();
        });
}

// --- recovery ---------------------------------------------------------------

CLogin::HelpInput CLogin::readHelpInput() const
{
    // The password is copied out of the edit; each caller is responsible for wiping its copy.
    HelpInput in;
    in.id = login::Trim(text(kUserId));
    in.password = text(kPassword);
    in.idKind = login::IdKindOfLabel(text(kIdLabel));
    return in;
}

void CLogin::setHelpControls(bool on)
{
    // Unlike setExchangeControls, this also disables Exit, so the dialog cannot be left from its
    // buttons during help.
    for (int id : {kAccessCode, kLoginHelp, kUserId, kPassword, kToken, 1, 2})
        enable(id, on);
}

void CLogin::OnTimer(int timerId)
{
    if (timerId == kAccessCodeTimer)
        setHelpControls(true);
}

bool CLogin::checkRecoveryIdentity(const HelpInput& in)
{
    // The id is checked against its kind first; a bad id gets the "Invalid Credential" warning and
    // changes nothing.
    if (!login::RecoveryIdentityOk(in.idKind, in.id)) {
        login_detail::exclaim("Invalid Credential");
        return false;
    }
    // pv_user_info is written on the UI thread even when this runs on the help worker. The id kind
    // changes only for kinds 1 and 2.
    ui::UiThread::call([&in] {
        if (in.idKind == 1)
            CopyFixedText(pv_user_info.user_id, in.id);
        else if (in.idKind == 2)
            CopyFixedText(pv_user_info.nick_name, in.id);
        if (in.idKind == 1 || in.idKind == 2)
            pv_user_info.id_kind = static_cast<short>(in.idKind);
    });
    return true;
}

void CLogin::OnLoginHelp()
{
    // No help in unlock mode, and none while a previous help run is still busy.
    if (m_unlock || m_helpBusy)
        return;
    ui::MenuSpec menu;
    for (const auto& [id, caption] : {std::pair<int, const char*>{kForgotPassword, "Forgot Password"},
                                      {kForgotPasswordOtp, "Forgot Password with OTP"},
                                      {kForgotSecurityKey, "Forgot Security Key"},
                                      {kLostSecurityKey, "Lost/Damage Security Key"}}) {
        ui::MenuItem item;
        item.id = id;
        item.text = caption;
        menu.items.push_back(item);
    }
    QPoint at;
    if (QWidget* b = control(kLoginHelp))
        at = b->mapToGlobal(QPoint(0, b->height()));
    const int command = ui::prompter().pickMenuCommand(menu, at.x(), at.y());
    // Any other result, such as a dismissed menu, does nothing.
    if (command != kForgotPassword && command != kForgotPasswordOtp && command != kForgotSecurityKey
        && command != kLostSecurityKey)
        return;
    runHelp(command);
}

void CLogin::runHelp(int command)
{
    // m_helpBusy was false to get here, so the previous worker has finished its work and the join
    // is short.
    if (m_worker.joinable())
        m_worker.thread().join(); // the previous exchange has ended (not busy)
    // The inputs are read on the UI thread, so the worker never reads controls itself.
    m_helpInput = readHelpInput();
    // The inputs go off before the worker starts, so nothing can be typed or
    // pressed in between; the worker turns them back on when it ends.
    setHelpControls(false);
    m_helpBusy = true;
    m_workerDone = false;
    m_workerStarted = false;
    try {
        // The command picks the recovery path. m_resetMode is 1 for a plain reset and 2 for a
        // reset with OTP, and BuildForgotPasswordRequest receives it.
        m_worker.start(OffUiKind::Dialog, [this, command](ExchangeCancel&) {
            m_workerStarted = true;
            try {
                switch (command) {
                case kForgotPassword:
                    m_resetMode = 1;
                    ForgotPassword();
                    break;
                case kForgotSecurityKey: ForgotSecurityKey(1); break;
                case kLostSecurityKey: ForgotSecurityKey(2); break;
                case kForgotPasswordOtp:
                    m_resetMode = 2;
                    ForgotPassword();
                    break;
                default:
                    MyMessageBox("Invalid Option selected connot process request", kProductCaption,
                                 MsgOk | MsgIconWarning);
                    break;
                }
            } catch (...) {
                LogCaught("Login Help");
            }
            // Wiping the password copy and restoring the controls happen on the UI thread,
            // whichever way the command ended.
            ui::UiThread::call([this] {
                login_detail::wipe(m_helpInput.password);
                setHelpControls(true);
                m_helpBusy = false;
            });
            m_helpBusy = false;
            // Set last, so the destructor's pump ends only after the worker is done with this
            // dialog.
            m_workerDone = true;
        });
    } catch (const std::system_error& e) {
        WriteLog(0, std::string("Login Help could not start its worker: ") + e.what());
        m_helpBusy = false;
        m_workerDone = true;
        setHelpControls(true);
    }
}

// Runs on the help worker; boxes come from it and forms are opened through the UI thread.
void CLogin::ForgotPassword()
{
    const HelpInput in = m_helpInput;
    if (!checkRecoveryIdentity(in))
        return;
    if (!ensureEncryptionDetails()) {
        // A details failure clears the password and token on the UI thread; the box has already
        // been shown.
        ui::UiThread::call([this] { clearSecrets(); });
        return;
    }
    if (MyMessageBox("Are you sure you want to request for forgot password ?", "Confirmation",
                     MsgYesNo | MsgIconQuestion)
        != 6)
        return;
    // Kind 0 is sent as 255 in the recovery requests.
    const int idKind = in.idKind == 0 ? 255 : in.idKind;
    const std::string address(FixedTextView(pv_user_info.local_address));
    // Sends request 1007 with the current m_resetMode. HTTP failures end silently, and a true
    // return guarantees at least three fields.
    const auto send = [&](std::vector<std::string>& fields) {
        const std::string request = login::BuildForgotPasswordRequest(in.id, address, idKind, m_resetMode);
        WriteLog(0, request);
        std::string reply;
        long length = 0;
        const int http = RequestServer(pv_user_info.encrypt, 1007, request, reply, length);
        WriteLog(0, reply);
        return login_detail::recoveryReplyOk(http, reply, fields, true);
    };
    // The questions form takes its uid from field 4, the question count from field 6, the required
    // answers from field 7 and the data from field 8.
    const auto openQuestions = [&](const std::vector<std::string>& f) {
        const std::string uid = login::FieldAt(f, 4);
        const int count = login::ToInt(login::FieldAt(f, 6));
        const int required = login::ToInt(login::FieldAt(f, 7));
        const std::string data = login::FieldAt(f, 8);
        ui::UiThread::call([&] { CAuthClientDet::RunQuestions(uid, in.id, in.idKind, count, required, data); });
    };

    std::vector<std::string> f;
    if (!send(f))
        return;
    const int status = ReplyStatus(f[1]);
    // 1 opens the questions, 102 offers the OTP form, 100 and 101 switch the reset mode and
    // resend, and 0 checks the id the server returned.
    if (status == 1) {
        openQuestions(f);
    } else if (status == 102) {
        // 1 is the OK answer of the OK/Cancel box.
        if (MyMessageBox(f[2] + " ", kProductCaption, MsgOkCancel | MsgIconInformation) == 1)
            ui::UiThread::call([&] { CAuthClientDet::RunOtpForm(in.id, in.idKind); });
    } else if (status == 100 || status == 101) {
        // 100 switches to the OTP reset (mode 2) and 101 to the plain reset (mode 1) before the
        // request is sent again.
        m_resetMode = status == 100 ? 2 : 1;
        if (MyMessageBox(f[2] + " ", kProductCaption, MsgOkCancel | MsgIconInformation) != 1)
            return;
        WriteLog(0, "debug2");
        std::vector<std::string> g;
        if (!send(g))
            return;
        if (ReplyStatus(g[1]) == 1)
            openQuestions(g);
        else
            login_detail::info(g[2].empty() ? "Unable to send forgot password request" : g[2]);
    } else if (status == 0) {
        // With a user id (kind 1), the id in field 4 must match the typed one before the server's
        // text is shown.
        const std::string replyId = login::FieldAt(f, 4);
        if (replyId.empty())
            login_detail::info(login::BlankIdText(in.id));
        else if (in.idKind == 1 && replyId != in.id)
            login_detail::info(login::MismatchText(in.id, replyId));
        else
            login_detail::info(f[2]);
    } else {
        login_detail::info(f[2].empty() ? "Unable to send forgot password request" : "Invalid credential");
    }
}

// kind 1 is a forgotten security key and kind 2 a lost or damaged one. Two requests follow: 1008
// proves the password, then 1009 asks for the key to be sent to the mobile number it returned.
void CLogin::ForgotSecurityKey(int kind)
{
    const HelpInput in = m_helpInput;
    if (!checkRecoveryIdentity(in))
        return;
    // The password must be 1 to 10 characters, counted by CharacterCount.
    if (in.password.empty() || login::CharacterCount(in.password) > 10) {
        login_detail::exclaim("Invalid Credential");
        return;
    }
    if (!ensureEncryptionDetails())
        return;
    const int idKind = in.idKind == 0 ? 255 : in.idKind;
    std::string digest;
    HashPassword(in.password, digest);
    std::string request = login::BuildSecurityKeyRequest(1008, in.id, digest, kind, idKind);
    // The digest is masked before the request is logged.
    WriteLog(0, MaskSecretIn(request, digest));
    std::string reply;
    long length = 0;
    int http = RequestServer(pv_user_info.encrypt, 1008, request, reply, length);
    login_detail::wipe(request);
    login_detail::wipe(digest);
    std::vector<std::string> f;
    if (!login_detail::recoveryReplyOk(http, reply, f, false))
        return;
    // "1058" must come back in field 0 for request 1008.
    if (f[0] != "1058") {
        login_detail::info(login::TscText(f[0]));
        return;
    }
    if (ReplyStatus(f[1]) != 0) {
        if (!f[2].empty())
            WriteLog(0, f[2]);
        else
            login_detail::info("Unable to send forgot security key  request");
        return;
    }
    // Request 1008's reply carries the mobile number in field 4, the id in field 5 and the
    // confirmation text in field 7.
    const std::string mobile = login::FieldAt(f, 4);
    const std::string replyId = login::FieldAt(f, 5);
    const std::string confirmText = login::FieldAt(f, 7);
    if (replyId.empty()) {
        login_detail::info(login::BlankIdText(in.id));
        return;
    }
    if (in.idKind == 1 && replyId != in.id) {
        login_detail::info(login::MismatchText(in.id, replyId));
        return;
    }
    if (mobile.empty()) {
        login_detail::info("No registered mobile no found to send the security key");
        return;
    }
    if (confirmText.empty()) {
        login_detail::info("No Display Message received for your request please try after some time");
        return;
    }
    // The key is requested only after the user answers Yes to the server's own confirmation text.
    if (MyMessageBox(confirmText, "Confirmation", MsgYesNo | MsgIconQuestion) != 6)
        return;

    // The second request carries the mobile number from the first reply instead of the digest.
    request = login::BuildSecurityKeyRequest(1009, in.id, mobile, kind, idKind);
    WriteLog(0, request);
    reply.clear();
    http = RequestServer(pv_user_info.encrypt, 1009, request, reply, length);
    std::vector<std::string> g;
    if (!login_detail::recoveryReplyOk(http, reply, g, false))
        return;
    // "1059" must come back in field 0 for request 1009.
    if (g[0] != "1059") {
        login_detail::info(
            formatText("Invalid Response received for forgor sec key [TSC:%s] ..\nplease try again", g[0].c_str()));
        return;
    }
    if (ReplyStatus(g[1]) != 0) {
        login_detail::info(g[2].empty() ? "Unable to send forgot security key  request" : g[2]);
        return;
    }
    // Here the id must match for every kind, not only user ids.
    const std::string confirmedId = login::FieldAt(g, 4);
    if (confirmedId.empty())
        login_detail::info(login::BlankIdText(in.id));
    else if (confirmedId != in.id)
        login_detail::info(login::MismatchText(in.id, confirmedId));
    else
        login_detail::info(g[2]);
}

void CLogin::GenerateAccessCode()
{
    // Runs on the UI thread through the exchange, not on the help worker.
    if (m_unlock || m_helpBusy)
        return;
    HelpInput in = readHelpInput();
    if (!checkRecoveryIdentity(in)) {
        login_detail::wipe(in.password);
        return;
    }
    // Same 1-to-10-character rule as for the security key, with its own message.
    if (in.password.empty() || login::CharacterCount(in.password) > 10) {
        login_detail::info("Please enter a valid password");
        login_detail::wipe(in.password);
        return;
    }
    // Kind 0 becomes -1 for this request, while the job keeps the original kind for the reply
    // checks.
    const int idKind = in.idKind == 0 ? -1 : in.idKind;
    auto job = std::make_shared<LoginJob>();
    HashPassword(in.password, job->digest);
    login_detail::wipe(in.password);
    job->id = in.id;
    job->idKind = in.idKind;
    // Request code 1011, cancellable like the login.
    runExchange(
        "Generating the access code",
        [job, idKind](ExchangeCancel& cancel) {
            if (!login_detail::encryptionDetails(&cancel, job->detailsFailure)) {
                job->detailsFailed = true;
                return;
            }
            std::string request = login::BuildAccessCodeRequest(
                job->id, job->digest, FixedTextView(pv_user_info.local_address), idKind);
            long length = 0;
            job->http = RequestServer(pv_user_info.encrypt, 1011, request, job->reply, length, &cancel);
            login_detail::wipe(request);
            login_detail::wipe(job->digest);
        },
        [this, job] { accessCodeReply(*job); });
}

// Runs on the UI thread after the access-code exchange.
void CLogin::accessCodeReply(const LoginJob& job)
{
    HelpInput in;
    in.id = job.id;
    in.idKind = job.idKind;
    if (job.detailsFailed) {
        login_detail::explain(job.detailsFailure);
        return;
    }
    const int http = job.http;
    const std::string& reply = job.reply;
    // The token edit gets the focus first, since a success means a code is on its way.
    focus(kToken);

    // Shows the text and then clears the password and token.
    const auto failed = [this](std::string_view text) {
        login_detail::info(text);
        clearSecrets();
    };
    std::vector<std::string> f;
    if (http == 407) {
        MsgBoxOk("Proxy Authentication Failed");
        return;
    }
    if (http != 200) {
        MsgBoxOk(InternetErrorText(http));
        return;
    }
    if (reply.empty()) {
        login_detail::info(login::kNoResponseText);
        return;
    }
    f = login::SplitFields(reply);
    if (f.size() < 3) {
        failed(login::IncompleteResponseText(reply));
        return;
    }
    // "1061" must come back in field 0; this reply carries the id in field 2 and the server's text
    // in field 4.
    if (f[0] != "1061") {
        failed(login::TscText(f[0]));
        return;
    }
    const std::string replyId = f[2];
    const std::string text4 = login::FieldAt(f, 4);
    if (replyId.empty()) {
        failed("Invalid Response received user id is blank in response..\nplease try again");
        return;
    }
    if (in.idKind == 1 && replyId != in.id) {
        failed(login::MismatchText(in.id, text4));
        return;
    }
    const int status = ReplyStatus(f[1]);
    // Status 0 is success: the server's text, or a default notice, and the focus stays on the
    // token.
    if (status == 0) {
        if (text4.empty())
            login_detail::exclaim("You will receive your Access Code on your preferred Email Id and Mobile Number shortly.");
        else
            login_detail::info(text4);
        focus(kToken);
        return;
    }
    if (text4.empty()) {
        login_detail::exclaim("Unable to generate access code");
    } else {
        // 109 and 1022 get the fixed "Invalid Credential" text. Status 110 also stores the id and
        // opens the change-password form for the id the server returned.
        if (status == 109 || status == 1022)
            MsgBoxOk("Invalid Credential");
        else
            login_detail::exclaim(text4);
        if (status == 110) {
            CopyFixedText(pv_user_info.user_id, in.id);
            CChgPassword change{replyId};
            ui::modalHost().run(change);
        }
    }
    clearSecrets();
    focus(kPassword);
}
